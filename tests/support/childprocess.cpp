/*
 * Runs a function in a forked child and brings its string back through a pipe, so a crash or hang
 * there leaves the parent running. The parent reads until end of file or the deadline, then reaps
 * the child and turns its wait status into the result that describe() words.
 */
#include "tests/support/childprocess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qvtest
{
std::string ChildRun::describe() const
{
    if (timedOut)
        return "still running at the timeout";
    if (signal != 0)
        return "killed by signal " + std::to_string (signal) + " (" + strsignal (signal) + ")";
    return returned ? "returned" : "exited without returning";
}

ChildRun runInChild (const std::function<std::string()>& code, int timeoutMs)
{
    ChildRun run;
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return run;

    const pid_t pid = fork();
    if (pid < 0)
    {
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        return run;
    }
    if (pid == 0)
    {
        close (pipeEnds[0]);
        std::string text;
        try
        {
            text = code();
        }
        catch (...)
        {
            // _exit skips the exit handlers and static destructors inherited from the parent; the
            // non-zero code keeps returned false.
            _exit (3);
        }
        size_t done = 0;
        while (done < text.size())
        {
            const auto n = write (pipeEnds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                _exit (4);
            done += (size_t) n;
        }
        close (pipeEnds[1]);
        _exit (0);
    }

    // If the parent kept its copy of the write end, read would not report end of file once the
    // child is done.
    close (pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    char buffer[4096];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            run.timedOut = true;
            kill (pid, SIGKILL);
            break;
        }
        pollfd p { pipeEnds[0], POLLIN, 0 };
        // A poll that times out or is interrupted goes back to the deadline check, which alone
        // sets timedOut.
        if (poll (&p, 1, (int) left.count()) <= 0)
            continue;
        const auto n = read (pipeEnds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        run.text.append (buffer, (size_t) n);
    }
    close (pipeEnds[0]);

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // After a timeout the signal is normally the SIGKILL sent above, so it is not reported as the
    // code's own.
    if (WIFSIGNALED (status) && ! run.timedOut)
        run.signal = WTERMSIG (status);
    run.returned = ! run.timedOut && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    return run;
}
} // namespace qvtest
