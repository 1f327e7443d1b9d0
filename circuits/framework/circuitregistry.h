#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class II_circuit;
class jSimpleArchive;
class jcModuleServices;
template <typename T>
class jcCircuit;

// Builds a new circuit of a registered type: constructs it with the five
// arguments, names its pins and sets whatever its family sets before first
// use. The caller owns the result.
template <typename T>
using circuitCreator = jcCircuit<T>* (*) (const juce::String& typeName,
                                           int suid,
                                           juce::ValueTree properties,
                                           jSimpleArchive* archive,
                                           jcModuleServices* module);

// Fills keywords, category text (one category per line), description and the
// YYMMDD date of a type's definition.
using circuitDescriptor = void (*) (juce::String& keywords,
                                    juce::String& category,
                                    juce::String& description,
                                    juce::String& date);

// One registered circuit type.
class circuitregistryentry
{
public:
    circuitregistryentry (const juce::String& typeName,
                          circuitCreator<float> floatCreator,
                          circuitCreator<double> doubleCreator,
                          circuitDescriptor descriptor);
    // The same record from the descriptor's four texts given directly.
    circuitregistryentry (const juce::String& typeName,
                          const juce::String& keywords,
                          const juce::String& category,
                          const juce::String& description,
                          const juce::String& date,
                          circuitCreator<float> floatCreator,
                          circuitCreator<double> doubleCreator);

    juce::String typeName;     // compared exactly, case-sensitive
    juce::String searchText;   // type name, one space, keywords
    juce::String description;
    juce::StringArray categories; // never empty: "Test" when the descriptor gives none
    juce::String date;         // YYMMDD
    circuitCreator<float> floatCreator = nullptr;
    circuitCreator<double> doubleCreator = nullptr;
};

// The process-wide, ordered list of circuit types. Registration functions
// append to it while the engine fills it once per process (fillCircuitRegistry
// in engine/circuitregistryfill.h); afterwards it is only read, without a
// lock. Records are never changed or removed, and references to them stay
// valid.
class circuitRegistry
{
public:
    static void add (const circuitregistryentry& record);

    // The first record of that exact type name, or null.
    static const circuitregistryentry* find (const juce::String& typeName);

    static int size();
    static const circuitregistryentry& get (int index);
};

// Creates a circuit by type name: the first record of that exact name, its
// float or double creator, then the circuit's loadNetlist and
// declareParameters. Null when no record has the name.
std::unique_ptr<II_circuit> createFloatCircuit (const juce::String& typeName,
                                                int suid,
                                                juce::ValueTree properties,
                                                jSimpleArchive* archive,
                                                jcModuleServices* module);
std::unique_ptr<II_circuit> createDoubleCircuit (const juce::String& typeName,
                                                 int suid,
                                                 juce::ValueTree properties,
                                                 jSimpleArchive* archive,
                                                 jcModuleServices* module);

// The registered YYMMDD date of a type, or "000000" when it is not registered.
juce::String getCircuitDate (const juce::String& typeName);

// Appends the eight module input and output types.
void registerIOCircuits();

namespace qv
{
// The creator of a circuit class whose constructor takes the five creation
// arguments and names its own pins:
//     circuitregistryentry ("my type", &qv::createCircuit<mytype<float>>,
//                           &qv::createCircuit<mytype<double>>, &describeMyType)
template <class Circuit>
jcCircuit<typename Circuit::sample_type>* createCircuit (const juce::String& typeName,
                                                         int suid,
                                                         juce::ValueTree properties,
                                                         jSimpleArchive* archive,
                                                         jcModuleServices* module)
{
    return new Circuit (typeName, suid, std::move (properties), archive, module);
}

// Appends the row of a circuit class template to the registry: its float and
// double creators under the type name, described by the descriptor.
template <template <typename> class Circuit>
void registerCircuit (const char* typeName, circuitDescriptor descriptor)
{
    circuitRegistry::add (circuitregistryentry (typeName, &createCircuit<Circuit<float>>,
                                                &createCircuit<Circuit<double>>, descriptor));
}
} // namespace qv
