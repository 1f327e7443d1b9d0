#pragma once

#include "tonegraft/engine/clonefiles/cloneloading.h"
#include "tonegraft/wizard/superclonewizarddata.h"
#include "tonegraft/wizard/supercloneassembler.h"
#include "tonegraft/wizard/wizardpage.h"
#include "tonegraft/wizard/wizardwidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The super-clone wizard's pages: Welcome, Assemble (pick and order the
// members), Volume (keep the morph's level steady or not) and Save. Each
// works on the one superCloneWizardData. Message thread only; the Save page
// writes on a thread of its own.

//==============================================================================
class scAssemblerWizWelcome : public genWizardPage, public juce::Button::Listener
{
public:
    static constexpr const char* pageImageEntry = "wiz_sc_assembler_welcome.svg";

    scAssemblerWizWelcome (float guiScale, superCloneWizardData& record);
    ~scAssemblerWizWelcome() override;

    // Every run starts here, so this is where the last run's choices go.
    void onEnter() override;
    void onLeave (bool) override {}
    void paint (juce::Graphics& g) override { paintPageImage (g); }
    void resized() override;
    void buttonClicked (juce::Button*) override;

    juce::TextButton& getStartButton() { return startButton; }

private:
    superCloneWizardData& data;
    GetStartedButton startButton;
};

//==============================================================================
class scAssemblerWizAssemble : public genWizardPage, public juce::Button::Listener, public juce::ChangeListener
{
public:
    static constexpr const char* pageImageEntry = "wiz_sc_assembler_assemble.svg";
    static constexpr const char* warningText = "Mixing clone types may result in unusual behaviour";

    scAssemblerWizAssemble (float guiScale, superCloneWizardData& record);
    ~scAssemblerWizAssemble() override;

    // Previews are heard only while this page is shown.
    void onEnter() override;
    void onLeave (bool wizardClosing) override;
    // Empties the member list.
    void reset() override;
    void paint (juce::Graphics& g) override { paintPageImage (g); }
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    SuperCloneAssemblerComponent& getAssembler() { return assembler; }
    juce::TextButton& getBackButton() { return backButton; }
    juce::TextButton& getNextButton() { return nextButton; }
    juce::Label& getWarningLabel() { return warning; }

private:
    // Next and the warning follow the members.
    void update();
    // The members into the record, and the template's kind from theirs.
    void takeMembers();

    superCloneWizardData& data;
    MiscButton backButton { "Back" }, nextButton { "Next" };
    SuperCloneAssemblerComponent assembler;
    juce::Label warning;
};

//==============================================================================
class scAssemblerWizVolume : public genWizardPage, public juce::Button::Listener
{
public:
    static constexpr const char* pageImageEntry = "wiz_sc_assembler_volume.svg";

    // The two switches: a pill with a tick circle at the right, the text at
    // the left.
    class LookAndFeel : public lookAndFeelQuorvane
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        // The background draws the text too.
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    };

    scAssemblerWizVolume (float guiScale, superCloneWizardData& record);
    ~scAssemblerWizVolume() override;

    // The switches show the record's option.
    void onEnter() override;
    void onLeave (bool) override {}
    void paint (juce::Graphics& g) override { paintPageImage (g); }
    void buttonClicked (juce::Button*) override;

    juce::TextButton& getNoButton() { return noButton; }
    juce::TextButton& getYesButton() { return yesButton; }
    juce::TextButton& getBackButton() { return backButton; }
    juce::TextButton& getNextButton() { return nextButton; }

private:
    void showOption();

    superCloneWizardData& data;
    LookAndFeel switchLook;
    MiscButton backButton { "Back" }, nextButton { "Next" };
    juce::TextButton noButton { "No" }, yesButton { "Yes" };
};

//==============================================================================
// Writes one super clone from the record as it stood when the thread was
// made: the members and the template are copied then, so the thread shares
// nothing with the pages while it runs. The outcome is read once isDone().
class saveSuperCloneThread : public juce::Thread
{
public:
    // Members in morph order, the super clone's record (its own path left
    // alone: a new file is chosen), and the volume option.
    using Writer = std::function<kvtTG::SuperCloneBuild (const juce::StringArray& members,
                                                         const kvtTG::cloneCacheContents& clone, bool levelVolume)>;

    // The clones folder's writer.
    static Writer defaultWriter();

    saveSuperCloneThread (const superCloneWizardData& record, Writer writer);
    ~saveSuperCloneThread() override;

    void run() override;

    bool isDone() const noexcept { return done.load (std::memory_order_acquire); }

    // A save whose page has gone: it writes on to its end, never cut off
    // (a killed writer would leave half a file), and is freed once done. The
    // message thread never waits for it; the program's exit does.
    static void finishInBackground (std::unique_ptr<saveSuperCloneThread> save);
    // Saves still writing in the background (message thread).
    static int backgroundSaves();
    // Waits up to timeoutMs for the background saves; true when none is left.
    static bool waitForBackgroundSaves (int timeoutMs);
    // Only once isDone() is true.
    const kvtTG::SuperCloneBuild& getResult() const noexcept { return result; }

private:
    // Wakes whoever waits for the background saves.
    static void backgroundSaveEnded();

    const juce::StringArray members;
    const kvtTG::cloneCacheContents clone;
    const bool levelVolume;
    Writer writer;
    kvtTG::SuperCloneBuild result;
    std::atomic<bool> done { false };
};

//==============================================================================
class scAssemblerWizSave : public genWizardPage,
                           public juce::Timer,
                           public juce::Button::Listener,
                           public juce::TextEditor::Listener
{
public:
    static constexpr const char* pageImageEntry = "wiz_sc_assembler_save.svg";
    static constexpr const char* failureTitle = "SuperClone not saved";
    static constexpr int pollMs = 100;

    enum Field { nameField, ampField, cabinetField, pedalField };

    scAssemblerWizSave (float guiScale, superCloneWizardData& record);
    ~scAssemblerWizSave() override;

    void onEnter() override;
    // A save under way goes on in the background; its outcome is dropped
    // with the page.
    void onLeave (bool wizardClosing) override;
    // Empties the fields.
    void reset() override;
    void paint (juce::Graphics& g) override { paintPageImage (g); }
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void textEditorTextChanged (juce::TextEditor&) override;

    // Tests write without a clones folder.
    void setWriter (saveSuperCloneThread::Writer w) { writer = std::move (w); }

    bool isSaving() const { return saveThread != nullptr; }
    juce::TextEditor& getField (Field f) { return fields[(size_t) f]; }
    juce::Label& getLabel (Field f) { return labels[(size_t) f]; }
    juce::TextButton& getBackButton() { return backButton; }
    juce::TextButton& getSaveButton() { return saveButton; }
    wizardRotatingImage& getSpinner() { return spinner; }

private:
    void startSave();
    // The page lets go of its save: one still writing finishes in the
    // background; a finished one is handed back for its outcome.
    std::unique_ptr<saveSuperCloneThread> letGoOfSave();
    void finishSave (const kvtTG::SuperCloneBuild& outcome);
    void setControlsDimmed (bool dimmed);
    void updateSaveButton();

    superCloneWizardData& data;
    saveSuperCloneThread::Writer writer;
    std::unique_ptr<saveSuperCloneThread> saveThread;
    wizardRotatingImage spinner;
    MiscButton backButton { "Back" }, saveButton { "Save" };
    std::array<juce::Label, 4> labels;
    std::array<juce::TextEditor, 4> fields;
};
