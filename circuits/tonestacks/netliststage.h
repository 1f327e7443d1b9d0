#pragma once

#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/spicecircuit.h"

#include <type_traits>

// The frame shared by the netlist stage families (tone stacks, power stages):
// a member is a class template over the sample type, derived from
// spicecircuit<T>, whose only own behaviour is its definition body. The
// helpers below are what the bodies and the registration functions share.
namespace qv
{
// Copies the three decks of a library type into a definition, in the order
// the bodies fill them: full text, capacitor-free text, DC text. A type the
// library lacks leaves the texts empty (the library's own tests guard that
// every member's texts are present).
void copyLibraryDecks(spicedefinition& definition, const char* typeName);

// One row of a member's component table, as the tables are written: value
// rows with a number (and a taper for a pot), derived and model rows with a
// text.
struct stagerow
{
    const char* name;
    double value;
    double taper;
    const char* text;
};

// Appends rows to the component table in the given order.
template <size_t N>
void pushRows(spicedefinition& definition, const stagerow (&rows)[N])
{
    for (const auto& r : rows)
    {
        spicecomponent c;
        c.name = r.name;
        c.value = r.value;
        c.taper = r.taper;
        c.text = r.text != nullptr ? juce::String(r.text) : juce::String();
        definition.components.push_back(c);
    }
}

// A member class can only be created once spicecircuit<T> carries the
// analyses, the model update and the kernels of its kinds; until then the
// member classes are abstract and their registry entries cannot exist.
template <template <typename> class Member>
inline constexpr bool isPlayableStage = !std::is_abstract_v<Member<float>> && !std::is_abstract_v<Member<double>>;

// Appends one member's registry entry (type name, the member's creators, its
// descriptor). While the member class is abstract nothing is appended, so a
// lookup of the type keeps answering "no such type" rather than handing out
// a circuit that cannot play.
template <template <typename> class Member>
void registerNetlistStage(const char* typeName, circuitDescriptor describe)
{
    if constexpr (isPlayableStage<Member>)
    {
        const circuitregistryentry entry(typeName, &Member<float>::createFloat, &Member<float>::createDouble, describe);
        circuitRegistry::add(entry);
    }
    else
    {
        juce::ignoreUnused(typeName, describe);
    }
}

// The creators every member class declares: both build the member over the
// sample type they return.
template <template <typename> class Member, typename T>
jcCircuit<T>* createNetlistStage(const juce::String& typeName, int suid, juce::ValueTree properties,
                                 jSimpleArchive* archive, jcModuleServices* module)
{
    return new Member<T>(typeName, suid, std::move(properties), archive, module);
}
} // namespace qv

// Declares the member class template <type><T>: spicecircuit<T> with the
// member's definition body, descriptor and creators, and only loadNetlist
// overridden; everything else is the engine's. The body and the descriptor
// (qv::define_<type>, qv::describe_<type>) are one function each for both
// sample types, defined in the family's source file.
#define QV_NETLIST_STAGE(type)                                                                            \
    namespace qv                                                                                          \
    {                                                                                                     \
    void define_##type(spicedefinition& definition, II_circuit* circuit);                                 \
    void describe_##type(juce::String& keywords, juce::String& categories, juce::String& description,     \
                         juce::String& date);                                                             \
    }                                                                                                     \
                                                                                                          \
    template <typename T>                                                                                 \
    class type : public spicecircuit<T>                                                                   \
    {                                                                                                     \
    public:                                                                                               \
        using spicecircuit<T>::spicecircuit;                                                              \
                                                                                                          \
        void loadNetlist() override                                                                       \
        {                                                                                                 \
            defineNetlist(this->modelA.definition, this);                                                 \
            this->finishDefinition();                                                                     \
        }                                                                                                 \
                                                                                                          \
        static void defineNetlist(spicedefinition& definition, II_circuit* circuit)                       \
        {                                                                                                 \
            qv::define_##type(definition, circuit);                                                       \
        }                                                                                                 \
        static void describe(juce::String& keywords, juce::String& categories, juce::String& description, \
                             juce::String& date)                                                          \
        {                                                                                                 \
            qv::describe_##type(keywords, categories, description, date);                                 \
        }                                                                                                 \
        static jcCircuit<float>* createFloat(const juce::String& typeName, int suid,                      \
                                             juce::ValueTree properties, jSimpleArchive* archive,         \
                                             jcModuleServices* module)                                    \
        {                                                                                                 \
            return qv::createNetlistStage<type, float>(typeName, suid, std::move(properties), archive,    \
                                                       module);                                           \
        }                                                                                                 \
        static jcCircuit<double>* createDouble(const juce::String& typeName, int suid,                    \
                                               juce::ValueTree properties, jSimpleArchive* archive,       \
                                               jcModuleServices* module)                                  \
        {                                                                                                 \
            return qv::createNetlistStage<type, double>(typeName, suid, std::move(properties), archive,   \
                                                        module);                                          \
        }                                                                                                 \
    };
