#pragma once

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitlifetime.h"
#include "gui/controls/base/pseudomodaldialog.h"

// The common frame of the component editors a circuit panel opens: a
// pseudo-modal dialog titled "Parameters" over the host component, built for
// one circuit and one component (or parameter) name, that writes its value
// back into the running circuit when it closes (there is no cancel) and then
// reports to the panel with its report name and the component name.
//
// The editor watches its circuit: when the circuit is destroyed (its module
// removed, another preset loaded) getCircuit() answers null at once and the
// editor closes soon after on the message thread, writing nothing and
// telling nobody (the panel that listens goes with the same circuit).
// Derived editors read the circuit only through getCircuit() and check it.
class tweakeditor : public jpseudomodaldialog
{
public:
    tweakeditor (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                 genericlistener* listener);
    ~tweakeditor() override;

    // Null once the circuit has gone.
    II_circuit* getCircuit() const noexcept { return circuit.get(); }
    const juce::String& getComponentName() const noexcept { return componentName; }

    // Writes back (writeBack), then closes with the report. A circuit that
    // has gone closes without either.
    void closeWithDone() override;

protected:
    // Stores the edited value into the circuit (storeAndApplyParameter with
    // both flags false, as the editors do). Runs once, at the close.
    virtual void writeBack (II_circuit& target) = 0;
    // The name the panel hears: "tweak_resistor", "tweak_capacitor", ...
    virtual juce::String getReportName() const = 0;
    // The report's second value ("tweak_exposed_value" carries the global name).
    virtual juce::var getReportValue2() const { return {}; }

private:
    qv::CircuitWatch circuit;
    juce::String componentName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tweakeditor)
};
