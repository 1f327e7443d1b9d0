#include "tests/support/jackserver.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest
{
namespace
{
int nextSerial()
{
    static std::atomic<int> serial { 0 };
    return ++serial;
}
} // namespace

PrivateJackServer::PrivateJackServer (int channelCount, juce::File logFile, int periodFrames)
    : channels (channelCount), period (periodFrames), log (std::move (logFile))
{
    name = "qvtest" + juce::String (::getpid()) + "_" + juce::String (nextSerial());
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
    const std::string n = name.toStdString();
    const std::string c = std::to_string (channels);
    const std::string p = std::to_string (period);
    const std::string l = log.getFullPathName().toStdString();
    pid = ::fork();
    if (pid < 0)
    {
        problem = "fork failed";
        return false;
    }
    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const char* out = l.empty() ? "/dev/null" : l.c_str();
        if (std::freopen (out, "w", stdout) == nullptr || std::freopen (out, "a", stderr) == nullptr)
            ::_exit (126);
        ::execl ("/usr/bin/jackd", "jackd", "-n", n.c_str(), "-d", "dummy", "-r", "48000", "-p", p.c_str(), "-C",
                 c.c_str(), "-P", c.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    for (int i = 0; i < 100; ++i)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            problem = "jackd exited at once";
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
    const std::string n = name.toStdString();
    const pid_t probe = ::fork();
    if (probe < 0)
        return false;
    if (probe == 0)
    {
        ::setenv ("JACK_DEFAULT_SERVER", n.c_str(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
        if (std::freopen ("/dev/null", "w", stdout) == nullptr || std::freopen ("/dev/null", "w", stderr) == nullptr)
            ::_exit (126);
        ::execl ("/usr/bin/jack_lsp", "jack_lsp", (char*) nullptr);
        ::_exit (127);
    }
    int status = 0;
    if (::waitpid (probe, &status, 0) != probe)
        return false;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

void PrivateJackServer::stop()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    for (int i = 0; i < 50; ++i)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            return;
        }
        juce::Thread::sleep (100);
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    pid = -1;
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
