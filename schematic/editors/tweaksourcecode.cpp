/*
 * Two dialogs for a circuit that runs a C program, linked through that circuit and not directly.
 * The first names the source file and compiles it in a temporary circuit; on success it hands the
 * parameter names found to the real circuit and asks for the module to be prepared again. The
 * second asks the circuit for those names one by one, builds a row for each and writes the global
 * names back as it closes. Each dialog watches the circuit on its own and checks for null before
 * using it.
 */
#include "schematic/editors/tweaksourcecode.h"

#include "circuits/digital/tcccircuit.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/simplearchive.h"

namespace
{
// The mapping dialog's rows keep off its edges by this much on every side.
constexpr int kMargin = 8;

void styleLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (15.0f));
    label.setEditable (false, false, false);
    label.setJustificationType (juce::Justification::centredLeft);
}

// Closes the dialog soon after its circuit has gone, writing nothing.
template <class Dialog>
void closeWhenGone (qv::CircuitWatch& watch, Dialog* dialog)
{
    // The watch may call back after the dialog has been deleted, and the SafePointer is null by
    // then. A dialog already closing is not closed twice.
    juce::Component::SafePointer<Dialog> self (dialog);
    watch.setOnGone ([self] {
        if (self != nullptr && ! self->isClosing())
            self->close ({});
    });
}
} // namespace

tweak_sourcecode::tweak_sourcecode (II_circuit* target, juce::Component* parent, genericlistener* listenerToTell)
    : jpseudomodaldialog (parent, listenerToTell, target != nullptr ? target->getArchive() : nullptr, "Parameters",
                          {}, {}, {}, {}, {}, {}, 1),
      circuit (target)
{
    closeWhenGone (circuit, this);
    info.setText ("Info");
    styleLabel (notice, "For now... please edit this file in your favourite C-source code editor...");
    compileButton.setButtonText ("Compile...");
    compileButton.setTooltip ("This will only do a test compilation to check the code for errors.");
    mappingButton.setButtonText ("Parameter mapping...");
    compileButton.addListener (this);
    mappingButton.addListener (this);

    // A missing circuit leaves the name empty, so the label shows only its prefix.
    const juce::String fileName = target != nullptr ? target->getStoredValue ("m_cProgramName").toString() : juce::String();
    styleLabel (fileLabel, "Source code file: " + fileName);

    for (auto* c : std::initializer_list<juce::Component*> { &info, &fileLabel, &notice, &mappingButton, &compileButton })
        addAndMakeVisible (c);
    resized();
    fitToChildren (true, false);
}

tweak_sourcecode::~tweak_sourcecode()
{
    compileButton.removeListener (this);
    mappingButton.removeListener (this);
}

void tweak_sourcecode::resized()
{
    info.setBounds (8, 8, 488, 96);
    fileLabel.setBounds (29, 32, 272, 24);
    notice.setBounds (29, 64, 448, 24);
    mappingButton.setBounds (11, 112, 158, 24);
    compileButton.setBounds (344, 112, 150, 24);
    jpseudomodaldialog::resized();
}

juce::String tweak_sourcecode::testCompile (II_circuit& target)
{
    // Compiles in a circuit of its own, so the running program is not involved until the result is
    // known. The wrapper reads the source from the same archive as the target.
    jSimpleArchive* sourceArchive = target.getArchive();
    const juce::String name = target.getStoredValue ("m_cProgramName").toString();
    tcc_circuit<double> wrapper ("tcc_circuit", 0, juce::ValueTree ("circuit"), sourceArchive, nullptr);
    // Set before compileFile() so that it applies to this compile.
    wrapper.alertMissingFunctions = true;
    const bool compiled = wrapper.compileFile (name, sourceArchive);
    // The names are handed over only after a success, so a failed compile leaves the previous list
    // in place for the mapping dialog. A target that is not a tcc_if skips this step.
    if (compiled)
        if (auto* program = dynamic_cast<tcc_if*> (&target))
        {
            // What the mapping dialog lists: the names this compile found.
            program->setInternalParameterNames (wrapper.getInternalParameterNames(), wrapper.getDoubleParameterCount());
            // The player asked for this program: it starts afresh, also when
            // the same text was muted after a crash or a hang.
            program->requestNewStart();
        }
    // Fetched before the wrapper is released, and after a failure too, since the report then
    // carries the compiler's errors.
    const juce::String report = wrapper.getCompileReport();
    wrapper.release();
    // A program that compiles is what the player wants to hear next: the
    // module prepares again and its circuit runs the new text. One that
    // fails leaves the running program alone.
    if (compiled)
        target.requestModulePrepare();
    return report;
}

void tweak_sourcecode::buttonClicked (juce::Button* button)
{
    // Asked again at each click, because the circuit can go while the dialog is still open.
    II_circuit* target = circuit.get();
    if (target == nullptr)
        return;
    if (button == &compileButton)
    {
        lastReport = testCompile (*target);
        // Placed over this dialog's host, as the mapping dialog below is, and not inside this
        // dialog.
        new mindlessMessageDialog (getHost(), getArchive(), lastReport, qv::notificationTitle);
    }
    else if (button == &mappingButton)
        new tweak_sourcecode_all_parameters (target, getHost(), getListener());
}

// tweak_sourcecode_all_parameters -----------------------------------------------

tweak_sourcecode_all_parameters::tweak_sourcecode_all_parameters (II_circuit* target, juce::Component* parent,
                                                                  genericlistener* listenerToTell)
    : jpseudomodaldialog (parent, listenerToTell, target != nullptr ? target->getArchive() : nullptr, "Parameters",
                          {}, {}, {}, {}, {}, {}, 1),
      circuit (target)
{
    closeWhenGone (circuit, this);
    header = std::make_unique<juce::Label>();
    styleLabel (*header, "The following internal parameters where found in the g_pcAllDoubleParameters and "
                         "g_pcAllIntParameters at the last successful compile.");
    // Two lines at full width rather than one squeezed.
    header->setMinimumHorizontalScale (1.0f);
    header->setBounds (kMargin, kMargin, 600, 40);
    addAndMakeVisible (*header);

    // The header ends at 48, so the first row starts at 58. Rows are 24 high and 32 apart, which
    // puts the third at 122.
    int y = kMargin + 50;
    // The limit ends the loop even if the circuit never gives an answer that closes the list.
    // Without a circuit there are no rows.
    for (int index = 0; target != nullptr && index < 10000; ++index)
    {
        const juce::var answer = target->ask ("parameter internal", index);
        // A void answer, an empty text or the number 0 ends the list.
        if (answer.isVoid() || answer.toString().isEmpty() || ((answer.isInt() || answer.isDouble()) && (double) answer == 0.0))
            break;
        const juce::String name = answer.toString();
        auto label = std::make_unique<juce::Label>();
        styleLabel (*label, name);
        label->setBounds (kMargin, y, 300, 24);
        addAndMakeVisible (*label);
        // Moving the pointer does not move the label itself, so the parent's reference to it stays
        // valid; the vector owns it from here on.
        labels.push_back (std::move (label));
        auto editor = std::make_unique<juce::TextEditor>();
        editor->setText (target->findParameterMapEntry (name), false);
        editor->setBounds (kMargin + 300, y, 300, 24);
        addAndMakeVisible (*editor);
        // The name is kept with its editor as the key for writing back. The rows are those found
        // on opening: a later compile does not change them.
        rows.emplace_back (name, std::move (editor));
        y += 32;
    }
    fitToChildren (true, false);
}

tweak_sourcecode_all_parameters::~tweak_sourcecode_all_parameters() = default;

void tweak_sourcecode_all_parameters::aboutToClose (const juce::String& message, const juce::var& value1,
                                                    const juce::var& value2, const juce::var& value3)
{
    // Every row is written, edited or not. Trimming makes a row of blanks count as empty, which
    // removes its mapping. When the circuit has gone nothing is written, but the base class still
    // gets the call.
    if (II_circuit* target = circuit.get())
        for (const auto& [name, editor] : rows)
            target->setParameterMapEntry (name, editor->getText().trim(), true);
    jpseudomodaldialog::aboutToClose (message, value1, value2, value3);
}
