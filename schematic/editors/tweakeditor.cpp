/*
 * Ties a dialog to the circuit it edits, closing it without a report when that circuit goes and
 * otherwise writing the value before reporting.
 */
#include "schematic/editors/tweakeditor.h"

tweakeditor::tweakeditor (II_circuit* target, const juce::String& name, juce::Component* host,
                          genericlistener* listenerToTell)
    : jpseudomodaldialog (host, listenerToTell, target != nullptr ? target->getArchive() : nullptr, "Parameters",
                          {}, {}, {}, {}, {}, {}, 1),
      circuit (target),
      componentName (name)
{
    // The callback can outlive the dialog, so it holds a SafePointer instead of a bare this.
    juce::Component::SafePointer<tweakeditor> self (this);
    circuit.setOnGone ([self] {
        if (self != nullptr && ! self->isClosing())
            self->close ({});
    });
}

tweakeditor::~tweakeditor() = default;

void tweakeditor::closeWithDone()
{
    auto* target = getCircuit();
    if (target == nullptr)
    {
        close ({});
        return;
    }
    // Comes before the report, so that a listener reacting to it finds the new value already
    // handed over.
    writeBack (*target);
    close (getReportName(), componentName, getReportValue2());
}
