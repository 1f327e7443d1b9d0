/*
 * These tests run real children, mostly /bin/sh scripts, through qv::ChildProcess and compare what
 * it reports with what the child did. A typical test starts a child, drains its output with
 * readAll until read gives a negative number, waits for the exit and then asks for the code or the
 * signal. One test starts this very program again: an initialiser that runs before main sees an
 * environment variable, prints the open descriptors and ends the process. The descriptor listing
 * and the path of the program come from /proc, so the tests need Linux.
 */
#include "circuits/framework/childprocess.h"
#include "tests/support/qvtestfiles.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace childprocess_tests
{
namespace
{

namespace
{
// This test program doubles as a helper child: started with the variable
// below set, it prints the descriptors it holds (and where 0 and 2 lead)
// before any test code runs, and ends.
const char* const listFdsVariable = "QV_CHILDPROCESS_TEST_LIST_FDS";

// readlink writes no terminating zero, so the length comes from its return value. A descriptor
// that isn't open gives -1 and so an empty string.
juce::String linkTarget (int fd)
{
    char target[512] = {};
    const auto n = ::readlink (("/proc/self/fd/" + std::to_string (fd)).c_str(), target, sizeof (target) - 1);
    return n > 0 ? juce::String::fromUTF8 (target, (int) n) : juce::String();
}

// Without the variable this only yields false and the tests run as usual. With it the lambda never
// returns: _exit ends the process at once, skipping destructors and exit handlers, so nothing but
// the listing reaches the pipe.
[[maybe_unused]] const bool listFdsHelper = []
{
    if (std::getenv (listFdsVariable) == nullptr)
        return false;
    juce::String out;
    if (DIR* d = ::opendir ("/proc/self/fd"))
    {
        // Reading the directory needs a descriptor of its own, which appears in the listing too;
        // comparing with dirfd leaves it out. The dot check drops the entries "." and "..".
        while (const dirent* e = ::readdir (d))
            if (e->d_name[0] != '.' && std::atoi (e->d_name) != ::dirfd (d))
                out << e->d_name << " ";
        ::closedir (d);
    }
    out << "\nstdin=" << linkTarget (0) << "\nstderr=" << linkTarget (2) << "\n";
    if (::write (1, out.toRawUTF8(), out.getNumBytesAsUTF8()) < 0)
        ::_exit (1);
    ::_exit (0);
}();

// A failed readlink gives -1, which jmax turns into length 0, so the result is an empty File and
// not a read with a negative length.
juce::File thisProgram()
{
    char exe[4096] = {};
    const auto n = ::readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
    return juce::File (juce::String::fromUTF8 (exe, (int) juce::jmax ((ssize_t) 0, n)));
}

const juce::File shell ("/bin/sh");

// Everything the child prints until its output ends (or the time runs out).
juce::String readAll (qv::ChildProcess& child, int timeoutMs = 10000)
{
    juce::MemoryOutputStream out;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    char buffer[4096];
    while (juce::Time::getMillisecondCounter() < end)
    {
        // Each read waits at most 50 ms, so the deadline is checked even while the child is
        // silent. 0 means nothing has come yet and writes nothing; a negative number means the
        // output has ended.
        const int n = child.read (buffer, (int) sizeof (buffer), 50);
        if (n < 0)
            break;
        out.write (buffer, (size_t) n);
    }
    return out.toUTF8();
}

// A child that ended by itself has signal 0 and its own code. One killed by a signal has 128 plus
// the signal's number, as shells report it: SIGKILL is 9, so 137. In the scripts $$ is the shell's
// own process id, so the shell kills itself.
struct ExitCase
{
    const char* script;
    int exitCode;
    int signal;
};
} // namespace

TEST (ChildProcess, ExitCodesAndSignalsAreReportedAsTheyHappened)
{
    // A child a signal killed must never read as success.
    const ExitCase cases[] = {
        { "exit 0", 0, 0 },
        { "exit 3", 3, 0 },
        { "exit 255", 255, 0 },
        { "kill -KILL $$", 128 + SIGKILL, SIGKILL },
        { "kill -SEGV $$", 128 + SIGSEGV, SIGSEGV },
        { "kill -TERM $$", 128 + SIGTERM, SIGTERM },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        qv::ChildProcess child;
        ASSERT_TRUE (child.start (shell, { "-c", c.script }));
        ASSERT_TRUE (child.waitForExit (10000));
        EXPECT_FALSE (child.isRunning());
        EXPECT_EQ (child.getExitCode(), c.exitCode);
        EXPECT_EQ (child.getTerminatingSignal(), c.signal);
    }
}

TEST (ChildProcess, ProgramsThatCannotRunAreRefusedWithAReason)
{
    qvtest::TempFolder tmp;
    const auto notExecutable = tmp.writeText ("script.sh", "#!/bin/sh\nexit 0\n");
    const auto brokenInterpreter = tmp.writeText ("broken.sh", "#!/nonexistent/interpreter\n");
    // With the execute bit set the file looks runnable; that its interpreter is missing shows only
    // when the system tries to execute it. start must report that failure too, not leave behind a
    // child that ended at once.
    brokenInterpreter.setExecutePermission (true);

    for (const auto& program : { tmp.file ("missing"), tmp.folder(), notExecutable, brokenInterpreter, juce::File() })
    {
        SCOPED_TRACE (program.getFullPathName());
        qv::ChildProcess child;
        juce::String problem;
        EXPECT_FALSE (child.start (program, {}, qv::ChildProcess::ErrorOutput::discard, &problem));
        EXPECT_TRUE (problem.isNotEmpty());
        EXPECT_FALSE (child.hasStarted());
        EXPECT_FALSE (child.isRunning());
        EXPECT_EQ (child.getExitCode(), -1);
        char b;
        // After a refused start, read answers as at the end of output, so a loop like readAll
        // stops at once and doesn't wait for its deadline.
        EXPECT_EQ (child.read (&b, 1, 0), -1);
    }
}

TEST (ChildProcess, ArgumentsReachTheProgramVerbatimWithoutAShell)
{
    const juce::StringArray args { "two words", "it's", "\"quoted\"", "$HOME", "a;b", "`x`", "*", "" };
    qv::ChildProcess child;
    // With -c, the first argument after the script becomes $0, so "sh" fills that place and args
    // begin at $1. A for without a list walks the arguments, and the brackets make even the empty
    // last one visible, as "[]".
    auto all = juce::StringArray { "-c", "for a; do printf '[%s]\\n' \"$a\"; done", "sh" };
    all.addArray (args);
    ASSERT_TRUE (child.start (shell, all));
    juce::String expected;
    for (const auto& a : args)
        expected << "[" << a << "]\n";
    EXPECT_EQ (readAll (child), expected);
    EXPECT_TRUE (child.waitForExit (10000));
    EXPECT_EQ (child.getExitCode(), 0);
}

TEST (ChildProcess, TheChildHoldsOnlyItsStandardDescriptors)
{
    // Descriptors this process leaves open to children: a plain file and a
    // pipe without close-on-exec.
    const int file = ::open ("/dev/null", O_RDONLY);
    int pipeFds[2];
    ASSERT_EQ (::pipe (pipeFds), 0);
    ASSERT_GE (file, 0);

    ::setenv (listFdsVariable, "1", 1);
    qv::ChildProcess child;
    // The child takes its environment at the start, so the variable is needed only around this
    // call. The result is kept and asserted later because a failing ASSERT leaves the test at
    // once, and the variable would then stay set for the whole process.
    const bool started = child.start (thisProgram(), {});
    ::unsetenv (listFdsVariable);
    ASSERT_TRUE (started);

    const auto printed = readAll (child);
    ::close (file);
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);

    const auto lines = juce::StringArray::fromLines (printed);
    // The lines are indexed below, so fewer than three must end the test here. The first has a
    // blank after each number, hence the trim.
    ASSERT_GE (lines.size(), 3) << printed;
    EXPECT_EQ (lines[0].trim(), "0 1 2");
    EXPECT_EQ (lines[1], "stdin=/dev/null");
    // No error mode was passed to start, so this also pins the default: standard error is
    // discarded.
    EXPECT_EQ (lines[2], "stderr=/dev/null");
    EXPECT_TRUE (child.waitForExit (10000));
    EXPECT_EQ (child.getExitCode(), 0);
}

TEST (ChildProcess, StandardErrorIsDiscardedOrMergedAsAsked)
{
    const juce::StringArray script { "-c", "echo out; echo err >&2" };
    qv::ChildProcess discard, merge;
    ASSERT_TRUE (discard.start (shell, script, qv::ChildProcess::ErrorOutput::discard));
    ASSERT_TRUE (merge.start (shell, script, qv::ChildProcess::ErrorOutput::merge));
    EXPECT_EQ (readAll (discard), "out\n");
    // Both streams share one pipe and the shell writes them one after the other, so their order is
    // certain.
    EXPECT_EQ (readAll (merge), "out\nerr\n");

    // Without the pipe, writing is harmless (no SIGPIPE) and nothing is read.
    qv::ChildProcess quiet;
    // The last argument leaves out the output pipe. Exit code 4 proves that the shell got past
    // both echoes; death by SIGPIPE, signal 13, would read as 141.
    ASSERT_TRUE (quiet.start (shell, { "-c", "echo out; echo err >&2; exit 4" }, qv::ChildProcess::ErrorOutput::merge,
                              nullptr, false));
    EXPECT_EQ (quiet.read (nullptr, 0, 0), -1);
    ASSERT_TRUE (quiet.waitForExit (5000));
    EXPECT_EQ (quiet.getExitCode(), 4);
}

TEST (ChildProcess, OutputArrivesWhileTheMessageLoopRuns)
{
    // The caller reads without waiting and runs its message loop meanwhile:
    // a timer keeps firing, and the first line is there long before the
    // child has ended.
    struct Ticker : juce::Timer
    {
        // The callback runs only while this thread dispatches messages, so a plain int is enough,
        // and the count stands still if the loop below ever blocks in read.
        int ticks = 0;
        void timerCallback() override { ++ticks; }
    } ticker;
    ticker.startTimer (10);

    qv::ChildProcess child;
    ASSERT_TRUE (child.start (shell, { "-c", "echo first; sleep 1; echo second" }));

    juce::String received;
    int ticksAtFirst = -1;
    bool runningAtFirst = false;
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    char buffer[256];
    while (juce::Time::getMillisecondCounter() < end)
    {
        // A timeout of 0 makes read return at once. After data the loop reads again straight away;
        // only when there is none does the message loop get its 5 ms.
        const int n = child.read (buffer, (int) sizeof (buffer), 0);
        if (n < 0)
            break;
        if (n > 0)
        {
            received += juce::String::fromUTF8 (buffer, n);
            // One read may bring only part of a line, so the collected text is searched. The -1
            // makes sure that the moment is recorded once.
            if (ticksAtFirst < 0 && received.contains ("first\n"))
            {
                ticksAtFirst = ticker.ticks;
                runningAtFirst = child.isRunning();
            }
            continue;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    ticker.stopTimer();

    EXPECT_EQ (received, "first\nsecond\n");
    EXPECT_TRUE (runningAtFirst);
    // About a second of silence between the lines: many timer ticks.
    EXPECT_GT (ticker.ticks - ticksAtFirst, 20);
    EXPECT_TRUE (child.waitForExit (10000));
    EXPECT_EQ (child.getExitCode(), 0);
}

TEST (ChildProcess, ReadsMoreThanThePipeHolds)
{
    // 1 MiB, far more than a pipe buffers: the child blocks until it is read.
    qv::ChildProcess counted;
    // tr turns the zero bytes into x, since a zero would end the string that readAll builds. Each
    // x is one byte and one character, so the length is the byte count.
    ASSERT_TRUE (counted.start (shell, { "-c", "head -c 1048576 /dev/zero | tr '\\0' x" }));
    EXPECT_EQ (readAll (counted).length(), 1048576);
    EXPECT_TRUE (counted.waitForExit (10000));
    EXPECT_EQ (counted.getExitCode(), 0);
}

TEST (ChildProcess, KillEndsAHungChildAndWhatItStarted)
{
    // The shell waits on a sleep that also holds the output pipe: only when
    // the whole group dies does the output end.
    qv::ChildProcess child;
    // The echo after the sleep keeps the shell alive as its parent; a shell may otherwise replace
    // itself with its last command, leaving a single process to kill.
    ASSERT_TRUE (child.start (shell, { "-c", "echo started; sleep 1000; echo never" }));
    char buffer[64];
    int n = 0;
    // Up to 200 waits of 50 ms, about 10 s. A negative result ends the loop too and then fails the
    // assertion.
    for (int i = 0; i < 200 && n == 0; ++i)
        n = child.read (buffer, (int) sizeof (buffer), 50);
    ASSERT_GT (n, 0);
    // A wait that runs out only returns false; it must leave the child running.
    EXPECT_FALSE (child.waitForExit (200));
    EXPECT_TRUE (child.isRunning());

    const auto pid = child.getProcessId();
    ASSERT_TRUE (child.kill());
    EXPECT_TRUE (child.waitForExit (5000));
    EXPECT_EQ (child.getExitCode(), 128 + SIGKILL);
    EXPECT_EQ (readAll (child, 5000), "");   // ends, because the sleep died too
    EXPECT_EQ (child.read (buffer, 1, 0), -1);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_NE (::kill (pid, 0), 0);
    EXPECT_FALSE (child.kill());
}

TEST (ChildProcess, DestroyingTheHandleEndsAChildStillRunning)
{
    pid_t pid = -1;
    {
        qv::ChildProcess child;
        ASSERT_TRUE (child.start (shell, { "-c", "sleep 1000" }));
        pid = child.getProcessId();
        EXPECT_EQ (::kill (pid, 0), 0);
    }
    // Killed and reaped: no such process, not even a zombie.
    EXPECT_NE (::kill (pid, 0), 0);
    // ESRCH means there is no such process; EPERM would mean that one exists but may not be
    // signalled.
    EXPECT_EQ (errno, ESRCH);
}

TEST (ChildProcess, StartingAgainReplacesTheFirstChild)
{
    qv::ChildProcess child;
    ASSERT_TRUE (child.start (shell, { "-c", "sleep 1000" }));
    const auto first = child.getProcessId();
    ASSERT_TRUE (child.start (shell, { "-c", "echo second; exit 4" }));
    // The second start has already ended and reaped the first child, which would otherwise sleep
    // on for 1000 seconds.
    EXPECT_NE (::kill (first, 0), 0);
    EXPECT_EQ (readAll (child), "second\n");
    EXPECT_TRUE (child.waitForExit (10000));
    EXPECT_EQ (child.getExitCode(), 4);
}

TEST (ChildProcess, AnEndWithoutStatusIsNoticedAndNeverReadsAsSuccess)
{
    // Some hosts ignore SIGCHLD, so the system reaps every child itself.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ (::sigaction (SIGCHLD, &ignore, &previous), 0);

    qv::ChildProcess child;
    const bool started = child.start (shell, { "-c", "exit 0" });
    // Both results are kept so that the old SIGCHLD handling is back before an ASSERT can leave
    // the test; the other tests need real exit statuses.
    const bool ended = started && child.waitForExit (10000);
    ::sigaction (SIGCHLD, &previous, nullptr);

    ASSERT_TRUE (ended);
    EXPECT_FALSE (child.isRunning());
    EXPECT_TRUE (child.hasLostExitStatus());
    // The child did exit with 0, but that status is lost, so 255 is reported. As a child may also
    // really exit with 255, only hasLostExitStatus tells the two apart.
    EXPECT_EQ (child.getExitCode(), 255);
}
} // namespace
} // namespace childprocess_tests
