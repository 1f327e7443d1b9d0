// The programs as an installation gives them to the players of a shared
// computer: `cmake --install` of this build into a prefix owned by root (once
// per test program run), then run as other users with fresh homes. Each
// player's files land in their own data folder and come back at the next
// start; the installed files are never written.
#include "hosts/standalone/gigprocessor.h"
#include "presets/sharedfolder.h"
#include "presets/userdatafolder.h"
#include "presets/store/presetmanager.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace installation_tests
{
namespace
{
// The players' user ids when the tests run as root; no account needs to
// exist for them.
constexpr uid_t firstPlayer = 60101, secondPlayer = 60102;

// Every file and link below a folder: its kind, mode and bytes.
std::map<juce::String, juce::String> snapshot (const juce::File& root)
{
    std::map<juce::String, juce::String> entries;
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                              juce::File::FollowSymlinks::no))
    {
        struct stat s {};
        ::lstat (f.getFullPathName().toRawUTF8(), &s);
        juce::String entry = juce::String::toHexString ((int) s.st_mode) + " " + juce::String ((juce::int64) s.st_uid);
        if (S_ISLNK (s.st_mode))
            entry << " -> " << f.getNativeLinkedTarget();
        else if (S_ISREG (s.st_mode))
        {
            juce::MemoryBlock bytes;
            f.loadFileAsData (bytes);
            entry << " " << juce::String ((juce::int64) bytes.getSize()) << " " << juce::String::toHexString (bytes.toBase64Encoding().hashCode64());
        }
        entries[f.getRelativePathFrom (root)] = entry;
    }
    return entries;
}

// One installation for the whole test program run.
struct Installation
{
    qvtest::scratchFolder folder { "qvinstall" };
    juce::File prefix = folder.getFile().getChildFile ("usr");
    juce::String problem;
    std::map<juce::String, juce::String> before;

    Installation()
    {
        ::chmod (folder.getFile().getFullPathName().toRawUTF8(), 0755);
        // What a builder's own run of the programs over the build's folder
        // leaves there: an install copies none of it.
        for (const auto& name : buildersFiles())
            if (! builtShared().getChildFile (name).existsAsFile())
                builtShared().getChildFile (name).create(), placed.add (name);
        const auto run = qvtest::installBuild (prefix);
        manifest = run.manifest;
        for (const auto& name : placed)
            builtShared().getChildFile (name).deleteFile();
        builtShared().getChildFile ("presets/QvTestBuildersBank").deleteRecursively();
        if (run.code != 0)
            problem = "cmake --install failed:\n" + run.printed;
        // A build over another build's data folder (QV_SHARED_DATA_FROM)
        // installs it as a link, unmarked: laid out here as a release
        // build installs it, a folder of its own.
        if (data().isSymbolicLink())
        {
            const auto source = data().getLinkedTarget();
            data().deleteFile();
            const auto copied = qvtest::runProgram (juce::File ("/bin/cp"), { "-r", source.getFullPathName(), data().getFullPathName() });
            if (copied.code != 0 || ! data().getChildFile (qv::installedMarkerName).replaceWithText ({}))
                problem = "the data folder could not be copied:\n" + copied.printed;
        }
        // As another user sees a root-owned prefix; run as that user itself,
        // the files are made read-only instead.
        if (::geteuid() != 0)
            qvtest::runProgram (juce::File ("/bin/chmod"), { "-R", "a-w", prefix.getFullPathName() });
        before = snapshot (prefix);
    }
    ~Installation()
    {
        if (::geteuid() != 0)
            qvtest::runProgram (juce::File ("/bin/chmod"), { "-R", "u+w", prefix.getFullPathName() });
    }

    juce::File bin() const { return prefix.getChildFile ("bin"); }
    juce::File data() const { return prefix.getChildFile ("share/Quorvane"); }
    juce::File bundle() const { return prefix.getChildFile ("lib/vst3/Quorvane.vst3"); }

    static juce::File builtShared() { return juce::File (qvtest::binaryPath()).getChildFile ("shared"); }
    static juce::StringArray buildersFiles()
    {
        return { "Q5_qvtest_builders_livepreset.dat", "presets/QvTestBuildersBank/meta.vt", "clones/qvtest-builders-cache.xml" };
    }
    juce::StringArray placed;
    juce::StringArray manifest;   // what the install wrote
};

Installation& installation()
{
    static Installation once;
    return once;
}

// A player: HOME and the XDG folders of their own, owned by them.
struct Player
{
    Player (const juce::File& root, uid_t id) : home (root), uid (id)
    {
        env = qvtest::playerEnvironment (root, qvtest::unusedJackServerName());
        if (::geteuid() == 0)
            qvtest::runProgram (juce::File ("/bin/chown"), { "-R", juce::String ((int) uid) + ":" + juce::String ((int) uid),
                                                            root.getFullPathName() });
    }

    juce::File dataFolder() const { return home.getChildFile ("data/Quorvane"); }

    // The command run as this player: through setpriv when the tests run as
    // root, with the player's environment and nothing else.
    juce::StringArray command (const juce::StringArray& programAndArgs) const
    {
        juce::StringArray c { "/usr/bin/env", "-i" };
        for (const auto& e : env)
            c.add (juce::String (e));
        if (::geteuid() == 0)
            c.addArray ({ "/usr/bin/setpriv", "--reuid=" + juce::String ((int) uid), "--regid=" + juce::String ((int) uid),
                          "--clear-groups", "--" });
        c.addArray (programAndArgs);
        return c;
    }

    // A script that starts a program as this player (for the programs a
    // test stops with a signal: the script execs, so the process id is the
    // program's).
    juce::File launcher (const juce::File& program) const
    {
        juce::String script ("#!/bin/sh\nexec");
        for (const auto& word : command ({ program.getFullPathName() }))
            script << " '" << word << "'";
        const auto file = home.getChildFile ("launch-" + program.getFileName());
        file.replaceWithText (script + "\n", false, false, "\n");
        file.setExecutePermission (true);
        ::chmod (file.getFullPathName().toRawUTF8(), 0755);
        return file;
    }

    juce::File home;
    uid_t uid;
    std::vector<std::string> env;
};

class InstalledPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // What the installation copies: the whole build's programs.
        for (const auto* built : { "hosts/standalone/quorvane-app", "hosts/tonegraft/tonegraft-app", "scanner/bin/fxprobe" })
            if (! juce::File (qvtest::binaryPath() + "/" + built).existsAsFile())
                GTEST_SKIP() << "build " << built << " (and the plug-in) first";
        if (! juce::File (qvtest::vst3BundleText).getChildFile ("Contents/x86_64-linux/Quorvane.so").existsAsFile())
            GTEST_SKIP() << "build the quorvane_vst3 target first";
        ASSERT_TRUE (installation().problem.isEmpty()) << installation().problem;
        // Before any player's environment names the display.
        ASSERT_TRUE (qvtest::ensureGui());
        ::chmod (temp.getFile().getFullPathName().toRawUTF8(), 0755);
    }

    void TearDown() override
    {
        if (! installation().before.empty())
        {
            EXPECT_TRUE (snapshot (installation().prefix) == installation().before) << "the installed files changed";
        }
    }

    // The standalone program started as the player, its window shown, then
    // quit with SIGTERM; what it printed.
    juce::String playOnce (const Player& player, const juce::String& program = "quorvane-app",
                           const juce::String& title = "Quorvane")
    {
        ::setenv ("DISPLAY", qvtest::guiDisplayName().toRawUTF8(), 1);
        qvtest::startedProgram run (player.launcher (installation().bin().getChildFile (program)), player.env,
                                    player.home.getChildFile ("program.log"));
        EXPECT_TRUE (run.started());
        bool shown = false;
        for (int i = 0; i < 600 && ! shown && ! run.hasEnded(); ++i)
        {
            shown = ! qvtest::windowsOf (run.getPid(), title).empty();
            if (! shown)
                juce::Thread::sleep (100);
        }
        EXPECT_TRUE (shown) << "no window appeared; the program said:\n" << run.printed();
        juce::Thread::sleep (1100);
        EXPECT_TRUE (run.stop (SIGTERM, 20000)) << "SIGTERM quits like the close button";
        return run.printed();
    }

    qvtest::scratchFolder temp { "qvplayers" };
};

// The standalone program of a player: the live preset kept in their folder,
// restored and saved again at the next start; a second player keeps their
// own.
TEST_F (InstalledPrograms, TheStandaloneProgramKeepsEachPlayersLivePresetInTheirOwnFolder)
{
    Player first (temp.getFile().getChildFile ("first"), firstPlayer);
    Player second (temp.getFile().getChildFile ("second"), secondPlayer);

    const auto printed = playOnce (first);
    const auto live = first.dataFolder().getChildFile ("Q5_livepreset.dat");
    ASSERT_TRUE (live.existsAsFile()) << printed;
    EXPECT_FALSE (printed.contains ("could not")) << printed;
    EXPECT_FALSE (printed.contains ("not saved")) << printed;
    EXPECT_TRUE (first.dataFolder().getChildFile ("modules/britishamp.sa").isSymbolicLink()) << "the installed modules show";
    EXPECT_TRUE (installation().data().getChildFile (qv::installedMarkerName).existsAsFile()) << "the install marks its folder";
    EXPECT_FALSE (first.dataFolder().getChildFile ("preset_initialization_lock").exists());

    // The player's preset of an earlier session is restored and kept.
    juce::MemoryBlock example;
    juce::File (qvtest::sourcePath() + "/data/examples/green_into_crunch.preset").loadFileAsData (example);
    ASSERT_TRUE (live.replaceWithData (example.getData(), example.getSize()));
    const auto before = live.getLastModificationTime();
    const auto again = playOnce (first);
    EXPECT_GT (live.getLastModificationTime(), before) << again;
    EXPECT_FALSE (live.getParentDirectory().getChildFile ("Q5_livepreset.dat.bad").exists()) << again;
    juce::MemoryBlock kept;
    live.loadFileAsData (kept);
    std::set<juce::String> keptModules;
    for (const auto& r : qv::parsePresetStream (kept.getData(), kept.getSize()).records)
        keptModules.insert (r.uuid);
    for (const auto& r : qv::parsePresetStream (example.getData(), example.getSize()).records)
        EXPECT_EQ (keptModules.count (r.uuid), 1u) << "the restored preset is saved again: " << r.uuid;

    playOnce (second);
    EXPECT_TRUE (second.dataFolder().getChildFile ("Q5_livepreset.dat").existsAsFile());
    juce::MemoryBlock theirs;
    second.dataFolder().getChildFile ("Q5_livepreset.dat").loadFileAsData (theirs);
    EXPECT_NE (qvtest::bytesOf (theirs), qvtest::bytesOf (kept)) << "each player has a live preset of their own";
}

// The cloning program of the same installation keeps its files beside the
// simulator's, in the player's folder.
TEST_F (InstalledPrograms, TheCloningProgramKeepsItsLivePresetInThePlayersFolder)
{
    Player player (temp.getFile().getChildFile ("cloner"), firstPlayer);
    const auto printed = playOnce (player, "tonegraft-app", "Tonegraft");
    EXPECT_TRUE (player.dataFolder().getChildFile ("TG_livepreset.dat").existsAsFile()) << printed;
    EXPECT_FALSE (printed.contains ("reinstall")) << printed;
    EXPECT_TRUE (player.dataFolder().getChildFile ("clones/default.tg").isSymbolicLink()) << "the bundled clones show";
}

// A data home the player may not write into: the program still starts and
// plays the installed content, and the player is told in the window why
// nothing will be kept.
TEST_F (InstalledPrograms, APlayerWhoseFolderCannotBeMadeIsTold)
{
    Player player (temp.getFile().getChildFile ("locked"), firstPlayer);
    const auto data = player.home.getChildFile ("data");
    ASSERT_TRUE (data.deleteRecursively());
    ASSERT_TRUE (data.createDirectory());
    ::chmod (data.getFullPathName().toRawUTF8(), 0555);

    const auto printed = playOnce (player);
    EXPECT_TRUE (printed.contains ("Quorvane: Your presets and settings cannot be saved: the folder "
                                   + player.dataFolder().getFullPathName() + " could not be made ("))
        << printed;
    ::chmod (data.getFullPathName().toRawUTF8(), 0755);
}

// The install holds the content the build made and nothing a program run
// over the build's folder wrote there (the builder's live preset, banks,
// lists and caches reached every new user); what it writes beside the
// files it copies (the pointers, the mark, the cloning program's links) is
// named in its manifest, so that a removal by the manifest takes it.
TEST_F (InstalledPrograms, TheInstallHoldsWhatTheBuildMadeAndItsManifestNamesIt)
{
    std::set<juce::String> made { qv::installedMarkerName };
    // The build that packed the folder: this one, or the one a sanitizer
    // build links its shared folder from.
    auto packer = juce::File (qvtest::binaryPath());
    if (Installation::builtShared().isSymbolicLink())
        packer = Installation::builtShared().getLinkedTarget().getParentDirectory();
    for (const auto& list : packer.findChildFiles (juce::File::findFiles, false, "*.stamp"))
        if (list.getFileName().startsWith ("presets_customizations_"))
        {
            juce::StringArray lines;
            list.readLines (lines);
            for (const auto& l : lines)
                if (l.isNotEmpty())
                    made.insert (l);
        }
    juce::StringArray content;
    packer.getChildFile ("shared-content.txt").readLines (content);
    for (const auto& l : content)
        if (l.isNotEmpty())
            made.insert (l);
    ASSERT_GT (made.size(), 100u);

    std::set<juce::String> installed;
    for (const auto& f : installation().data().findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        installed.insert (f.getRelativePathFrom (installation().data()));
    EXPECT_TRUE (installed == made) << installed.size() << " installed, " << made.size() << " made";
    for (const auto& name : Installation::buildersFiles())
        EXPECT_FALSE (installation().data().getChildFile (name).exists()) << name;
    EXPECT_FALSE (installation().data().getChildFile ("presets/QvTestBuildersBank").exists());

    const auto& manifest = installation().manifest;
    for (const auto& written : { installation().bin().getChildFile ("sharedfolder.txt"),
                                 installation().bundle().getChildFile ("Contents/x86_64-linux/sharedfolder.txt"),
                                 installation().data().getChildFile (qv::installedMarkerName),
                                 installation().prefix.getChildFile ("lib/quorvane/webkit/libwebkit2gtk-4.0.so") })
    {
        EXPECT_TRUE (written.exists() || written.isSymbolicLink()) << written.getFullPathName();
        EXPECT_TRUE (manifest.contains (written.getFullPathName())) << written.getFullPathName();
    }
    EXPECT_FALSE (installation().bin().getChildFile ("tonegraft-webkit").exists()) << "no folder of links in bin";
}

// Each install command puts the plug-in where that command says: a user's
// install into ~/.vst3 (QV_VST3_DIR in its environment) leaves nothing that
// sends a later system install's plug-in there.
TEST_F (InstalledPrograms, EachInstallCommandPutsThePlugInWhereItSays)
{
    const auto home = temp.getFile().getChildFile ("builder");
    const auto user = home.getChildFile (".local"), vst3 = home.getChildFile (".vst3");
    const auto system = temp.getFile().getChildFile ("system");
    const auto first = qvtest::installBuild (user, { "QV_VST3_DIR=" + vst3.getFullPathName() });
    ASSERT_EQ (first.code, 0) << first.printed;
    const auto pointer = vst3.getChildFile ("Quorvane.vst3/Contents/x86_64-linux/sharedfolder.txt");
    EXPECT_EQ (pointer.loadFileAsString(), user.getChildFile ("share/Quorvane").getFullPathName());
    EXPECT_FALSE (user.getChildFile ("lib/vst3").exists());

    const auto second = qvtest::installBuild (system);
    ASSERT_EQ (second.code, 0) << second.printed;
    EXPECT_TRUE (system.getChildFile ("lib/vst3/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so").existsAsFile());
    EXPECT_EQ (system.getChildFile ("lib/vst3/Quorvane.vst3/Contents/x86_64-linux/sharedfolder.txt").loadFileAsString(),
               system.getChildFile ("share/Quorvane").getFullPathName());
    EXPECT_EQ (pointer.loadFileAsString(), user.getChildFile ("share/Quorvane").getFullPathName())
        << "the user's plug-in is not rewritten";
}

// A lock that cannot be made is no other instance: a player who took another
// user's session with plain su (whose runtime folder stays named) and whose
// cache cannot be written still gets a window, told why nothing checks for a
// second instance.
TEST_F (InstalledPrograms, AnInstanceLockThatCannotBeMadeIsNoOtherInstance)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: run as root";
    Player other (temp.getFile().getChildFile ("owner"), secondPlayer);
    Player player (temp.getFile().getChildFile ("su"), firstPlayer);
    for (auto& e : player.env)
        if (e.rfind ("XDG_RUNTIME_DIR=", 0) == 0)
            e = "XDG_RUNTIME_DIR=" + other.home.getChildFile ("run").getFullPathName().toStdString();
    ::chmod (player.home.getChildFile ("cache").getFullPathName().toRawUTF8(), 0555);

    for (const auto& [program, title] : { std::pair { "quorvane-app", "Quorvane" }, std::pair { "tonegraft-app", "Tonegraft" } })
    {
        SCOPED_TRACE (program);
        const auto printed = playOnce (player, program, title);
        EXPECT_FALSE (printed.contains ("already running")) << printed;
        EXPECT_TRUE (printed.contains ("cannot tell whether another instance of it is running: it could not open the lock file "
                                       + player.home.getChildFile ("cache/quorvane/").getFullPathName()))
            << printed;
    }
}

// fxprobe run by hand over the installed folder writes its list where the
// hosts read it: the player's own folder.
TEST_F (InstalledPrograms, FxprobeWritesItsListIntoThePlayersFolder)
{
    Player player (temp.getFile().getChildFile ("scan"), firstPlayer);
    // A plug-in the scan found dead last time: enough for a list to be written.
    const auto crash = player.dataFolder().getChildFile ("VST_crashed_64bit.txt");
    ASSERT_TRUE (crash.getParentDirectory().createDirectory());
    ASSERT_TRUE (crash.replaceWithText ("/x/Dead.vst3\n"));
    if (::geteuid() == 0)
        qvtest::runProgram (juce::File ("/bin/chown"), { "-R", juce::String ((int) firstPlayer), player.home.getFullPathName() });

    const auto run = qvtest::runProgram (
        player.command ({ installation().bin().getChildFile ("fxprobe").getFullPathName(), "VST", "--shared",
                          installation().data().getFullPathName() }),
        120000);
    EXPECT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Done")) << run.printed;
    EXPECT_TRUE (player.dataFolder().getChildFile ("VST_plugins_64bit.xml").loadFileAsString().contains ("/x/Dead.vst3"));
}

// The installed plug-in in a host, as a player: it makes the player's folder
// over the installed content.
TEST_F (InstalledPrograms, ThePlugInInAHostUsesThePlayersFolder)
{
    const juce::File host (qvtest::binaryPath() + "/tools/qv-vst3host/qv-vst3host");
    if (! host.existsAsFile())
        GTEST_SKIP() << "build qv-vst3host first";
    Player player (temp.getFile().getChildFile ("host"), firstPlayer);
    const auto out = player.home.getChildFile ("home/out.wav");
    const auto run = qvtest::runProgram (
        player.command ({ host.getFullPathName(), "--plugin", installation().bundle().getFullPathName(), "--in",
                          qvtest::sourcePath() + "/data/examples/guitar_di.wav", "--out", out.getFullPathName() }),
        300000);
    EXPECT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (out.existsAsFile()) << run.printed;
    EXPECT_TRUE (player.dataFolder().getChildFile ("modules/britishamp.sa").isSymbolicLink()) << run.printed;
}

// The preset store and the gig files of a player, in a process of theirs
// over the installed programs' folders: what one start saves, the next
// finds.
TEST_F (InstalledPrograms, PresetsAndGigFilesAreKeptInThePlayersFolder)
{
    Player player (temp.getFile().getChildFile ("store"), secondPlayer);
    const juce::File self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    for (const auto& [folder, phase] : { std::pair { installation().bin(), "save" }, std::pair { installation().bin(), "find" },
                                         std::pair { installation().bundle().getChildFile ("Contents/x86_64-linux"), "save" } })
    {
        SCOPED_TRACE (folder.getFullPathName() + " " + phase);
        auto cmd = player.command ({ self.getFullPathName(), "--gtest_filter=InstalledPlayerProcess.*" });
        cmd.insert (2, "QV_INSTALLED_PROGRAM_FOLDER=" + folder.getFullPathName());
        cmd.insert (2, "QV_INSTALLED_PLAYER_PHASE=" + juce::String (phase));
        cmd.insert (2, "QV_BINARY_DIR=" + qvtest::binaryPath());
        const auto run = qvtest::runProgram (cmd, 300000);
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_TRUE (run.printed.contains ("[       OK ] InstalledPlayerProcess.")) << run.printed;
    }
    EXPECT_TRUE (player.dataFolder().getChildFile ("presets/gigs/set.xml").existsAsFile());
}

// What the test above runs as the player: skipped unless it started it.
TEST (InstalledPlayerProcess, SavesOrFindsAPresetAndAGigFile)
{
    const char* phase = std::getenv ("QV_INSTALLED_PLAYER_PHASE");
    const char* folder = std::getenv ("QV_INSTALLED_PROGRAM_FOLDER");
    if (phase == nullptr || folder == nullptr)
        GTEST_SKIP() << "run by InstalledPrograms.PresetsAndGigFilesAreKeptInThePlayersFolder";

    qvtest::AlertRecorder alerts;
    qv::initSharedFolderIn (qv::processSharedFolderState(), "Q5", juce::File (folder), qv::readRegistryString);
    ASSERT_EQ (sharedFolderPath, qv::userDataFolder().getFullPathName());
    EXPECT_TRUE (alerts.texts().empty()) << alerts.texts().front();

    juce::MemoryBlock example;
    juce::File (qvtest::sourcePath() + "/data/examples/green_into_crunch.preset").loadFileAsData (example);
    jPresetManager store;
    store.setModuleCheck ([] (const juce::String&) { return true; });
    const auto gig = jAudioProcessorGigEnabled::getDefaultGigFolder().getChildFile ("set.xml");
    jAudioProcessorGigEnabled processor;
    juce::String problem;
    if (juce::String (phase) == "save")
    {
        juce::String bank;
        ASSERT_TRUE (store.createBank (bank, "Mine").isNotEmpty());
        juce::String reason;
        ASSERT_TRUE (store.savePreset (bank, "00000000000000000000000000000abc", "My sound", example, {}, {}, reason))
            << reason;
        ASSERT_TRUE (processor.saveGigFile (gig, problem)) << problem;
        return;
    }

    std::vector<bankinfo> banks;
    store.refreshBanks();
    store.getBanks (banks);
    juce::String mine;
    for (const auto& b : banks)
        if (store.getBankName (b.getIdentifier()) == "Mine")
            mine = b.getIdentifier();
    ASSERT_TRUE (mine.isNotEmpty()) << "the player's bank is listed with the factory one";
    EXPECT_GT (banks.size(), 1u);
    juce::MemoryBlock read;
    EXPECT_TRUE (store.readPreset (mine, "00000000000000000000000000000abc", read).isNotEmpty());
    EXPECT_EQ (qvtest::bytesOf (read), qvtest::bytesOf (example));
    EXPECT_TRUE (processor.loadGigFile (gig, problem)) << problem;
}
} // namespace
} // namespace installation_tests

namespace installation_tests
{
namespace
{
// Started where there is no display (a terminal over ssh, a script), both
// programs say so and end with a failure, not a signal.
TEST (ProgramsWithoutADisplay, SaySoAndExitWithACode)
{
    for (const auto* built : { "hosts/standalone/quorvane-app", "hosts/tonegraft/tonegraft-app" })
    {
        SCOPED_TRACE (built);
        const juce::File program (qvtest::binaryPath() + "/" + built);
        if (! program.existsAsFile())
            continue;
        qvtest::scratchFolder home;
        const auto run = qvtest::runProgram ({ "/usr/bin/env", "-i", "HOME=" + home.getFile().getFullPathName(),
                                               "XDG_RUNTIME_DIR=" + home.getFile().getFullPathName(), "PATH=/usr/bin:/bin",
                                               program.getFullPathName() },
                                             60000);
        EXPECT_EQ (run.code, 1) << run.printed;
        EXPECT_TRUE (run.printed.contains (" needs a display, and none could be reached")) << run.printed;
    }
}
} // namespace
} // namespace installation_tests
