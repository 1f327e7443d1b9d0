#include "circuits/framework/childprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace qv
{
namespace
{
juce::String errnoText (int error)
{
    return juce::String::fromUTF8 (std::strerror (error));
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    bool attributesReady = false, actionsReady = false;

    ~SpawnSetup()
    {
        if (actionsReady)
            posix_spawn_file_actions_destroy (&actions);
        if (attributesReady)
            posix_spawnattr_destroy (&attributes);
    }
};
} // namespace

ChildProcess::~ChildProcess()
{
    reset();
}

void ChildProcess::reset()
{
    if (pid > 0 && ! exited)
    {
        kill();
        // A process that outlives SIGKILL this long is stuck in the kernel
        // (a dead network mount, say); it stays a zombie rather than hang us.
        waitForExit (2000);
    }
    closeOutput();
    pid = -1;
    exited = false;
    exitCode = -1;
    terminatingSignal = 0;
    statusLost = false;
}

void ChildProcess::closeOutput()
{
    if (outputFd >= 0)
        ::close (outputFd);
    outputFd = -1;
}

bool ChildProcess::start (const juce::File& program, const juce::StringArray& arguments, ErrorOutput errorOutput,
                          juce::String* problem, bool pipeOutput)
{
    reset();

    auto fail = [problem] (const juce::String& why)
    {
        if (problem != nullptr)
            *problem = why;
        return false;
    };

    const auto path = program.getFullPathName();
    if (path.isEmpty() || ! program.existsAsFile())
        return fail ("The program \"" + path + "\" does not exist.");
    if (::access (path.toRawUTF8(), X_OK) != 0)
        return fail ("The program \"" + path + "\" cannot be run: " + errnoText (errno));

    // Close-on-exec in this process, so that children other code starts
    // meanwhile do not hold the write end and keep our reader from its end.
    int pipeFds[2];
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return fail ("No pipe for the program's output: " + errnoText (errno));

    SpawnSetup setup;
    int error = posix_spawnattr_init (&setup.attributes);
    setup.attributesReady = error == 0;
    if (error == 0)
    {
        error = posix_spawn_file_actions_init (&setup.actions);
        setup.actionsReady = error == 0;
    }

    if (error == 0)
    {
        // Signals this process ignores or blocks (SIGPIPE, say) would stay so
        // across exec; the program starts with the defaults instead.
        sigset_t all, none;
        sigfillset (&all);
        sigemptyset (&none);
        error = posix_spawnattr_setsigdefault (&setup.attributes, &all);
        if (error == 0)
            error = posix_spawnattr_setsigmask (&setup.attributes, &none);
        if (error == 0)
            error = posix_spawnattr_setpgroup (&setup.attributes, 0);
        if (error == 0)
            error = posix_spawnattr_setflags (&setup.attributes,
                                              POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }

    if (error == 0)
        error = posix_spawn_file_actions_addopen (&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0)
        error = pipeOutput ? posix_spawn_file_actions_adddup2 (&setup.actions, pipeFds[1], 1)
                           : posix_spawn_file_actions_addopen (&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    if (error == 0)
    {
        switch (errorOutput)
        {
            case ErrorOutput::discard:
                error = posix_spawn_file_actions_addopen (&setup.actions, 2, "/dev/null", O_WRONLY, 0);
                break;
            case ErrorOutput::merge:
                error = pipeOutput ? posix_spawn_file_actions_adddup2 (&setup.actions, pipeFds[1], 2)
                                   : posix_spawn_file_actions_addopen (&setup.actions, 2, "/dev/null", O_WRONLY, 0);
                break;
            case ErrorOutput::inherit:
                break;
        }
    }
    // Everything else, inherited or not, ends here: the pipe's original
    // descriptors as well as any file, socket or lock of this process.
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np (&setup.actions, 3);

    if (error != 0)
    {
        ::close (pipeFds[0]);
        ::close (pipeFds[1]);
        return fail ("The program could not be prepared: " + errnoText (error));
    }

    std::vector<std::string> texts;
    texts.reserve ((size_t) arguments.size() + 1);
    texts.emplace_back (path.toStdString());
    for (const auto& a : arguments)
        texts.emplace_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& t : texts)
        argv.push_back (t.data());
    argv.push_back (nullptr);

    pid_t child = -1;
    error = posix_spawn (&child, path.toRawUTF8(), &setup.actions, &setup.attributes, argv.data(), environ);
    ::close (pipeFds[1]);

    if (error != 0)
    {
        ::close (pipeFds[0]);
        return fail ("The program \"" + path + "\" could not be started: " + errnoText (error));
    }

    pid = child;
    outputFd = pipeFds[0];
    if (! pipeOutput)
        closeOutput();
    return true;
}

int ChildProcess::read (void* destination, int maxBytes, int timeoutMs)
{
    if (outputFd < 0)
        return -1;
    if (maxBytes <= 0)
        return 0;

    pollfd p { outputFd, POLLIN, 0 };
    const int ready = ::poll (&p, 1, juce::jmax (0, timeoutMs));
    if (ready < 0)
        return errno == EINTR ? 0 : (closeOutput(), -1);
    if (ready == 0)
        return 0;

    const auto n = ::read (outputFd, destination, (size_t) maxBytes);
    if (n > 0)
        return (int) n;
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;

    closeOutput();
    return -1;
}

bool ChildProcess::reap (bool block)
{
    if (pid <= 0)
        return false;
    if (exited)
        return true;

    int status = 0;
    pid_t r;
    do
        r = ::waitpid (pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);

    if (r == 0)
        return false;

    exited = true;
    if (r < 0)
    {
        // The system reaped it (SIGCHLD ignored by the process): its outcome
        // is lost, which must not read as success.
        exitCode = 255;
        statusLost = true;
    }
    else if (WIFEXITED (status))
    {
        exitCode = WEXITSTATUS (status);
    }
    else if (WIFSIGNALED (status))
    {
        terminatingSignal = WTERMSIG (status);
        exitCode = 128 + terminatingSignal;
    }
    else
    {
        exitCode = 255;
    }
    return true;
}

bool ChildProcess::isRunning()
{
    return pid > 0 && ! reap (false);
}

bool ChildProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return false;
    if (timeoutMs < 0)
        return reap (true);

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        if (reap (false))
            return true;
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (2);
    }
}

bool ChildProcess::kill()
{
    if (pid <= 0 || exited)
        return false;
    // The group first (the program and what it started); the child itself
    // as well, in case it left the group it was started in.
    ::kill (-pid, SIGKILL);
    ::kill (pid, SIGKILL);
    return true;
}
} // namespace qv
