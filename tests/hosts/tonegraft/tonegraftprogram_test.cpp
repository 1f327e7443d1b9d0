// tonegraft-app as a player starts it: the built program and an installed
// one, under the test's display, in an environment of the test's own.

#include "engine/engine.h"
#include "engine/presetstream.h"
#include "presets/userdatafolder.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tonegraftprogram_tests
{
namespace
{
using qvtest::ensureGui;
using qvtest::guiDisplayName;

juce::String canonical (const juce::String& uuid)
{
    return uuid.removeCharacters ("-{}").toLowerCase();
}

// A run of a program below root, whose shared data folder is sharedRoot.
class ProgramUnderTest
{
public:
    ProgramUnderTest (const juce::File& rootFolder, const juce::File& program) : root (rootFolder)
    {
        const auto env = qvtest::playerEnvironment (root, qvtest::unusedJackServerName());
        run = std::make_unique<qvtest::startedProgram> (program, env, root.getChildFile ("program.log"));
        ::setenv ("DISPLAY", guiDisplayName().toRawUTF8(), 1);
    }

    // The titles of the program's shown windows (xdotool's search by name
    // also answers a process's other windows, so each title is asked).
    juce::StringArray windowTitles()
    {
        juce::StringArray titles;
        for (const auto& w : qvtest::windowsOf (run->getPid(), {}))
        {
            const auto name = qvtest::runProgram (juce::File ("/usr/bin/xdotool"), { "getwindowname", w.id }, 10000);
            if (name.code == 0)
                titles.add (name.printed.trim());
        }
        return titles;
    }

    // Once a window with that title is shown (30 s at most), every title.
    juce::StringArray waitForWindow (const juce::String& title)
    {
        for (int i = 0; i < 300; ++i)
        {
            if (run->hasEnded())
                break;
            const auto titles = windowTitles();
            if (titles.contains (title))
                return titles;
            juce::Thread::sleep (100);
        }
        return {};
    }

    // The whole display saved as a screenshot.
    void screenshot (const juce::String& name)
    {
        const auto file = qvtest::screenshotFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        EXPECT_EQ (qvtest::runProgram (juce::File ("/usr/bin/import"),
                                       { "-display", guiDisplayName(), "-window", "root", file.getFullPathName() }, 30000)
                       .code,
                   0)
            << name;
    }

    juce::File root;
    std::unique_ptr<qvtest::startedProgram> run;
};

// The module records of a saved preset, in their order.
juce::StringArray moduleRecords (const juce::File& preset)
{
    juce::MemoryBlock bytes;
    juce::StringArray found;
    if (! preset.loadFileAsData (bytes))
        return found;
    const auto parsed = qv::parsePresetStream (bytes.getData(), bytes.getSize());
    for (const auto& record : parsed.records)
        if (record.kind == qv::PresetRecordKind::module)
            found.add (canonical (record.uuid));
    return found;
}

juce::StringArray filesStartingWith (const juce::File& folder, const juce::String& prefix)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, prefix + "*"))
        names.add (f.getFileName());
    return names;
}

const juce::String irLoader = "4d4c9cd4294a4baf977e00e20d73e094";

// What the first start of the cloning program leaves behind: its own window,
// a clone player into a cabinet in chain A saved as its live preset, and
// only files of its own prefix (the simulator's files there before, shipped
// data, untouched).
void expectAClonePlayerStart (ProgramUnderTest& p, const juce::File& sharedRoot, const juce::String& shot,
                              const juce::StringArray& simulatorFilesBefore)
{
    const auto titles = p.waitForWindow ("Tonegraft");
    if (titles.isEmpty())
    {
        p.run->stop (SIGKILL, 100);
        FAIL() << "no Tonegraft window appeared; the program said:\n" << p.run->printed();
    }
    for (const auto& t : titles)
        EXPECT_FALSE (t.containsIgnoreCase ("Quorvane")) << t;
    juce::Thread::sleep (1500); // the editor's first paint
    p.screenshot (shot);

    EXPECT_TRUE (p.run->stop (SIGTERM, 15000)) << "SIGTERM quits like the close button";
    EXPECT_FALSE (p.run->printed().contains ("reinstall")) << p.run->printed();
    const auto live = sharedRoot.getChildFile ("TG_livepreset.dat");
    ASSERT_TRUE (live.existsAsFile()) << p.run->printed();
    EXPECT_EQ (moduleRecords (live), (juce::StringArray { canonical (jcEngine::clonePlayerUuid), irLoader }));
    auto simulatorFiles = filesStartingWith (sharedRoot, "Q5_");
    simulatorFiles.sort (false);
    EXPECT_EQ (simulatorFiles, simulatorFilesBefore);
    EXPECT_FALSE (sharedRoot.getChildFile ("preset_initialization_lock").exists());
    EXPECT_TRUE (p.root.getChildFile ("run/tonegraft-standalone.lock").exists()) << "its own instance lock";
    EXPECT_FALSE (p.root.getChildFile ("run/quorvane-standalone.lock").exists());
}

TEST (TonegraftProgram, StartsWithAClonePlayerAndKeepsItsOwnFiles)
{
    ASSERT_TRUE (ensureGui());
    const juce::File built (qvtest::binaryPath() + "/hosts/tonegraft/tonegraft-app");
    if (! built.existsAsFile())
        GTEST_SKIP() << "build the tonegraft-app target first";
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";
    // The plug-in scanner and the workers sit beside the built program.
    for (const auto& helper : { "fxprobe", "qv-simworker", "qv-tccworker" })
        EXPECT_TRUE (built.getSiblingFile (helper).existsAsFile()) << helper;

    qvtest::scratchFolder temp ("qvtg");
    const auto sharedRoot = qvtest::installProgramCopy (temp.getFile(), built, "tonegraft-app", "TG");
    ASSERT_TRUE (sharedRoot.isDirectory());
    ProgramUnderTest p (temp.getFile(), temp.getFile().getChildFile ("bin/tonegraft-app"));
    ASSERT_TRUE (p.run->started());
    expectAClonePlayerStart (p, sharedRoot, "tonegraft_app_first_start", {});
}

// A simulator preset left as the live preset: the cloning program plays a
// clone player instead, after telling what it removed.
TEST (TonegraftProgram, ReplacesASimulatorLivePresetByAClonePlayer)
{
    ASSERT_TRUE (ensureGui());
    const juce::File built (qvtest::binaryPath() + "/hosts/tonegraft/tonegraft-app");
    if (! built.existsAsFile())
        GTEST_SKIP() << "build the tonegraft-app target first";
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";

    qvtest::scratchFolder temp ("qvtg");
    const auto sharedRoot = qvtest::installProgramCopy (temp.getFile(), built, "tonegraft-app", "TG");
    ASSERT_TRUE (sharedRoot.isDirectory());
    // A simulator preset whose stack ends at its amplifier.
    const auto simulatorPreset = qvtest::examplePresetWithoutItsCabinet();
    ASSERT_TRUE (sharedRoot.getChildFile ("TG_livepreset.dat")
                     .replaceWithData (simulatorPreset.getData(), simulatorPreset.getSize()));
    ProgramUnderTest p (temp.getFile(), temp.getFile().getChildFile ("bin/tonegraft-app"));
    ASSERT_TRUE (p.run->started());
    ASSERT_FALSE (p.waitForWindow ("Tonegraft").isEmpty()) << p.run->printed();
    juce::Thread::sleep (2000);
    p.screenshot ("tonegraft_app_simulator_preset");
    EXPECT_TRUE (p.run->stop (SIGTERM, 15000));

    // The player has the application's alerts on standard error as well.
    const auto said = p.run->printed();
    EXPECT_TRUE (said.contains ("Removed unexpected modules from preset:")) << said;
    const auto records = moduleRecords (sharedRoot.getChildFile ("TG_livepreset.dat"));
    ASSERT_FALSE (records.isEmpty());
    EXPECT_EQ (records[0], canonical (jcEngine::clonePlayerUuid));
    EXPECT_EQ (records.size(), 1) << "a preset load adds no cabinet: " << records.joinIntoString (", ");
}

// The title bar's view buttons in the running program, clicked as the player
// clicks them: the clicked one lights up and BROWSER shows the library page.
TEST (TonegraftProgram, TitleBarViewButtonsSwitchTheView)
{
    ASSERT_TRUE (ensureGui());
    const juce::File built (qvtest::binaryPath() + "/hosts/tonegraft/tonegraft-app");
    if (! built.existsAsFile())
        GTEST_SKIP() << "build the tonegraft-app target first";
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";

    qvtest::scratchFolder temp ("qvtgt");
    const auto sharedRoot = qvtest::installProgramCopy (temp.getFile(), built, "tonegraft-app", "TG");
    ASSERT_TRUE (sharedRoot.isDirectory());
    ProgramUnderTest p (temp.getFile(), temp.getFile().getChildFile ("bin/tonegraft-app"));
    ASSERT_TRUE (p.run->started());
    ASSERT_FALSE (p.waitForWindow ("Tonegraft").isEmpty()) << p.run->printed();
    juce::Thread::sleep (2000);
    const auto windows = qvtest::windowsOf (p.run->getPid(), "Tonegraft");
    ASSERT_FALSE (windows.empty());
    const auto window = windows.front().bounds;

    // The editor fills the window's width below the menu bar (24 high).
    const double s = window.getWidth() / 750.0;
    const int top = window.getY() + (int) (24.0 * s);
    struct Button
    {
        const char* shot;
        int x, width;
    };
    auto corner = [&] (const Button& b) { return juce::Point<int> (window.getX() + (int) ((b.x + 3) * s), top + 3); };
    auto lit = [&] (const Button& b, const juce::String& shot) {
        p.screenshot (shot);
        const auto image = juce::ImageFileFormat::loadFrom (qvtest::screenshotFile (shot));
        const auto at = corner (b);
        return image.isValid() && image.getPixelAt (at.x, at.y).getARGB() == 0xFF393B40;
    };
    const Button browser { "browser", 166, 80 }, player { "player", 248, 80 }, cloner { "cloner", 331, 80 };
    // The pointer rests off the bar, so that it lights no button.
    auto pointerAway = [&] {
        qvtest::runProgram (juce::File ("/usr/bin/xdotool"),
                            { "mousemove", juce::String (window.getX() + 5), juce::String (window.getBottom() - 5) }, 10000);
    };
    pointerAway();
    juce::Thread::sleep (300);
    EXPECT_TRUE (lit (player, "tonegraft_app_title_player"));
    EXPECT_FALSE (lit (browser, "tonegraft_app_title_player"));

    for (const auto& b : { browser, cloner, player })
    {
        SCOPED_TRACE (b.shot);
        qvtest::clickAt ({ window.getX() + (int) ((b.x + b.width / 2) * s), top + (int) (17 * s) });
        juce::Thread::sleep (1500);
        pointerAway();
        juce::Thread::sleep (300);
        const auto shot = juce::String ("tonegraft_app_title_") + b.shot;
        EXPECT_TRUE (lit (b, shot));
        for (const auto& other : { browser, cloner, player })
        {
            if (other.x == b.x)
                continue;
            EXPECT_FALSE (lit (other, shot)) << other.shot;
        }
    }
    EXPECT_FALSE (p.run->hasEnded()) << p.run->printed();
    EXPECT_TRUE (p.run->stop (SIGTERM, 15000));
}

// `cmake --install` lays out tonegraft-app beside its helpers and the pointer
// to the installed shared data folder, and the installed program starts.
TEST (TonegraftProgram, InstallsWithItsHelpersAndRunsFromThere)
{
    ASSERT_TRUE (ensureGui());
    if (! juce::File (qvtest::binaryPath() + "/hosts/tonegraft/tonegraft-app").existsAsFile())
        GTEST_SKIP() << "build the tonegraft-app target first";
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";

    qvtest::scratchFolder temp ("qvtgi");
    const auto prefix = temp.getFile().getChildFile ("prefix");
    const auto installed = qvtest::installBuild (prefix);
    ASSERT_EQ (installed.code, 0) << installed.printed;

    const auto bin = prefix.getChildFile ("bin");
    for (const auto& program : { "tonegraft-app", "quorvane-app", "fxprobe", "qv-simworker", "qv-tccworker" })
        EXPECT_TRUE (bin.getChildFile (program).existsAsFile()) << program;
    const auto sharedRoot = prefix.getChildFile ("share/Quorvane");
    EXPECT_EQ (bin.getChildFile ("sharedfolder.txt").loadFileAsString(), sharedRoot.getFullPathName());
    ASSERT_TRUE (sharedRoot.getChildFile ("modules/cloneplayer.sa").existsAsFile());

    sharedRoot.getChildFile ("TG_showsplash.txt").replaceWithText ("0");
    auto shipped = filesStartingWith (sharedRoot, "Q5_");
    shipped.sort (false);
    ProgramUnderTest p (temp.getFile(), bin.getChildFile ("tonegraft-app"));
    ASSERT_TRUE (p.run->started());
    // An installation is never written: the player's files go to their data
    // folder. (A build over another build's data folder installs that
    // folder as a link, without the mark, which is then written as before.)
    const auto kept = sharedRoot.getChildFile (qv::installedMarkerName).existsAsFile()
                          ? temp.getFile().getChildFile ("data/Quorvane")
                          : sharedRoot;
    expectAClonePlayerStart (p, kept, "tonegraft_app_installed", shipped);
}
} // namespace
} // namespace tonegraftprogram_tests
