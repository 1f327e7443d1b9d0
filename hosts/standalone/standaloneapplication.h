#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "hosts/standalone/terminationquit.h"
#include "presets/hostservices.h"

#include <atomic>
#include <functional>
#include <memory>

class jAudioProcessor;
class theWindow;

//==============================================================================
// The process-wide device manager of the standalone program: made on the
// first call, deleted by the application's destructor (deleteDeviceManager).
// Message thread.
juce::AudioDeviceManager* getDeviceManager();
// True while the manager exists; never creates it.
bool hasDeviceManager();
void deleteDeviceManager();

// Initialises the device manager (two inputs, two outputs; the cloning
// program one input) from the saved
// device file alone: without a usable file no device is opened, and there is
// no fallback to the system's default devices. Answers JUCE's error text.
juce::String loadDeviceSetup();

namespace qv
{
// The standalone program's state files in the shared data folder.
// The shell serves both programs: the simulator's files begin with its
// product prefix "Q5", the cloning program's with "TG" (productPrefix, set
// by the application object).
juce::File liveDevicesFile();           // Q5_livedevices.xml
juce::File livePresetFile();            // Q5_livepreset.dat
juce::File presetInitialisationLock();  // preset_initialization_lock
juce::File suspectLivePresetFile();     // Q5_livepreset.dat.bad
// The cloning program's routing profile, which its wizard's routing page
// keeps (no prefix).
juce::File liveDevicesProfileFile();    // livedevices_profile.xml
// The single-instance lock of the program the process runs as.
juce::String instanceLockName();

// Writes the manager's state to the device file (replacing it whole) when
// the manager has explicit settings; with none, nothing is written and the
// answer is true. problem tells what failed.
bool saveDeviceSetup (juce::AudioDeviceManager& manager, juce::String& problem);

// The processor's state bytes to the live-preset file, replacing it whole.
bool saveLivePreset (juce::AudioProcessor& processor, juce::String& problem);

// The splash scale: the options file's "gui_scaling" (1.5 when the file is
// missing, unparsable or not "options"), clamped to 0.5..2, times the
// desktop scale, a product within 0.99..1.01 made exactly 1.
double splashScale (const juce::File& optionsFile, double desktopScale);
// The width the splash image is shown at.
int splashTargetWidth (int imageWidth, double scale);

//==============================================================================
// The folder of the single-instance lock: $XDG_RUNTIME_DIR when it names an
// existing folder of this user's that this user may write (plain su keeps
// the other user's), else the user's own folder ($XDG_CACHE_HOME or
// ~/.cache, then "quorvane"), made with mode 0700 and kept at it.
juce::File singleInstanceLockFolder();

// An exclusive lock on a file in singleInstanceLockFolder(), held while the
// object lives. A second holder, in this or another process, does not get it.
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock (const juce::String& name);
    ~SingleInstanceLock();

    bool isHeld() const noexcept { return fd >= 0; }
    // True only when another holder has the lock; a lock file that could not
    // be made or opened is not that (see getProblem).
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }
    // Why the lock could not be taken when it is neither held here nor
    // elsewhere: the file and the system's reason.
    juce::String getProblem() const { return problem; }
    juce::File getFile() const { return file; }

    SingleInstanceLock (const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator= (const SingleInstanceLock&) = delete;

private:
    juce::File file;
    int fd = -1;
    bool heldElsewhere = false;
    juce::String problem;
};

//==============================================================================
// Test hook: sees every audio callback of the program's device, just around
// the player's processing, on the audio thread. The program never sets one;
// tests time the callbacks and count what they allocate. Both calls must
// neither block nor allocate.
class AudioCallbackObserver
{
public:
    virtual ~AudioCallbackObserver() = default;
    virtual void audioCallbackStarting (int numSamples) noexcept = 0;
    virtual void audioCallbackFinished (int numSamples) noexcept = 0;
};

//==============================================================================
// The start-up and shutdown of the standalone program, without the message
// loop: theApp runs it, and tests drive it step by step.
class StandaloneSession
{
public:
    struct Hooks
    {
        // Makes the processor; the gig-mode processor when empty.
        std::function<std::unique_ptr<jAudioProcessor>()> createProcessor;
        // Asks the application to quit; JUCE's quit when empty.
        std::function<void()> requestQuit;
        // A start-up that cannot go on: the text goes to standard error and
        // here (an alert when empty).
        std::function<void (const juce::String&)> reportFailure;
    };

    StandaloneSession();
    explicit StandaloneSession (Hooks hooks);
    // Detaches and deletes everything in a fixed order: the device
    // callbacks and the manager, the processor from the player, a window
    // that is left, the editor, the processor, the player.
    ~StandaloneSession();

    // The whole start-up; false when it failed and a quit was requested.
    bool initialise();
    // Saves the device setup and the live preset, then deletes the window.
    void shutdown();

    // The pieces of initialise, in their order.
    void showSplashIfWanted();
    // The processor, the crash guard, the state restore and the device
    // set-up; false when an exception stopped it (it has been reported).
    bool runGuardedStartup();
    // The editor and the window; needs the processor.
    void createEditorAndWindow();

    jAudioProcessor* getProcessor() const noexcept { return processor.get(); }
    theWindow* getWindow() const noexcept { return window.get(); }
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.getComponent(); }
    juce::AudioDeviceManager* getAttachedDeviceManager() const noexcept { return deviceManager; }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return *player; }
    // Notices of this start (the crash guard's), shown once the window exists.
    const juce::StringArray& getStartupNotices() const noexcept { return notices; }
    juce::Component* getSplash() const noexcept { return splash.getComponent(); }

    // The splash's component name.
    static constexpr const char* splashName = "Brimwave Quorvane";

    // Test hook (see AudioCallbackObserver); null removes it. Taken under the
    // device's callback lock, so once this returns no callback still uses a
    // previous observer. The observer must outlive its setting.
    void setAudioCallbackObserverForTesting (AudioCallbackObserver* observer);

private:
    // What the device manager calls: the player, with the test hook around it.
    struct ObservedPlayerCallback final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;
        void audioDeviceError (const juce::String& message) override;

        juce::AudioProcessorPlayer* player = nullptr;
        std::atomic<AudioCallbackObserver*> observer { nullptr };
    };

    void requestQuit();
    void reportFailure (const juce::String& text);

    Hooks hooks;
    std::unique_ptr<theWindow> window;
    std::unique_ptr<jAudioProcessor> processor;
    juce::AudioDeviceManager* deviceManager = nullptr;
    // Held by pointer so that the destructor ends it at its place in the order.
    std::unique_ptr<juce::AudioProcessorPlayer> player;
    ObservedPlayerCallback deviceCallback;
    juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
    juce::Component::SafePointer<juce::Component> splash;
    juce::StringArray notices;

    JUCE_DECLARE_NON_COPYABLE (StandaloneSession)
};
} // namespace qv

//==============================================================================
// The application object of the standalone programs: the simulator's
// (quorvane-app, prefix "Q5") and the cloning program's (tonegraft-app, "TG").
// The prefix names the product, its window and its files.
class theApp : public juce::JUCEApplication
{
public:
    explicit theApp (const juce::String& productPrefix = "Q5");
    ~theApp() override;

    const juce::String getApplicationName() override { return qv::productName() + " Standalone"; }
    const juce::String getApplicationVersion() override { return "0.99"; }
    // One instance only; the program keeps its own lock (see initialise), so
    // JUCE's lock in a shared temporary folder is not used.
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

    qv::StandaloneSession* getSession() const noexcept { return session.get(); }

protected:
    // The program's processor; the gig-mode processor when empty.
    std::function<std::unique_ptr<jAudioProcessor>()> makeProcessor;

private:
    std::unique_ptr<qv::SingleInstanceLock> instanceLock;
    std::unique_ptr<qv::StandaloneSession> session;
    qv::QuitOnTermination terminationWatch;
};
