#pragma once

// What the effect families' registration tests read from the registry and
// from a created circuit: where a type stands, its pin names, the parameter
// names a circuit declared into its state, and one check of a created
// circuit's pins and declared parameters (names, defaults and kinds).

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace effectrows
{
struct parameter
{
    const char* name;
    juce::var value; // the declared default, of the declared kind
};

inline int registryIndex (const juce::String& type)
{
    for (int i = 0; i < circuitRegistry::size(); ++i)
        if (circuitRegistry::get (i).typeName == type)
            return i;
    return -1;
}

inline juce::StringArray pinNames (II_circuit& circuit, bool outputs)
{
    juce::StringArray names;
    for (int pin = 0; pin < qv::kPinsPerSide; ++pin)
    {
        const auto name = outputs ? circuit.getOutputPinName (pin) : circuit.getInputPinName (pin);
        if (name.isNotEmpty())
            names.add (name);
    }
    return names;
}

inline juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());
    return names;
}

// A circuit created into `tree` (SUID 7) as a hand-written digital circuit
// with these pins and exactly these parameters, each with its default and
// kind.
inline void expectPinsAndParameters (II_circuit& circuit, const juce::ValueTree& tree, const juce::StringArray& inputs,
                                     const juce::StringArray& outputs, const std::vector<parameter>& parameters)
{
    EXPECT_TRUE (circuit.isStandardDigital());
    EXPECT_EQ (circuit.getSuid(), 7);
    EXPECT_EQ (pinNames (circuit, false), inputs);
    EXPECT_EQ (pinNames (circuit, true), outputs);
    juce::StringArray names;
    for (const auto& p : parameters)
    {
        names.add (p.name);
        const auto stored = circuit.getStoredValue (p.name);
        EXPECT_EQ (stored.isInt(), p.value.isInt()) << p.name;
        EXPECT_EQ (stored.isDouble(), p.value.isDouble()) << p.name;
        EXPECT_EQ (static_cast<double> (stored), static_cast<double> (p.value)) << p.name;
    }
    EXPECT_EQ (propertyNames (tree), names);
}
} // namespace effectrows
