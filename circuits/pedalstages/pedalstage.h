#pragma once

#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/spicecircuit.h"

#include <type_traits>
#include <vector>

// The frame shared by the netlist pedal stages. A stage holds no processing
// code: its component table, switches, pins, kind and the three library
// texts are all it is, and the netlist engine analyses and plays that data.
namespace qv
{
// The flag record of a stage's definition, one bit per byte in byte order.
namespace stageflag
{
enum : unsigned
{
    InA = 1u << 0,
    InB = 1u << 1,
    OutA = 1u << 2,
    OutB = 1u << 3,
    OutC = 1u << 4,
    OutD = 1u << 5,
    OutE = 1u << 6,
    kernelVariant1 = 1u << 8,
    kernelVariant2 = 1u << 9,
    toleranceSpread = 1u << 10,
    impedanceNotify = 1u << 11
};
}

// One component row as the stage tables give it; the three further numbers
// of a row are always 0 in this family.
struct pedalstagerow
{
    const char* name;
    double value;
    const char* text;
    double taper;
};

// A switch: the elements left out per position (blank-separated) and the
// default of the switch parameter the stage declares beside it.
struct pedalstageswitch
{
    const char* name;
    const char* positions[4];
    int defaultPosition;
};

// Everything that makes a stage type what it is, and its registry descriptor.
struct pedalstagedata
{
    const char* typeName;
    int kind;
    unsigned flags;          // stageflag bits
    const char* inputPins;   // blank-separated, in pin order
    const char* outputPins;  // blank-separated, in pin order
    std::vector<pedalstagerow> rows;
    std::vector<pedalstageswitch> switches;
    spicenamepairs parameterPins;
    spicenamepairs nodePairs;
    const char* extraTexts;  // blank-separated words such as "dcmonotonic"

    const char* keywords;
    const char* categories;  // one category per line
    const char* description;
    const char* date;        // YYMMDD
};

// Fills a definition from a stage's data: the type's three library texts,
// the rows, the switches (declaring each switch parameter on the circuit
// without overwriting a stored value), the pairs, the flags and kind, then
// the output and input pins. A type the library lacks keeps empty texts and
// says so through the alert.
void definePedalStage(const pedalstagedata& data, spicedefinition& definition, II_circuit& circuit);

// The registry descriptor of a stage, one instantiation per stage's data.
template <const pedalstagedata& Data>
void describePedalStage(juce::String& keywords, juce::String& categories, juce::String& description,
                        juce::String& date)
{
    keywords = Data.keywords;
    categories = Data.categories;
    description = Data.description;
    date = Data.date;
}

// A stage can be created once the netlist engine gives spicecircuit<T> its
// analyses and kernels; until then its class is abstract.
template <template <typename> class Stage>
inline constexpr bool isPlayablePedalStage = !std::is_abstract_v<Stage<float>> && !std::is_abstract_v<Stage<double>>;

// Appends a stage's registry entry with its float and double creators. A
// stage whose class cannot be created yet is left out, so the registry
// answers "no such type" for it rather than handing out a circuit that
// cannot play.
template <template <typename> class Stage, const pedalstagedata& Data>
void addPedalStage()
{
    if constexpr (isPlayablePedalStage<Stage>)
        circuitRegistry::add(circuitregistryentry(Data.typeName, &createCircuit<Stage<float>>,
                                                  &createCircuit<Stage<double>>, &describePedalStage<Data>));
}
} // namespace qv

// Declares the class template of one stage type over the sample type. Its only
// base is spicecircuit<T>; it overrides loadNetlist alone, and its float and
// double classes fill their definitions through the one defineNetlist of the
// type, from the data qv::stages::<type>.
#define QV_NETLIST_PEDAL_STAGE(type)                                                        \
    namespace qv::stages                                                                    \
    {                                                                                       \
    extern const pedalstagedata type;                                                       \
    }                                                                                       \
    template <typename T>                                                                   \
    class type : public spicecircuit<T>                                                     \
    {                                                                                       \
    public:                                                                                 \
        using spicecircuit<T>::spicecircuit;                                                \
                                                                                            \
        static void defineNetlist(spicedefinition& definition, II_circuit& circuit)         \
        {                                                                                   \
            qv::definePedalStage(qv::stages::type, definition, circuit);                    \
        }                                                                                   \
                                                                                            \
        void loadNetlist() override                                                         \
        {                                                                                   \
            defineNetlist(this->modelA.definition, *this);                                  \
            this->finishDefinition();                                                       \
        }                                                                                   \
    };
