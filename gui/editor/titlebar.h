#pragma once

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/editor/taptempo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class jcEngine;
class jControlImageButton;
class jpseudomodaldialog;
class jEngineGUI;
class moduleselect;

// Set once by the standalone application when it starts; the plug-ins never
// set it. The title bar shows gig mode and tap tempo only when it is set.
extern std::atomic<bool> standaloneProgram;

namespace qv
{
// The dialogs the title bar can open that live outside the editor library:
// the preset browser and the three mixers. Each maker builds its dialog over
// the owner and returns it (visible); the title bar decides whether it is
// kept. While a maker is empty, the title bar tells the user that the dialog
// is not available in this build.
struct TitleBarDialogMakers
{
    // The preset browser; picks are reported to the listener.
    std::function<jpseudomodaldialog* (juce::Component* owner, jcEngine* engine, genericlistener* listener)>
        presetBrowser;

    // A mixer: input (input true), output (input false) or the instrument
    // modeler's (input and instrumentModeler true). The listener is the
    // dialog's own message channel, which the title bar forwards profiling
    // messages to; it must live as long as the dialog.
    struct Mixer
    {
        jpseudomodaldialog* dialog = nullptr;
        genericlistener* listener = nullptr;
    };
    std::function<Mixer (juce::Component* owner, jcEngine* engine, bool input, bool instrumentModeler)> mixer;
};

// Message thread; installs the makers for every title bar made afterwards
// and for those that exist (they read them when they open a dialog).
void setTitleBarDialogMakers (TitleBarDialogMakers makers);
const TitleBarDialogMakers& getTitleBarDialogMakers();
} // namespace qv

// The strip across the top of the editor, built from "titlegui.xml" of the
// engine's resource archive. Its controls talk to it by say/ask, and it turns
// them into engine calls, view changes of the editor and dialogs. The height
// the editor gives it is its own (the panel's size after loading).
//
// The owner component is the editor (a jEngineGUI in the program; the title
// bar reaches it for the shown chain and view and for showView). Dialogs the
// title bar opens are children of the owner and belong to it: the title bar
// only keeps weak references.
//
// Message thread only.
class jTitleGUI : public jControlPanel
{
public:
    using StandaloneTempoController = ::StandaloneTempoController;

    // The button that opens the preset manager. It sits over the preset-name
    // display and only takes clicks on its left part, so that the controls
    // beneath its right part stay reachable.
    class PresetManagerComponent : public jControl
    {
    public:
        // Proportion of the width (from the left) that takes clicks.
        static constexpr float clickableProportion = 0.65f;

        PresetManagerComponent (genericlistener* titleBar, double guiScale, juce::Component* owner);
        ~PresetManagerComponent() override;

        void renderImage() override;
        bool hitTest (int x, int y) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;

        bool isMouseOverButton() const noexcept { return hovered; }

    private:
        genericlistener* titleBar = nullptr;
        double scale = 1.0;
        juce::Component* owner = nullptr;

        JUCE_DECLARE_NON_COPYABLE (PresetManagerComponent)
    };

    // One of the cloning program's view buttons: a radio button (group 1)
    // that lights up while hovered, pressed or on.
    class TonegraftCategoryButton : public juce::ToggleButton
    {
    public:
        class TonegraftCategoryButtonLookAndFeel : public juce::LookAndFeel_V4
        {
        public:
            explicit TonegraftCategoryButtonLookAndFeel (float guiScale) : scale (guiScale) {}
            void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                   bool down) override;

            static constexpr juce::uint32 litFill = 0xFF393B40;
            static constexpr juce::uint32 litText = 0xFF08D8B0;
            static constexpr juce::uint32 plainText = 0xFFFFFFFF;

        private:
            float scale = 1.0f;
        };

        TonegraftCategoryButton (const juce::String& text, float scale);
        ~TonegraftCategoryButton() override;

    private:
        TonegraftCategoryButtonLookAndFeel look;

        JUCE_DECLARE_NON_COPYABLE (TonegraftCategoryButton)
    };

    // The cloning program's view buttons, in the order the title bar makes
    // them: text, the view message it sends, design bounds.
    struct CategoryButtonSpec
    {
        const char* text;
        const char* view;
        int x, y, width, height;
    };
    static const std::array<CategoryButtonSpec, 5> categoryButtonSpecs;

    // The names of the six chain/view buttons, in name order.
    static const std::array<const char*, 6> viewButtonNames;

    jTitleGUI (juce::Component* owner, genericlistener* ownerListener, jcEngine* engine);
    ~jTitleGUI() override;

    // ---- genericlistener ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // ---- juce::Button::Listener: the cloning program's view buttons ----
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}

    bool isPluginInstance() override { return false; }

    // ---- parts, for the editor and for tests ----
    jcEngine* getEngine() const noexcept { return engine; }
    juce::Component* getOwnerComponent() const noexcept { return ownerComponent; }
    genericlistener* getOwnerListener() const noexcept { return ownerListener; }
    double getGuiScale() const noexcept { return scale; }
    PresetManagerComponent* getPresetManagerButton() const noexcept { return presetManagerButton.get(); }
    StandaloneTempoController* getTempoController() const noexcept { return tempoController.get(); }
    // Null when the description has no image button of that name.
    jControlImageButton* getViewButton (const juce::String& name) const;
    // The editor, when the owner is one.
    jEngineGUI* getEditor() const;

    // ---- the cloning program's views ----
    // Null outside the cloning program and for an unknown view message.
    TonegraftCategoryButton* getCategoryButton (const juce::String& view) const;
    // The last view message sent or told.
    const juce::String& getCurrentView() const noexcept { return currentView; }
    // The editor shows a view: the title bar keeps it and puts its button on
    // (without a click).
    void setCurrentView (const juce::String& view);
    // CLONER on again, as if clicked (the player declined to leave).
    void reselectClonerButton();

    // The kept or open dialogs; null while absent.
    jpseudomodaldialog* getPresetManagerDialog() const;
    moduleselect* getModulePicker (int view) const;
    jpseudomodaldialog* getAboutDialog() const;
    jpseudomodaldialog* getOptionsDialog() const;
    jpseudomodaldialog* getInputMixer() const;
    jpseudomodaldialog* getOutputMixer() const;
    jpseudomodaldialog* getInstrumentModelerMixer() const;

    // The page of the installed documentation the user-guide button opens.
    static constexpr const char* userGuidePage = "README.md";
    static constexpr const char* gigModeNeedsAudioText =
        "An audio input source must be selected to access Gig mode. Please go to Audio and MIDI Devices and "
        "select your input.";

private:
    struct MixerRef
    {
        juce::Component::SafePointer<jpseudomodaldialog> dialog;
        genericlistener* listener = nullptr;
    };

    void handleControl (const juce::String& name, const juce::var& value1, const juce::var& value2,
                        const juce::var& value3);
    void openPresetManager();
    void openPresetBrowserOnce();
    void askToSave();
    void askToClear();
    void openModulePicker (int replacePosition, bool subChainEmpty);
    void openMixer (MixerRef& ref, bool input, bool instrumentModeler, const juce::String& what);
    void openAbout();
    void openOptions();
    void openUserGuide();
    void selectView (const juce::String& name);
    void toggleGigMode();
    void addCategoryButtons();
    // A view button on as if clicked, also when it is on already.
    void selectCategoryButton (TonegraftCategoryButton& button);
    void setEngineSetting (const juce::String& name, const juce::var& value);
    void notifyUnavailable (const juce::String& what);
    // Whether question dialogs may be shown now.
    bool canAskQuestions() const;
    // The view the editor shows (0 stomps, 1 amps, 2 effects) and its chain;
    // false without an editor.
    bool getShownChainAndView (int& chain, int& view) const;

    juce::Component* ownerComponent = nullptr;
    genericlistener* ownerListener = nullptr;
    jcEngine* engine = nullptr;
    double scale = 1.0;

    std::array<jControlImageButton*, 6> viewButtons {};
    std::array<std::unique_ptr<TonegraftCategoryButton>, 5> categoryButtons;
    juce::String currentView;
    std::unique_ptr<PresetManagerComponent> presetManagerButton;
    std::unique_ptr<StandaloneTempoController> tempoController;

    juce::Component::SafePointer<jpseudomodaldialog> presetManagerDialog;
    std::array<juce::Component::SafePointer<jpseudomodaldialog>, 3> modulePickers;
    juce::Component::SafePointer<jpseudomodaldialog> aboutDialog;
    juce::Component::SafePointer<jpseudomodaldialog> optionsDialog;
    MixerRef inputMixer, outputMixer, instrumentModelerMixer;

    JUCE_DECLARE_NON_COPYABLE (jTitleGUI)
};
