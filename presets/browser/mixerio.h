#pragma once

#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/panel/jcontrolpanel.h"

#include <memory>

class jcEngine;
class jControlComboBoxText;
class jControlDecal;

// The three mixers the title bar opens: the input mixer (input level, tuner
// and the instrument profile), the output mixer (the output profile) and the
// instrument modeler (a source profile of the player's instrument matched to
// a target instrument of the profile library). Each is a dialog holding one
// panel built from a GUI description of the engine's archive; the panel
// turns its controls' values into the engine's global settings and
// commands, and opens the profile browser.
//
// Message thread only.

//==============================================================================
class mixerio_panel : public jControlPanel
{
public:
    mixerio_panel (juce::Component* parent, jcEngine* engine, bool input, bool instrumentModeler);
    ~mixerio_panel() override;

    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // What holds while the mixer is shown: the input mixer runs the tuner
    // and keeps the routing it found to put back; the modeler reads its
    // three choices from the engine. Hiding (or the panel's end) undoes it:
    // the routing comes back, the tuner stops, the modeler writes its
    // choices. The constructor begins the first showing.
    void beginShowing();
    void endShowing();
    bool isShowingMixer() const noexcept { return showing; }

    // The steps of the panel's algorithms, for its dialog and for tests.
    void fillSourceList();
    void refreshTarget();
    void updateApplyButton();
    void setPlaceholderTexts();
    void openProfileBrowser (bool inputProfiles);

    // The modeler's target instruments: every folder, and every ".sa"
    // archive (by name without the extension), directly in "profiles/input"
    // of the shared data folder, in name order.
    static juce::StringArray listTargetInstruments();
    // The pre-recorded instrument profiles of "profiles/input_options".
    static juce::StringArray listPrerecordedProfiles();

    static juce::String descriptionFileFor (bool input, bool instrumentModeler);

    const juce::String& getSourceInstrument() const noexcept { return sourceInstrument; }
    const juce::String& getTargetInstrument() const noexcept { return targetInstrument; }
    const juce::String& getTargetConfiguration() const noexcept { return targetConfiguration; }
    int getSavedRouting() const noexcept { return savedRouting; }
    jControlComboBoxText* findList (const juce::String& name);

    static constexpr const char* reuseText = "Reuse the most recent profile";
    static constexpr const char* recordText = "Record new profile";
    static constexpr const char* nameMissingText = "Please type a name in the drop down box.";
    static constexpr const char* selectionMissingText = "Please select a file from the drop down box.";

private:
    void setting (const juce::String& name, const juce::var& value);
    juce::var reading (const juce::String& name);
    bool quickEnabled (bool inputProfiles);
    void handleControl (const juce::String& name, const juce::var& value, const juce::String& path);
    void fillTargetList();

    juce::Component* parent = nullptr;
    jcEngine* engine = nullptr;
    bool input = false;
    bool instrumentModeler = false;
    jControlDecal* decal = nullptr;
    jControl* applyButton = nullptr;
    int savedRouting = 0;
    juce::String sourceInstrument;
    juce::String targetInstrument;
    juce::String targetConfiguration;
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE (mixerio_panel)
};

//==============================================================================
class mixerio_forced : public jpseudomodaldialog,
                       public genericlistener
{
public:
    mixerio_forced (juce::Component* parent, jcEngine* engine, bool input, bool instrumentModeler);
    ~mixerio_forced() override;

    // Every message goes to the panel unchanged.
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;

    // The title bar keeps a closed mixer to show it again: what the panel
    // holds while shown is given back on every close and taken again on
    // every show.
    void show() override;
    void afterClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                     const juce::var& value3) override;

    mixerio_panel& getPanel() { return *panel; }
    // The scale the panel got to fit its parent (1 when it fits).
    float getPanelScale() const noexcept { return panelScale; }

    // trunc (parent height x 0.7) over the panel height, at most 1.
    static float fitScale (int parentHeight, int panelHeight);

private:
    jcEngine* engine = nullptr;
    std::unique_ptr<mixerio_panel> panel;
    float panelScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (mixerio_forced)
};

namespace qv
{
// Installs the mixer maker into the title bar's makers (the other makers
// are kept). Idempotent; message thread, at program start.
void installMixers();
} // namespace qv
