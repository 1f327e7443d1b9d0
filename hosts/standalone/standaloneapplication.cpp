#include "hosts/standalone/standaloneapplication.h"

#include "account/logincontroller.h"
#include "circuits/framework/boundedxml.h"
#include "circuits/framework/showalert.h"
#include "engine/audioprocessor.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/options.h"
#include "gui/editor/titlebar.h"
#include "hosts/standalone/devicedialog.h"
#include "hosts/standalone/gigprocessor.h"
#include "hosts/standalone/mainwindow.h"
#include "presets/atomicfile.h"
#include "presets/hostservices.h"
#include "presets/browser/browserinstall.h"
#include "presets/browser/mixerio.h"
#include "presets/imageresample.h"
#include "presets/sharedfolder.h"
#include "presets/store/presetmanager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

//==============================================================================
namespace
{
juce::AudioDeviceManager* processDeviceManager = nullptr;
bool isCloningProgram()
{
    return productPrefix == "TG";
}

juce::File sharedChild (const juce::String& name)
{
    return qv::sharedFolderFile (name.trimCharactersAtStart ("/"));
}

// What the start-up has to tell, kept until the main window is up: an
// asynchronous box opened before it (an unwritable data folder, say) lies
// under the window, where a player never sees it. Any thread may tell while
// the notices are held.
class heldAlerts
{
public:
    heldAlerts()
    {
        previous = qv::setAlertSink ([held = state] (const juce::String& text) {
            {
                const std::lock_guard<std::mutex> lock (held->mutex);
                if (! held->released)
                {
                    held->texts.add (text);
                    return;
                }
            }
            showAlert (text);
        });
    }

    ~heldAlerts() { release(); }

    heldAlerts (const heldAlerts&) = delete;
    heldAlerts& operator= (const heldAlerts&) = delete;

    void release()
    {
        if (releasedHere)
            return;
        releasedHere = true;
        // The sink goes back first: a text that comes in meanwhile is either
        // still held here or goes straight to it, never round to this one.
        qv::setAlertSink (std::move (previous));
        juce::StringArray texts;
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            state->released = true;
            texts.swapWith (state->texts);
        }
        for (const auto& text : texts)
            showAlert (text);
    }

private:
    struct shared
    {
        std::mutex mutex;
        juce::StringArray texts;
        bool released = false;
    };
    std::shared_ptr<shared> state = std::make_shared<shared>();
    qv::AlertSink previous;
    bool releasedHere = false;
};

// A manager initialised from an empty element reports a state of its own
// (the device type it settled on) although nobody chose a device: only a
// named device or an enabled MIDI input is a setting worth keeping.
bool hasExplicitSettings (const juce::XmlElement* state)
{
    if (state == nullptr)
        return false;
    for (const auto* name : { "audioDeviceName", "audioInputDeviceName", "audioOutputDeviceName" })
        if (state->getStringAttribute (name).isNotEmpty())
            return true;
    return state->getChildByName ("MIDIINPUT") != nullptr;
}
} // namespace

juce::AudioDeviceManager* getDeviceManager()
{
    if (processDeviceManager == nullptr)
        processDeviceManager = new juce::AudioDeviceManager();
    return processDeviceManager;
}

bool hasDeviceManager()
{
    return processDeviceManager != nullptr;
}

void deleteDeviceManager()
{
    delete processDeviceManager;
    processDeviceManager = nullptr;
}

juce::String loadDeviceSetup()
{
    auto* manager = getDeviceManager();
    std::unique_ptr<juce::XmlElement> state = qv::parseBoundedXml (qv::liveDevicesFile());
    if (state == nullptr)
        state = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    // No fallback to the default devices: without a saved choice the user
    // picks one in the device dialog.
    // The cloning program listens to one instrument and sends to the device
    // and the monitors.
    const int inputs = isCloningProgram() ? 1 : 2;
    return manager->initialise (inputs, 2, state.get(), false, {}, nullptr);
}

namespace qv
{
juce::File liveDevicesFile() { return sharedChild ("/" + productPrefix + "_livedevices.xml"); }
juce::File livePresetFile() { return sharedChild ("/" + productPrefix + "_livepreset.dat"); }
juce::File presetInitialisationLock() { return sharedChild ("/preset_initialization_lock"); }
juce::File suspectLivePresetFile() { return sharedChild ("/" + productPrefix + "_livepreset.dat.bad"); }
juce::File liveDevicesProfileFile() { return sharedChild ("/livedevices_profile.xml"); }

juce::String instanceLockName()
{
    return isCloningProgram() ? "tonegraft-standalone" : "quorvane-standalone";
}

bool saveDeviceSetup (juce::AudioDeviceManager& manager, juce::String& problem)
{
    problem.clear();
    const auto state = manager.createStateXml();
    if (! hasExplicitSettings (state.get()))
        return true;
    if (saveDeviceState (manager, liveDevicesFile()))
        return true;
    problem = "Could not write " + liveDevicesFile().getFullPathName();
    return false;
}

bool saveLivePreset (juce::AudioProcessor& processor, juce::String& problem)
{
    if (livePresetFile() == juce::File())
    {
        problem = "The live preset was not saved: no data folder was found to keep it in.";
        return false;
    }
    juce::MemoryBlock bytes;
    processor.getCurrentProgramStateInformation (bytes);
    return replaceFileAtomically (livePresetFile(), bytes.getData(), bytes.getSize(), problem);
}

double splashScale (const juce::File& optionsFile, double desktopScale)
{
    double s = 1.5;
    if (optionsFile.existsAsFile())
        if (auto options = qv::parseBoundedXml (optionsFile); options != nullptr && options->hasTagName ("options"))
            s = options->getDoubleAttribute ("gui_scaling", 1.5);
    return (double) guiScaleFromOption (s, (float) desktopScale);
}

int splashTargetWidth (int imageWidth, double scale)
{
    return juce::jmin ((int) (imageWidth * scale), (int) (scale * 800.0));
}

//==============================================================================
juce::File singleInstanceLockFolder()
{
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"))
    {
        const juce::String path (runtime);
        struct stat info {};
        if (juce::File::isAbsolutePath (path) && ::stat (runtime, &info) == 0 && S_ISDIR (info.st_mode)
            && info.st_uid == ::geteuid() && ::access (runtime, W_OK | X_OK) == 0)
            return juce::File (path);
    }

    juce::File base;
    if (const char* cache = std::getenv ("XDG_CACHE_HOME"); cache != nullptr && juce::File::isAbsolutePath (cache))
        base = juce::File (cache);
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    base.createDirectory();
    const auto folder = base.getChildFile ("quorvane");
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
    // Whatever made it before, only its owner may reach the lock in it.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}

SingleInstanceLock::SingleInstanceLock (const juce::String& name)
    : file (singleInstanceLockFolder().getChildFile (name + ".lock"))
{
    const int handle = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0)
    {
        problem = "could not open the lock file " + file.getFullPathName() + " (" + juce::String (std::strerror (errno)) + ")";
        return;
    }
    if (::flock (handle, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (handle);
        if (error == EWOULDBLOCK)
            heldElsewhere = true;
        else
            problem = "could not lock " + file.getFullPathName() + " (" + juce::String (std::strerror (error)) + ")";
        return;
    }
    fd = handle;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
    }
}

//==============================================================================
StandaloneSession::StandaloneSession() : StandaloneSession (Hooks {}) {}

StandaloneSession::StandaloneSession (Hooks h)
    : hooks (std::move (h)), player (std::make_unique<juce::AudioProcessorPlayer>())
{
    deviceCallback.player = player.get();
}

StandaloneSession::~StandaloneSession()
{
    if (hasDeviceManager())
    {
        processDeviceManager->removeMidiInputDeviceCallback ({}, player.get());
        processDeviceManager->removeAudioCallback (&deviceCallback);
        deleteDeviceManager();
    }
    deviceManager = nullptr;

    // The account controller's lock would be waited for here; this build has
    // no account panel.

    player->setProcessor (nullptr);
    // Normally shutdown has deleted the window. One that is left (a start
    // that never reached shutdown) goes before the processor and editor it
    // points to.
    window.reset();
    if (processor != nullptr)
    {
        if (auto* e = editor.getComponent())
        {
            processor->editorBeingDeleted (e);
            delete e;
        }
        processor.reset();
    }
    player.reset();
}

void StandaloneSession::ObservedPlayerCallback::audioDeviceIOCallbackWithContext (
    const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
    const juce::AudioIODeviceCallbackContext& context)
{
    auto* watching = observer.load (std::memory_order_acquire);
    if (watching != nullptr)
        watching->audioCallbackStarting (numSamples);
    player->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    if (watching != nullptr)
        watching->audioCallbackFinished (numSamples);
}

void StandaloneSession::ObservedPlayerCallback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    player->audioDeviceAboutToStart (device);
}

void StandaloneSession::ObservedPlayerCallback::audioDeviceStopped()
{
    player->audioDeviceStopped();
}

void StandaloneSession::ObservedPlayerCallback::audioDeviceError (const juce::String& message)
{
    player->audioDeviceError (message);
}

void StandaloneSession::setAudioCallbackObserverForTesting (AudioCallbackObserver* watching)
{
    if (deviceManager != nullptr)
    {
        const juce::ScopedLock sl (deviceManager->getAudioCallbackLock());
        deviceCallback.observer.store (watching, std::memory_order_release);
    }
    else
    {
        deviceCallback.observer.store (watching, std::memory_order_release);
    }
}

void StandaloneSession::requestQuit()
{
    if (hooks.requestQuit)
        hooks.requestQuit();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->quit();
}

void StandaloneSession::reportFailure (const juce::String& text)
{
    std::cerr << text << std::endl;
    if (hooks.reportFailure)
        hooks.reportFailure (text);
    else
        showAlert (text);
}

bool StandaloneSession::initialise()
{
    heldAlerts untilTheWindowIsUp;
    initSharedFolder();
    // Before the processor exists: its engines take the process's store.
    qv::setProcessPresetStore (&jPresetManager::getInstance());
    qv::installPresetBrowser();
    qv::installMixers();
    showSplashIfWanted();

    runGuardedStartup();
    if (deviceManager == nullptr)
    {
        requestQuit();
        return false;
    }

    createEditorAndWindow();
    untilTheWindowIsUp.release();
    return true;
}

void StandaloneSession::showSplashIfWanted()
{
    if (! readSharedSettingBool ("showsplash", true))
        return;

    const double scale = splashScale (optionsFile(), getOriginalDesktopScale());
    if (auto* laf = getQuorvaneLookAndFeel())
        laf->uiScale = (float) scale;

    juce::Image image;
    if (guiArchive != nullptr)
        image = guiArchive->getImage ("GUIx2 " + productPrefix + "_splash.png", true);
    if (image.isValid())
    {
        const int target = splashTargetWidth (image.getWidth(), scale);
        if (target != image.getWidth() && target > 0)
            image = rescaleImage (image, (float) target / (float) image.getWidth(), false);
    }

    // SplashScreen shows itself at once, centred and opaque for an image
    // without alpha.
    auto* screen = new juce::SplashScreen (splashName, image, false);
    splash = screen;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
    if (splash != nullptr)
        screen->deleteAfterDelay (juce::RelativeTime::seconds (4.0), true);
}

bool StandaloneSession::runGuardedStartup()
{
    try
    {
        // A processor may already have been made (a second run in a test).
        player->setProcessor (nullptr);
        processor.reset();
        processor = hooks.createProcessor ? hooks.createProcessor()
                                          : std::unique_ptr<jAudioProcessor> (new jAudioProcessorGigEnabled());
        if (processor == nullptr)
            throw std::runtime_error ("no audio processor could be made");

        // The lock left behind means the last restore of the live preset or
        // of the devices never finished: that preset is kept aside for the
        // user, not played again and not thrown away.
        const auto lock = presetInitialisationLock();
        const auto livePreset = livePresetFile();
        if (lock.exists())
        {
            if (livePreset.existsAsFile())
            {
                const auto suspect = suspectLivePresetFile();
                suspect.deleteFile();
                if (livePreset.moveFileTo (suspect))
                    notices.add ("The last start of " + productName() + " did not finish restoring its live preset and audio "
                                 "devices. The live preset was moved aside to \""
                                 + suspect.getFullPathName() + "\"; this start begins with an empty preset.");
                else
                {
                    livePreset.deleteFile();
                    notices.add ("The last start of " + productName() + " did not finish restoring its live preset and audio "
                                 "devices. The live preset could not be moved aside and was removed; this start "
                                 "begins with an empty preset.");
                }
            }
            lock.deleteFile();
        }

        if (lock != juce::File() && ! lock.create())
            std::cerr << productName() << ": could not create " << lock.getFullPathName() << std::endl;

        juce::MemoryBlock bytes;
        if (livePreset.existsAsFile() && livePreset.loadFileAsData (bytes) && bytes.getSize() > 0)
            processor->setCurrentProgramStateInformation (bytes.getData(), (int) bytes.getSize());

        loadDeviceSetup();
        lock.deleteFile();

        processor->setPlayConfigDetails (2, 2, 44100.0, 512);
        deviceManager = getDeviceManager();
        deviceManager->addAudioCallback (&deviceCallback);
        // An empty identifier: every enabled MIDI input.
        deviceManager->addMidiInputDeviceCallback ({}, player.get());
        player->setProcessor (processor.get());
        return true;
    }
    catch (const std::exception& e)
    {
        reportFailure (productName() + " could not finish starting: " + juce::String (e.what()));
    }
    catch (...)
    {
        reportFailure (productName() + " could not finish starting: an unknown error occurred.");
    }
    return false;
}

void StandaloneSession::createEditorAndWindow()
{
    if (processor == nullptr)
        return;
    installEditorViews();
    editor = processor->createEditorIfNeeded();
    window = std::make_unique<theWindow> (processor.get(), editor.getComponent(), deviceManager);
    processor->setHostWindow (window.get());

    for (const auto& notice : notices)
        showAlert (notice);
}

void StandaloneSession::shutdown()
{
    if (hasDeviceManager())
    {
        juce::String problem;
        if (! saveDeviceSetup (*processDeviceManager, problem))
            std::cerr << productName() << ": " << problem << std::endl;
    }
    if (window != nullptr)
        window->autosave();
    if (processor != nullptr)
        processor->setHostWindow (nullptr);
    window.reset();
    // No other thread is inside the account's instance section past here.
    ProfileLoginController::syncWithInstanceLock();
}
} // namespace qv

//==============================================================================
theApp::theApp (const juce::String& prefix)
{
    // Before anything reads a file name or a title from it.
    productPrefix = prefix;
    standaloneProgram = true;
    qv::installQuorvaneLookAndFeel();
    // Notices and errors in a message box of the program's own, and on
    // standard error for whoever started it from a terminal.
    qv::setAlertHandler ([] (const juce::String& title, const juce::String& text) {
        std::cerr << title << ": " << text << std::endl;
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, text, "OK");
    });
}

theApp::~theApp()
{
    session.reset();
    instanceLock.reset();
    qv::setAlertHandler ({});
}

void theApp::initialise (const juce::String&)
{
    // Every window of the program (the splash first) needs the display
    // server's connection, which JUCE would dereference unchecked.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << getApplicationName() << " needs a display, and none could be reached (is DISPLAY set to a "
                  << "running X server?)." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    instanceLock = std::make_unique<qv::SingleInstanceLock> (qv::instanceLockName());
    if (instanceLock->isHeldElsewhere())
    {
        std::cerr << getApplicationName() << " is already running." << std::endl;
        quit();
        return;
    }
    // A lock that cannot be made (a home that cannot be written, another
    // user's runtime folder) is no other instance: the program plays, and
    // says what it could not check.
    juce::String lockProblem;
    if (! instanceLock->isHeld())
        lockProblem = getApplicationName() + " cannot tell whether another instance of it is running: it "
                      + instanceLock->getProblem() + ". Two instances would share your presets and settings.";

    terminationWatch.start();

    qv::StandaloneSession::Hooks hooks;
    hooks.createProcessor = makeProcessor;
    hooks.requestQuit = [] { juce::JUCEApplicationBase::quit(); };
    // Before the message loop runs an asynchronous box would never be seen:
    // the user is told before the program goes.
    hooks.reportFailure = [] (const juce::String& text) {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, qv::productName(), text, "OK");
    };
    session = std::make_unique<qv::StandaloneSession> (std::move (hooks));
    session->initialise();
    if (lockProblem.isNotEmpty())
        showAlert (lockProblem);
}

void theApp::shutdown()
{
    terminationWatch.stop();
    if (session != nullptr)
        session->shutdown();
}
