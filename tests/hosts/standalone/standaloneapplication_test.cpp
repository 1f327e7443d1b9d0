/*
 * Exercises the standalone host at three levels: free functions and the instance lock on temporary
 * files, a session object driven inside this process, and the built program run as a child
 * process. The session tests share process-wide state (the shared folder path, the alert sink, the
 * device manager), which the fixture sets up and puts back. A session is made, started with
 * initialise or only the guarded part of it, and then shut down and released. Files it leaves in
 * the fixture's folder are read by the next session in the same test, which is how saving and
 * restoring are checked.
 */
#include "hosts/standalone/standaloneapplication.h"
#include "tests/support/buildpaths.h"

#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "hosts/standalone/devicedialog.h"
#include "hosts/standalone/gigprocessor.h"
#include "hosts/standalone/mainwindow.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/jackserver.h"
#include "tests/support/unwritablefolder.h"
#include "tests/hosts/standalone/standalonetestsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace standaloneapplication_tests
{
namespace
{

using namespace qvtest;

namespace
{
// A temporary folder removed with everything in it (links are removed, not
// followed, so the build's shared folder they point to stays).


juce::MemoryBlock examplePreset()
{
    // The load result is not looked at, so a missing example gives an empty block; tests that
    // depend on the content check for that themselves.
    juce::MemoryBlock bytes;
    juce::File (qvtest::sourcePath() + "/data/examples/green_into_crunch.preset").loadFileAsData (bytes);
    return bytes;
}

// Lists modules in chain, sub, index order as entries such as "0/2:Name". Two engines compare
// equal only when the same names sit in the same chains and subs in the same order. The index
// itself is not in the text, and null modules are skipped.
juce::StringArray moduleNames (jcEngine& engine)
{
    juce::StringArray names;
    for (int chain = 0; chain < 2; ++chain)
        for (int sub = 0; sub < 3; ++sub)
            for (int i = 0; i < engine.getNumModules (chain, sub); ++i)
                if (auto* m = engine.getModule (chain, sub, i))
                    names.add (juce::String (chain) + "/" + juce::String (sub) + ":" + m->getName());
    return names;
}


// A plain processor that notes what the crash guard looked like while its
// state was restored.
class recordingProcessor : public jAudioProcessor
{
public:
    // The observations are taken before the base class restores anything, so they describe the
    // moment the session hands the state over.
    void setStateInformation (const void* data, int size) override
    {
        lockPresentDuringRestore = qv::presetInitialisationLock().existsAsFile();
        managerPresentDuringRestore = hasDeviceManager();
        restoredBytes = size;
        jAudioProcessor::setStateInformation (data, size);
    }
    // These defaults are the opposite of what a guarded restore must show (lock present, no device
    // manager), so a restore that did not happen fails the checks instead of passing by accident.
    bool lockPresentDuringRestore = false;
    bool managerPresentDuringRestore = true;
    int restoredBytes = 0;
};

class StandaloneSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGui());
        ASSERT_TRUE (builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        // The new folder holds links to the build's modules and art but no state files, so a test
        // begins like a first start until it writes such files itself.
        folder = makeSharedFolder (temp.getFile().getChildFile ("shared"));
        shared.set (folder);
        guiArchives.install();
        writeSharedSettingBool ("showsplash", false);
        // The sink captures this fixture, so the previous one must be back in place before the
        // fixture is destroyed; TearDown does that.
        previousSink = qv::setAlertSink ([this] (const juce::String& t) { alerts.add (t); });
        // The device manager belongs to the process, and one left by an earlier test would spoil
        // the checks that none exists yet.
        deleteDeviceManager();
    }

    void TearDown() override
    {
        // The session goes first because its hooks point into this fixture and its files lie in
        // the shared folder. The pump then lets pending messages run while the folder, archives
        // and look and feel are still in place. After a test that has already released its session
        // the reset does nothing.
        session.reset();
        pump (20);
        deleteDeviceManager();
        qv::setAlertSink (previousSink);
        guiArchives.restore();
        shared.restore();
        lookAndFeel.remove();
    }

    // Without a factory the session picks its own processor. The new session is built before the
    // assignment destroys the old one, so a test that starts twice resets session first to keep
    // the two from overlapping. The returned reference is valid only until session is reset or
    // replaced.
    qv::StandaloneSession& makeSession (std::function<std::unique_ptr<jAudioProcessor>()> make = {})
    {
        qv::StandaloneSession::Hooks hooks;
        hooks.createProcessor = std::move (make);
        hooks.requestQuit = [this] { ++quitRequests; };
        hooks.reportFailure = [this] (const juce::String& t) { failures.add (t); };
        session = std::make_unique<qv::StandaloneSession> (std::move (hooks));
        return *session;
    }

    // Declared first and so destroyed last: the folder on disk outlives the session and the other
    // members that may refer to it.
    scratchFolder temp;
    juce::File folder;
    scopedLookAndFeel lookAndFeel;
    scopedSharedFolder shared;
    scopedGuiArchives guiArchives;
    qv::AlertSink previousSink;
    // alerts collects what arrives through the process-wide sink, failures what the session
    // reports through its own hook.
    juce::StringArray alerts, failures;
    int quitRequests = 0;
    std::unique_ptr<qv::StandaloneSession> session;
};
} // namespace

//==============================================================================
TEST (StandaloneSplash, ScaleFromOptionsAndDisplay)
{
    juce::TemporaryFile temp (".xml");
    const auto file = temp.getFile();
    struct Case
    {
        const char* content; // null: no file
        double desktop;
        double expected;
    };
    // The expected value is the option's scale, limited to 0.5 to 2.0, times the desktop scale:
    // 0.3 becomes 0.5, times 1.25 gives 0.625, and 3.0 becomes 2.0, giving 2.5. An unusable file
    // counts as 1.5, so a desktop scale of 2.0 gives 3.0. The 1.005 case needs the snap to 1,
    // since the tolerance of 1e-6 is far smaller than 0.005.
    const Case cases[] = {
        { nullptr, 1.0, 1.5 },                                      // no file: 1.5
        { "<options gui_scaling=\"0.3\"/>", 1.25, 0.5 * 1.25 },     // clamped up
        { "<options gui_scaling=\"3.0\"/>", 1.25, 2.0 * 1.25 },     // clamped down
        { "<options gui_scaling=\"1.005\"/>", 1.0, 1.0 },           // snapped to 1
        { "<options gui_scaling=\"0.8\"/>", 1.25, 1.0 },            // exactly 1 by product
        { "<settings gui_scaling=\"0.6\"/>", 1.0, 1.5 },            // another root
        { "not xml at all", 2.0, 3.0 },                             // unparsable
        { "<options/>", 1.0, 1.5 },                                 // attribute absent
    };
    for (const auto& c : cases)
    {
        // Deleted in each round, so the case without content really finds no file and no case
        // reads the text of the one before.
        file.deleteFile();
        if (c.content != nullptr)
            file.replaceWithText (c.content);
        EXPECT_NEAR (qv::splashScale (file, c.desktop), c.expected, 1e-6) << (c.content ? c.content : "(none)");
    }

    // The three results fit a width limited to 800 before scaling: 1200 drops to 800 and stays
    // there at 1.0, 600 times 2.0 is 1200, and 800 times 1.5 is 1200. The limit is not on the
    // result, which may exceed 800.
    EXPECT_EQ (qv::splashTargetWidth (1200, 1.0), 800);
    EXPECT_EQ (qv::splashTargetWidth (600, 2.0), 1200);
    EXPECT_EQ (qv::splashTargetWidth (800, 1.5), 1200);
}

// A data folder that was not found (sharedfolder.txt naming a folder that
// is gone) names no file: the crash guard, the live preset and the device
// setup were made at the file system's root.
TEST (StandaloneFiles, NoneUntilTheDataFolderIsFound)
{
    const auto saved = sharedFolderPath;
    // The path with spaces around it must count as not found as well, rather than being trimmed
    // into a usable folder.
    for (const juce::String path : { "", "  /opt/q  " })
    {
        sharedFolderPath = path;
        for (const auto& file : { qv::presetInitialisationLock(), qv::livePresetFile(), qv::liveDevicesFile(),
                                  qv::suspectLivePresetFile(), qv::deviceStateFile(),
                                  jAudioProcessorGigEnabled::getDefaultGigFolder() })
            EXPECT_EQ (file, juce::File()) << file.getFullPathName();
    }
    // Put back by hand, which works because the loop uses EXPECT: a failed check there does not
    // leave the test early.
    sharedFolderPath = saved;
}

TEST (StandaloneInstanceLock, RuntimeFolderThenPrivateFallback)
{
    scratchFolder temp;
    const auto root = temp.getFile();
    const auto runtime = root.getChildFile ("run");
    ASSERT_TRUE (runtime.createDirectory());

    // Put back however the test ends (a file system that cannot make a
    // folder unwritable skips the rest).
    struct SavedVariable
    {
        // The value is copied into a string because a later setenv may invalidate the pointer
        // getenv returned. The had flag keeps an unset variable apart from one set to nothing, so
        // the destructor can unset it again. The value initialiser reads had, so had must stay
        // declared before it.
        explicit SavedVariable (const char* n) : name (n), had (std::getenv (n) != nullptr), value (had ? std::getenv (n) : "") {}
        ~SavedVariable()
        {
            if (had)
                ::setenv (name, value.c_str(), 1);
            else
                ::unsetenv (name);
        }
        const char* name;
        bool had;
        std::string value;
    };
    // Declared after temp, so both variables are restored before the folder they were pointed at
    // is removed.
    const SavedVariable savedRuntime ("XDG_RUNTIME_DIR"), savedCache ("XDG_CACHE_HOME");

    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    {
        qv::SingleInstanceLock first ("qvtest-instance");
        ASSERT_TRUE (first.isHeld());
        EXPECT_EQ (first.getFile().getParentDirectory(), runtime);
        // Both locks live in this one process, so the exclusion has to work between two objects
        // and not merely between two processes.
        qv::SingleInstanceLock second ("qvtest-instance");
        EXPECT_FALSE (second.isHeld());
    }
    EXPECT_TRUE (qv::SingleInstanceLock ("qvtest-instance").isHeld()) << "released with its holder";

    // Without a runtime folder: a folder of the user's own, mode 0700 even
    // when something made it wider before.
    ::unsetenv ("XDG_RUNTIME_DIR");
    const auto cache = root.getChildFile ("cache");
    ::setenv ("XDG_CACHE_HOME", cache.getFullPathName().toRawUTF8(), 1);
    cache.getChildFile ("quorvane").createDirectory();
    ::chmod (cache.getChildFile ("quorvane").getFullPathName().toRawUTF8(), 0755);
    {
        qv::SingleInstanceLock lock ("qvtest-instance");
        EXPECT_TRUE (lock.isHeld());
        EXPECT_EQ (lock.getFile().getParentDirectory(), cache.getChildFile ("quorvane"));
        struct stat info {};
        ASSERT_EQ (::stat (cache.getChildFile ("quorvane").getFullPathName().toRawUTF8(), &info), 0);
        // st_mode also carries the file type, so it is masked down to the permission bits before
        // comparing.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
        EXPECT_FALSE (lock.getFile().getFullPathName().startsWith ("/tmp/qv")) ;
    }

    // A runtime folder this user may not write (another user's, which plain
    // su leaves named) is passed over for the user's own.
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    {
        // XDG_CACHE_HOME still names the cache folder from the step above, which is why the
        // fallback is expected there again.
        qvtest::UnwritableFolder guard (runtime);
        REQUIRE_UNWRITABLE (guard);
        qv::SingleInstanceLock lock ("qvtest-instance");
        EXPECT_TRUE (lock.isHeld());
        EXPECT_EQ (lock.getFile().getParentDirectory(), cache.getChildFile ("quorvane"));
    }
    // Nowhere to make it: no other instance holds it, and the reason is told.
    {
        // A fresh folder is needed here: the earlier cache already contains a writable quorvane
        // folder, which would stay usable even if its parent could not be written.
        const auto locked = root.getChildFile ("lockedcache");
        ASSERT_TRUE (locked.createDirectory());
        ::setenv ("XDG_CACHE_HOME", locked.getFullPathName().toRawUTF8(), 1);
        qvtest::UnwritableFolder runtimeGuard (runtime);
        qvtest::UnwritableFolder cacheGuard (locked);
        REQUIRE_UNWRITABLE (cacheGuard);
        qv::SingleInstanceLock lock ("qvtest-instance");
        EXPECT_FALSE (lock.isHeld());
        // Not held has two causes, and the caller must be able to tell them apart: another
        // instance is running, or the lock file could not be made. Only the second applies here.
        EXPECT_FALSE (lock.isHeldElsewhere());
        EXPECT_TRUE (lock.getProblem().contains (locked.getFullPathName())) << lock.getProblem();
    }
}

//==============================================================================
TEST_F (StandaloneSessionTest, FirstStartWithoutFilesOpensNoDeviceAndShowsTheWindow)
{
    auto& s = makeSession();
    ASSERT_TRUE (s.initialise());
    EXPECT_EQ (quitRequests, 0);
    EXPECT_TRUE (failures.isEmpty());
    EXPECT_TRUE (s.getStartupNotices().isEmpty());
    EXPECT_FALSE (qv::presetInitialisationLock().exists());

    // No factory was given, so this also checks which kind of processor the session makes by
    // default.
    ASSERT_NE (dynamic_cast<jAudioProcessorGigEnabled*> (s.getProcessor()), nullptr);
    ASSERT_NE (s.getAttachedDeviceManager(), nullptr);
    EXPECT_EQ (s.getAttachedDeviceManager()->getCurrentAudioDevice(), nullptr) << "no fallback to a default device";
    EXPECT_EQ (s.getPlayer().getCurrentProcessor(), s.getProcessor());

    auto* window = s.getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    ASSERT_NE (s.getEditor(), nullptr);
    EXPECT_EQ (s.getEditor()->getParentComponent(), &window->getContent());
    EXPECT_EQ (s.getProcessor()->getHostWindow(), window);

    // Gig mode with no device: the Part's message, no change.
    window->say ("toggle_gigmode");
    EXPECT_FALSE (window->isGigMode());
    EXPECT_TRUE (alerts.contains ("Please select an audio interface to enable Gigmode."));

    s.shutdown();
    EXPECT_EQ (s.getWindow(), nullptr);
    EXPECT_TRUE (qv::livePresetFile().existsAsFile()) << "the live preset is saved at shutdown";
    EXPECT_FALSE (qv::liveDevicesFile().exists()) << "no explicit device settings, no device file";

    // Absence of the device manager is checked after the session object itself is gone, not merely
    // after shutdown.
    session.reset();
    EXPECT_FALSE (hasDeviceManager());
}

// A notice told while the program starts (an unwritable data folder is told
// before anything else) opens once the main window is up: a box opened
// before it lies under the window, where the player never sees it.
TEST_F (StandaloneSessionTest, StartUpNoticesWaitForTheMainWindow)
{
    const juce::String notice = "Your presets and settings cannot be saved.";
    bool windowShown = false;
    // The factory runs inside initialise, before the window is made, so an alert raised in it
    // stands for any notice told early in the start.
    auto& s = makeSession ([&notice] {
        showAlert (notice);
        return std::unique_ptr<jAudioProcessor> (new recordingProcessor());
    });
    // Asks of the session the fixture holds now: the second start below
    // replaces it. The fixture's own sink is back before this test's locals
    // go, however the test ends.
    struct sinkForThisTest
    {
        qv::AlertSink fixtureSink;
        ~sinkForThisTest() { qv::setAlertSink (std::move (fixtureSink)); }
    } sink { qv::setAlertSink ([&] (const juce::String& t) {
        alerts.add (t);
        if (t == notice)
            windowShown = session != nullptr && session->getWindow() != nullptr && session->getWindow()->isVisible();
    }) };
    ASSERT_TRUE (s.initialise());
    EXPECT_EQ (alerts.indexOf (notice), 0) << "told once, and first";
    EXPECT_TRUE (windowShown) << "told before the main window was up";
    s.shutdown();

    // A start that fails still tells what it had held.
    alerts.clear();
    // The first session and its device manager are removed so that the failing start begins from
    // the same position as a first one.
    session.reset();
    deleteDeviceManager();
    auto& failing = makeSession ([&notice]() -> std::unique_ptr<jAudioProcessor> {
        showAlert (notice);
        throw std::runtime_error ("no memory left");
    });
    EXPECT_FALSE (failing.initialise());
    EXPECT_EQ (failures.size(), 1);
    // The list was cleared before this start, so a match can only come from the failing one.
    EXPECT_TRUE (alerts.contains (notice));
}

TEST_F (StandaloneSessionTest, CrashGuardMovesTheSuspectPresetAsideAndSaysSo)
{
    const juce::String deviceText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DEVICESETUP/>\n";
    // A lock file that is already there at the start is the sign that an earlier start was
    // interrupted while restoring.
    qv::presetInitialisationLock().create();
    qv::livePresetFile().replaceWithText ("half a preset");
    // The "\n" argument replaces JUCE's default of "\r\n", so that the text read back later equals
    // deviceText exactly.
    qv::liveDevicesFile().replaceWithText (deviceText, false, false, "\n");

    // Only an observer: the session owns the processor, so the pointer may be used until session
    // is reset further down.
    recordingProcessor* made = nullptr;
    auto& s = makeSession ([&made] {
        auto p = std::make_unique<recordingProcessor>();
        made = p.get();
        return std::unique_ptr<jAudioProcessor> (std::move (p));
    });
    // Runs only the guarded part of the start, so no window exists yet and the notice can be
    // inspected before it is told.
    ASSERT_TRUE (s.runGuardedStartup());

    EXPECT_FALSE (qv::livePresetFile().exists());
    ASSERT_TRUE (qv::suspectLivePresetFile().existsAsFile());
    EXPECT_EQ (qv::suspectLivePresetFile().loadFileAsString(), "half a preset");
    EXPECT_EQ (qv::liveDevicesFile().loadFileAsString(), deviceText) << "the device file is still used";
    EXPECT_FALSE (qv::presetInitialisationLock().exists()) << "recreated and removed again";
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->restoredBytes, 0) << "nothing restored";
    ASSERT_EQ (s.getStartupNotices().size(), 1);
    EXPECT_TRUE (s.getStartupNotices()[0].contains ("Q5_livepreset.dat.bad"));

    s.createEditorAndWindow();
    EXPECT_TRUE (alerts.contains (s.getStartupNotices()[0])) << "told once the window exists";

    // A later interrupted start replaces the older suspect file.
    session.reset();
    deleteDeviceManager();
    qv::presetInitialisationLock().create();
    qv::livePresetFile().replaceWithText ("second");
    makeSession ([] { return std::unique_ptr<jAudioProcessor> (new recordingProcessor()); }).runGuardedStartup();
    EXPECT_EQ (qv::suspectLivePresetFile().loadFileAsString(), "second");
}

TEST_F (StandaloneSessionTest, RestoreRunsInsideTheGuardBeforeAnyDevice)
{
    const auto preset = examplePreset();
    // Stops here when the example could not be loaded; otherwise the session would be given an
    // empty live preset and the byte count below would prove nothing.
    ASSERT_GT (preset.getSize(), 0u);
    qv::livePresetFile().replaceWithData (preset.getData(), preset.getSize());

    recordingProcessor* made = nullptr;
    auto& s = makeSession ([&made] {
        auto p = std::make_unique<recordingProcessor>();
        made = p.get();
        return std::unique_ptr<jAudioProcessor> (std::move (p));
    });
    ASSERT_TRUE (s.runGuardedStartup());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->restoredBytes, (int) preset.getSize());
    // Both flags were recorded inside setStateInformation: the lock must already exist by then and
    // the device manager must not. The lock's removal is a separate check, made after the start
    // has returned.
    EXPECT_TRUE (made->lockPresentDuringRestore);
    EXPECT_FALSE (made->managerPresentDuringRestore);
    EXPECT_FALSE (qv::presetInitialisationLock().exists());
    // Two inputs and two outputs must already be set when the guarded part returns, without
    // waiting for the window to be made.
    EXPECT_EQ (made->getTotalNumInputChannels(), 2);
    EXPECT_EQ (made->getTotalNumOutputChannels(), 2);
}

TEST_F (StandaloneSessionTest, FailedStartIsReportedAndQuitsWithoutWindow)
{
    ::testing::internal::CaptureStderr();
    auto& s = makeSession ([]() -> std::unique_ptr<jAudioProcessor> { throw std::runtime_error ("no memory left"); });
    EXPECT_FALSE (s.initialise());
    // Collected before the checks, so that capturing has ended whatever they find; googletest
    // permits one stderr capture at a time.
    const auto err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (quitRequests, 1);
    EXPECT_EQ (s.getWindow(), nullptr);
    EXPECT_EQ (s.getEditor(), nullptr);
    // An ASSERT, because the next line reads the first element. The same reason must reach both
    // the failure hook and stderr.
    ASSERT_EQ (failures.size(), 1);
    EXPECT_TRUE (failures[0].contains ("no memory left"));
    EXPECT_NE (err.find ("no memory left"), std::string::npos);
    EXPECT_FALSE (qv::presetInitialisationLock().exists()) << "the processor failed before the guard";
}

TEST_F (StandaloneSessionTest, StateSavedAtShutdownIsRestoredAtTheNextStart)
{
    qvtest::PrivateJackServer jack;
    juce::String problem;
    // Without a JACK server the test still runs its preset half; haveJack guards the steps that
    // need a device.
    const bool haveJack = jack.start (problem);
    if (haveJack)
        jack.makeDefault();

    juce::StringArray savedModules;
    {
        auto& s = makeSession();
        ASSERT_TRUE (s.initialise());
        const auto preset = examplePreset();
        // The state is given straight to the processor, not through a file, so the live preset
        // found later must have been written by this session's shutdown.
        s.getProcessor()->setStateInformation (preset.getData(), (int) preset.getSize());
        savedModules = moduleNames (*s.getProcessor()->getEngine());
        // Two empty lists would compare equal at the end, so the test insists that there is
        // something to restore.
        ASSERT_FALSE (savedModules.isEmpty());

        if (haveJack)
        {
            auto* manager = s.getAttachedDeviceManager();
            // The true here and in setAudioDeviceSetup marks the device as the user's explicit
            // choice. JUCE produces saved settings only for such a choice, and without them no
            // device file would be written at shutdown.
            manager->setCurrentAudioDeviceType ("JACK", true);
            auto setup = manager->getAudioDeviceSetup();
            auto* type = manager->getCurrentDeviceTypeObject();
            ASSERT_NE (type, nullptr);
            // JUCE requires a scan before a device type is asked for its names.
            type->scanForDevices();
            const auto outputs = type->getDeviceNames (false);
            ASSERT_FALSE (outputs.isEmpty());
            setup.outputDeviceName = outputs[0];
            setup.inputDeviceName = type->getDeviceNames (true)[0];
            EXPECT_EQ (manager->setAudioDeviceSetup (setup, true), "");
            ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);
            // The player prepares the processor once the device runs.
            EXPECT_TRUE (pumpUntil ([&] { return s.getProcessor()->getEngine()->isAudioPrepared(); }, 3000));
        }
        // Shutdown writes the files and the reset releases the engine, so the next session can get
        // the modules and the device only from disk.
        s.shutdown();
        session.reset();
    }
    ASSERT_TRUE (qv::livePresetFile().existsAsFile());
    if (haveJack)
    {
        auto xml = juce::parseXML (qv::liveDevicesFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
        EXPECT_EQ (xml->getStringAttribute ("deviceType"), "JACK");
    }

    auto& s = makeSession();
    ASSERT_TRUE (s.initialise());
    EXPECT_EQ (moduleNames (*s.getProcessor()->getEngine()), savedModules);
    if (haveJack)
    {
        auto* device = s.getAttachedDeviceManager()->getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << "the saved device is opened again";
        EXPECT_EQ (device->getTypeName(), "JACK");
    }
    else
    {
        // GTEST_SKIP would mark the whole test as skipped although its preset half did run, so a
        // line is printed instead.
        std::cerr << "[ SKIPPED  ] the device half of this test: " << problem << std::endl;
    }
    s.shutdown();
    session.reset();
}

//==============================================================================
// The built program as a player starts it: its own shared folder (through
// sharedfolder.txt beside a copy of it), HOME and XDG folders in a temporary
// place, the test's display.
TEST (StandaloneProgram, StartsShowsItsWindowAndSavesOnSigterm)
{
    ASSERT_TRUE (ensureGui());
    const juce::File built (qvtest::binaryPath() + "/hosts/standalone/quorvane-app");
    if (! built.existsAsFile())
        GTEST_SKIP() << "build the quorvane-app target first";
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";

    scratchFolder temp;
    const auto root = temp.getFile();
    const auto bin = root.getChildFile ("bin");
    const auto program = bin.getChildFile ("quorvane-app");
    const auto sharedRoot = installProgramCopy (root, built);
    // A failed copy answers an invalid file, which is not a directory, so the test stops here
    // rather than starting nothing.
    ASSERT_TRUE (sharedRoot.isDirectory());
    const auto preset = examplePreset();
    // Placed before the start so the program has a preset to restore and an old modification time
    // to compare with at the end.
    sharedRoot.getChildFile ("Q5_livepreset.dat").replaceWithData (preset.getData(), preset.getSize());
    // Not the user's nor another test's server.
    const auto env = qvtest::playerEnvironment (root, qvtest::unusedJackServerName());
    qvtest::startedProgram run (program, env, root.getChildFile ("program.log"));
    ASSERT_TRUE (run.started());
    // Copied because startedProgram sets its own id to -1 once the child has ended.
    const pid_t pid = run.getPid();
    auto stopChild = [&run] (int firstSignal, int waitMs) { return run.stop (firstSignal, waitMs); };

    // The window: xdotool finds it by the process's id.
    ::setenv ("DISPLAY", guiDisplayName().toRawUTF8(), 1);
    bool windowFound = false;
    // Up to 300 rounds with a 100 ms pause give about 30 seconds plus the time xdotool takes. A
    // program that has already ended breaks the loop at once instead of using up the wait.
    for (int i = 0; i < 300 && ! windowFound; ++i)
    {
        if (run.hasEnded())
            break;
        windowFound = ! qvtest::windowsOf (pid).empty();
        if (! windowFound)
            juce::Thread::sleep (100);
    }
    if (! windowFound)
    {
        // The child is ended before its log is read, so the message holds everything it managed to
        // write.
        stopChild (SIGKILL, 100);
        FAIL() << "no window appeared; the program said:\n" << run.printed();
    }

    const auto before = sharedRoot.getChildFile ("Q5_livepreset.dat").getLastModificationTime();
    juce::Thread::sleep (1100); // a later modification time must be visible
    // Polls every 50 ms, 300 times for the 15000 ms, then falls back to SIGKILL and answers false.
    // True only says the program ended in time, which SIGTERM's default action would also bring
    // about; the newer modification time below is what shows that it saved on the way out.
    EXPECT_TRUE (stopChild (SIGTERM, 15000)) << "SIGTERM quits like the close button";

    const auto live = sharedRoot.getChildFile ("Q5_livepreset.dat");
    ASSERT_TRUE (live.existsAsFile());
    EXPECT_GT (live.getLastModificationTime(), before) << "saved again at shutdown";
    EXPECT_GT (live.getSize(), 0);
    EXPECT_FALSE (sharedRoot.getChildFile ("preset_initialization_lock").exists());
    EXPECT_FALSE (sharedRoot.getChildFile ("Q5_livedevices.xml").exists()) << "no device was chosen";
    EXPECT_FALSE (sharedRoot.getChildFile ("Q5_livepreset.dat.bad").exists());
    // playerEnvironment points XDG_RUNTIME_DIR at root/run, so the lock belongs there. The file
    // outlasts the program, and its presence does not mean that the lock is still held.
    EXPECT_TRUE (root.getChildFile ("run/quorvane-standalone.lock").exists()) << "the instance lock's place";
}
} // namespace
} // namespace standaloneapplication_tests
