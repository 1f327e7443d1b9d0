#pragma once

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitlifetime.h"
#include "gui/controls/base/pseudomodaldialog.h"

// The source-code editor of a circuit that runs a C program (tcc_circuit):
// names the program's file in the module's archive, compiles it as a test
// and shows the compiler's report, and opens the parameter mapping dialog.
// The text itself is edited outside. A successful test compile leaves the
// program's parameter names on the circuit, so that the mapping dialog can
// list them. Both dialogs close when their circuit goes.
class tweak_sourcecode : public jpseudomodaldialog, private juce::Button::Listener
{
public:
    tweak_sourcecode (II_circuit* circuit, juce::Component* parent, genericlistener* listener);
    ~tweak_sourcecode() override;

    void resized() override;

    // The parts a test presses and reads.
    juce::Button& getCompileButton() noexcept { return compileButton; }
    juce::Button& getMappingButton() noexcept { return mappingButton; }
    juce::String getFileText() const { return fileLabel.getText(); }
    // The report of the last test compile, as the message dialog shows it.
    const juce::String& getLastReport() const noexcept { return lastReport; }

    // The test compile of the circuit's program; returns the report.
    static juce::String testCompile (II_circuit& circuit);

private:
    void buttonClicked (juce::Button* button) override;

    qv::CircuitWatch circuit;
    juce::GroupComponent info;
    juce::Label fileLabel;
    juce::Label notice;
    juce::TextButton compileButton;
    juce::TextButton mappingButton;
    juce::String lastReport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tweak_sourcecode)
};

// Gives the program's internal parameters global names: one row per name the
// circuit answers to "parameter internal", each with the module parameter it
// is mapped to. Every row is written back when the dialog closes; an empty
// row removes the mapping.
class tweak_sourcecode_all_parameters : public jpseudomodaldialog
{
public:
    tweak_sourcecode_all_parameters (II_circuit* circuit, juce::Component* parent, genericlistener* listener);
    ~tweak_sourcecode_all_parameters() override;

    void aboutToClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                       const juce::var& value3) override;

    int getRowCount() const noexcept { return (int) rows.size(); }
    juce::String getRowName (int row) const { return rows[(size_t) row].first; }
    juce::TextEditor& getRowEditor (int row) { return *rows[(size_t) row].second; }

private:
    qv::CircuitWatch circuit;
    std::unique_ptr<juce::Label> header;
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::pair<juce::String, std::unique_ptr<juce::TextEditor>>> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tweak_sourcecode_all_parameters)
};
