#pragma once

#include "circuits/netlist/netlisthost.h"
#include "circuits/netlist/spicedeck.h"

namespace qv
{
// Builds the deck of one analysis from one of a model's netlists into the
// model's deck slot (spicecircuit<T>::simulate): comments and switched-out
// elements dropped, subcircuits expanded, diode cards added, braces
// evaluated, the measured input chosen and the other grounded, the analysis
// cards appended. Sets the model's lastDeckHash and answers whether it
// differs from previousHash. modelA supplies the component rows of op-amp
// model expressions. A flag word without a source bit (0x04, 0x08, 0x10,
// 0x20, 0x40) builds nothing and answers false.
bool buildDeck(netlisthost& circuit, spicemodelbase& model, const spicemodelbase& modelA, int flags,
               std::uint64_t previousHash, double supplyFactor);

// The deck slot a flag word builds into, null for an invalid flag word.
spicedeck* selectDeckSlot(spicemodelbase& model, int flags, int* sourceNetlist = nullptr);

// Appends the expansion of one instance ("x") line: a relay contact, or the
// stock model named by the circuit's stored value of the reference, in the
// variant "pz" or "dc". Problems go to the deck (and the alert).
void expandSubcircuit(netlisthost& circuit, const spicemodelbase& modelA, juce::StringArray& outputLines,
                      const juce::String& line, const juce::String& variant, bool isAC, spicedeck& deck);

// An op-amp model line with its brace evaluated from the model's merged
// properties; every other line unchanged. A deck, when given, is marked
// invalid by an expression that does not parse.
juce::String applyModelProperties(netlisthost& circuit, const juce::String& line,
                                  const spicemodelbase& modelA, const juce::String& modelName,
                                  spicedeck* deck = nullptr);

// Whether a device row (a subcircuit reference such as "U1", or a diode
// "D<n>") may take a model name: one clean token naming a model of the stock
// table, or for a diode of the diode table or of a ".model" card of the texts.
bool isAcceptedModelName(const spicedefinition& definition, const juce::String& rowName, const juce::String& name);

// The problem report for a device row whose stored model name was refused
// (the text shown on one line, long ones cut).
juce::String refusedModelMessage(const juce::String& circuitName, const juce::String& row,
                                 const juce::String& stored, const juce::String& declared);

// The alert for an instance or diode whose model no table holds.
juce::String missingModelMessage(const juce::String& modelName);
} // namespace qv
