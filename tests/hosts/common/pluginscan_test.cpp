/*
 * Runs scanForPlugins end to end against a scanner process and checks launches, shown lines,
 * stored folders, the quit flag, the lock and the dialogs. The fixture points the shared data
 * folder at a temporary one, writes a shell script as the scanner, and installs hooks that replace
 * the folder choice and observe lines. The script reports back through files in the temporary
 * folder, which the tests read after the scan returns. Hooks, the question answerer and the shared
 * folder path are process-wide, so each test sets them up and the fixture puts them back. The last
 * test runs the real scanner over built plug-ins.
 */
#include "hosts/common/pluginscan.h"
#include "tests/support/buildpaths.h"

#include "circuits/framework/besideprogram.h"
#include "gui/controls/base/programutilities.h"
#include "circuits/framework/childprocess.h"
#include "engine/modulelibrary.h"
#include "hosts/common/searchpathlist.h"
#include "presets/sharedfolder.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace pluginscan_tests
{
namespace
{

// The scan driven against stand-ins for fxprobe: shell scripts that print
// what the scanner prints, crash, hang or wait for the quit flag. Each script
// appends its arguments to a launch log, one line per launch, and knows its
// launch number as $N and the shared data folder (its last argument) as
// $SHARED.

namespace
{
// One OK/Cancel question as the scan asked it: its text, the labels of the two buttons in order,
// and the window title.
struct Question
{
    juce::String message, first, second, title;
};

// Holds one test's folder, script and recorded results. A test sets hooks, choice and answerYes
// first, then calls writeScanner() and scan(), and last reads the outcome together with
// launches(), noteLines() or storedFolders().
struct PluginScanTest : ::testing::Test
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    juce::String savedSharedFolder;
    juce::File shared, script, launchLog, notes, pidFile;
    std::vector<Question> questions;
    // The answer given to every question; false stands for the second button, "No".
    bool answerYes = false;
    qv::ScanFolderChoice choice { qv::scanNewOnly, juce::FileSearchPath ("/plugins/a;/plugins/b") };
    // The folders the scan offered to the chooser. Stays empty while the chooser has not been
    // called, which is how a test tells that no dialog was reached.
    std::optional<juce::FileSearchPath> proposed;
    // A test's own overrides. Fields left unset get their defaults in scan(), not here.
    qv::PluginScanHooks hooks;

    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        savedSharedFolder = sharedFolderPath;
        shared = tmp.file ("shared");
        ASSERT_TRUE (shared.createDirectory());
        sharedFolderPath = shared.getFullPathName();
        launchLog = tmp.file ("launches.txt");
        notes = tmp.file ("notes.txt");
        pidFile = tmp.file ("pid.txt");
        // The lambda captures this, so it must be taken out again before the fixture is destroyed;
        // TearDown() does that.
        qv::setOkCancelAnswerer ([this] (const juce::String& m, const juce::String& a, const juce::String& b,
                                         const juce::String& t)
        {
            questions.push_back ({ m, a, b, t });
            return answerYes;
        });
    }

    // Clears the process-wide hooks and answerer, whose lambdas refer to this fixture and to
    // locals of the test, then restores the shared folder path for the tests that follow.
    void TearDown() override
    {
        qv::setPluginScanHooks ({});
        qv::setOkCancelAnswerer ({});
        sharedFolderPath = savedSharedFolder;
    }

    // Single quotes keep spaces and dollar signs in a path from being read by the shell. The path
    // itself must not contain a single quote.
    static juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

    // Writes the script with a common head in front of body. The order in the head matters: the
    // arguments are logged before the lines are counted, so N is 1 on the first launch, and the
    // loop over all arguments leaves the last one in SHARED. N depends on the log alone, so
    // deleting the log makes the next launch number 1 again. Call this before scan(), which takes
    // the script's path from here.
    void writeScanner (const juce::String& body)
    {
        script = tmp.writeText ("bin/fxprobe-standin.sh",
                                "#!/bin/sh\n"
                                "echo \"$*\" >> " + quoted (launchLog) + "\n"
                                "N=$(wc -l < " + quoted (launchLog) + ")\n"
                                "for a; do SHARED=\"$a\"; done\n"
                                "NOTES=" + quoted (notes) + "\n"
                                "echo $$ >> " + quoted (pidFile) + "\n"
                                + body);
        ASSERT_TRUE (script.setExecutePermission (true));
    }

    // Fills in a copy of hooks, so that the defaults do not stick to the fixture: the script
    // unless a test named another scanner, and a chooser that records the proposal and returns
    // choice. Tests that want the real folder dialog must therefore bypass this and install the
    // hooks themselves.
    qv::PluginScanOutcome scan (const juce::String& type = "VST")
    {
        auto h = hooks;
        if (h.scanner == juce::File())
            h.scanner = script;
        if (! h.chooseFolders)
            h.chooseFolders = [this] (const juce::String&, const juce::FileSearchPath& p)
            {
                proposed = p;
                return choice;
            };
        qv::setPluginScanHooks (h);
        return scanForPlugins (type);
    }

    // One entry per launch, in launch order, with the arguments joined by spaces. A log that does
    // not exist yet gives an empty array.
    juce::StringArray launches() const
    {
        juce::StringArray lines;
        lines.addLines (launchLog.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::StringArray noteLines() const
    {
        juce::StringArray lines;
        lines.addLines (notes.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // The log line expected for a launch with these tokens. The shared folder comes last on the
    // command line, which is what the script's head relies on to find it.
    juce::String launch (const juce::String& tokens) const { return tokens + " --shared " + shared.getFullPathName(); }

    // Every scanner started so far has ended and been reaped.
    // Within a few seconds: a scanner killed with its process group may be
    // reaped a moment later, by init, on a busy machine.
    bool scannersAreGone() const
    {
        juce::StringArray pids;
        pids.addLines (pidFile.loadFileAsString());
        pids.removeEmptyStrings();
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone counts
        // as gone; a process that has ended but was not waited for still exists, so this checks
        // the reaping too.
        const auto anyLeft = [&pids] {
            for (const auto& p : pids)
                if (::kill (p.getIntValue(), 0) == 0 || errno != ESRCH)
                    return true;
            return false;
        };
        for (int wait = 0; anyLeft(); ++wait)
        {
            // 100 waits of 50 ms bound the whole wait to about five seconds.
            if (wait == 100)
                return false;
            juce::Thread::sleep (50);
        }
        // An empty pid file gives false, so a test in which no scanner ever started cannot pass by
        // accident.
        return ! pids.isEmpty();
    }

    // The folder settings as the file holds them: name -> val.
    juce::StringPairArray storedFolders() const
    {
        // Stays empty when the file is missing or does not parse; looking up a key then gives an
        // empty string, and the caller's comparison fails.
        juce::StringPairArray values;
        if (auto xml = juce::parseXML (qv::scanFolderSettingsFile ("VST")))
        {
            EXPECT_EQ (xml->getTagName(), "PROPERTIES");
            for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
                values.set (v->getStringAttribute ("name"), v->getStringAttribute ("val"));
        }
        return values;
    }
};

// A format string whose single %s takes the command that ends the first run. With "exit 1", launch
// 1 prints the crash path and exits with 1, while launch 2 skips the branch, prints Done and ends
// with 0. Text added here must not contain another percent sign unless it is doubled.
const char* const crashOnFirstLaunch = "if [ \"$N\" -eq 1 ]; then printf '/plugins/crash.vst3\\n'; %s; fi\n"
                                       "printf 'Done\\n'\n";
} // namespace

TEST_F (PluginScanTest, OneCompleteRunShowsEachLineOnceAndSavesTheFolders)
{
    // Line feeds and carriage returns both end lines, empty lines and the
    // keep-alive ticks vanish, even a tick inside a line.
    writeScanner ("printf 'Scanning plugins of type VST\\n|'\n"
                  "printf '/plugins/a/One.vst3\\n'\n"
                  "printf '/plugins/b/Tw|o.so\\r\\n'\n"
                  "printf '\\n\\n|||\\r'\n"
                  "printf '/plugins/b/\\303\\234ber Reverb.so\\r'\n"
                  "printf 'Done\\n'\n"
                  "exit 0\n");
    const auto outcome = scan();

    EXPECT_TRUE (outcome.ran);
    EXPECT_TRUE (outcome.complete);
    EXPECT_FALSE (outcome.cancelled);
    EXPECT_EQ (outcome.launches, 1);
    EXPECT_EQ (launches(), juce::StringArray { launch ("VST") });
    // The shell's printf turns the octal \303\234 into the two UTF-8 bytes of one letter, given
    // here as \xc3\x9c. The literal is split after them because a hex escape would otherwise
    // swallow the "be" that follows.
    EXPECT_EQ (outcome.shownLines,
               (juce::StringArray { "Scanning plugins of type VST", "/plugins/a/One.vst3", "/plugins/b/Two.so",
                                    juce::String::fromUTF8 ("/plugins/b/\xc3\x9c" "ber Reverb.so"), "Done" }));

    // Both formats' keys get the chosen folders.
    const auto stored = storedFolders();
    EXPECT_EQ (stored["lastPluginScanPath_VST"], "/plugins/a;/plugins/b");
    EXPECT_EQ (stored["lastPluginScanPath_VST3"], "/plugins/a;/plugins/b");
    EXPECT_TRUE (questions.empty());
    EXPECT_TRUE (alerts.texts().empty());
}

// The first launch carries the tokens for the choice, while the relaunch after a crash carries
// only SILENT, so the known list and the blacklist are cleared once per scan at most. The three
// cases also cover three ways to die: two signals and a plain non-zero exit code.
TEST_F (PluginScanTest, FirstLaunchCarriesTheUsersChoiceAndEveryRelaunchSilent)
{
    struct Case
    {
        int result;
        bool yes;
        const char* firstTokens;
        const char* crash;   // how the first run dies
    };
    // The first case has yes set although a scan for new plug-ins asks nothing; the answer must
    // have no effect on the tokens.
    const Case cases[] = {
        { qv::scanNewOnly, true, "VST", "kill -SEGV $$" },
        { qv::scanRescanAll, false, "VST CLEAR_KNOWN", "kill -KILL $$" },
        { qv::scanRescanAll, true, "VST CLEAR_KNOWN CLEAR_BLACKLIST", "exit 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstTokens);
        // Restarts the launch count. Without this the script would see N as 3 in the second case
        // and not crash at all.
        launchLog.deleteFile();
        questions.clear();
        choice.result = c.result;
        answerYes = c.yes;
        writeScanner (juce::String::formatted (crashOnFirstLaunch, c.crash));

        const auto outcome = scan();
        EXPECT_TRUE (outcome.complete);
        EXPECT_EQ (outcome.launches, 2);
        EXPECT_EQ (launches(), (juce::StringArray { launch (c.firstTokens), launch ("VST SILENT") }));

        if (c.result == qv::scanRescanAll)
        {
            ASSERT_EQ (questions.size(), 1u);
            EXPECT_EQ (questions[0].message, "Clear blacklisted plug-ins?");
            EXPECT_EQ (questions[0].first, "Yes");
            EXPECT_EQ (questions[0].second, "No");
            EXPECT_EQ (questions[0].title, "Quorvane");
        }
        else
        {
            EXPECT_TRUE (questions.empty());
        }
    }
}

// The three first runs are a clean exit without Done, Done with exit code 3, and Done without a
// line end followed by a kill. Each must cost exactly one relaunch.
TEST_F (PluginScanTest, ARunIsCompleteOnlyWithDoneAndExitCodeZero)
{
    // The first run lacks one of the two; the second has both.
    for (const char* first : { "printf '/plugins/x.vst3\\n'; exit 0", "printf 'Done\\n'; exit 3",
                               "printf 'Done'; kill -KILL $$" })
    {
        SCOPED_TRACE (first);
        launchLog.deleteFile();
        writeScanner (juce::String ("if [ \"$N\" -eq 1 ]; then ") + first + "; fi\nprintf 'Done\\n'\n");
        const auto outcome = scan();
        EXPECT_TRUE (outcome.complete);
        EXPECT_EQ (outcome.launches, 2);
        EXPECT_EQ (launches()[1], launch ("VST SILENT"));
    }
}

TEST_F (PluginScanTest, WithoutExitStatusTheDoneLineDecides)
{
    // A host that ignores SIGCHLD loses its children's exit codes.
    struct sigaction ignore {}, previous {};
    // While SIGCHLD is ignored, the kernel discards the exit status of children, so waiting for
    // one cannot tell how it ended. The previous action is put back straight after the scan,
    // before any check, because the setting holds for the whole process.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ (::sigaction (SIGCHLD, &ignore, &previous), 0);
    writeScanner (juce::String::formatted (crashOnFirstLaunch, "kill -SEGV $$"));
    const auto outcome = scan();
    ::sigaction (SIGCHLD, &previous, nullptr);

    EXPECT_TRUE (outcome.complete);
    EXPECT_EQ (outcome.launches, 2);
}

// A scanner that exits normally but never reports Done would be relaunched for ever without a
// bound. The test pins maxScanLaunches to 100: one launch with the user's choice and 99 silent
// ones.
TEST_F (PluginScanTest, AtMostOneHundredLaunches)
{
    writeScanner ("exit 0\n");   // never says "Done"
    const auto outcome = scan();
    EXPECT_FALSE (outcome.complete);
    EXPECT_EQ (outcome.launches, qv::maxScanLaunches);
    const auto all = launches();
    ASSERT_EQ (all.size(), 100);
    EXPECT_EQ (all[0], launch ("VST"));
    for (int i = 1; i < all.size(); ++i)
        EXPECT_EQ (all[i], launch ("VST SILENT"));
}

// The failed start counts as a launch but is not retried, unlike a scanner that crashes. The user
// gets one message with the path that was tried, and no modal window is left behind.
TEST_F (PluginScanTest, AMissingScannerIsReportedOnceAndTheScanStops)
{
    hooks.scanner = tmp.file ("bin/no-such-scanner");
    const auto outcome = scan();
    EXPECT_TRUE (outcome.ran);
    EXPECT_FALSE (outcome.complete);
    EXPECT_EQ (outcome.launches, 1);
    EXPECT_TRUE (outcome.shownLines.isEmpty());
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "Plug-ins cannot be scanned: the scanner program fxprobe could not be started from "
                                      + hooks.scanner.getFullPathName() + ".");
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
}

TEST_F (PluginScanTest, AHungScannerIsKilledByTheWatchdogAndRelaunched)
{
    // Ticks alone are no progress, and neither is silence.
    for (const char* hang : { "while :; do printf '|'; sleep 0.1; done", "sleep 1000" })
    {
        SCOPED_TRACE (hang);
        launchLog.deleteFile();
        // Drops the pids of the previous round, so that scannersAreGone() looks only at the
        // processes of this one.
        pidFile.deleteFile();
        // The first hang ticks every 0.1 s, far more often than this bound, so it is killed only
        // if ticks do not restart the watchdog.
        hooks.watchdogMs = 1500;
        writeScanner (juce::String ("if [ \"$N\" -eq 1 ]; then printf '/plugins/hang.vst3\\n'; ") + hang
                      + "; fi\nprintf 'Done\\n'\n");
        const auto outcome = scan();
        EXPECT_TRUE (outcome.complete);
        EXPECT_EQ (outcome.watchdogKills, 1);
        EXPECT_EQ (outcome.launches, 2);
        EXPECT_EQ (launches(), (juce::StringArray { launch ("VST"), launch ("VST SILENT") }));
        EXPECT_TRUE (outcome.shownLines.contains ("/plugins/hang.vst3"));
        EXPECT_TRUE (scannersAreGone());
    }
}

// The script runs longer than the watchdog's bound in total, 4 times 0.5 s against 1.5 s, but no
// single gap reaches it. The bound therefore applies to the time since the last line, not to the
// whole run.
TEST_F (PluginScanTest, LinesKeepTheWatchdogAway)
{
    // Two seconds of work with a line every half second, under a 1.5 s bound.
    hooks.watchdogMs = 1500;
    writeScanner ("for f in a b c d; do printf \"/plugins/$f.vst3\\n\"; sleep 0.5; done\nprintf 'Done\\n'\n");
    const auto outcome = scan();
    EXPECT_TRUE (outcome.complete);
    EXPECT_EQ (outcome.watchdogKills, 0);
    EXPECT_EQ (outcome.launches, 1);
}

// Cancelling asks the scanner to stop through a flag file and then waits for it. The script proves
// the order with its note: it looks for the flag once more after finishing its file, and removes
// it itself. The loop gives up with exit code 9 after 400 rounds of 0.05 s, about 20 s, so a flag
// that never comes cannot block the test for ever.
TEST_F (PluginScanTest, CancelLeavesTheQuitFlagUntilTheScannerHasFinishedItsFile)
{
    // The scanner works on one file until it notices the flag (a stand-in
    // for a long plug-in), finishes that file, then finds the flag before
    // the next one, as fxprobe does, and ends normally.
    writeScanner ("printf '/plugins/slow.vst3\\n'\n"
                  "i=0; while [ ! -e \"$SHARED/quit_plugin_scan\" ]; do printf '|'; sleep 0.05;"
                  " i=$((i+1)); [ $i -gt 400 ] && exit 9; done\n"
                  "sleep 0.3\n"
                  "printf '/plugins/next.vst3\\n'\n"
                  "[ -e \"$SHARED/quit_plugin_scan\" ] && echo 'flag still there' >> \"$NOTES\"\n"
                  "rm \"$SHARED/quit_plugin_scan\"\n"
                  "printf 'Done\\n'\n");
    // Starts as true so that the check below fails if the line never arrives and the callback sets
    // nothing.
    bool flagBeforeCancel = true;
    hooks.onLine = [&] (juce::AlertWindow& progress, const juce::String& line)
    {
        if (line == "/plugins/slow.vst3")
        {
            flagBeforeCancel = qv::scanQuitFlagFile().exists();
            progress.triggerButtonClick ("Cancel");
        }
    };
    const auto outcome = scan();

    EXPECT_FALSE (flagBeforeCancel);
    EXPECT_TRUE (outcome.cancelled);
    EXPECT_EQ (outcome.launches, 1);
    EXPECT_EQ (noteLines(), juce::StringArray { "flag still there" });
    // The scan returned after the scanner ended, and it took the flag away.
    EXPECT_TRUE (scannersAreGone());
    EXPECT_FALSE (qv::scanQuitFlagFile().exists());
    // The scanner prints this line after the cancel, so it must not be among those shown.
    EXPECT_FALSE (outcome.shownLines.contains ("/plugins/next.vst3"));
}

// The killed scanner never removes the flag, so the file outlives the first scan. The second scan
// must delete it before launching, or its scanner would stop at once. The launch log is kept
// between the two, so the second scan sees N as 2 and skips the hang.
TEST_F (PluginScanTest, ACancelledScannerThatHangsIsKilledAndTheNextScanStartsWithoutTheFlag)
{
    hooks.watchdogMs = 1000;
    writeScanner ("if [ \"$N\" -eq 1 ]; then printf '/plugins/hang.vst3\\n'; sleep 1000; fi\n"
                  "if [ -e \"$SHARED/quit_plugin_scan\" ]; then echo flag >> \"$NOTES\"; else echo 'no flag' >> \"$NOTES\"; fi\n"
                  "printf 'Done\\n'\n");
    hooks.onLine = [] (juce::AlertWindow& progress, const juce::String& line)
    {
        if (line == "/plugins/hang.vst3")
            progress.triggerButtonClick ("Cancel");
    };
    const auto cancelled = scan();
    EXPECT_TRUE (cancelled.cancelled);
    EXPECT_EQ (cancelled.watchdogKills, 1);
    EXPECT_EQ (cancelled.launches, 1);
    EXPECT_TRUE (scannersAreGone());
    EXPECT_TRUE (qv::scanQuitFlagFile().exists());   // nobody consumed it

    // Without this the next scan would still carry the callback that presses Cancel.
    hooks.onLine = {};
    const auto next = scan();
    EXPECT_TRUE (next.complete);
    EXPECT_EQ (noteLines(), juce::StringArray { "no flag" });
    EXPECT_EQ (launches()[1], launch ("VST"));   // a new scan, not a relaunch
}

TEST_F (PluginScanTest, OnlyOneScanRunsAtATime)
{
    writeScanner ("printf 'Done\\n'\n");
    const auto lockPath = qv::scanLockFile().getFullPathName();

    // Held by this process through another descriptor (another plug-in
    // instance), and by another program.
    {
        // O_CREAT is needed because no scan has made the file yet. An flock lock belongs to the
        // open file description, so this one also conflicts with a second open in the same
        // process. O_CLOEXEC keeps child processes from inheriting the descriptor and holding the
        // lock past the close.
        const int fd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);
        const auto outcome = scan();
        EXPECT_TRUE (outcome.busy);
        EXPECT_FALSE (outcome.ran);
        EXPECT_EQ (outcome.launches, 0);
        ::close (fd);
    }
    // Tests the lock by trying to take it without blocking. If that succeeds, closing the
    // descriptor gives the lock back at once; a file that cannot be opened counts as not held.
    auto lockIsHeld = [&]
    {
        const int fd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CLOEXEC);
        const bool busy = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close (fd);
        return busy;
    };
    const juce::File flockProgram ("/usr/bin/flock");
    if (flockProgram.existsAsFile())
    {
        qv::ChildProcess holder;
        // The 30 s are longer than the 5000 ms allowed below for the lock to come free, so that
        // wait succeeds only if the sleep ends early.
        ASSERT_TRUE (holder.start (flockProgram, { lockPath, "sleep", "30" }));
        // The flock program takes the lock some time after it was started, so the scan has to wait
        // until the lock is really held.
        ASSERT_TRUE (qvtest::pumpUntil (lockIsHeld, 5000));
        EXPECT_TRUE (scan().busy);
    }
    // The sleep flock started holds the lock too until it has died.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! lockIsHeld(); }, 5000));
    // Covers all the refused scans so far: none launched a scanner or wrote the folder settings.
    EXPECT_TRUE (launches().isEmpty());
    EXPECT_FALSE (qv::scanFolderSettingsFile ("VST").exists());
    ASSERT_FALSE (alerts.texts().empty());
    EXPECT_EQ (alerts.texts()[0], "Another plug-in scan is running. Try again when it has finished.");

    // Once the holders are gone the lock file itself is no obstacle.
    EXPECT_TRUE (scan().complete);
}

// The inner scan is started from the line callback, while the outer one is still in progress. It
// calls scanForPlugins directly, because scan() would install the hooks anew in the middle of the
// outer run. The inner one must report busy and leave the outer one to finish with its single
// launch.
TEST_F (PluginScanTest, AScanStartedDuringAScanIsRefused)
{
    writeScanner ("printf '/plugins/a.vst3\\n'\nprintf 'Done\\n'\n");
    std::optional<qv::PluginScanOutcome> inner;
    hooks.onLine = [&] (juce::AlertWindow&, const juce::String& line)
    {
        if (line == "/plugins/a.vst3" && ! inner)
            inner = scanForPlugins ("VST");
    };
    const auto outer = scan();
    EXPECT_TRUE (outer.complete);
    ASSERT_TRUE (inner.has_value());
    EXPECT_TRUE (inner->busy);
    EXPECT_EQ (launches().size(), 1);
}

TEST_F (PluginScanTest, ALeftoverQuitFlagIsRemovedBeforeTheFirstLaunch)
{
    // An empty file is enough, since the script only tests whether it exists.
    ASSERT_TRUE (qv::scanQuitFlagFile().create());
    writeScanner ("if [ -e \"$SHARED/quit_plugin_scan\" ]; then echo flag >> \"$NOTES\"; else echo 'no flag' >> \"$NOTES\"; fi\n"
                  "printf 'Done\\n'\n");
    EXPECT_TRUE (scan().complete);
    EXPECT_EQ (noteLines(), juce::StringArray { "no flag" });
}

TEST_F (PluginScanTest, OnlyTheVstTypeScans)
{
    writeScanner ("printf 'Done\\n'\n");
    for (const char* type : { "AU", "VST3", "" })
    {
        const auto outcome = scan (type);
        EXPECT_FALSE (outcome.ran);
        EXPECT_EQ (outcome.launches, 0);
    }
    // The other types were turned down before the folder chooser was reached.
    EXPECT_FALSE (proposed.has_value());
    // The type is matched without regard to case.
    EXPECT_TRUE (scan ("vst").complete);
}

// Both stored lists are joined, VST's first, and a folder that occurs twice is kept once at its
// first place: "/a;/b" with "/b;/c" gives "/a;/b;/c". The defaults are used only when both lists
// are missing or empty; one stored list alone is enough to suppress them.
TEST_F (PluginScanTest, ProposedFoldersMergeTheStoredListsElseTheDefaults)
{
    struct Case
    {
        const char* vst;    // stored value, nullptr: no key
        const char* vst3;
        const char* expected;   // nullptr: the defaults
    };
    const Case cases[] = {
        { "/a;/b", "/b;/c", "/a;/b;/c" },
        { nullptr, "/c", "/c" },
        { "/a", nullptr, "/a" },
        { "", "", nullptr },
        { nullptr, nullptr, nullptr },
    };

    // Without VST_PATH the formats' own defaults: VST's, then VST3's.
    const auto vstPath = juce::SystemStats::getEnvironmentVariable ("VST_PATH", {});
    ::unsetenv ("VST_PATH");
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const juce::StringArray defaults { "/usr/lib/vst", "/usr/local/lib/vst", home + "/.vst",
                                       home + "/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3" };

    for (const auto& c : cases)
    {
        juce::PropertiesFile settings (tmp.file ("settings.xml"), juce::PropertiesFile::Options());
        // The cases share one file name, so values saved by the previous case have to go, or a
        // case without a key would find the old one.
        settings.clear();
        if (c.vst != nullptr)
            settings.setValue ("lastPluginScanPath_VST", c.vst);
        if (c.vst3 != nullptr)
            settings.setValue ("lastPluginScanPath_VST3", c.vst3);

        const auto folders = qv::proposedScanFolders ("VST", settings);
        juce::StringArray got;
        for (int i = 0; i < folders.getNumPaths(); ++i)
            got.add (folders[i].getFullPathName());
        if (c.expected != nullptr)
            EXPECT_EQ (folders.toString(), c.expected);
        else
            EXPECT_EQ (got, defaults);
    }
    juce::PropertiesFile other (tmp.file ("s2.xml"), juce::PropertiesFile::Options());
    EXPECT_EQ (qv::proposedScanFolders ("AU", other).getNumPaths(), 0);
    if (vstPath.isNotEmpty())
        ::setenv ("VST_PATH", vstPath.toRawUTF8(), 1);

    // The dialog is offered what the settings file holds.
    tmp.writeText ("shared/VST_folders_64bit.xml",
                   "<PROPERTIES><VALUE name=\"lastPluginScanPath_VST\" val=\"/x\"/>"
                   "<VALUE name=\"lastPluginScanPath_VST3\" val=\"/y;/x\"/></PROPERTIES>");
    // Ends the scan right after the chooser, which has by then recorded the proposal.
    choice.result = qv::scanCancelled;
    writeScanner ("printf 'Done\\n'\n");
    scan();
    ASSERT_TRUE (proposed.has_value());
    EXPECT_EQ (proposed->toString(), "/x;/y");
}

// The real folder dialog, driven through its keys and buttons.
namespace
{
// Gives null when nothing is modal, when the front modal component is not an alert window, or when
// its title differs. The caller can thus poll without picking up some other window.
juce::AlertWindow* modalAlert (const juce::String& title)
{
    auto* w = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    return w != nullptr && w->getName() == title ? w : nullptr;
}

// Runs action on the folder dialog once it is up.
void whenFolderDialogShows (std::function<void (juce::AlertWindow&, PluginSearchPathListComponent&)> action)
{
    // The function keeps a shared pointer to itself, which holds it alive between the timer calls.
    // Clearing it after the action breaks that cycle and ends the polling. Call this helper before
    // the scan, since scanForPlugins returns only after the dialog has been dealt with.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, poll]
    {
        if (auto* w = modalAlert ("Select folders to scan..."))
        {
            auto* list = w->getNumCustomComponents() == 1
                             ? dynamic_cast<PluginSearchPathListComponent*> (w->getCustomComponent (0))
                             : nullptr;
            if (list != nullptr)
            {
                action (*w, *list);
                *poll = nullptr;
                return;
            }
        }
        auto again = *poll;
        juce::Timer::callAfterDelay (20, [again] { again(); });
    };
    juce::Timer::callAfterDelay (20, [poll] { (*poll)(); });
}
} // namespace

TEST_F (PluginScanTest, TheFolderDialogCancelsWithEscapeAndTouchesNothing)
{
    writeScanner ("printf 'Done\\n'\n");
    const auto settingsFile = tmp.writeText ("shared/VST_folders_64bit.xml",
                                             "<PROPERTIES><VALUE name=\"lastPluginScanPath_VST\" val=\"/kept\"/></PROPERTIES>");
    const auto before = settingsFile.loadFileAsString();
    const auto modified = settingsFile.getLastModificationTime();

    hooks.chooseFolders = nullptr;
    qv::setPluginScanHooks ({ script, 0, nullptr, nullptr });
    bool shown = false;
    whenFolderDialogShows ([&] (juce::AlertWindow& dialog, PluginSearchPathListComponent& list)
    {
        shown = true;
        EXPECT_EQ (list.getWidth(), 500);
        EXPECT_EQ (list.getHeight(), 300);
        EXPECT_TRUE (list.getPath().toString().contains ("/kept"));
        // keyPressed is public in Component, so the call goes through the base class; being
        // virtual, it still reaches the alert window's own handler.
        static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    });
    const auto outcome = scanForPlugins ("VST");

    EXPECT_TRUE (shown);
    EXPECT_FALSE (outcome.ran);
    EXPECT_TRUE (launches().isEmpty());
    EXPECT_EQ (settingsFile.loadFileAsString(), before);
    // The time is compared as well as the text, since rewriting the file with the same content
    // would leave the text equal.
    EXPECT_EQ (settingsFile.getLastModificationTime(), modified);
}

TEST_F (PluginScanTest, TheFolderDialogStartsANewScanWithReturn)
{
    writeScanner ("printf 'Done\\n'\n");
    qv::setPluginScanHooks ({ script, 0, nullptr, nullptr });
    juce::String shownPath;
    whenFolderDialogShows ([&] (juce::AlertWindow& dialog, PluginSearchPathListComponent& list)
    {
        // Without a settings file: the formats' default folders.
        EXPECT_GT (list.getNumDefaultRows(), 0);
        shownPath = list.getPath().toString();
        static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    });
    const auto outcome = scanForPlugins ("VST");

    EXPECT_TRUE (outcome.complete);
    EXPECT_TRUE (shownPath.contains ("/usr/lib/vst3"));
    EXPECT_EQ (launches(), juce::StringArray { launch ("VST") });
    // Return accepts the list as shown, so exactly that path is stored, under both formats' keys.
    EXPECT_EQ (storedFolders()["lastPluginScanPath_VST"], shownPath);
    EXPECT_EQ (storedFolders()["lastPluginScanPath_VST3"], shownPath);
}

TEST_F (PluginScanTest, TheFolderDialogRescansAllWithItsButton)
{
    writeScanner ("printf 'Done\\n'\n");
    qv::setPluginScanHooks ({ script, 0, nullptr, nullptr });
    // Answers Yes to the question about the blacklist, which adds CLEAR_BLACKLIST to the tokens.
    answerYes = true;
    whenFolderDialogShows ([] (juce::AlertWindow& dialog, PluginSearchPathListComponent&)
    {
        dialog.triggerButtonClick ("Rescan all...");
    });
    EXPECT_TRUE (scanForPlugins ("VST").complete);
    EXPECT_EQ (launches(), juce::StringArray { launch ("VST CLEAR_KNOWN CLEAR_BLACKLIST") });
}

// The window is inspected from the line callback, the point where it is known to be open; after
// scan() returns it is gone. The script sleeps before Done so that the run is still going on
// meanwhile.
TEST_F (PluginScanTest, TheProgressWindowShowsTheFileBeingScanned)
{
    writeScanner ("printf 'Scanning plugins of type VST\\n'\n"
                  "printf '/usr/lib/vst3/Example Reverb.vst3\\n'\n"
                  "sleep 0.5\nprintf 'Done\\n'\n");
    juce::Image grabbed;
    bool modal = false, visible = false;
    juce::String title;
    hooks.onLine = [&] (juce::AlertWindow& progress, const juce::String& line)
    {
        if (line != "/usr/lib/vst3/Example Reverb.vst3")
            return;
        // Lets pending messages run first, so that the window has a chance to paint the new line
        // before it is grabbed.
        qvtest::pump (100);
        modal = progress.isCurrentlyModal (false);
        visible = progress.isShowing();
        title = progress.getName();
        // Falls back to a snapshot of the component when the screen grab yields no image.
        grabbed = qvtest::screenGrab (progress);
        if (grabbed.isNull())
            grabbed = qvtest::snapshot (progress);
    };
    const auto outcome = scan();

    EXPECT_TRUE (outcome.complete);
    EXPECT_TRUE (modal);
    EXPECT_TRUE (visible);
    EXPECT_EQ (title, "Scanning for plugins...");
    ASSERT_FALSE (grabbed.isNull());
    EXPECT_TRUE (qvtest::savePng (grabbed, qvtest::screenshotFile ("pluginscan_progress")));
    // Gone once the scan has ended.
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
}

// The real scanner over the in-tree test plug-ins and the system's VST2
// folder: gains listed, the crashing and the hanging bundle blacklisted after
// relaunches, the hang ended by the watchdog.
namespace
{
// Looks beside the running program first, then at two places in the build folder. An empty File
// means there is none, and the test is then skipped.
juce::File realScanner()
{
    auto beside = qv::findProgramBesideUs ("fxprobe");
    if (beside.existsAsFile())
        return beside;
    for (const char* path : { "scanner/bin/fxprobe", "scanner/fxprobe" })
    {
        const auto built = qvtest::binaryDir().getChildFile (path);
        if (built.existsAsFile())
            return built;
    }
    return {};
}

// The attributes of one PLUGIN element in the scanner's result file that the checks below need.
struct ListedPlugin
{
    juce::String name, format, manufacturer;
};
} // namespace

TEST_F (PluginScanTest, RealScannerListsGainsAndBlacklistsCrashAndHang)
{
    const auto fxprobe = realScanner();
    const auto testPlugins = qvtest::binaryDir().getChildFile ("testplugins");
    if (fxprobe == juce::File() || ! testPlugins.getChildFile ("QVTestGain.vst3").isDirectory()
        || ! testPlugins.getChildFile ("QVHangOnLoad.vst3").isDirectory())
        GTEST_SKIP() << "fxprobe or the test plug-ins are not built (targets fxprobe, qv_testplugins)";

    // Debian's VST2 plug-ins are not built with a sanitizer, which ends the
    // scanner inside them: a sanitizer's build scans the test plug-ins only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
    const juce::File systemVst ("/usr/lib/vst");
    const bool haveSystemVst = ! sanitized && systemVst.isDirectory()
                               && systemVst.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0;

    // A stand-in that only records the arguments and becomes fxprobe (same
    // process, so the watchdog kills the real thing).
    writeScanner ("exec '" + fxprobe.getFullPathName() + "' \"$@\"\n");
    choice.result = qv::scanRescanAll;
    answerYes = true;
    choice.folders = juce::FileSearchPath (testPlugins.getFullPathName() + (haveSystemVst ? ";" + systemVst.getFullPathName() : ""));
    // How long the hanging bundle may stay silent before its scanner is killed; each such hang
    // adds this much to the test's run time.
    hooks.watchdogMs = 8000;

    const auto outcome = scan();

    EXPECT_TRUE (outcome.complete);
    EXPECT_FALSE (outcome.cancelled);
    EXPECT_GE (outcome.watchdogKills, 1);
    // A lower bound only: one run ends in the crash, one in the hang, and a last one completes.
    // Plug-ins in the system folder may cost further launches.
    EXPECT_GE (outcome.launches, 3);   // the crash and the hang each cost one
    EXPECT_LE (outcome.launches, qv::maxScanLaunches);
    const auto all = launches();
    ASSERT_EQ (all.size(), outcome.launches);
    EXPECT_EQ (all[0], launch ("VST CLEAR_KNOWN CLEAR_BLACKLIST"));
    for (int i = 1; i < all.size(); ++i)
        EXPECT_EQ (all[i], launch ("VST SILENT"));
    EXPECT_TRUE (outcome.shownLines.contains ("Done"));
    EXPECT_TRUE (scannersAreGone());

    const auto list = juce::parseXML (shared.getChildFile ("VST_plugins_64bit.xml"));
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getTagName(), "KNOWNPLUGINS");
    std::vector<ListedPlugin> plugins;
    for (auto* p : list->getChildWithTagNameIterator ("PLUGIN"))
        plugins.push_back ({ p->getStringAttribute ("name"), p->getStringAttribute ("format"),
                             p->getStringAttribute ("manufacturer") });
    juce::StringArray blacklisted;
    for (auto* b : list->getChildWithTagNameIterator ("BLACKLISTED"))
        blacklisted.add (b->getStringAttribute ("id"));

    // Returns a pointer into plugins, or null for an unknown name; it stays valid as long as the
    // vector is not changed.
    auto find = [&] (const juce::String& name) -> const ListedPlugin*
    {
        for (const auto& p : plugins)
            if (p.name == name)
                return &p;
        return nullptr;
    };
    for (const auto& [name, maker] : { std::pair<const char*, const char*> { "QV Test Gain", "Quorvane Tests" },
                                       { "QV Other Gain", "Other Tests" } })
    {
        SCOPED_TRACE (name);
        const auto* p = find (name);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->format, "VST3");
        EXPECT_EQ (p->manufacturer, maker);
    }
    // Looks for the bundle's name anywhere in the stored id, so the folder in front of it does not
    // matter.
    auto isBlacklisted = [&] (const juce::String& bundle)
    {
        for (const auto& id : blacklisted)
            if (id.contains (bundle))
                return true;
        return false;
    };
    EXPECT_TRUE (isBlacklisted ("QVCrashOnLoad")) << blacklisted.joinIntoString ("\n");
    EXPECT_TRUE (isBlacklisted ("QVHangOnLoad")) << blacklisted.joinIntoString ("\n");
    EXPECT_FALSE (isBlacklisted ("QVTestGain"));

    if (haveSystemVst)
    {
        const bool vst2Listed = std::any_of (plugins.begin(), plugins.end(),
                                             [] (const ListedPlugin& p) { return p.format == "VST"; });
        EXPECT_TRUE (vst2Listed) << "no VST2 plug-in from " << systemVst.getFullPathName();
    }

    // The scan ended with a reload: the process-wide list has what was found.
    {
        // The list is shared by the whole process, so its lock is held from fetching the instance
        // to the end of the loop.
        const juce::ScopedLock sl (jKnownPluginList::listLock);
        auto& known = jKnownPluginList::getInstance();
        bool gainKnown = false;
        for (const auto& d : known.getTypes())
            gainKnown = gainKnown || d.name == "QV Test Gain";
        EXPECT_TRUE (gainKnown);
    }
}
} // namespace
} // namespace pluginscan_tests
