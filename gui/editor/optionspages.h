#pragma once

#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class jSimpleArchive;

// The two pages on which the user edits the options file (gui/editor/
// options.h). Nothing changes while a page is open except what its two
// action buttons do at once; every value is written to the file and stored
// in the option flags when the dialog closes, whichever way it is closed. A
// dialog destroyed without being closed (with its editor) saves nothing.

//==============================================================================
// The desktop page: devices (standalone program only), GUI size and
// preferences. Shown inside OptionsDialogViewport, which scales it.
class optionsdialog : public juce::Component,
                      public juce::Button::Listener
{
public:
    // standalone places the devices group and makes the page taller; the
    // running program decides it unless a caller says otherwise.
    optionsdialog (juce::Component* parent, genericlistener* listener,
                   bool standalone = juce::JUCEApplicationBase::isStandaloneApp());
    ~optionsdialog() override;

    // "Shared resources" opens the shared data folder; "Audio/MIDI" asks the
    // listener for the device dialog. The toggles and size buttons wait for
    // the close.
    void buttonClicked (juce::Button* button) override;

    // The close's work: the chosen size and both toggles go to the options
    // file and the flags; a changed size is announced and recorded in the
    // flag file for the next start.
    void save();

    // 1.0 for "Small", 1.5 for "Medium", 2.0 for "Large".
    double getChosenScale() const;
    // gui_scaling as the file held it when the page was built (1.5 without one).
    double getOpeningScale() const noexcept { return openingScale; }
    bool isStandalone() const noexcept { return standalone; }

    juce::TextButton& getSizeButton (int index) { return *sizeButtons[(size_t) juce::jlimit (0, 2, index)]; }
    juce::ToggleButton& getOnTopToggle() { return *onTopToggle; }
    juce::ToggleButton& getFocusToggle() { return *focusToggle; }
    juce::TextButton& getFolderButton() { return *folderButton; }
    juce::TextButton& getDevicesButton() { return *devicesButton; }
    juce::GroupComponent& getDevicesGroup() { return *devicesGroup; }

private:
    juce::Component::SafePointer<juce::Component> parent;
    genericlistener* listener = nullptr;
    bool standalone = false;
    double openingScale = 1.5;

    std::unique_ptr<juce::GroupComponent> devicesGroup;
    std::unique_ptr<juce::TextButton> devicesButton;
    std::unique_ptr<juce::Label> devicesLabel;
    std::unique_ptr<juce::GroupComponent> sizeGroup;
    std::array<std::unique_ptr<juce::TextButton>, 3> sizeButtons;
    std::unique_ptr<juce::GroupComponent> preferencesGroup;
    std::unique_ptr<juce::ToggleButton> onTopToggle;
    std::unique_ptr<juce::ToggleButton> focusToggle;
    std::unique_ptr<juce::TextButton> folderButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (optionsdialog)
};

//==============================================================================
// The desktop dialog "Settings": the page in a viewport that scrolls
// vertically when the parent is too low for it.
class OptionsDialogViewport : public jpseudomodaldialog
{
public:
    OptionsDialogViewport (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                           bool standalone = juce::JUCEApplicationBase::isStandaloneApp());
    ~OptionsDialogViewport() override;

    void aboutToClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                       const juce::var& value3) override;

    optionsdialog& getPage() { return *page; }
    juce::Viewport& getViewport() { return *viewport; }

private:
    // The page outlives the viewport that shows it.
    std::unique_ptr<optionsdialog> page;
    std::unique_ptr<juce::Viewport> viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsDialogViewport)
};

//==============================================================================
// The tablet and compact platforms' dialog "Options": quality mode and IR
// normalisation only. It never touches the GUI size.
class optionsdialog_tablet : public jpseudomodaldialog,
                             public juce::Button::Listener
{
public:
    optionsdialog_tablet (juce::Component* parent, jSimpleArchive* archive);
    ~optionsdialog_tablet() override;

    void buttonClicked (juce::Button*) override {}
    void resized() override;
    void aboutToClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                       const juce::var& value3) override;

    // The close's work: both toggles to the options file and the flags.
    void save();

    juce::ToggleButton& getQualityToggle() { return *qualityToggle; }
    juce::ToggleButton& getNormalisationToggle() { return *normalisationToggle; }

private:
    void layoutControls();

    std::unique_ptr<juce::GroupComponent> group;
    std::unique_ptr<juce::ToggleButton> qualityToggle;
    std::unique_ptr<juce::ToggleButton> normalisationToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (optionsdialog_tablet)
};

//==============================================================================
// What the title bar does with its "options" message: the tablet page for
// GUI platforms 1 and 2, the desktop page for 0, over the parent it uses for
// its dialogs and scaled by its panel's archive. At most one page at a time:
// while the last one exists, open() opens nothing and answers null.
class optionsPageOpener
{
public:
    jpseudomodaldialog* open (int guiPlatform, juce::Component* parent, genericlistener* listener,
                              jSimpleArchive* archive);
    bool isOpen() const { return current != nullptr; }
    jpseudomodaldialog* getOpenPage() const { return current.getComponent(); }

private:
    juce::Component::SafePointer<jpseudomodaldialog> current;
};
