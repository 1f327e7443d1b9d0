#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
// What the expression scope and the deck builder need of the netlist circuit
// they work for. spicecircuit<T> answers it from its jcCircuit<T> base; tests
// answer it from a plain property table.
class netlisthost
{
public:
    virtual ~netlisthost() = default;

    // The circuit's name for messages (II_circuit::getName).
    virtual juce::String getCircuitName() const = 0;

    // The property stored under a (possibly qualified) name, void when none
    // (II_circuit::getStoredValue).
    virtual juce::var getStoredValue(const juce::String& name) const = 0;

    // The parameter of that name, void when it does not exist
    // (II_circuit::getParameterValue).
    virtual juce::var getParameterValue(const juce::String& name) const = 0;

    // Index of the input pin of that name, -1 when none.
    virtual int findInputPin(const juce::String& name) const = 0;

    // The meta value of the circuit output wired to input pin index, void
    // when the pin is not connected.
    virtual juce::var getInputSourceMeta(int pinIndex, const juce::String& key) const = 0;

    // The potentiometer taper table of a taper number at a position
    // (getPotTaper(taper) evaluated at position), not yet clamped.
    virtual double evaluatePotTaper(int taper, double position) const = 0;

    // The circuit's sample rate, -1 before it is prepared.
    virtual double getSampleRate() const = 0;

    // Sets up model A's slew stage for side 0 (A) or 1 (B); rate -1 means no
    // limit; keepExisting keeps a stage that is already set up.
    virtual void setupSlewStage(int side, double sampleRate, double rate, bool keepExisting) = 0;

    // An expression error: a message of the circuit's module, or an alert
    // box when the circuit has no module.
    virtual void reportNetlistError(const juce::String& text) = 0;

    // An alert box (unresolved names, missing subcircuit or diode models).
    virtual void showNetlistAlert(const juce::String& text) = 0;
};

// Remembers the alerts a circuit has shown, so that a netlist fault pops up
// once per circuit rather than at every rebuilt deck.
class alertonce
{
public:
    // True the first time a text is offered.
    bool firstTime(const juce::String& text)
    {
        if (shown.contains(text))
            return false;
        shown.add(text);
        return true;
    }

    void clear() { shown.clear(); }

private:
    juce::StringArray shown;
};
} // namespace qv
