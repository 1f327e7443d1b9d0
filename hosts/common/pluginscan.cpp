#include "hosts/common/pluginscan.h"

#include "circuits/framework/besideprogram.h"
#include "circuits/framework/boundedxml.h"
#include "gui/controls/base/programutilities.h"
#include "circuits/framework/childprocess.h"
#include "engine/modulelibrary.h"
#include "hosts/common/searchpathlist.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace qv
{
namespace
{
std::mutex hooksMutex;
PluginScanHooks hooks;

PluginScanHooks currentHooks()
{
    std::lock_guard<std::mutex> g (hooksMutex);
    return hooks;
}

juce::File inSharedFolder (const juce::String& name)
{
    return qv::sharedFolderFile (name);
}

struct ScanFormat
{
    juce::String name;              // as the format names itself: the settings key's suffix
    juce::FileSearchPath defaults;
};

std::vector<ScanFormat> scanFormatsFor (const juce::String& formatType)
{
    std::vector<ScanFormat> formats;
    if (! formatType.equalsIgnoreCase ("VST"))
        return formats;
#if JUCE_PLUGINHOST_VST
    juce::VSTPluginFormat vst;
    formats.push_back ({ vst.getName(), vst.getDefaultLocationsToSearch() });
#else
    // A build without VST2 hosting still keeps the VST folders the user
    // chose, with the places that format would search by default.
    formats.push_back ({ "VST", defaultVstFolders() });
#endif
    juce::VST3PluginFormat vst3;
    formats.push_back ({ vst3.getName(), vst3.getDefaultLocationsToSearch() });
    return formats;
}

juce::String settingsKey (const ScanFormat& format)
{
    return "lastPluginScanPath_" + format.name;
}

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// An exclusive flock() on the lock file for as long as the object lives. The
// lock belongs to this open file description, so a second scan in the same
// process (another plug-in instance) is refused just like one in another
// program, and it goes away with the process however that ends.
class ScanLock
{
public:
    ~ScanLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    enum Result
    {
        acquired,
        busy,
        failed
    };

    Result acquire (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return failed;
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return acquired;
        const bool held = errno == EWOULDBLOCK;
        ::close (fd);
        fd = -1;
        return held ? busy : failed;
    }

private:
    int fd = -1;
};

ScanFolderChoice runFolderDialog (const juce::String& formatType, const juce::FileSearchPath& folders)
{
    if (! qv::canAskThePlayer())
    {
        qv::tellUnaskedQuestion ("Select folders to scan...", "Cancel");
        return { scanCancelled, folders };
    }
    PluginSearchPathListComponent list (formatType);
    list.setSize (500, 300);
    list.setPath (folders);

    juce::AlertWindow dialog ("Select folders to scan...", {}, juce::MessageBoxIconType::NoIcon);
    dialog.addCustomComponent (&list);
    dialog.addButton ("Rescan all...", scanRescanAll);
    dialog.addButton ("Scan new...", scanNewOnly, juce::KeyPress (juce::KeyPress::returnKey));
    dialog.addButton ("Cancel", scanCancelled, juce::KeyPress (juce::KeyPress::escapeKey));

    ScanFolderChoice choice;
    choice.result = dialog.runModalLoop();
    choice.folders = list.getPath();
    dialog.removeCustomComponent (0);
    return choice;
}

// Turns fxprobe's output into lines: a line feed or carriage return ends a
// line, empty lines vanish, "|" is a keep-alive tick wherever it falls (the
// scanner's tick thread may write it inside a line).
class OutputLines
{
public:
    enum Event
    {
        none,
        line,
        tick
    };

    Event take (char c, juce::String& completed)
    {
        if (c == '\n' || c == '\r')
        {
            if (pending.empty())
                return none;
            completed = juce::String::fromUTF8 (pending.data(), (int) pending.size());
            pending.clear();
            return line;
        }
        if (c == '|')
            return tick;
        pending.push_back (c);
        return none;
    }

private:
    std::string pending;
};

struct RunResult
{
    bool complete = false;
    bool cancelled = false;
    bool killed = false;
};

// Reads one run of the scanner to its end, keeping the message loop and the
// progress window alive.
class ScannerRun
{
public:
    ScannerRun (ChildProcess& c, juce::AlertWindow& w, PluginScanOutcome& o, const PluginScanHooks& h)
        : child (c), progress (w), outcome (o), hooks (h),
          watchdogMs (h.watchdogMs > 0 ? h.watchdogMs : scanWatchdogMs)
    {
    }

    RunResult run()
    {
        lastProgress = now();
        char buffer[512];

        while (! result.cancelled)
        {
            const int n = child.read (buffer, (int) sizeof (buffer), 0);
            if (n > 0)
            {
                consume (buffer, n);
                continue;
            }
            if (! child.isRunning())
                break;
            if (watchdogExpired())
                break;
            idle();
        }

        if (result.cancelled)
            waitAfterCancel();
        else
            drain();

        // The run is over: one more pause for the interface, and a last look
        // at the Cancel button.
        if (! result.cancelled)
        {
            runMessageLoop (50);
            if (! progress.isCurrentlyModal (false))
                result.cancelled = true;
        }

        // Where the host ignores SIGCHLD no exit code can be had; the "Done"
        // line then decides, rather than rescanning up to the launch limit.
        result.complete = ! result.killed && sawDone && (child.getExitCode() == 0 || child.hasLostExitStatus());
        return result;
    }

private:
    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    void consume (const char* bytes, int n)
    {
        for (int i = 0; i < n && ! result.cancelled; ++i)
        {
            juce::String text;
            switch (lines.take (bytes[i], text))
            {
                case OutputLines::line:
                    lastProgress = now();
                    show (text);
                    pauseAndCheckCancel();
                    break;
                case OutputLines::tick:
                    pauseAndCheckCancel();
                    break;
                case OutputLines::none:
                    if (bytes[i] != '\n' && bytes[i] != '\r')
                        lastProgress = now();
                    break;
            }
        }
    }

    void show (const juce::String& text)
    {
        if (text.trim() == "Done")
            sawDone = true;
        outcome.shownLines.add (text);
        progress.setMessage (text);
        if (hooks.onLine)
            hooks.onLine (progress, text);
    }

    void pauseAndCheckCancel()
    {
        runMessageLoop (50);
        checkCancel();
    }

    void idle()
    {
        runMessageLoop (15);
        checkCancel();
    }

    void checkCancel()
    {
        if (result.cancelled || progress.isCurrentlyModal (false))
            return;
        // The scanner looks for the flag before its next file, deletes it
        // and finishes normally; the host lets it get there.
        scanQuitFlagFile().create();
        result.cancelled = true;
        progress.setVisible (false);
    }

    bool watchdogExpired()
    {
        if (now() - lastProgress < watchdogMs)
            return false;
        child.kill();
        child.waitForExit (5000);
        result.killed = true;
        ++outcome.watchdogKills;
        return true;
    }

    // What the scanner wrote before it ended is still in the pipe.
    void drain()
    {
        if (result.killed)
            return;
        char buffer[512];
        for (int n; ! result.cancelled && (n = child.read (buffer, (int) sizeof (buffer), 0)) > 0;)
            consume (buffer, n);
    }

    // After a cancel the scanner finishes the file it is on; its output is
    // still read (a full pipe would stall it) but no longer shown. One that
    // hangs there is killed by the watchdog like any other.
    void waitAfterCancel()
    {
        char buffer[512];
        while (child.isRunning())
        {
            const int n = child.read (buffer, (int) sizeof (buffer), 0);
            if (n > 0)
            {
                for (int i = 0; i < n; ++i)
                    if (buffer[i] != '|')
                        lastProgress = now();
                continue;
            }
            if (watchdogExpired())
                return;
            runMessageLoop (15);
        }
    }

    ChildProcess& child;
    juce::AlertWindow& progress;
    PluginScanOutcome& outcome;
    const PluginScanHooks& hooks;
    const double watchdogMs;
    OutputLines lines;
    RunResult result;
    bool sawDone = false;
    double lastProgress = 0;
};
} // namespace

juce::File scanFolderSettingsFile (const juce::String& formatType)
{
    return inSharedFolder (formatType + "_folders_64bit.xml");
}

juce::File scanQuitFlagFile()
{
    return inSharedFolder ("quit_plugin_scan");
}

juce::File scanLockFile()
{
    return inSharedFolder ("plugin_scan.lock");
}

juce::StringArray scannerArguments (const juce::String& formatType, int launch, bool clearKnown, bool clearBlacklist,
                                    const juce::String& sharedFolder)
{
    juce::StringArray args { formatType };
    if (launch == 0)
    {
        if (clearKnown)
        {
            args.add ("CLEAR_KNOWN");
            if (clearBlacklist)
                args.add ("CLEAR_BLACKLIST");
        }
    }
    else
    {
        args.add ("SILENT");
    }
    args.add ("--shared");
    args.add (sharedFolder);
    return args;
}

juce::FileSearchPath proposedScanFolders (const juce::String& formatType, juce::PropertiesFile& settings)
{
    const auto formats = scanFormatsFor (formatType);
    juce::FileSearchPath folders;
    for (const auto& f : formats)
    {
        const juce::FileSearchPath stored (settings.getValue (settingsKey (f), folders.toString()));
        for (int i = 0; i < stored.getNumPaths(); ++i)
            folders.addIfNotAlreadyThere (stored[i]);
    }
    if (folders.getNumPaths() == 0)
        for (const auto& f : formats)
            for (int i = 0; i < f.defaults.getNumPaths(); ++i)
                folders.addIfNotAlreadyThere (f.defaults[i]);
    return folders;
}

void setPluginScanHooks (PluginScanHooks h)
{
    std::lock_guard<std::mutex> g (hooksMutex);
    hooks = std::move (h);
}
} // namespace qv

qv::PluginScanOutcome scanForPlugins (const juce::String& formatType)
{
    using namespace qv;
    JUCE_ASSERT_MESSAGE_THREAD
    PluginScanOutcome outcome;

    const auto formats = scanFormatsFor (formatType);
    if (formats.empty())
        return outcome;

    initSharedFolder();
    if (sharedFolderPath.isEmpty())
    {
        showAlert ("Plug-ins cannot be scanned: the shared data folder was not found.");
        return outcome;
    }

    const auto hooks = currentHooks();

    // The settings file is written through a temporary file that is then
    // renamed over it (juce::XmlElement::writeTo), so fxprobe never reads a
    // half-written folder list.
    qv::setAsideXmlBeyondBounds (scanFolderSettingsFile (formatType));
    auto settings = std::make_unique<juce::PropertiesFile> (scanFolderSettingsFile (formatType),
                                                            juce::PropertiesFile::Options());
    const auto proposed = proposedScanFolders (formatType, *settings);

    const auto choice = hooks.chooseFolders ? hooks.chooseFolders (formatType, proposed)
                                            : runFolderDialog (formatType, proposed);
    if (choice.result != scanRescanAll && choice.result != scanNewOnly)
        return outcome;

    ScanLock lock;
    switch (lock.acquire (scanLockFile()))
    {
        case ScanLock::acquired:
            break;
        case ScanLock::busy:
            outcome.busy = true;
            showAlert ("Another plug-in scan is running. Try again when it has finished.");
            return outcome;
        case ScanLock::failed:
            showAlert ("Plug-ins cannot be scanned: the file \"" + scanLockFile().getFullPathName()
                       + "\" cannot be opened.");
            return outcome;
    }
    outcome.ran = true;

    for (const auto& f : formats)
        settings->setValue (settingsKey (f), choice.folders.toString());
    settings->save();

    const bool clearKnown = choice.result == scanRescanAll;
    const bool clearBlacklist = clearKnown && askOkCancel ("Clear blacklisted plug-ins?", "Yes", "No", productName());

    juce::AlertWindow progress ("Scanning for plugins...",
                                "Searching for possible plugin files.\nFiles that crashes or hangs will be blacklisted.",
                                juce::MessageBoxIconType::InfoIcon);
    progress.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    progress.enterModalState (true);
    runMessageLoop (300);

    scanQuitFlagFile().deleteFile();

    const auto scanner = hooks.scanner != juce::File() ? hooks.scanner : findProgramBesideUs ("fxprobe");

    for (int launch = 0; launch < maxScanLaunches && ! outcome.cancelled; ++launch)
    {
        ++outcome.launches;
        ChildProcess child;
        if (! child.start (scanner, scannerArguments (formatType, launch, clearKnown, clearBlacklist, sharedFolderPath),
                           ChildProcess::ErrorOutput::discard))
        {
            // A scanner that cannot be started never will be: saying so beats
            // a hundred silent attempts and an unchanged list.
            showAlert ("Plug-ins cannot be scanned: the scanner program fxprobe could not be started from "
                       + (scanner != juce::File() ? scanner.getFullPathName() : juce::String ("beside the program")) + ".");
            break;
        }

        const auto result = ScannerRun (child, progress, outcome, hooks).run();
        outcome.cancelled = result.cancelled;
        if (result.complete)
        {
            outcome.complete = true;
            break;
        }
    }

    if (progress.isCurrentlyModal (false))
        progress.exitModalState (0);
    progress.setVisible (false);
    settings.reset();

    // What fxprobe wrote, complete or not, is what the menus offer now.
    jKnownPluginList::reload();
    return outcome;
}
