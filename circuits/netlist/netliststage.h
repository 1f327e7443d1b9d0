#pragma once

#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicecircuit.h"

#include <type_traits>
#include <vector>

// The frame of every netlist stage family (tube stages, tone stacks, power
// stages, power supplies, pedal stages). A member type is nothing but data:
// its three library texts, component rows, switches, pins, kind, flags and
// pairs, plus the texts of its registry entry. One table per type holds that
// data; the class template below turns the table into a circuit over
// spicecircuit<T> (or a subclass of it) whose only own operation is
// loadNetlist.
namespace qv
{
// The flag record of a definition, one bit per flag byte in byte order.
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
    kernelFlag1 = 1u << 8,          // tube stages: DirectInA; pedal stages: kernel variant 1
    kernelFlag2 = 1u << 9,          // tube stages: DirectInB; pedal stages: kernel variant 2
    varyComponents = 1u << 10,      // the first pole-zero attempt already spreads the values
    outzFollowsParameters = 1u << 11 // control changes also announce new output impedances
};
}

// One component row as the tables write it. A row with a text (derived
// expression, device model) carries no meaningful value; taper is 0 on every
// row but a pot's.
struct stagerow
{
    const char* name;
    double value;
    const char* text;
    double taper;
};

// One switch: the elements each position 0..3 leaves out of the decks
// (blank-separated; "" or null for none) and the default of the switch
// parameter declared beside it.
struct stageswitch
{
    const char* name;
    const char* positions[4];
    int defaultPosition;
};

// Where the families differ in the order their bodies fill a definition. The
// record comes out the same either way (every list keeps its own order, and
// the switch parameters are declared one by one right after their rows); the
// two orders are kept so each family's body runs as its tables describe it.
enum class stagefillorder
{
    // Tube stages, tone stacks, power stages, supplies: texts (signal, bias,
    // DC), rows, topology flags and analysis options, kind, output then
    // input pins, node pairs, switches, the two analysis flags, parameter pins.
    pinsBeforeSwitches,
    // Pedal stages: texts (signal, DC, bias), rows, switches, parameter pins
    // and node pairs, every flag, kind, output then input pins, analysis
    // options.
    switchesBeforePins
};

// Everything one member type writes into its definition, and its registry
// descriptor. The three netlist texts come from the netlist library under the
// type name, unless the table carries its own.
struct netliststagetable
{
    const char* typeName = nullptr;
    int kind = 0;
    unsigned flags = 0;                // stageflag bits
    const char* inputPins = nullptr;   // blank-separated, in pin order
    const char* outputPins = nullptr;  // blank-separated, in pin order
    std::vector<stagerow> rows;
    std::vector<stageswitch> switches;
    spicenamepairs parameterPins;      // (parameter, input pin names)
    spicenamepairs nodePairs;          // output-impedance probe aliases
    const char* analysisOptions = nullptr; // blank-separated words

    const char* keywords = nullptr;
    const char* categories = nullptr;  // one category per line
    const char* description = nullptr;
    const char* date = nullptr;        // YYMMDD

    stagefillorder order = stagefillorder::pinsBeforeSwitches;
    const netlisttexts* texts = nullptr; // null: the library's texts of typeName
};

// Writes a table into a definition in the table's fill order and declares its
// switch parameters on the circuit, never overwriting a stored value (the
// circuit may be null only for a table without switches). A type the library
// lacks keeps empty texts and says so through the alert.
void writeStageDefinition(const netliststagetable& table, spicedefinition& definition, II_circuit* circuit);

// The class of every member type: Base<T> (spicecircuit<T> unless the family
// adds slots of its own, as the supplies do) with the table's definition
// written when the registry loads its netlist. Each type name is an alias of
// this template over its own table (see QV_NETLIST_STAGE).
template <typename T, const netliststagetable& Table, template <typename> class Base = spicecircuit>
class netliststage : public Base<T>
{
public:
    using base_type = Base<T>;
    using base_type::base_type;

    static const netliststagetable& getTable() noexcept { return Table; }

    // One body for both sample types: the definition does not depend on T.
    static void defineNetlist(spicedefinition& definition, II_circuit* circuit)
    {
        writeStageDefinition(Table, definition, circuit);
    }
    static void defineNetlist(spicedefinition& definition, II_circuit& circuit)
    {
        writeStageDefinition(Table, definition, &circuit);
    }

    void loadNetlist() override
    {
        defineNetlist(this->modelA.definition, this);
        this->finishDefinition();
    }

    static void describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
    {
        keywords = Table.keywords;
        categories = Table.categories;
        description = Table.description;
        date = Table.date;
    }

    // The registry's creators; only instantiated once the class can play.
    static jcCircuit<T>* create(const juce::String& typeName, int suid, juce::ValueTree properties,
                                jSimpleArchive* archive, jcModuleServices* module)
    {
        return new netliststage(typeName, suid, std::move(properties), archive, module);
    }
    static jcCircuit<float>* createFloat(const juce::String& typeName, int suid, juce::ValueTree properties,
                                         jSimpleArchive* archive, jcModuleServices* module)
    {
        return netliststage<float, Table, Base>::create(typeName, suid, std::move(properties), archive, module);
    }
    static jcCircuit<double>* createDouble(const juce::String& typeName, int suid, juce::ValueTree properties,
                                           jSimpleArchive* archive, jcModuleServices* module)
    {
        return netliststage<double, Table, Base>::create(typeName, suid, std::move(properties), archive, module);
    }
};

// A member can be created once its class is not abstract: spicecircuit<T>
// plays a kind only when the engine's analyses, model update and kernels
// exist.
template <template <typename> class Stage>
inline constexpr bool isPlayableStage = !std::is_abstract_v<Stage<float>> && !std::is_abstract_v<Stage<double>>;

// Appends a member's registry entry (type name, creators, descriptor). A
// member whose class cannot be created yet is left out, so a lookup of its
// name answers "no such type" rather than handing out a circuit that cannot
// play.
template <template <typename> class Stage>
void registerNetlistStage()
{
    if constexpr (isPlayableStage<Stage>)
        circuitRegistry::add(circuitregistryentry(Stage<float>::getTable().typeName, &Stage<float>::createFloat,
                                                  &Stage<float>::createDouble, &Stage<float>::describe));
}

// The same for several members, in the given order.
template <template <typename> class... Stages>
void registerNetlistStages()
{
    (registerNetlistStage<Stages>(), ...);
}
} // namespace qv

// Declares the member type <type><T> over the table qv::stages::<type> (defined
// in the family's source file), on Base (a template over the sample type).
#define QV_NETLIST_STAGE_ON(type, ...)                                 \
    namespace qv::stages                                               \
    {                                                                  \
    extern const qv::netliststagetable type;                           \
    }                                                                  \
    template <typename T>                                              \
    using type = qv::netliststage<T, qv::stages::type, __VA_ARGS__>;

// The same on spicecircuit<T>.
#define QV_NETLIST_STAGE(type) QV_NETLIST_STAGE_ON(type, spicecircuit)
