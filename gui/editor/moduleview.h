#pragma once

#include "circuits/framework/moduleservices.h"
#include "engine/editorhooks.h"
#include "engine/module.h"
#include "gui/controls/base/touchresponse.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/editor/filebrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class jControl;
class jcEngine;
class jSimpleArchive;

// The face of one module in the pedal, amplifier or rack view: a panel built
// from the GUI description in the module's archive and bound to that module.
// The panel's controls talk to the view by named messages, which the view
// passes to the module or the engine; host-automation gestures pass through
// to the engine; a right click opens the module's context menu.
//
// The module creates the view on demand and owns it; the editor only places
// it. A view that someone else deletes (the editor dropping a viewport with
// its children) tells its module in its destructor. Message thread only.
//
// The look customisation (background, knobs, knob backdrop, text colour) and
// the module presets are members of the view too; they live in
// modulecustomization.cpp and modulepresetsview.cpp.
class jModuleGUI : public jControlPanel,
                   public juce::MultiTimer,
                   public touchResponse,
                   public jcModuleViewHooks,
                   public jcModuleGuiServices
{
public:
    // Commands the view handles (posted by itself, its module and its menu).
    enum Commands
    {
        refreshCommand = 1,
        repaintCommand = 10,
        deleteModuleCommand = 11,
        loadModulePresetCommand = 12,
        resetModuleCommand = 13
    };

    // Timer 1 polls the output-profiling switch for modules that are
    // disabled while it runs; nothing starts it by default.
    static constexpr int outputVexilTimerId = 1;

    // The module's UUIDs whose views never keep a customisation.
    static const juce::StringArray& uncustomizableModuleUuids();

    // viewKind -1 chooses from the archive: the rack view when it holds
    // "gui_rack.xml", else the pedal view. archive is the module's archive
    // (not owned); owner parents every dialog and chooser the view opens.
    jModuleGUI (jcModule* module, jSimpleArchive* archive, int viewKind, juce::Component* owner,
                bool disableWhileOutputVexil);
    ~jModuleGUI() override;

    // ---- juce::Component ----
    bool hitTest (int x, int y) override;
    void handleCommandMessage (int commandId) override;

    // ---- panel drawing: the branch indicators over the artwork ----
    void paintOverBackground (juce::Graphics& g) override;
    virtual void paintOverlay (juce::Graphics& g);
    virtual void lookHook() {}
    // Tells the view and every child that their look-and-feel changed.
    virtual void refreshLook();

    // ---- juce::Button::Listener: the description's plain text buttons ----
    void buttonClicked (juce::Button* button) override;

    // ---- genericlistener ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // ---- automationlistener: passed on to the engine ----
    void beginAutomationGesture (int type) override;
    void automationValueChanged (int type, float value) override;
    void endAutomationGesture (int type) override;
    bool isPluginInstance() override;

    // ---- juce::MultiTimer ----
    void timerCallback (int timerId) override;

    // ---- touchResponse: a press somewhere in the view (from the viewport's
    // mouse listener); a right button opens the context menu ----
    void touchBegan (juce::Point<float> position) override;

    // ---- jcModuleViewHooks ----
    juce::Component& getViewComponent() override { return *this; }
    using jControlPanel::refreshControls;
    void refreshControls() override;
    std::optional<qv::ControlBinding> findControlBinding (const juce::String& parameter) override;
    jcModuleGuiServices* getGuiServices() override { return this; }

    //==========================================================================
    // The view's own operations

    // The first control (panel order) whose first binding's name equals the
    // name exactly; with skipBusy, controls the user is handling are passed
    // over. Null when there is none.
    jControl* findControlByMapName (const juce::String& name, bool skipBusy);
    // Whether the user is handling the control right now.
    static bool isControlBusy (jControl* control);

    // Posts 1001 + viewKind to the editor, which rebuilds that viewport.
    void requestViewRebuild() override;
    // Opens the module tweak page over the view's owner (the installed
    // opener instead, when a test installed one) and marks the preset
    // modified.
    void openTweakUI();
    // Opens the context menu when the modifiers hold the right button (and
    // no module context menu is open, and the view is not disabled).
    void openContextMenu (const juce::ModifierKeys& modifiers);

    // The module's MIDI mapping of the parameter as the control's menu shows
    // it: "CC (n)", "Note (n)", "Pitch wheel", or empty.
    juce::String getMidiAutomationString (const juce::String& parameter);

    // Timer 1's work: follows the engine's "profileenable" for modules that
    // are disabled while output profiling runs.
    void pollOutputVexil();

    // The editor, asked of the engine each time (null without one).
    jcEditorHooks* getEditor() const;
    jcModule* getModule() const noexcept { return module; }
    jcEngine* getEngine() const noexcept { return engine; }
    int getViewKind() const noexcept { return viewKind; }
    const juce::String& getEntryName() const noexcept { return entryName; }
    const juce::String& getBaseName() const noexcept { return baseName; }
    const juce::String& getKnobFrom() const noexcept { return knobFrom; }
    const juce::String& getKnobName() const noexcept { return knobName; }
    const juce::String& getKnobBackground() const noexcept { return knobBackground; }
    const juce::String& getBackgroundName() const noexcept { return backgroundName; }
    const juce::String& getTextAndVectorColour() const noexcept { return textAndVectorColour; }
    bool isTemporarilyDisabled() const noexcept { return temporarilyDisabled; }
    bool isDisabledWhileOutputVexil() const noexcept { return disableWhileOutputVexil; }
    juce::Component* getOwner() const noexcept { return owner; }
    FileBrowser& getFileBrowser() noexcept { return fileBrowser; }

    // Replaces what openTweakUI opens (tests); empty: the module tweak page.
    using TweakEditorOpener = std::function<void (jModuleGUI& view)>;
    static void setTweakEditorOpener (TweakEditorOpener opener);

    //==========================================================================
    // Look customisation (modulecustomization.cpp)

    // The last customisation the user made, for the whole run.
    struct RememberedCustomization
    {
        juce::String backgroundPath;
        bool backgroundAllViews = true;
        juce::String knobName;
        bool knobAllViews = true;
        juce::String knobBackground;
        juce::uint32 colour = 0; // ARGB, 0 when none
        juce::File lastFolder;   // where the last picture was picked
    };
    static RememberedCustomization& getRememberedCustomization();
    // A background path, knob name or knob backdrop that is not empty, or a
    // colour with non-zero alpha.
    static bool hasRememberedCustomization();
    // Forget the last customisation.
    static void forgetLastCustomization();

    // jcModuleGuiServices: allViews stores under the base name (every view
    // of the module), else under this view's entry name.
    void customizeBackgroundImage (bool allViews, bool rebuild) override;
    void customizeKnobImages (bool allViews, bool rebuild) override;
    void customizeBackImage (bool allViews, bool rebuild) override;
    // The knob backdrop menu.
    void customizeKnobBackground (bool rebuild);
    // The picture check after a background was picked; requiredHeight 0 or
    // less means any height.
    void checkBackgroundImage (const juce::File& picked, int requiredWidth, int requiredHeight, bool allViews,
                               bool rebuild);
    // The text-and-vector colour editor menu.
    void setTextAndVectorColour();
    void repeatLastCustomization();
    // Removes "cb_*", "ck_*" and "text_and_vector_colour" from the state.
    void removeCustomization (bool rebuild);

    //==========================================================================
    // Module presets (modulepresetsview.cpp)

    void openModulePresetBrowser (bool save);
    // The module's name without a trailing " Player".
    static juce::String getModulePresetName (const juce::String& moduleName);
    // The shared data folder + "/module presets/" + the preset name.
    juce::File getModulePresetFolder();
    // Opens the preset folder in the file browser, or tells there is none.
    void exploreModulePresetFolder();

protected:
    jcModule* module = nullptr;
    jcEngine* engine = nullptr;
    int viewKind = 0;
    bool disableWhileOutputVexil = false;
    bool temporarilyDisabled = false;
    bool previousTemporarilyDisabled = false;

    // Read from the module when the view is built.
    juce::String entryName;
    juce::String baseName;
    juce::String textAndVectorColour;
    juce::String backgroundName;
    juce::String knobFrom;
    juce::String knobName;
    juce::String knobBackground;
    double shiftX = 0.0, shiftY = 0.0;

    FileBrowser fileBrowser;

private:
    void paintBranchIndicators (juce::Graphics& g);
    void paintDisabledNotice (juce::Graphics& g);
    void setGlobalReverbMix (const juce::var& value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jModuleGUI)
};
