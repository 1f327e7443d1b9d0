#pragma once

#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/spicecircuit.h"

#include <type_traits>
#include <vector>

namespace qv
{
// One component row of a tube stage as its table lists it. A row with a
// text (derived expression, tube model) carries no value or taper.
struct tubestagerow
{
    const char* name;
    double value;
    const char* text;
    double taper;
};

// One switch of a tube stage: the elements each position 0..3 leaves out of
// the decks (blank-separated, "" for none) and the position the switch
// parameter starts at when nothing is stored yet.
struct tubestageswitch
{
    const char* name;
    const char* positions[4];
    int defaultPosition;
};

struct tubestagepair
{
    const char* first;
    const char* second;
};

// Everything one tube-stage type writes into its netlist definition, plus the
// texts its registry entry shows. The three netlist texts come from the
// netlist library under the type name.
struct tubestagetable
{
    const char* typeName;

    // Registry descriptor.
    const char* keywords;
    const char* category;
    const char* description;
    const char* date;

    std::vector<tubestagerow> rows;

    // Topology flags.
    bool hasInA = false, hasInB = false;
    bool hasOutA = false, hasOutB = false, hasOutC = false, hasOutD = false, hasOutE = false;
    bool hasDirectInA = false, hasDirectInB = false;
    bool jitterAlways = false, controlsChangeOutZ = false;

    std::vector<const char*> analysisOptions;
    int kind = 0;
    std::vector<const char*> outputPins;
    std::vector<const char*> inputPins;
    std::vector<tubestagepair> nodePairs;
    std::vector<tubestageswitch> switches;
    std::vector<tubestagepair> parameterPins; // (parameter, input pin)
};

// Writes a type's table into the definition of a circuit's nominal model and
// declares its switch parameters on the circuit (never overwriting a stored
// value), in the order the engine relies on: texts, rows, flags and options,
// kind, output then input pins, node pairs, each switch row followed by its
// parameter, the two analysis flags, parameter pins.
void writeTubeStageDefinition(const tubestagetable& table, spicedefinition& definition, II_circuit& circuit);

// The registry descriptor of a table.
template <const tubestagetable& Table>
void describeTubeStage(juce::String& keywords, juce::String& category, juce::String& description,
                       juce::String& date)
{
    keywords = Table.keywords;
    category = Table.category;
    description = Table.description;
    date = Table.date;
}

// The class of every tube-stage type: a netlist circuit whose only addition is
// its definition, written when the registry loads its netlist. Each type name
// is an alias of this template over its own table (amp_7410_v1b<float>).
template <typename T, const tubestagetable& Table>
class tubestage : public spicecircuit<T>
{
public:
    using sample_type = T;

    tubestage(const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
              jcModuleServices* module)
        : spicecircuit<T>(typeName, suid, std::move(properties), archive, module)
    {
    }

    static const tubestagetable& getTable() noexcept { return Table; }

    // The same for both sample types: the definition does not depend on T.
    static void defineNetlist(spicedefinition& definition, II_circuit& circuit)
    {
        writeTubeStageDefinition(Table, definition, circuit);
    }

    void loadNetlist() override
    {
        defineNetlist(this->modelA.definition, *this);
        this->finishDefinition();
    }

    // The registry's creator. A netlist circuit plays only once the engine's
    // analyses and kernels exist; until then spicecircuit<T> is abstract and
    // there is nothing to create.
    static jcCircuit<T>* create(const juce::String& typeName, int suid, juce::ValueTree properties,
                                jSimpleArchive* archive, jcModuleServices* module)
    {
        if constexpr (std::is_abstract_v<tubestage>)
        {
            juce::ignoreUnused(typeName, suid, properties, archive, module);
            return nullptr;
        }
        else
            return new tubestage(typeName, suid, std::move(properties), archive, module);
    }

    static circuitregistryentry makeRegistryEntry()
    {
        return circuitregistryentry(Table.typeName, &tubestage<float, Table>::create,
                                    &tubestage<double, Table>::create, &describeTubeStage<Table>);
    }
};

// True once a tube stage can be created (the netlist engine's analyses, model
// update and kernels are in place).
inline constexpr bool tubeStagesPlayable = !std::is_abstract_v<spicecircuit<float>>;
} // namespace qv

// Appends the tube-stage types to the circuit registry, in the family's order.
void registerTubeStageCircuits();
