#pragma once

#include "account/logincontroller.h"
#include "circuits/framework/genericlistener.h"
#include "circuits/framework/moduleservices.h"
#include "engine/editorhooks.h"
#include "gui/editor/editorbackgrounds.h"
#include "presets/imagebounds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class II_circuit;
class jcEngine;
class jcModule;
class jSimpleArchive;
class jTitleGUI;
class rtguiRequests;

class UpdateChecker;

// One say() kept for later delivery on the message thread.
struct QueuedSayMessage
{
    juce::String message;
    juce::var value1, value2, value3;
};

// The editor of one engine: the title bar across the top and, below it, the
// viewport of the shown view (pedalboard, amp stack or rack) of the shown
// chain. The engine makes it on demand and rebuilds its body after every
// structural change; the module views belong to their modules and are only
// placed here. Message thread, except the real-time request entry points and
// queueSayMessage, which any thread may call.
class jEngineGUI : public juce::AudioProcessorEditor,
                   public genericlistener,
                   public juce::MultiTimer,
                   public jcEditorHooks,
                   public AccountOverlayHost
{
public:
    // Command messages.
    enum Commands
    {
        notificationCommand = 998,
        realtimeDialogsCommand = 999,
        queuedSayCommand = 1000,
        rebuildPedalViewportCommand = 1001,
        rebuildAmpViewportCommand = 1002,
        rebuildRackViewportCommand = 1003,
        rebuildCommand = 1004,
        wizardFinishedCommand = 1005,
        cloneCacheChangedCommand = 1006,
        refreshAllModuleViewsCommand = 2024
    };

    // Timers; each stops itself before its work, so one start gives one run.
    enum Timers
    {
        guiScaleQuestionTimer = 1,
        updateCheckTimer = 2,
        viewRefreshTimer = 3,
        trailingCabTimer = 4,
        accountPanelTimer = 5
    };

    // Views; a view number is also the engine's sub-chain index.
    enum Views
    {
        pedalView = 0,
        ampView = 1,
        rackView = 2
    };

    jEngineGUI (jcEngine& engine, juce::AudioProcessor& processor);
    ~jEngineGUI() override;

    // ---- size and scale (pure forms of the construction's rules) ----
    struct EditorSize
    {
        double scale = 1.0; // s: desktop scale x gui_scaling, 1.0 within 0.99..1.01
        int width = 0;
        int height = 0;
    };
    static EditorSize computeEditorSize (double guiScaling, double desktopScale, int displayHeight);
    // a = width / 750, exactly 1.0 within 0.999..1.001.
    static double archiveScaleForWidth (int width);

    // ---- views ----
    void refreshModuleViews() override;
    void showView (int chain, int view);
    bool isCurrentView (int chain, int view) override;
    int getCurrentChain() const noexcept { return shownChain; }
    int getCurrentView() const noexcept { return shownView; }
    int getNumShownModules();
    jSimpleArchive& getArchive();
    bool isShownSubChainEnabled();
    jTitleGUI* getTitleBar() const noexcept { return titleBar; }
    jcEngine& getEngine() noexcept { return engine; }

    touchScreenViewport* getPedalViewport() const noexcept { return pedalViewport; }
    ViewportAmp* getAmpViewport() const noexcept { return ampViewport; }
    ViewportRack* getRackViewport() const noexcept { return rackViewport; }
    jComponentWithPedalBackground* getPedalBackground() const noexcept { return pedalBackground; }
    jComponentWithAmpBackground* getAmpBackground() const noexcept { return ampBackground; }
    jComponentWithRackBackground* getRackBackground() const noexcept { return rackBackground; }
    ColouredComponent* getFiller() const noexcept { return filler; }
    // The viewport and background of the shown view; null before the first rebuild.
    juce::Viewport* getShownViewport() const;
    juce::Component* getShownBackground() const;

    // ---- placing a module (the overlay's geometry) ----
    jcModule* findModuleAtPoint (juce::Point<int> editorPoint, int& view, int& index, bool autoScroll);
    juce::Rectangle<int> getInsertionMarkerBounds (juce::Component* component, int index, bool overModule);
    void forwardMouseWheel (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel);
    const juce::Image& getPedalGlow() const noexcept { return pedalGlow; }
    const juce::Image& getRackGlow() const noexcept { return rackGlow; }
    // The step of the auto-scroll for a distance from the viewport's edge.
    static int autoScrollStep (int distanceFromEdge);

    // ---- requests from modules and views ----
    void scheduleModuleGUIDeletion (jcModule* module) override;
    void requestViewRefresh() override;
    void scheduleEnforceTrailingCabType (jcModule* module, int type) override;
    void replaceModuleFromView (jcModule* module);

    // ---- messages ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;
    // Any thread: delivered by the next command 1000, newest first.
    void queueSayMessage (const QueuedSayMessage& message);

    // ---- real-time requests of circuits (any thread) ----
    void beginRTGUIRequest (II_circuit* circuit, const juce::String& name, const juce::String& image,
                            const juce::String& text, const juce::String& button1, const juce::String& button2,
                            const juce::String& button3);
    // An empty unit changes only the header and the value.
    void updateRTGUIProgress (const juce::String& name, const juce::String& header, double value, double from,
                              double to, const juce::String& unit);
    void postRTGUIMessage (const juce::String& name, const juce::String& message);
    rtguiRequests& getRequestList() noexcept { return *requests; }

    // ---- jcEditorHooks ----
    juce::Component& getEditorComponent() override { return *this; }
    genericlistener& getEditorListener() override { return *this; }
    // The engine reads it from any thread.
    bool getGigMode() const override { return gigMode.load(); }
    void setGigMode (bool on) override { gigMode.store (on); }
    jcEditorServices& getRealtimeRequests() override;
    void forgetCircuit (II_circuit* circuit) override;
    void forgetModule (jcModule* module) override;
    // Closes the open wizard pages of a circuit that goes (message thread).
    static void closeWizardOf (II_circuit* circuit);
    // Tells whatever watches the circuit (circuitlifetime.h) that it goes.
    static void forgetWatchers (II_circuit* circuit);

    // ---- JUCE ----
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void timerCallback (int timerId) override;
    // The sign-in overlay asks to be laid over the editor (timer 5).
    void accountOverlayWanted() override;
    // Run when the sign-in overlay closes: in the standalone program, a
    // reminder to set up an audio device when none has been.
    void remindOfAudioDevice();
    ProfileLoginController* getAccountController() const noexcept { return account; }

    // ---- the cloning program's views (see cloningviews.h) ----
    // Null while not made (or not installed).
    juce::Component* getClonerWizard() const noexcept { return clonerWizard.getComponent(); }
    juce::Component* getSuperCloneWizard() const noexcept { return superCloneWizard.getComponent(); }
    juce::Component* getCloudPage() const noexcept { return cloudPage.getComponent(); }
    juce::Component* getCloneManagerPage() const noexcept { return cloneManagerPage.getComponent(); }
    // Set while the cloner view is the one shown.
    bool isClonerViewActive() const noexcept { return clonerViewActive; }
    // The pages the view messages show and hide (the player is underneath).
    std::vector<juce::Component*> getCloningViews() const;

    // ---- seams: parts of the program that this build does not contain ----
    // The standalone program's quit after a reset of the GUI scale.
    std::function<void()> quitApplication;

    // ---- inspection ----
    int getNumModulesToCleanUp() const;
    jcModule* getPendingCabModule() const;
    int getPendingCabType() const;
    int getNumQueuedSayMessages() const;
    UpdateChecker* getUpdateChecker() const noexcept { return updateChecker.get(); }

    // What timer 1's "Reset" does: rewrites the scale in the options file and
    // tells the user; true when the file was rewritten.
    bool resetGuiScaling();

private:
    class realtimeForwarder;

    void insertModuleMessage (const juce::String& uuid, const juce::var& index);
    void replaceModuleMessage (const juce::String& name, const juce::var& index);
    void addAutomaticCabinet (jcModule* inserted, const juce::String& uuid, int chain);
    void showNextNotification();
    void replayQueuedSayMessages();
    void deleteViewport (int view);
    // The view messages of the cloning program; false for any other message.
    bool cloningViewMessage (const juce::String& message, const juce::var& value1);
    bool mayLeaveCloner (const juce::String& message);
    void makeCloningWizards();
    juce::Component* adoptCloningView (juce::Component* view);
    void hideCloningViews();
    void showCloningView (juce::Component& view, bool start);
    void showCloneManager (const juce::var& category);
    void tellTitleBarView (const juce::String& view);
    void layoutShownBackground (int width);
    bool isStandalone() const;

    // Before the views: a picture refused while they are built, and again
    // for each scale and view, is told once while the editor is open.
    qv::PictureNoticeSession pictureNotices;

    jcEngine& engine;
    juce::AudioProcessor& processor;

    std::vector<jcModule*> modulesToCleanUp;
    int width = 0, height = 0;
    juce::Image pedalGlow, rackGlow;

    jTitleGUI* titleBar = nullptr;
    touchScreenViewport* pedalViewport = nullptr;
    ViewportAmp* ampViewport = nullptr;
    ViewportRack* rackViewport = nullptr;
    ColouredComponent* filler = nullptr;
    jComponentWithPedalBackground* pedalBackground = nullptr;
    jComponentWithAmpBackground* ampBackground = nullptr;
    jComponentWithRackBackground* rackBackground = nullptr;

    using ViewPointer = juce::Component::SafePointer<juce::Component>;
    std::vector<ViewPointer> cloningViews;
    ViewPointer clonerWizard, superCloneWizard, cloudPage, cloneManagerPage;
    bool cloningWizardsMade = false;
    bool clonerViewActive = false;

    int shownChain = 0;
    int shownView = ampView;
    std::atomic<bool> gigMode { false };

    mutable juce::CriticalSection cabRequestLock;
    jcModule* pendingCabModule = nullptr;
    int pendingCabType = 0;

    mutable juce::CriticalSection editorLock;
    std::vector<QueuedSayMessage> queuedSayMessages;

    std::unique_ptr<rtguiRequests> requests;
    std::unique_ptr<realtimeForwarder> forwarder;
    std::unique_ptr<UpdateChecker> updateChecker;
    // The process's account controller; none while no service is configured.
    ProfileLoginController* account = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jEngineGUI)
};
