#pragma once

#include "clones/clonepackage.h"
#include "tonegraft/wizard/wizardpage.h"
#include "tonegraft/wizard/wizardwidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

struct clonerWizardData;

// The cloning wizard's last page: the player names the clone, notes what was
// captured and picks a type; Save has the engine write the fitted clone and
// files it in the clone folder under a free name. The run ends only once the
// clone is safely there: on any failure the page says why and stays, with
// the engine and its clone still alive, so Save can be pressed again.
class tgWizSave : public genWizardPage, public juce::Button::Listener
{
public:
    static constexpr int maxNameLength = 120;

    tgWizSave (float guiScale, clonerWizardData& record);
    ~tgWizSave() override;

    void onEnter() override;
    void onLeave (bool) override {}
    void reset() override;

    // The metadata written into the clone for the fields as they stand.
    kvtTG::CloneMetadata makeMetadata() const;
    // Writes and files the clone (its path goes into the record); false,
    // with the reason shown, when it is not safely in the clone folder.
    bool save();
    // The reason the last save failed; empty after a good one.
    const juce::String& getProblem() const { return problem; }

    juce::TextButton& getBackButton() { return backButton; }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextEditor& getNameField() { return nameField; }
    juce::TextEditor& getAmpField() { return ampField; }
    juce::TextEditor& getCabinetField() { return cabinetField; }
    juce::TextEditor& getPedalField() { return pedalField; }
    juce::Label& getAmpLabel() { return ampLabel; }
    juce::Label& getCabinetLabel() { return cabinetLabel; }
    juce::Label& getPedalLabel() { return pedalLabel; }
    juce::Label& getTypeLabel() { return typeLabel; }
    juce::ToggleButton& getTypeToggle (int index) { return *typeToggles[(size_t) index]; }
    trivialWarningIndicator& getProblemIndicator() { return problemIndicator; }

    void paint (juce::Graphics& g) override { paintPageImage (g); }
    void buttonClicked (juce::Button*) override;

private:
    void fail (const juce::String& why);
    void updateSaveButton();

    clonerWizardData& record;
    juce::TextButton backButton { "Back" }, saveButton { "Save" };
    juce::Label nameLabel, ampLabel, cabinetLabel, pedalLabel, typeLabel;
    juce::TextEditor nameField, ampField, cabinetField, pedalField;
    juce::ToggleButton cleanToggle { "Clean" }, crunchToggle { "Crunch" }, hiGainToggle { "Hi-Gain" },
        bassToggle { "Bass" };
    std::array<juce::ToggleButton*, 4> typeToggles { &cleanToggle, &crunchToggle, &hiGainToggle, &bassToggle };
    trivialWarningIndicator problemIndicator;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tgWizSave)
};

namespace qv
{
// Moves source to target unless something is already there, in one step so
// that no clone saved meanwhile under that name is replaced. False, with
// `taken` set when the name was in use, when it did not move.
bool moveFileWithoutReplacing (const juce::File& source, const juce::File& target, bool& taken);

// Files a clone under the first free "<base>.tg", "<base> (2).tg" ...
// "<base> (999).tg" in folder, base being the name with \ / ? * . " made
// "_". The file it was moved to; source itself when every name is taken;
// an invalid file, with why set, when the move failed.
juce::File fileCloneUnderName (const juce::File& source, const juce::File& folder, const juce::String& name,
                               juce::String& why);
} // namespace qv
