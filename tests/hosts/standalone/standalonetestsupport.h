#pragma once

// What the standalone program's tests share: scratch folders, a shared data
// folder of a test's own over the build's modules and art, and a preset store
// whose every preset is the bundled example.

#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "engine/modulelibrary.h"
#include "engine/presetstore.h"
#include "engine/presetstream.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/qvtestfiles.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest
{
// A temporary folder removed with everything in it (links are removed, not
// followed, so the build's shared folder they point to stays).
struct scratchFolder
{
    explicit scratchFolder (const char* prefix = "qvsa") : folder (juce::File::createTempFile (prefix))
    {
        folder.createDirectory();
    }
    ~scratchFolder() { folder.deleteRecursively (false); }
    juce::File getFile() const { return folder; }
    juce::File folder;
};

// The module library is the process's and is read once, from the shared
// folder set when the first engine starts. Read through a test's own folder,
// its archives' paths would be gone with that folder, and a later test in
// the same process would load no module; it is read from the build's folder,
// where every test's link leads.
inline void readModuleLibraryFromTheBuild()
{
    static std::once_flag once;
    std::call_once (once, [] {
        const auto saved = sharedFolderPath;
        sharedFolderPath = builtShared().getFullPathName();
        fillCircuitRegistry();
        jKnownPluginList::setCircuitDateLookup ([] (const juce::String& type) { return getCircuitDate (type); });
        jKnownPluginList::scanModuleLibrary();
        sharedFolderPath = saved;
    });
}

// A shared data folder of the test's own that borrows the build's modules
// and GUI archives, so that state files land in a fresh place.
inline juce::File makeSharedFolder (const juce::File& root)
{
    readModuleLibraryFromTheBuild();
    root.createDirectory();
    for (const auto& name : { "gui", "modules", "impulses", "composite ir" })
    {
        const auto source = builtShared (name);
        if (source.exists())
            source.createSymbolicLink (root.getChildFile (name), true);
    }
    return root;
}

// A copy of the built program in root/bin whose sharedfolder.txt names a
// shared folder of its own (root/shared, made by makeSharedFolder) with the
// splash off; answers that folder, or an invalid file when the copy failed.
// The program's name and its product prefix tell the cloning program from
// the simulator's.
inline juce::File installProgramCopy (const juce::File& root, const juce::File& built,
                                      const juce::String& programName = "quorvane-app",
                                      const juce::String& prefix = "Q5")
{
    const auto bin = root.getChildFile ("bin");
    const auto program = bin.getChildFile (programName);
    if (! bin.createDirectory() || ! built.copyFileTo (program) || ! program.setExecutePermission (true))
        return {};
    const auto sharedRoot = makeSharedFolder (root.getChildFile ("shared"));
    bin.getChildFile ("sharedfolder.txt").replaceWithText (sharedRoot.getFullPathName());
    // The simulator's worker, which an installation puts beside the program.
    const auto worker = bin.getChildFile ("qv-simworker");
    if (! juce::File (qvtest::binaryPath() + "/simworker/qv-simworker").copyFileTo (worker) || ! worker.setExecutePermission (true))
        return {};
    sharedRoot.getChildFile (prefix + "_showsplash.txt").replaceWithText ("0");
    return sharedRoot;
}

// The bundled example preset's overdrive and amplifier, without the cabinet
// behind them: a simulator preset of the kind a player had before a cabinet
// was added, for tests that want the stack to end at the amplifier.
inline juce::MemoryBlock examplePresetWithoutItsCabinet()
{
    juce::MemoryBlock bytes;
    juce::File (qvtest::sourcePath() + "/data/examples/green_into_crunch.preset").loadFileAsData (bytes);
    const auto parsed = qv::parsePresetStream (bytes.getData(), bytes.getSize());
    juce::MemoryBlock stream;
    {
        juce::MemoryOutputStream out (stream, false);
        for (const auto& r : parsed.records)
            if (r.uuid != "241a1f58bd2e875fa6ae034d39e41034") // Cabinet and Microphone
                qv::writePresetRecordBytes (out, r.payload, r.extra, r.uuid);
    }
    return stream;
}

// One bank whose presets "p1", "p2", ... all hold the bundled example preset
// (Green Overdrive into the British Crunch Amp and its cabinet), named
// presetName + number.
class examplePresetStore : public jcPresetStore
{
public:
    examplePresetStore (juce::String bankId, juce::String bankTitle, juce::String presetName)
        : bank (std::move (bankId)), bankName (std::move (bankTitle)), presetPrefix (std::move (presetName))
    {
        juce::File (qvtest::sourcePath() + "/data/examples/green_into_crunch.preset").loadFileAsData (bytes);
    }

    juce::String readPreset (const juce::String& bankId, const juce::String& preset, juce::MemoryBlock& out) override
    {
        if (bankId != bank || ! preset.startsWith ("p"))
            return {};
        out = bytes;
        return preset;
    }
    bool savePreset (const juce::String&, const juce::String&, const juce::String&, const juce::MemoryBlock&,
                     const juce::Image&, const juce::StringArray&, juce::String&) override
    {
        return false;
    }
    juce::String getBankName (const juce::String&) override { return bankName; }
    juce::String getPresetName (const juce::String& bankId, const juce::String& preset) override
    {
        return bankId == bank ? presetPrefix + preset.substring (1) : juce::String();
    }
    juce::String getPresetUUIDAt (const juce::String&, int) override { return {}; }
    juce::String getNeighbourPreset (const juce::String&, const juce::String&, int) override { return {}; }

    juce::MemoryBlock bytes;

private:
    juce::String bank, bankName, presetPrefix;
};

// A player's session for a program a test starts: HOME and the XDG folders
// below root (made here, the runtime folder private to the user), the
// test's display, the system's programs, and a JACK server that is never
// started for it (the user's is not reached). Extra entries come last.
inline std::vector<std::string> playerEnvironment (const juce::File& root, const juce::String& jackServer,
                                                   const juce::String& path = "/usr/bin:/bin")
{
    for (const auto* name : { "home", "data", "config", "cache", "run" })
        root.getChildFile (name).createDirectory();
    ::chmod (root.getChildFile ("run").getFullPathName().toRawUTF8(), 0700);
    auto folder = [&root] (const char* name) { return root.getChildFile (name).getFullPathName().toStdString(); };
    return {
        "HOME=" + folder ("home"),
        "XDG_DATA_HOME=" + folder ("data"),
        "XDG_CONFIG_HOME=" + folder ("config"),
        "XDG_CACHE_HOME=" + folder ("cache"),
        "XDG_RUNTIME_DIR=" + folder ("run"),
        "DISPLAY=" + guiDisplayName().toStdString(),
        "PATH=" + path.toStdString(),
        "JACK_NO_START_SERVER=1",
        "JACK_DEFAULT_SERVER=" + jackServer.toStdString(),
    };
}

// A program started as a player starts it, in an environment of the test's
// own (nothing inherited), its standard output and error in a log file;
// stopped by its process id.
class startedProgram
{
public:
    startedProgram (const juce::File& program, const std::vector<std::string>& environment, const juce::File& log)
        : logFile (log)
    {
        auto env = environment;
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        const std::string programPath = program.getFullPathName().toStdString();
        const std::string logPath = log.getFullPathName().toStdString();
        pid = ::fork();
        if (pid == 0)
        {
            if (std::freopen (logPath.c_str(), "w", stderr) == nullptr)
                ::_exit (126);
            if (std::freopen (logPath.c_str(), "a", stdout) == nullptr)
                ::_exit (126);
            char* argv[] = { const_cast<char*> (programPath.c_str()), nullptr };
            ::execve (programPath.c_str(), argv, envp.data());
            ::_exit (127);
        }
    }

    ~startedProgram() { stop (SIGKILL, 100); }

    bool started() const { return pid > 0; }
    pid_t getPid() const { return pid; }
    bool hasEnded()
    {
        if (pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }
    juce::String printed() const { return logFile.loadFileAsString(); }

    // The signal, then SIGKILL if the program has not ended within the wait;
    // true when it was running and ended of itself.
    bool stop (int firstSignal, int waitMs)
    {
        if (pid <= 0)
            return false;
        ::kill (pid, firstSignal);
        int status = 0;
        for (int i = 0; i < waitMs / 50; ++i)
        {
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return true;
            }
            juce::Thread::sleep (50);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        pid = -1;
        return false;
    }

private:
    pid_t pid = -1;
    juce::File logFile;
};

// The test's display through xdotool (an argument list, never a shell): the
// windows a process shows (those of a name, or all with an empty name),
// and a window's place and size. DISPLAY must name
// the test's display in this process's environment.
struct xWindow
{
    juce::String id;
    juce::Rectangle<int> bounds;
};

inline std::vector<xWindow> windowsOf (pid_t pid, const juce::String& name = "Quorvane")
{
    std::vector<xWindow> found;
    const juce::File xdotool ("/usr/bin/xdotool");
    juce::StringArray args { "search", "--onlyvisible", "--pid", juce::String (pid) };
    if (name.isNotEmpty())
        args.addArray ({ "--name", name });
    const auto search = runProgram (xdotool, args, 10000);
    if (search.code != 0)
        return found;
    for (const auto& id : juce::StringArray::fromLines (search.printed.trim()))
    {
        const auto geometry = runProgram (xdotool, { "getwindowgeometry", "--shell", id.trim() }, 10000);
        if (geometry.code != 0)
            continue;
        juce::StringPairArray v;
        for (const auto& line : juce::StringArray::fromLines (geometry.printed))
            v.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        found.push_back ({ id.trim(), { v["X"].getIntValue(), v["Y"].getIntValue(), v["WIDTH"].getIntValue(),
                                        v["HEIGHT"].getIntValue() } });
    }
    return found;
}

// A click at a place on the screen, as the player's mouse gives it.
inline bool clickAt (juce::Point<int> where)
{
    return runProgram (juce::File ("/usr/bin/xdotool"),
                       { "mousemove", juce::String (where.x), juce::String (where.y), "click", "1" }, 10000)
               .code
           == 0;
}

// Gives a window the keyboard focus, as a window manager does when the
// player clicks it; true once the server says it has it.
inline bool focusWindow (const juce::String& id)
{
    return id.isNotEmpty()
           && runProgram (juce::File ("/usr/bin/xdotool"), { "windowfocus", "--sync", id }, 10000).code == 0;
}

// Keys typed into the window that has the focus ("Down", "Return", ...).
inline bool typeKeys (const juce::StringArray& keys)
{
    juce::StringArray args { "key", "--delay", "80" };
    args.addArray (keys);
    return runProgram (juce::File ("/usr/bin/xdotool"), args, 10000).code == 0;
}
} // namespace qvtest
