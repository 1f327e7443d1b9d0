#include "tests/support/qvtestfiles.h"

#include "circuits/framework/childprocess.h"
#include "presets/hostservices.h"
#include "tests/support/buildpaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest
{
TempFolder::TempFolder()
{
    // mkdtemp makes the folder under a name no other process holds. The tests
    // run side by side in many processes, and a name drawn from JUCE's system
    // Random (seeded from the clock and, in a program linked at a fixed
    // address, nothing else) can come out the same in two started together:
    // the first to end takes the other's files with it, as a test that lost
    // its preset the moment its neighbour ended showed.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("qvtest-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a folder like " + pattern + ": " + std::strerror (errno));
    root = juce::File (pattern);
}

TempFolder::~TempFolder()
{
    root.deleteRecursively();
}

juce::File TempFolder::write (const juce::String& relativePath, const juce::MemoryBlock& bytes) const
{
    auto f = root.getChildFile (relativePath);
    f.getParentDirectory().createDirectory();
    f.replaceWithData (bytes.getData(), bytes.getSize());
    return f;
}

juce::File TempFolder::writeText (const juce::String& relativePath, const juce::String& text) const
{
    auto f = root.getChildFile (relativePath);
    f.getParentDirectory().createDirectory();
    f.replaceWithText (text, false, false, nullptr);
    return f;
}

AlertRecorder::AlertRecorder()
{
    qv::setAlertHandler ([this] (const juce::String& title, const juce::String& text)
    {
        std::lock_guard<std::mutex> lock (mutex);
        titleList.push_back (title);
        textList.push_back (text);
    });
}

AlertRecorder::~AlertRecorder()
{
    qv::setAlertHandler ({});
}

std::vector<juce::String> AlertRecorder::texts() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return textList;
}

std::vector<juce::String> AlertRecorder::titles() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return titleList;
}

void AlertRecorder::clear()
{
    std::lock_guard<std::mutex> lock (mutex);
    textList.clear();
    titleList.clear();
}

namespace
{
// The rest of a run started in process: its output until every copy of it is
// closed, then how it ended, by the deadline.
ProgramRun finishRun (qv::ChildProcess& process, const juce::File& program, double deadline, int timeoutMs)
{
    ProgramRun run;
    // The child leads its own process group. Whatever it started and left
    // behind (a helper it forked, stuck before it could run its program) is
    // ended with the group while the child is still unreaped, so the group's
    // number cannot belong to anyone else yet; a leftover would otherwise
    // hold the output open or spin on as an orphan through the rest of the
    // test run.
    const auto pid = process.getProcessId();
    const auto childEnded = [pid]
    {
        siginfo_t info {};
        return ::waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    const auto pastDeadline = [deadline] { return juce::Time::getMillisecondCounterHiRes() >= deadline; };
    bool groupEnded = false, timedOut = false;
    juce::MemoryOutputStream printed;
    for (;;)
    {
        char buffer[4096];
        const auto n = process.read (buffer, sizeof (buffer), 50);
        if (n > 0)
        {
            printed.write (buffer, static_cast<size_t> (n));
            continue;
        }
        if (n < 0)
            break;   // every copy of the output is closed
        if (! groupEnded && childEnded())
        {
            // The child is gone but something it left holds the output.
            ::kill (-pid, SIGKILL);
            groupEnded = true;
            continue;
        }
        if (pastDeadline())
        {
            timedOut = true;
            break;
        }
    }
    while (! timedOut && ! childEnded())
    {
        if (pastDeadline())
            timedOut = true;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    run.printed = printed.toString();

    if (timedOut)
    {
        // A program that hangs (on its way out or anywhere) has failed,
        // whatever it printed before.
        process.kill();
        process.waitForExit (2000);
        run.code = stillRunningCode;
        run.printed << "\n[" << program.getFileName() << " was still running after " << timeoutMs << " ms and was killed]";
        return run;
    }
    if (! groupEnded)
        ::kill (-pid, SIGKILL);
    process.waitForExit (2000);
    run.code = process.getExitCode();
    return run;
}
} // namespace

ProgramRun runProgram (const juce::File& program, const juce::StringArray& args, int timeoutMs)
{
    juce::StringArray command (args);
    command.insert (0, program.getFullPathName());
    return runProgram (command, timeoutMs);
}

ProgramRun runProgram (const juce::StringArray& command, int timeoutMs)
{
    return runPrograms ({ command }, timeoutMs).front();
}

namespace
{
constexpr const char* leaveIdleClass = "chrt --other -p 0 $$ >/dev/null 2>&1";

juce::String shellQuoted (const juce::String& word)
{
    return "'" + word.replace ("'", "'\\''") + "'";
}
} // namespace

juce::StringArray unshareCommand (const juce::StringArray& unshareArgs)
{
    juce::StringArray command { "/bin/sh", "-c", juce::String (leaveIdleClass) + "; exec /usr/bin/unshare \"$@\"", "sh" };
    command.addArray (unshareArgs);
    return command;
}

juce::String unshareScript (const juce::StringArray& unshareArgs)
{
    juce::String script = juce::String ("#!/bin/sh\n") + leaveIdleClass + "\nexec /usr/bin/unshare";
    for (const auto& word : unshareArgs)
        script << " " << shellQuoted (word);
    return script + "\n";
}

int usableCores()
{
    cpu_set_t cores;
    CPU_ZERO (&cores);
    return ::sched_getaffinity (0, sizeof (cores), &cores) == 0 ? std::max (1, CPU_COUNT (&cores)) : 1;
}

std::vector<ProgramRun> runPrograms (const std::vector<juce::StringArray>& commands, int timeoutMs)
{
    // No more at once than the cores this process may use: a test that
    // started its hundred sanitized renders together, beside the other
    // tests, took the machine's memory and had a compiler killed.
    const auto workers = std::min (commands.size(), (size_t) usableCores());

    std::vector<ProgramRun> runs (commands.size());
    std::atomic<size_t> next { 0 };
    const auto runQueued = [&]
    {
        for (auto i = next++; i < commands.size(); i = next++)
        {
            if (commands[i].isEmpty())
                continue;
            juce::StringArray args (commands[i]);
            args.remove (0);
            qv::ChildProcess process;
            if (! process.start (juce::File (commands[i][0]), args, qv::ChildProcess::ErrorOutput::merge, &runs[i].printed))
            {
                runs[i].code = -1;
                continue;
            }
            runs[i] = finishRun (process, juce::File (commands[i][0]), juce::Time::getMillisecondCounterHiRes() + timeoutMs,
                                 timeoutMs);
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back (runQueued);
    runQueued();
    for (auto& thread : threads)
        thread.join();
    return runs;
}

bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return condition();
}

std::vector<float> guitarDi (int repeats)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File (sourcePath() + "/data/examples/guitar_di.wav")));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};
    juce::AudioBuffer<float> b (1, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, false);
    std::vector<float> out;
    for (int r = 0; r < repeats; ++r)
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    return out;
}

InstallRun installBuild (const juce::File& prefix, const juce::StringArray& environment)
{
    InstallRun result;
    const auto lockFile = juce::File (binaryPath()).getChildFile ("install.lock");
    const int lock = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock (lock, LOCK_EX) != 0)
    {
        result.printed = "could not lock " + lockFile.getFullPathName();
        if (lock >= 0)
            ::close (lock);
        return result;
    }
    juce::StringArray command { "/usr/bin/env", "-u", "QV_VST3_DIR" };
    command.addArray (environment);
    command.addArray ({ cmakeCommandText, "--install", binaryPath(), "--prefix", prefix.getFullPathName() });
    const auto run = runProgram (command, 300000);
    result.code = run.code;
    result.printed = run.printed;
    juce::File (binaryPath()).getChildFile ("install_manifest.txt").readLines (result.manifest);
    result.manifest.removeEmptyStrings();
    ::flock (lock, LOCK_UN);
    ::close (lock);
    return result;
}
}
