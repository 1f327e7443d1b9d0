#include "tests/support/qvtestfiles.h"

#include "presets/hostservices.h"

#include <chrono>
#include <thread>

namespace qvtest
{
TempFolder::TempFolder()
{
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("qvtest-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    root.createDirectory();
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

ProgramRun runProgram (const juce::File& program, const juce::StringArray& args, int timeoutMs)
{
    juce::StringArray command (program.getFullPathName());
    command.addArray (args);
    juce::ChildProcess process;
    ProgramRun run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.printed = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    run.code = static_cast<int> (process.getExitCode());
    // A program still running after its output closed would otherwise go on
    // as an orphan for the rest of the test run, taking a core from every
    // timing-sensitive test after it.
    if (process.isRunning())
    {
        process.kill();
        run.printed << "\n[" << program.getFileName() << " was still running " << timeoutMs << " ms after its output ended and was killed]";
    }
    return run;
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
}
