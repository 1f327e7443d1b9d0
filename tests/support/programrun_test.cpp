#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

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
} // namespace
} // namespace
} // namespace programrun_tests
