#pragma once

#include "circuits/framework/circuitregistry.h"

#include <juce_core/juce_core.h>

// Registration of the device-style effect models. Both styles append one row
// of the circuit registry per model (type name, search text = type name, one
// blank, keywords; categories = the lines of the category text, or "Test"
// when there are none; description; YYMMDD date; float and double creator),
// and note the type name in the list of effect-model types, which tests and
// benchmarks walk to cover every model.
namespace qv::fx
{
// Describe-callback style: the row from the registry's own record
// constructor and the descriptor's four texts.
void registerModel (const juce::String& typeName, circuitCreator<float> floatCreator,
                    circuitCreator<double> doubleCreator, circuitDescriptor descriptor);

// Inline style: the row built from the four texts given here.
void registerModel (const juce::String& typeName, const juce::String& keywords, const juce::String& category,
                    const juce::String& description, const juce::String& date,
                    circuitCreator<float> floatCreator, circuitCreator<double> doubleCreator);

// The same for an adapter template (FxCoreCircuit alias of the model):
//     qv::fx::registerModel<capoZEPH_circuit> ("capoZEPH_circuit", &describeCapo);
//     qv::fx::registerModel<springReverbZEPH_circuit> ("springReverbZEPH_circuit", "Spring Reverb Pedal",
//                                                     "ZEPHFXModels", "Spring Reverb Circuit", "211110");
template <template <typename> class Circuit>
void registerModel (const juce::String& typeName, circuitDescriptor descriptor)
{
    registerModel (typeName, &qv::createCircuit<Circuit<float>>, &qv::createCircuit<Circuit<double>>, descriptor);
}

template <template <typename> class Circuit>
void registerModel (const juce::String& typeName, const juce::String& keywords, const juce::String& category,
                    const juce::String& description, const juce::String& date)
{
    registerModel (typeName, keywords, category, description, date, &qv::createCircuit<Circuit<float>>,
                   &qv::createCircuit<Circuit<double>>);
}

// The effect-model type names registered so far, in registration order.
// Written only while the registry is filled; read afterwards.
const juce::StringArray& registeredModelTypes();
} // namespace qv::fx
