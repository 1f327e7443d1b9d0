#pragma once

#include "circuits/framework/circuitregistry.h"

#include <juce_core/juce_core.h>

// Registration of the amplifier models: one registry row per model (type
// name; search text = type name, one blank, keywords; the category, or
// "Test" when there is none; description; YYMMDD date; float and double
// creator), and the type name noted in the list of amplifier types, which
// tests and benchmarks walk to cover every amplifier.
namespace qv::amps
{
void registerAmpModel (const juce::String& typeName, const juce::String& keywords, const juce::String& category,
                       const juce::String& description, const juce::String& date, circuitCreator<float> floatCreator,
                       circuitCreator<double> doubleCreator);

//     qv::amps::registerAmpModel<gk400rb_circuit> ("gk400rb_circuit", keywords, "KaspelAmpModels", description, date);
template <template <typename> class Circuit>
void registerAmpModel (const juce::String& typeName, const juce::String& keywords, const juce::String& category,
                       const juce::String& description, const juce::String& date)
{
    registerAmpModel (typeName, keywords, category, description, date, &qv::createCircuit<Circuit<float>>,
                      &qv::createCircuit<Circuit<double>>);
}

// The amplifier type names registered so far, in registration order.
// Written only while the registry is filled; read afterwards.
const juce::StringArray& registeredAmpTypes();
} // namespace qv::amps
