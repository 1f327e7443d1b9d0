// The scanner program run as the hosts run it: a child process with an
// argument list, its standard output read as it arrives, a watchdog for
// hangs, and relaunches with SILENT until a run ends with "Done".
#include "circuits/framework/besideprogram.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/unwritablefolder.h"
#include "presets/userdatafolder.h"
#include "scanner/fxprobe.h"
#include "tests/common/jlog/testviewer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace fxprobe_tests
{
namespace
{

namespace
{
const juce::File testPlugins = qvtest::binaryDir().getChildFile ("testplugins");

// A sanitizer's build reports a crash inside a plug-in and exits with a
// code of its own (or aborts) instead of dying by the signal; and Debian's VST2
// plug-ins, not built with it, end the scanner under it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct ProbeRun
{
    std::string raw;           // every byte of standard output
    juce::StringArray lines;   // the lines, keep-alive ticks taken out
    int exitCode = -1;         // when the program ended by itself
    int signal = 0;            // when a signal ended it
    bool watchdogFired = false;

    bool completed() const { return exitCode == 0 && signal == 0 && lines.size() > 0 && lines[lines.size() - 1] == "Done"; }
};

// Starts fxprobe with the arguments, reads its output and waits for it. A
// run that prints no line for watchdogMs (keep-alive ticks do not count) is
// killed. onLine sees each line as it arrives.
ProbeRun runProbe (const juce::StringArray& arguments, int watchdogMs = 15000,
                   const std::map<std::string, std::string>& environment = {},
                   const std::function<void (const juce::String&)>& onLine = {})
{
    ProbeRun run;
    const auto program = qv::findProgramBesideUs ("fxprobe");
    EXPECT_TRUE (program.existsAsFile()) << "fxprobe is not beside the test program";
    if (! program.existsAsFile())
        return run;

    std::vector<std::string> argStrings { program.getFullPathName().toStdString() };
    for (const auto& a : arguments)
        argStrings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // The test's own log settings never reach the child unless given.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("QV_JLOG", 0) != 0)
            envStrings.emplace_back (*e);
    for (const auto& [k, v] : environment)
        envStrings.push_back (k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int out[2];
    if (::pipe2 (out, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);
    if (spawned != 0)
    {
        ::close (out[0]);
        ADD_FAILURE() << "fxprobe did not start";
        return run;
    }

    juce::String line;
    std::string pendingUtf8;
    auto lastLine = juce::Time::getMillisecondCounter();
    const auto giveUp = lastLine + 240000u;
    for (;;)
    {
        pollfd p { out[0], POLLIN, 0 };
        const int ready = ::poll (&p, 1, 50);
        const auto now = juce::Time::getMillisecondCounter();
        if (ready > 0)
        {
            char buffer[4096];
            const auto n = ::read (out[0], buffer, sizeof (buffer));
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
            {
                const char c = buffer[i];
                run.raw.push_back (c);
                if (c == '|')
                    continue;
                if (c == '\n' || c == '\r')
                {
                    line = juce::String::fromUTF8 (pendingUtf8.data(), (int) pendingUtf8.size());
                    pendingUtf8.clear();
                    run.lines.add (line);
                    if (line.isNotEmpty())
                        lastLine = now;
                    if (onLine)
                        onLine (line);
                    continue;
                }
                pendingUtf8.push_back (c);
            }
        }
        else if (now - lastLine > (juce::uint32) watchdogMs || now > giveUp)
        {
            run.watchdogFired = true;
            ::kill (pid, SIGKILL);
            break;
        }
    }
    ::close (out[0]);
    int status = 0;
    ::waitpid (pid, &status, 0);
    if (WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        run.signal = WTERMSIG (status);
    return run;
}

juce::StringArray withShared (juce::StringArray args, const juce::File& shared)
{
    args.add ("--shared");
    args.add (shared.getFullPathName());
    return args;
}

// The hosts' relaunch loop: the first launch with the given tokens, every
// later one with SILENT, until a run completes; at most 100 launches.
std::vector<ProbeRun> scanUntilDone (const juce::File& shared, const juce::StringArray& firstTokens, int watchdogMs)
{
    std::vector<ProbeRun> runs;
    for (int launch = 0; launch < 100; ++launch)
    {
        juce::StringArray args { "VST" };
        if (launch == 0)
            args.addArray (firstTokens);
        else
            args.add ("SILENT");
        runs.push_back (runProbe (withShared (args, shared), watchdogMs));
        if (runs.back().completed())
            break;
    }
    return runs;
}

struct Listed
{
    juce::String manufacturer;
    juce::String format;
    juce::String file;
    int inputs = 0;
    int outputs = 0;
};

class FxprobeTest : public ::testing::Test
{
protected:
    // A folder of its own: the tests run side by side in separate processes.
    qvtest::TempFolder sharedFolder;
    juce::File shared = sharedFolder.folder();

    // The folders file as the hosts write it: a PropertiesFile in XML.
    void writeFolders (const juce::String& vst3Path, const juce::String& vstPath) const
    {
        juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");
        xml << "  <VALUE name=\"lastPluginScanPath_VST3\" val=\"" << vst3Path << "\"/>\n";
        xml << "  <VALUE name=\"lastPluginScanPath_VST\" val=\"" << vstPath << "\"/>\n</PROPERTIES>\n";
        ASSERT_TRUE (foldersFile().replaceWithText (xml));
    }

    // A folder of links to some of the built test bundles, under another
    // name where asked (bundle name -> name in the folder).
    juce::File pluginFolder (const juce::String& name, const std::map<juce::String, juce::String>& bundles) const
    {
        const auto folder = shared.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory().wasOk());
        for (const auto& [bundle, linkName] : bundles)
        {
            const auto source = testPlugins.getChildFile (bundle);
            EXPECT_TRUE (source.isDirectory()) << bundle;
            const auto link = folder.getChildFile (linkName);
            EXPECT_TRUE (link.getParentDirectory().createDirectory().wasOk());
            EXPECT_TRUE (source.createSymbolicLink (link, true)) << linkName;
        }
        return folder;
    }

    juce::File listFile() const { return fxprobe::listFile (shared, "VST"); }
    juce::File crashFile() const { return fxprobe::crashFile (shared, "VST"); }
    juce::File foldersFile() const { return fxprobe::foldersFile (shared, "VST"); }
    juce::File quitFlag() const { return fxprobe::quitFlagFile (shared); }

    std::unique_ptr<juce::XmlElement> readList() const { return juce::XmlDocument::parse (listFile()); }

    std::map<juce::String, Listed> listed() const
    {
        std::map<juce::String, Listed> found;
        if (const auto root = readList())
            for (auto* e : root->getChildWithTagNameIterator ("PLUGIN"))
                found[e->getStringAttribute ("name")] = { e->getStringAttribute ("manufacturer"), e->getStringAttribute ("format"),
                                                           e->getStringAttribute ("file"), e->getIntAttribute ("numInputs"),
                                                           e->getIntAttribute ("numOutputs") };
        return found;
    }

    juce::StringArray blacklisted() const
    {
        juce::StringArray ids;
        if (const auto root = readList())
            for (auto* e : root->getChildWithTagNameIterator ("BLACKLISTED"))
                ids.add (e->getStringAttribute ("id"));
        return ids;
    }

    // The dead-man's file's entries (JUCE writes it as UTF-16 text).
    juce::StringArray crashEntries() const
    {
        juce::StringArray lines;
        crashFile().readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }
};

bool skipWithoutTestPlugins()
{
    return ! testPlugins.getChildFile ("QVTestGain.vst3").isDirectory();
}

#define REQUIRE_TEST_PLUGINS()                                                      \
    if (skipWithoutTestPlugins())                                                   \
    GTEST_SKIP() << "the test bundles are not built in " << testPlugins.getFullPathName()

TEST (FxprobeCommandLine, KeywordsAndTheSharedFolder)
{
    const struct
    {
        juce::StringArray args;
        const char* type;
        bool clearKnown;
        bool clearBlacklist;
        const char* shared;
    } cases[] = {
        { { "vst" }, "VST", false, false, "" },
        { { "VST3" }, "", false, false, "" },
        { { "AU" }, "AU", false, false, "" },
        { { "AU", "VST" }, "VST", false, false, "" },
        { { "VST CLEAR_KNOWN\tclear_blacklist" }, "VST", true, true, "" },
        { { "VST", "SILENT", "CLEAR_BLACKLIST" }, "VST", false, true, "" },
        { { "VST", "--shared", "/data/My Shared" }, "VST", false, false, "/data/My Shared" },
        // The folder is no keyword, whatever it is called.
        { { "--shared", "VST" }, "", false, false, "VST" },
        { {}, "", false, false, "" },
    };
    for (const auto& c : cases)
    {
        const auto got = fxprobe::parseCommandLine (c.args);
        const auto what = c.args.joinIntoString ("|");
        EXPECT_EQ (got.type, c.type) << what;
        EXPECT_EQ (got.clearKnown, c.clearKnown) << what;
        EXPECT_EQ (got.clearBlacklist, c.clearBlacklist) << what;
        EXPECT_EQ (got.sharedFolder, c.shared) << what;
    }
}

TEST (FxprobeOwnPlugin, FileNameOnly)
{
    EXPECT_TRUE (fxprobe::isOwnPluginFile ("/usr/lib/vst3/Quorvane.vst3"));
    EXPECT_TRUE (fxprobe::isOwnPluginFile ("/home/me/.vst3/Quorvane.vst3/"));
    EXPECT_TRUE (fxprobe::isOwnPluginFile ("/opt/Quorvane x64.so"));
    EXPECT_FALSE (fxprobe::isOwnPluginFile ("/opt/Quorvane/Other.vst3"));
    EXPECT_FALSE (fxprobe::isOwnPluginFile ("/opt/quorvane.vst3")) << "the name is matched with its case";
    EXPECT_FALSE (fxprobe::isOwnPluginFile (""));
}

TEST_F (FxprobeTest, WithoutATypeItPrintsNothing)
{
    ASSERT_TRUE (quitFlag().create().wasOk());
    const auto run = runProbe (withShared ({ "VST3", "CLEAR_KNOWN" }, shared));
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.raw.empty()) << run.raw;
    EXPECT_FALSE (quitFlag().exists()) << "a stale quit flag goes at every start";
    EXPECT_FALSE (listFile().exists());
    EXPECT_FALSE (foldersFile().exists());
}

TEST_F (FxprobeTest, AuScansNothingHere)
{
    const auto run = runProbe (withShared ({ "AU" }, shared));
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.lines, juce::StringArray ({ "Scanning plugins of type AU", "Done" }));
    EXPECT_FALSE (listFile().exists());
}

TEST_F (FxprobeTest, ListsTheGainPluginsWithTheirMakers)
{
    REQUIRE_TEST_PLUGINS();
    // A folder called Quorvane holds others' plug-ins, which are scanned;
    // a bundle called Quorvane is never touched.
    const auto folder = pluginFolder ("plugins", { { "QVTestGain.vst3", "QVTestGain.vst3" },
                                                   { "QVOtherGain.vst3", "Quorvane/QVOtherGain.vst3" },
                                                   { "QVPlainGain.vst3", "QVPlainGain.vst3" },
                                                   { "QVNoFactory.vst3", "QVNoFactory.vst3" } });
    // Loading it would crash the scan.
    const auto ownModule = folder.getChildFile ("Quorvane.vst3/Contents/x86_64-linux/Quorvane.so");
    ASSERT_TRUE (ownModule.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (testPlugins.getChildFile ("QVCrashOnLoad.vst3/Contents/x86_64-linux/QVCrashOnLoad.so")
                     .createSymbolicLink (ownModule, true));
    writeFolders (folder.getFullPathName(), {});

    const auto run = runProbe (withShared ({ "vst", "CLEAR_KNOWN" }, shared));
    ASSERT_TRUE (run.completed()) << run.raw;
    EXPECT_EQ (run.lines[0], "Scanning plugins of type VST");
    EXPECT_NE (run.raw.find ('|'), std::string::npos) << "no keep-alive ticks";

    const auto test = folder.getChildFile ("QVTestGain.vst3").getFullPathName();
    const auto other = folder.getChildFile ("Quorvane/QVOtherGain.vst3").getFullPathName();
    const auto plain = folder.getChildFile ("QVPlainGain.vst3").getFullPathName();
    const auto noFactory = folder.getChildFile ("QVNoFactory.vst3").getFullPathName();
    for (const auto& printed : { test, other, plain, noFactory })
        EXPECT_TRUE (run.lines.contains (printed)) << printed;
    for (const auto& l : run.lines)
        EXPECT_FALSE (l.endsWith ("/Quorvane.vst3")) << l;

    const auto plugins = listed();
    ASSERT_EQ (plugins.size(), 3u) << listFile().loadFileAsString();
    const struct
    {
        const char* name;
        const char* manufacturer;
        juce::String file;
    } want[] = { { "QV Test Gain", "Quorvane Tests", test },
                 { "QV Other Gain", "Other Tests", other },
                 { "QV Plain Gain", "", plain } };
    for (const auto& w : want)
    {
        ASSERT_EQ (plugins.count (w.name), 1u) << w.name;
        const auto& p = plugins.at (w.name);
        EXPECT_EQ (p.manufacturer, w.manufacturer) << w.name;
        EXPECT_EQ (p.format, "VST3") << w.name;
        EXPECT_EQ (p.file, w.file) << w.name;
        EXPECT_EQ (p.inputs, 2) << w.name;
        EXPECT_EQ (p.outputs, 2) << w.name;
    }

    // No factory: not listed and not blacklisted; the own names always are.
    EXPECT_EQ (blacklisted(), fxprobe::ownPluginFileNames());
    EXPECT_TRUE (crashEntries().isEmpty());

    const auto text = listFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE (text.contains ("<!DOCTYPE"));
    EXPECT_FALSE (listFile().getSiblingFile (listFile().getFileName() + ".tmp").exists());

    // The scanner writes back the folders it read, and the VST key it lacked.
    juce::PropertiesFile folders (foldersFile(), {});
    EXPECT_EQ (folders.getValue ("lastPluginScanPath_VST3"), folder.getFullPathName());
    EXPECT_TRUE (folders.containsKey ("lastPluginScanPath_VST"));
}

TEST_F (FxprobeTest, RelaunchesUntilCrashingAndHangingPluginsAreBlacklisted)
{
    REQUIRE_TEST_PLUGINS();
    writeFolders (testPlugins.getFullPathName(), {});
    const auto crash = testPlugins.getChildFile ("QVCrashOnLoad.vst3").getFullPathName();
    const auto hang = testPlugins.getChildFile ("QVHangOnLoad.vst3").getFullPathName();

    const auto runs = scanUntilDone (shared, { "CLEAR_KNOWN", "CLEAR_BLACKLIST" }, 6000);
    ASSERT_FALSE (runs.empty());
    ASSERT_TRUE (runs.back().completed()) << runs.back().raw;
    // One death by SIGSEGV, one watchdog kill, then the complete run.
    ASSERT_EQ (runs.size(), 3u);
    int crashed = 0, hung = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i)
    {
        // (The sanitizer ends the scanner with its own exit code, or with
        // SIGABRT when told to abort on an error.)
        const bool sanitizerEnded = kSanitized && ! runs[i].watchdogFired
                                    && (runs[i].exitCode > 0 || runs[i].signal == SIGABRT);
        crashed += runs[i].signal == SIGSEGV || sanitizerEnded ? 1 : 0;
        hung += runs[i].watchdogFired ? 1 : 0;
        // Each unfinished run names its last file just before it died.
        const auto last = runs[i].lines[runs[i].lines.size() - 1];
        EXPECT_EQ (last, runs[i].watchdogFired ? hang : crash);
    }
    EXPECT_EQ (crashed, 1);
    EXPECT_EQ (hung, 1);

    const auto ids = blacklisted();
    EXPECT_TRUE (ids.contains (crash)) << ids.joinIntoString (", ");
    EXPECT_TRUE (ids.contains (hang)) << ids.joinIntoString (", ");
    EXPECT_FALSE (ids.contains (testPlugins.getChildFile ("QVNoFactory.vst3").getFullPathName()));
    const auto plugins = listed();
    EXPECT_EQ (plugins.size(), 3u);
    EXPECT_EQ (plugins.count ("QV Test Gain"), 1u);
    EXPECT_EQ (plugins.count ("QV Other Gain"), 1u);
    EXPECT_EQ (plugins.count ("QV Plain Gain"), 1u);
    EXPECT_TRUE (crashEntries().isEmpty());

    // Later scans start with the blacklist in place: one launch is enough.
    const auto again = scanUntilDone (shared, {}, 6000);
    EXPECT_EQ (again.size(), 1u);
}

TEST_F (FxprobeTest, DeadMansFileTurnsIntoBlacklistEntries)
{
    // No folders at all: nothing is loaded, only the crash lines count.
    ASSERT_TRUE (listFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<KNOWNPLUGINS>\n  <BLACKLISTED id=\"/x/Old.vst3\"/>\n</KNOWNPLUGINS>\n"));
    ASSERT_TRUE (crashFile().replaceWithText ("/x/OLD.vst3\n   \n/x/New.vst3\n"));

    const auto run = runProbe (withShared ({ "VST" }, shared));
    ASSERT_TRUE (run.completed()) << run.raw;
    // Both formats find no file: an empty line each, which hosts skip.
    EXPECT_EQ (run.lines, juce::StringArray ({ "Scanning plugins of type VST", "", "", "Done" }));
    EXPECT_EQ (blacklisted(), juce::StringArray ({ "/x/Old.vst3", "/x/New.vst3" }));
    EXPECT_FALSE (crashFile().exists());
}

// A folders file naming a document type beside it whose entity expands
// into itself crashed the scanner once JUCE's file reader loaded it, and one
// whose value holds a processing instruction followed by text held it for
// ever: each is set aside before JUCE sees it, and the scan goes on without
// it.
TEST_F (FxprobeTest, AFoldersFileJucesReaderCannotReadIsSetAside)
{
    ASSERT_TRUE (foldersFile().getSiblingFile ("evil.dtd").replaceWithText ("<!ENTITY e \"&e;&e;\">"));
    const char* const files[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"evil.dtd\">\n<PROPERTIES>\n"
        "  <VALUE name=\"lastPluginScanPath_VST3\" val=\"&e;\"/>\n</PROPERTIES>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"x\"><?x?>t</VALUE>\n</PROPERTIES>\n",
    };
    for (const auto* text : files)
    {
        SCOPED_TRACE (text);
        const auto aside = foldersFile().getSiblingFile (foldersFile().getFileName() + ".refused");
        aside.deleteFile();
        ASSERT_TRUE (foldersFile().replaceWithText (text));
        const auto stored = foldersFile().loadFileAsString();

        const auto run = runProbe (withShared ({ "VST" }, shared));
        ASSERT_TRUE (run.completed()) << run.raw;
        EXPECT_EQ (aside.loadFileAsString(), stored);
        EXPECT_NE (foldersFile().loadFileAsString(), stored);
    }
}

TEST_F (FxprobeTest, DeadMansFileWithNothingNewStays)
{
    const juce::String list ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<KNOWNPLUGINS>\n  <BLACKLISTED id=\"/x/Old.vst3\"/>\n</KNOWNPLUGINS>\n");
    ASSERT_TRUE (listFile().replaceWithText (list));
    ASSERT_TRUE (crashFile().replaceWithText ("/x/OLD.vst3\n"));
    const auto before = listFile().loadFileAsString();

    const auto run = runProbe (withShared ({ "VST" }, shared));
    ASSERT_TRUE (run.completed()) << run.raw;
    EXPECT_EQ (listFile().loadFileAsString(), before);
    EXPECT_TRUE (crashFile().exists());
}

TEST_F (FxprobeTest, ClearKnownAndClearBlacklistApplyBeforeTheFirstFormat)
{
    REQUIRE_TEST_PLUGINS();
    const auto folder = pluginFolder ("plugins", { { "QVTestGain.vst3", "QVTestGain.vst3" } });
    writeFolders (folder.getFullPathName(), {});
    // A description of a plug-in that is no longer scanned, and an old entry
    // of the blacklist.
    const juce::String before ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS>\n"
                               "  <PLUGIN name=\"Gone Away\" format=\"VST3\" category=\"Fx\" manufacturer=\"Nobody\""
                               " version=\"1\" file=\"/nowhere/Gone.vst3\" uniqueId=\"1234\" isInstrument=\"0\""
                               " fileTime=\"0\" infoUpdateTime=\"0\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\""
                               " hasARAExtension=\"0\" uid=\"1234\"/>\n"
                               "  <BLACKLISTED id=\"/nowhere/Broken.vst3\"/>\n</KNOWNPLUGINS>\n");
    const struct
    {
        juce::StringArray tokens;
        bool keepsDescription;
        bool keepsBlacklist;
    } cases[] = {
        { {}, true, true },
        { { "CLEAR_KNOWN" }, false, true },
        { { "CLEAR_BLACKLIST" }, true, false },
        { { "CLEAR_KNOWN", "CLEAR_BLACKLIST" }, false, false },
    };
    for (const auto& c : cases)
    {
        const auto what = c.tokens.joinIntoString (" ");
        ASSERT_TRUE (listFile().replaceWithText (before));
        juce::StringArray args { "VST" };
        args.addArray (c.tokens);
        const auto run = runProbe (withShared (args, shared));
        ASSERT_TRUE (run.completed()) << what << run.raw;
        const auto plugins = listed();
        EXPECT_EQ (plugins.count ("Gone Away"), c.keepsDescription ? 1u : 0u) << what;
        EXPECT_EQ (plugins.count ("QV Test Gain"), 1u) << what;
        const auto ids = blacklisted();
        EXPECT_EQ (ids.contains ("/nowhere/Broken.vst3"), c.keepsBlacklist) << what;
        for (const auto& own : fxprobe::ownPluginFileNames())
            EXPECT_TRUE (ids.contains (own)) << what << " " << own;
    }
}

TEST_F (FxprobeTest, QuitFlagAtStartIsStaleButOneDuringTheScanStopsIt)
{
    REQUIRE_TEST_PLUGINS();
    const auto folder = pluginFolder ("plugins", { { "QVTestGain.vst3", "QVTestGain.vst3" },
                                                   { "QVOtherGain.vst3", "QVOtherGain.vst3" } });
    writeFolders (folder.getFullPathName(), {});

    ASSERT_TRUE (quitFlag().create().wasOk());
    const auto stale = runProbe (withShared ({ "VST" }, shared));
    ASSERT_TRUE (stale.completed()) << stale.raw;
    EXPECT_EQ (listed().size(), 2u);
    EXPECT_FALSE (quitFlag().exists());

    // The flag arrives while the scanner waits before its first file: that
    // file is named, none is loaded, and the run still ends normally.
    listFile().deleteFile();
    const auto cancelled = runProbe (withShared ({ "VST", "CLEAR_KNOWN" }, shared), 15000, {}, [this] (const juce::String& line) {
        if (line.startsWith ("Scanning plugins of type"))
            quitFlag().create();
    });
    ASSERT_TRUE (cancelled.completed()) << cancelled.raw;
    EXPECT_EQ (cancelled.lines.size(), 4) << cancelled.lines.joinIntoString ("\n");
    EXPECT_TRUE (cancelled.lines[1].startsWith (folder.getFullPathName()));
    EXPECT_FALSE (quitFlag().exists());
    EXPECT_FALSE (listFile().exists());
}

TEST_F (FxprobeTest, DebianVst2PluginsAreListedBesideVst3Ones)
{
    REQUIRE_TEST_PLUGINS();
    const juce::File vst2 ("/usr/lib/vst");
    if (vst2.findChildFiles (juce::File::findFiles, true, "*.so").isEmpty())
        GTEST_SKIP() << "no VST2 plug-ins in /usr/lib/vst";
    if (kSanitized)
        GTEST_SKIP() << "Debian's VST2 plug-ins are not built with the sanitizer";

    const auto folder = pluginFolder ("plugins", { { "QVTestGain.vst3", "QVTestGain.vst3" } });
    writeFolders (folder.getFullPathName(), vst2.getFullPathName());
    const auto runs = scanUntilDone (shared, { "CLEAR_KNOWN" }, 30000);
    ASSERT_TRUE (runs.back().completed()) << runs.back().raw;

    int vstPlugins = 0;
    bool lspOrDragonfly = false;
    for (const auto& [name, p] : listed())
    {
        if (p.format != "VST")
            continue;
        ++vstPlugins;
        EXPECT_TRUE (p.file.startsWith ("/usr/lib/vst/")) << p.file;
        lspOrDragonfly = lspOrDragonfly || p.manufacturer.startsWith ("LSP") || name.containsIgnoreCase ("Dragonfly");
    }
    EXPECT_GT (vstPlugins, 0);
    EXPECT_TRUE (lspOrDragonfly);
    // The VST3 pass came first and its results survive the VST pass.
    ASSERT_EQ (listed().count ("QV Test Gain"), 1u);
    EXPECT_EQ (listed().at ("QV Test Gain").format, "VST3");
}

TEST_F (FxprobeTest, DebugLogReachesAViewerWhenAskedFor)
{
    qvtest::TestViewer viewer;
    ASSERT_TRUE (viewer.start());
    const std::map<std::string, std::string> env { { "QV_JLOG", "1" }, { "QV_JLOG_PORT", std::to_string (viewer.port()) } };

    const auto run = runProbe (withShared ({ "VST", "CLEAR_KNOWN" }, shared), 15000, env);
    ASSERT_TRUE (run.completed()) << run.raw;
    ASSERT_TRUE (viewer.waitFor ([] (const auto& rs) {
        return qvtest::TestViewer::find (rs, "jLog thread shutting down. Messages will end...") != nullptr;
    }));
    const auto rs = viewer.records();
    EXPECT_EQ (rs.front().text, "Sending process: Established connection!");
    for (const char* text : { "-> Entering scope   [ DOSTUFF ]", "Scanning for type: VST", "Clear known: YES",
                              "Clear blacklist: NO", "-> Entering scope   [ scanForPluginType ]",
                              "Dead mans crash file contained: ", "Scanning format: VST3", "Scanning format: VST",
                              "<- Leaving scope   [ DOSTUFF ]" })
        EXPECT_NE (qvtest::TestViewer::find (rs, text), nullptr) << text;

    // Without the variable nothing connects.
    viewer.close();
    qvtest::TestViewer quiet;
    ASSERT_TRUE (quiet.start());
    const auto silent = runProbe (withShared ({ "VST" }, shared), 15000,
                                  { { "QV_JLOG_PORT", std::to_string (quiet.port()) } });
    ASSERT_TRUE (silent.completed());
    EXPECT_EQ (quiet.connectionCount(), 0);
}

// A list that cannot be written is no complete scan: the host hears a
// failure, and whoever ran it reads which file and why.
TEST_F (FxprobeTest, AListThatCannotBeWrittenEndsTheRunWithItsPathAndReason)
{
    ASSERT_TRUE (crashFile().replaceWithText ("/x/New.vst3\n"));
    ASSERT_TRUE (listFile().createDirectory().wasOk());
    const auto run = qvtest::runProgram (qv::findProgramBesideUs ("fxprobe"), withShared ({ "VST" }, shared), 60000);
    EXPECT_EQ (run.code, 1) << run.printed;
    EXPECT_TRUE (run.printed.contains ("fxprobe: could not write the plug-in list " + listFile().getFullPathName() + ": "))
        << run.printed;
    EXPECT_FALSE (run.printed.contains ("Done")) << run.printed;
    EXPECT_TRUE (crashFile().existsAsFile()) << "the crash lines wait for a run that can keep them";
}

// Run by hand over an installation the user may not write into, the scan
// keeps its files in the user's own data folder, where the hosts look. A
// plain folder it may not write is no installation: the run says so and
// fails, where it scanned with the user's folders file into the user's
// folder and said "Done".
TEST_F (FxprobeTest, AnInstalledFolderStandsForTheUsersOwn)
{
    qvtest::TempFolder home;
    const auto user = home.file ("data/Quorvane");
    home.writeText ("data/Quorvane/" + fxprobe::crashFile (user, "VST").getFileName(), "/x/New.vst3\n");
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const bool had = std::getenv ("XDG_DATA_HOME") != nullptr;
    ::setenv ("XDG_DATA_HOME", home.file ("data").getFullPathName().toRawUTF8(), 1);
    {
        qvtest::UnwritableFolder guard (shared);
        if (guard.isActive())
        {
            const auto plain = qvtest::runProgram (qv::findProgramBesideUs ("fxprobe"), withShared ({ "VST" }, shared), 60000);
            EXPECT_NE (plain.code, 0) << plain.printed;
            EXPECT_TRUE (plain.printed.contains ("fxprobe: cannot keep the plug-in lists in " + shared.getFullPathName() + ": "))
                << plain.printed;
            EXPECT_FALSE (plain.printed.contains ("Done")) << plain.printed;
            EXPECT_FALSE (fxprobe::listFile (user, "VST").exists()) << "nothing was scanned into another folder";
        }
    }
    ASSERT_TRUE (shared.getChildFile (qv::installedMarkerName).replaceWithText ({}));
    {
        qvtest::UnwritableFolder guard (shared);
        if (guard.isActive())
        {
            const auto run = runProbe (withShared ({ "VST" }, shared));
            EXPECT_TRUE (run.completed()) << run.raw;
            EXPECT_TRUE (fxprobe::listFile (user, "VST").loadFileAsString().contains ("/x/New.vst3"));
            EXPECT_FALSE (listFile().exists());

            // No user's folder can be made: the run fails with its name.
            ::setenv ("XDG_DATA_HOME", "/proc/no-such-data-home", 1);
            const auto failed = qvtest::runProgram (qv::findProgramBesideUs ("fxprobe"), withShared ({ "VST" }, shared), 60000);
            EXPECT_EQ (failed.code, 1) << failed.printed;
            EXPECT_TRUE (failed.printed.contains ("/proc/no-such-data-home/Quorvane")) << failed.printed;
        }
    }
    if (had)
        ::setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_DATA_HOME");
}
} // namespace
} // namespace
} // namespace fxprobe_tests
