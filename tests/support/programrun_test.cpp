#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>

namespace programrun_tests
{
namespace
{

namespace
{
const juce::File shell ("/bin/sh");

bool processExists (int pid)
{
    return ::kill (pid, 0) == 0;
}

// The tests judge programs by what runProgram reports: a program that hangs
// or leaves something running must not read as a clean exit.
TEST (RunProgram, ReportsExitCodesHangsAndEndsWhatTheProgramLeftBehind)
{
    {
        const auto run = qvtest::runProgram (shell, { "-c", "echo out; echo err >&2; exit 3" });
        EXPECT_EQ (run.code, 3);
        EXPECT_TRUE (run.printed.contains ("out"));
        EXPECT_TRUE (run.printed.contains ("err"));
    }
    {
        const auto run = qvtest::runProgram (shell, { "-c", "kill -9 $$" });
        EXPECT_EQ (run.code, 128 + SIGKILL);
    }
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto run = qvtest::runProgram (shell, { "-c", "sleep 30" }, 300);
        EXPECT_EQ (run.code, qvtest::stillRunningCode);
        EXPECT_TRUE (run.printed.contains ("still running"));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 10000.0);
    }
    {
        // A leftover that holds the output open: the run ends with the
        // program, and the leftover goes with it.
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto run = qvtest::runProgram (shell, { "-c", "sleep 30 & echo $!" });
        EXPECT_EQ (run.code, 0);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 10000.0);
        const int leftover = run.printed.trim().getIntValue();
        ASSERT_GT (leftover, 0);
        for (int i = 0; i < 200 && processExists (leftover); ++i)
            juce::Thread::sleep (10);
        EXPECT_FALSE (processExists (leftover));
    }
    {
        const auto run = qvtest::runProgram (juce::File ("/nonexistent/program"), {});
        EXPECT_EQ (run.code, -1);
        EXPECT_TRUE (run.printed.isNotEmpty());
    }
}

// Many programs at once: as many run side by side as this process has cores,
// the rest wait their turn, and every run is reported in the commands' order.
// Each program counts the markers in a shared folder while its own is there.
TEST (RunPrograms, RunsNoMoreAtOnceThanThereAreCores)
{
    const int cores = qvtest::usableCores();
    qvtest::TempFolder folder;
    std::vector<juce::StringArray> commands;
    for (int i = 0; i < 2 * cores + 1; ++i)
        commands.push_back ({ shell.getFullPathName(), "-c",
                              "mkdir \"$1/$$\"; sleep 0.3; n=$(ls \"$1\" | wc -l); rmdir \"$1/$$\"; echo \"$2 $n\"", "_",
                              folder.folder().getFullPathName(), juce::String (i) });
    const auto runs = qvtest::runPrograms (commands, 60000);
    ASSERT_EQ (runs.size(), commands.size());
    int most = 0;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ (runs[i].code, 0) << runs[i].printed;
        const auto words = juce::StringArray::fromTokens (runs[i].printed.trim(), " ", "");
        ASSERT_EQ (words.size(), 2) << runs[i].printed;
        EXPECT_EQ (words[0].getIntValue(), (int) i);
        most = std::max (most, words[1].getIntValue());
    }
    EXPECT_GE (most, 1);
    EXPECT_LE (most, cores);
}

// A command put in a user namespace of its own runs at the normal scheduling
// class though started at the idle one, and its words reach it as they were
// given, as a command and from a launcher script.
TEST (Unshare, TheCommandLeavesTheIdleClassAndKeepsItsWords)
{
    if (qvtest::runProgram ({ "/usr/bin/unshare", "-r", "true" }, 20000).code != 0)
        GTEST_SKIP() << "no user namespaces here";
    if (qvtest::runProgram ({ "/usr/bin/chrt", "--idle", "0", "/bin/sh", "-c", "chrt --other -p 0 $$" }, 20000).code != 0)
        GTEST_SKIP() << "this user may not leave the idle class";

    const juce::String word = "it's \"$HOME\" a  b\\";
    const juce::StringArray inside { "-r", "/bin/sh", "-c", "chrt -p $$; printf '[%s]\\n' \"$0\"", word };
    const juce::StringArray atIdle { "/usr/bin/chrt", "--idle", "0" };
    qvtest::TempFolder folder;
    const auto launcher = folder.folder().getChildFile ("launcher");
    ASSERT_TRUE (launcher.replaceWithText (qvtest::unshareScript (inside), false, false, "\n") && launcher.setExecutePermission (true));

    auto asCommand = atIdle, fromScript = atIdle;
    asCommand.addArray (qvtest::unshareCommand (inside));
    fromScript.add (launcher.getFullPathName());
    for (const auto& command : { asCommand, fromScript })
    {
        const auto run = qvtest::runProgram (command, 20000);
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_TRUE (run.printed.contains ("SCHED_OTHER")) << run.printed;
        EXPECT_TRUE (run.printed.contains ("[" + word + "]")) << run.printed;
    }
}
} // namespace
} // namespace
} // namespace programrun_tests
