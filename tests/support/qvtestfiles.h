#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

namespace juce
{
// Lets GoogleTest show the lists it compares.
inline void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "{ \"" << a.joinIntoString ("\", \"") << "\" }";
}
}

namespace qvtest
{
// A block's bytes, to compare: JUCE compares and copies even an empty block
// through memcmp and memcpy, with a null pointer.
inline std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const juce::uint8*> (block.getData());
    return p != nullptr ? std::vector<juce::uint8> (p, p + block.getSize()) : std::vector<juce::uint8>();
}

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes away.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& folder() const { return root; }
    juce::File file (const juce::String& relativePath) const { return root.getChildFile (relativePath); }
    // Writes bytes (or text) to a file below the folder, making its folders.
    juce::File write (const juce::String& relativePath, const juce::MemoryBlock& bytes) const;
    juce::File writeText (const juce::String& relativePath, const juce::String& text) const;

private:
    juce::File root;
};

// Collects every showAlert text while it exists instead of showing boxes.
class AlertRecorder
{
public:
    AlertRecorder();
    ~AlertRecorder();

    std::vector<juce::String> texts() const;
    std::vector<juce::String> titles() const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<juce::String> textList, titleList;
};

// What a program run as a child process printed (standard output and error
// together) and its exit code; -1 when it could not be started (printed
// then says why), and stillRunningCode when it had not ended by the timeout
// and was killed (a program that hangs on its way out has failed, whatever
// it printed). 128 + the signal number when a signal ended it. The timeout
// covers the whole run and stays under the test runner's own, so that a hang
// is reported here with what the program printed.
constexpr int stillRunningCode = -2;
struct ProgramRun
{
    int code = -1;
    juce::String printed;
};
ProgramRun runProgram (const juce::File& program, const juce::StringArray& args, int timeoutMs = 480000);
// The cores this process may run on (its affinity; at least 1).
int usableCores();
// Several programs side by side, as many at once as usableCores(),
// each command its program's path and then its arguments; each program has
// the timeout from its own start. The runs in the commands' order.
std::vector<ProgramRun> runPrograms (const std::vector<juce::StringArray>& commands, int timeoutMs = 480000);
// One command: the program's full path, then its arguments.
ProgramRun runProgram (const juce::StringArray& command, int timeoutMs = 480000);

// `cmake --install` of this build into prefix, with the variables of
// environment ("NAME=value") and no QV_VST3_DIR of the test's own, and the
// install manifest it wrote. The tests that install this build side by side
// (in processes of their own) share its install_manifest.txt: they take
// turns, and each reads the manifest of its own install.
struct InstallRun
{
    int code = -1;
    juce::String printed;
    juce::StringArray manifest;
};
InstallRun installBuild (const juce::File& prefix, const juce::StringArray& environment = {});

// /usr/bin/unshare with its options and then the command it runs, started
// from a shell that first takes itself back to the normal scheduling class:
// a test run at the idle class (the sanitizers' stage beside the real-time
// tests) could not leave it inside the new user namespace, the threads a
// JUCE program starts at a priority of their own would be refused, and the
// program would never paint or end. As a command, and as a script's text
// for a launcher run in a program's place (the shell execs unshare, which
// execs the command: one process id).
juce::StringArray unshareCommand (const juce::StringArray& unshareArgs);
juce::String unshareScript (const juce::StringArray& unshareArgs);

// Polls until the condition holds or about two seconds have passed (for
// work another thread of the engine does).
bool waitFor (const std::function<bool()>& condition);

// The bundled guitar DI clip (data/examples/guitar_di.wav), mono, played
// the given number of times in a row; empty when it can't be read.
std::vector<float> guitarDi (int repeats);
}
