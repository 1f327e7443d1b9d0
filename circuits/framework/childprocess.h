#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace qv
{
/** A program run as a child process with its standard output read through a
    pipe.

    JUCE's own ChildProcess reports exit code 0 for a child that a signal
    killed and starts programs through a shell; this one starts the program
    itself from an argument list (posix_spawn, never a shell), so no argument
    is ever interpreted, and reports a killed child as 128 + the signal
    number, as shells do. The child gets /dev/null as its standard input,
    standard output is the pipe, and every other descriptor of this process
    is closed in the child (the program cannot hold our files or locks). The
    child leads a process group of its own, so kill() also ends whatever it
    started itself.

    Reading waits at most the time given, so a caller on the message thread
    can run its message loop between reads while the child is silent.
    One thread at a time. */
class ChildProcess
{
public:
    enum class ErrorOutput
    {
        discard,   // standard error to /dev/null
        inherit,   // the child writes to our standard error
        merge      // into the same pipe as standard output
    };

    ChildProcess() = default;
    // A child still running is killed (its whole process group) and reaped;
    // one the kernel cannot end within two seconds is left behind.
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /** Starts the program with the arguments (after the program path, which
        becomes the child's argv[0]). False with a reason in problem when the
        program is missing, not executable or could not be started. Any child
        started before is killed and reaped first. Without pipeOutput the
        child's standard output (and a merged standard error) go to
        /dev/null and read() reports the end at once: for programs that hand
        their work to long-lived children, which would keep the pipe. */
    bool start (const juce::File& program, const juce::StringArray& arguments,
                ErrorOutput errorOutput = ErrorOutput::discard, juce::String* problem = nullptr,
                bool pipeOutput = true);

    /** Reads what the child has written, waiting at most timeoutMs (0: does
        not wait) for the first byte. The number of bytes read, 0 when
        nothing arrived in time, -1 once the output has ended (every copy of
        the pipe's write end is closed, usually because the child ended). */
    int read (void* destination, int maxBytes, int timeoutMs);

    /** True while the child runs. Reaps it once it has ended, after which
        getExitCode() tells how. */
    bool isRunning();

    /** Waits up to timeoutMs (negative: without limit) for the child to end;
        true when it has ended. Does not read its output: a child that fills
        the pipe blocks until the caller reads. */
    bool waitForExit (int timeoutMs);

    /** Kills the child's process group with SIGKILL. False when no child
        runs. The child is reaped by the next isRunning() or waitForExit(). */
    bool kill();

    bool hasStarted() const { return pid > 0; }
    bool hasExited() const { return exited; }
    /** The exit status of an ended child; 128 + the signal number when a
        signal ended it; -1 while it runs or when none was started. */
    int getExitCode() const { return exitCode; }
    /** The signal that ended the child, 0 when it exited by itself. */
    int getTerminatingSignal() const { return terminatingSignal; }
    /** True when the child ended but its status could not be had (a host
        that ignores SIGCHLD has the system reap its children); the exit
        code then reads 255. */
    bool hasLostExitStatus() const { return statusLost; }
    pid_t getProcessId() const { return pid; }

private:
    void reset();
    void closeOutput();
    bool reap (bool block);

    pid_t pid = -1;
    int outputFd = -1;
    bool exited = false;
    int exitCode = -1;
    int terminatingSignal = 0;
    bool statusLost = false;
};
} // namespace qv
