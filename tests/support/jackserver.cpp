#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvtest
{
namespace
{
// Longer than the longest test holds the server (a minute of playing and its
// set-up) several times over, so a test waits its turn rather than skipping.
constexpr int lockWaitMs = 600000;

// The open file that holds the lock, or -1 with the reason.
int takeLock (juce::String& problem)
{
    const std::string path = "/tmp/qvtest-jack-" + std::to_string (::getuid()) + ".lock";
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        problem = "cannot open " + juce::String (path);
        return -1;
    }
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) lockWaitMs;
    while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::close (fd);
            problem = "another test kept its JACK server for " + juce::String (lockWaitMs / 1000) + " s";
            return -1;
        }
        juce::Thread::sleep (100);
    }
    return fd;
}
} // namespace

juce::String unusedJackServerName()
{
    return "qvnoserver" + juce::String (::getpid());
}

PrivateJackServer::PrivateJackServer (int channelCount, juce::File logFile, int periodFrames)
    : channels (channelCount), period (periodFrames), log (std::move (logFile)), name ("qvtestjack")
{
}

PrivateJackServer::~PrivateJackServer()
{
    stop();
    if (isDefault)
        ::unsetenv ("JACK_DEFAULT_SERVER");
}

bool PrivateJackServer::start (juce::String& problem)
{
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
    {
        problem = "jackd is not installed (Debian package jackd2)";
        return false;
    }
    if (lock < 0 && (lock = takeLock (problem)) < 0)
        return false;
    const std::string n = name.toStdString();
    const std::string c = std::to_string (channels);
    const std::string p = std::to_string (period);
    const std::string l = log.getFullPathName().toStdString();
    // Everything the child needs is made before the fork: in a threaded test
    // program (a sanitizer's allocator above all) the child may not allocate
    // before it runs the server.
    std::vector<std::string> environment { "JACK_NO_AUDIO_RESERVATION=1" };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp (*e, "JACK_NO_AUDIO_RESERVATION=", 26) != 0)
            environment.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    const char* argv[] = { "jackd", "-n", n.c_str(), "-d", "dummy", "-r", "48000", "-p", p.c_str(),
                           "-C", c.c_str(), "-P", c.c_str(), nullptr };
    const char* out = l.empty() ? "/dev/null" : l.c_str();
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0)
    {
        problem = "fork failed";
        releaseLock();
        return false;
    }
    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit (125);
        // The server holds the lock too: after its test dies the next one
        // starts only once this server is gone as well.
        ::fcntl (lock, F_SETFD, 0);
        const int fd = ::open (out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2 (fd, STDOUT_FILENO) < 0 || ::dup2 (fd, STDERR_FILENO) < 0)
            ::_exit (126);
        ::execve ("/usr/bin/jackd", const_cast<char* const*> (argv), envp.data());
        ::_exit (127);
    }
    for (int i = 0; i < 100; ++i)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            problem = "jackd exited at once";
            releaseLock();
            return false;
        }
        if (answers())
            return true;
        juce::Thread::sleep (100);
    }
    problem = "jackd did not answer within 10 s";
    stop();
    return false;
}

bool PrivateJackServer::answers() const
{
    // jack_lsp never starts a server of its own.
    return runProgram (juce::File ("/usr/bin/jack_lsp"), { "-s", name }, 5000).code == 0;
}

void PrivateJackServer::stop()
{
    if (pid > 0)
    {
        // SIGTERM lets the server clear its entry in JACK's table; one that
        // has to be killed leaves the entry to the next server of the name.
        ::kill (pid, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 50 && ! gone; ++i)
        {
            gone = ::waitpid (pid, nullptr, WNOHANG) == pid;
            if (! gone)
                juce::Thread::sleep (100);
        }
        if (! gone)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        pid = -1;
    }
    releaseLock();
}

void PrivateJackServer::releaseLock()
{
    if (lock >= 0)
        ::close (lock);
    lock = -1;
}

void PrivateJackServer::makeDefault()
{
    ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    isDefault = true;
}

int PrivateJackServer::lateWhileRunning (const juce::String& client) const
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    int n = 0;
    for (const auto& line : lines)
        if (line.contains ("client = " + client + " was not finished") && line.contains ("state = Running"))
            ++n;
    return n;
}
} // namespace qvtest
