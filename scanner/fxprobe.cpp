/*
 * Scans the plug-in folders of one type and keeps the results on disk while it goes, so a run that
 * dies loses only what the file in hand would have added. DOSTUFF parses the arguments, settles
 * the data folder, starts the tick thread and calls scanForPluginType, which first turns the names
 * left by a crashed run into blacklist entries and then passes one shared plug-in list through
 * scanFormat for each format. A Run carries the folder, the two clear requests and the first write
 * failure through these calls. A failed list write does not stop the scan; it shows in the exit
 * code at the end.
 */
#include "scanner/fxprobe.h"

#include "circuits/framework/boundedxml.h"
#include "common/jlog/jlog.h"
#include "presets/atomicfile.h"
#include "presets/userdatafolder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <unistd.h>

namespace fxprobe
{
namespace
{
// The keep-alive ticks come from another thread; one lock keeps a tick from
// landing inside a line.
std::mutex outputLock;

// Both threads print through here. The flush matters because standard output going to a pipe is
// buffered in blocks, and the reader would otherwise see ticks and names late.
void writeOut (const std::string& bytes)
{
    const std::lock_guard<std::mutex> g (outputLock);
    std::fwrite (bytes.data(), 1, bytes.size(), stdout);
    std::fflush (stdout);
}

void printLine (const juce::String& text)
{
    writeOut (text.toStdString() + "\n");
}

// Ticks at least once, since the exit flag is tested after the first write. The wait ends early on
// notify, which is how DOSTUFF stops the thread without sitting out the interval.
class ThreadKeepAlive final : public juce::Thread
{
public:
    ThreadKeepAlive() : juce::Thread ("KA Singleton") {}

    void run() override
    {
        do
        {
            writeOut ("|");
            wait (100);
        } while (! threadShouldExit());
    }
};

// What one process works on; touched by the message thread only.
struct Run
{
    juce::File folder;
    // Both clear flags are one-shot: scanFormat resets them when it acts on them.
    bool clearKnown = false;
    bool clearBlacklist = false;
    // The first list file that could not be written, and why.
    juce::String failure;
};

// Only the first failure is kept, and later writes are still tried. DOSTUFF reports the kept text
// once the scan is over.
void writeList (Run& run, const juce::XmlElement& root, const juce::File& file)
{
    juce::String problem;
    if (! writeListFile (root, file, problem) && run.failure.isEmpty())
        run.failure = "could not write the plug-in list " + file.getFullPathName() + ": " + problem;
}

// Answers a quit request and removes its flag file in the same step. DOSTUFF also calls this
// before the scan, ignoring the answer, just for the removal.
bool shallWeQuit (const Run& run)
{
    JLOG_SCOPE ("shallWeQuit");
    const auto flag = quitFlagFile (run.folder);
    if (! flag.existsAsFile())
        return false;
    JLOG ("Main program has asked us to quit");
    flag.deleteFile();
    return true;
}

bool scanFormat (Run& run, juce::AudioPluginFormat& format, juce::PropertiesFile& folders, const juce::File& crash,
                 juce::KnownPluginList& list, const juce::File& listXml)
{
    const auto key = "lastPluginScanPath_" + format.getName();
    const juce::FileSearchPath path (folders.getValue (key, {}));

    // The flag is dropped before the list is cleared because the same list goes on to the next
    // format; clearing again there would lose what this format found.
    if (run.clearKnown)
    {
        run.clearKnown = false;
        list.clear();
    }
    if (run.clearBlacklist)
    {
        run.clearBlacklist = false;
        list.clearBlacklistedFiles();
    }
    // This has to follow the clearing above, which would otherwise remove these names again.
    for (const auto& own : ownPluginFileNames())
        if (! list.getBlacklistedFiles().contains (own))
            list.addToBlacklist (own);

    folders.setValue (key, path.toString());
    folders.saveIfNeeded();

    // The arguments ask for a recursive search, name the crash file as the dead-man's file and
    // forbid asynchronous loading, so one file is examined at a time.
    juce::PluginDirectoryScanner scanner (list, format, path, true, crash, false);
    for (;;)
    {
        JLOG_SCOPE ("scanFormat");
        const auto name = scanner.getNextPluginFileThatWillBeScanned();
        // Such a file is stepped over before its name is printed. A false answer from skipNextFile
        // means it was the last one.
        if (isOwnPluginFile (name))
        {
            JLOG ("Skipping " + name);
            if (! scanner.skipNextFile())
            {
                JLOG ("scanner.skipNextFile returns false");
                break;
            }
            continue;
        }

        // The name goes out before loading, so a reader can tell which file was in hand if the
        // process dies. The quit request is tested between the two, so the named file may end up
        // not being loaded.
        printLine (name);
        JLOG ("Next plugin: " + name);
        if (shallWeQuit (run))
        {
            JLOG ("We should not scan more");
            break;
        }

        // With true as first argument, a file whose list entry is still up to date is not loaded
        // again. The name then stays empty and the list is not rewritten for it.
        juce::String scanned;
        const bool more = scanner.scanNextFile (true, scanned);
        if (scanned.isNotEmpty())
        {
            JLOG ("Done with " + name);
            if (const auto xml = list.createXml())
                writeList (run, *xml, listXml);
        }
        // Tested after the write above, so the result of the last file is stored as well.
        if (! more)
        {
            JLOG ("scanner.scanNextFile returns false");
            break;
        }
    }
    return true;
}

void scanForPluginType (Run& run, const juce::String& type)
{
    JLOG_SCOPE ("scanForPluginType");
    const auto crash = crashFile (run.folder, type);
    // This must come before the PropertiesFile is built, because its constructor reads the file
    // straight away.
    qv::setAsideXmlBeyondBounds (foldersFile (run.folder, type));
    juce::PropertiesFile folders (foldersFile (run.folder, type), juce::PropertiesFile::Options());

    juce::OwnedArray<juce::AudioPluginFormat> formats;
    if (type.equalsIgnoreCase ("VST"))
    {
        formats.add (new juce::VST3PluginFormat());
        formats.add (new juce::VSTPluginFormat());
    }
    // Type AU adds no format here, so the run ends without reading or changing the list.
    if (formats.isEmpty())
        return;

    const auto listXml = listFile (run.folder, type);
    std::unique_ptr<juce::XmlElement> root;
    if (listXml.existsAsFile())
        root = qv::parseBoundedXml (listXml);
    // A file of another kind is as good as none; the next write replaces it.
    if (root != nullptr && ! root->hasTagName ("KNOWNPLUGINS"))
        root.reset();

    juce::StringArray lines;
    crash.readLines (lines);
    // Goes backwards so that removing a line does not shift the ones still to be looked at.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);
    JLOG ("Dead mans crash file contained: " + lines.joinIntoString (", "));

    // Crash entries need a root to hang on. Without any, root may stay null and the scan starts
    // from an empty list.
    if (! lines.isEmpty() && root == nullptr)
        root = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");

    int added = 0;
    // New entries go into the same root that is searched, so a name standing twice in the crash
    // file, even in different case, is added once and counts as one.
    for (const auto& line : lines)
    {
        bool known = false;
        for (auto* e : root->getChildWithTagNameIterator ("BLACKLISTED"))
            if (e->getStringAttribute ("id").equalsIgnoreCase (line))
                known = true;
        if (known)
        {
            JLOG (line + " was already found in blacklist");
            continue;
        }
        root->createNewChildElement ("BLACKLISTED")->setAttribute ("id", line);
        JLOG ("Adding " + line + " to blacklist");
        ++added;
    }
    if (added > 0)
    {
        // The crash file goes only after the list holding its names is written. No list write
        // precedes this one in a run, so an empty failure text means that this write succeeded.
        writeList (run, *root, listXml);
        if (run.failure.isEmpty())
            crash.deleteFile();
    }

    juce::KnownPluginList list;
    if (root != nullptr)
        list.recreateFromXml (*root);

    for (auto* format : formats)
    {
        JLOG ("Scanning format: " + format->getName());
        scanFormat (run, *format, folders, crash, list, listXml);
    }
}

bool isKeyword (const juce::String& token, const char* keyword)
{
    return token.equalsIgnoreCase (keyword);
}
} // namespace

CommandLine parseCommandLine (const juce::StringArray& arguments)
{
    CommandLine c;
    juce::StringArray tokens;
    for (int i = 0; i < arguments.size(); ++i)
    {
        // The folder is taken whole and never split, while other arguments may hold several
        // keywords: "VST CLEAR_KNOWN" as one argument sets both. A --shared with nothing after it
        // is dropped and leaves sharedFolder empty; given twice, the later one counts.
        if (arguments[i] == "--shared")
        {
            if (i + 1 < arguments.size())
                c.sharedFolder = arguments[++i];
            continue;
        }
        tokens.addTokens (arguments[i], " \t\r\n", {});
    }
    tokens.removeEmptyStrings();

    bool vst = false, au = false;
    for (const auto& t : tokens)
    {
        vst = vst || isKeyword (t, "VST");
        au = au || isKeyword (t, "AU");
        c.clearKnown = c.clearKnown || isKeyword (t, "CLEAR_KNOWN");
        c.clearBlacklist = c.clearBlacklist || isKeyword (t, "CLEAR_BLACKLIST");
    }
    c.type = vst ? "VST" : (au ? "AU" : "");
    return c;
}

juce::File crashFile (const juce::File& folder, const juce::String& type)
{
    return folder.getChildFile (type + "_crashed_" + bitness + "bit.txt");
}

juce::File listFile (const juce::File& folder, const juce::String& type)
{
    return folder.getChildFile (type + "_plugins_" + bitness + "bit.xml");
}

juce::File foldersFile (const juce::File& folder, const juce::String& type)
{
    return folder.getChildFile (type + "_folders_" + bitness + "bit.xml");
}

juce::File quitFlagFile (const juce::File& folder)
{
    return folder.getChildFile ("quit_plugin_scan");
}

const juce::StringArray& ownPluginFileNames()
{
    static const juce::StringArray names { "Quorvane.dll", "Quorvane.vst", "Quorvane.vst3",
                                           "Quorvane x64.dll", "Quorvane x64.vst", "Quorvane x64.vst3" };
    return names;
}

bool isOwnPluginFile (const juce::String& fileOrIdentifier)
{
    // Only the file's own name counts: a folder called "Quorvane" may well
    // hold other makers' plug-ins.
    auto name = fileOrIdentifier;
    // Without this, "/plugins/Abc.vst3/" would leave an empty name after its last slash. A name
    // with no slash at all is tested as it stands, and the match is case-sensitive.
    while (name.endsWithChar ('/'))
        name = name.dropLastCharacters (1);
    return name.fromLastOccurrenceOf ("/", false, false).contains ("Quorvane");
}

bool writeListFile (const juce::XmlElement& root, const juce::File& file)
{
    juce::String problem;
    return writeListFile (root, file, problem);
}

bool writeListFile (const juce::XmlElement& root, const juce::File& file, juce::String& problem)
{
    juce::XmlElement::TextFormat format;
    format.dtd = {};
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    const auto text = root.toString (format);
    // The size is in bytes, not characters, and leaves out the terminating zero.
    const bool ok = qv::replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), problem);
    if (! ok)
        JLOG ("Could not write " + file.getFullPathName() + ": " + problem);
    return ok;
}

int DOSTUFF (const juce::StringArray& arguments)
{
    // A host that went away must not take the scan's files with it.
    std::signal (SIGPIPE, SIG_IGN);

    JLOG_SCOPE ("DOSTUFF");
    const auto command = parseCommandLine (arguments);

    Run run;
    // A relative folder is resolved against the working directory; an absolute one replaces it.
    const auto named = command.sharedFolder.isNotEmpty()
                           ? juce::File::getCurrentWorkingDirectory().getChildFile (command.sharedFolder)
                           : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    // An installed folder the user may not write into stands for the user's
    // own, where the hosts keep the lists. Any other folder is scanned as it
    // was named, or not at all: lists written elsewhere, from folders files
    // read elsewhere, would be a scan nobody asked for.
    juce::String problem;
    if (! named.getChildFile (qv::installedMarkerName).existsAsFile() && ! qv::isWritableFolder (named))
    {
        run.folder = named;
        // Finds a reason for the message: no directory, then what access reports, and plain EACCES
        // when access sees no obstacle although the folder was judged unwritable.
        const int error = ! named.isDirectory() ? ENOTDIR
                          : ::access (named.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0 ? errno
                                                                                          : EACCES;
        problem = "cannot keep the plug-in lists in " + named.getFullPathName() + ": " + juce::String (std::strerror (error));
    }
    else
    {
        run.folder = qv::playerDataFolder (named, false, problem);
    }

    // A flag left over from an earlier run is no request to stop this one.
    shallWeQuit (run);

    // Comes before the folder problem is looked at, so a run without a type ends with 0 even when
    // the folder cannot be used.
    if (command.type.isEmpty())
        return 0;
    if (problem.isNotEmpty())
    {
        std::cerr << "fxprobe: " << problem << std::endl;
        return 1;
    }
    run.clearKnown = command.clearKnown;
    run.clearBlacklist = command.clearBlacklist;

    printLine ("Scanning plugins of type " + command.type);

    ThreadKeepAlive keepAlive;
    keepAlive.startThread();
    juce::Thread::sleep (1000);

    JLOG ("Scanning for type: " + command.type);
    JLOG (juce::String ("Clear known: ") + (run.clearKnown ? "YES" : "NO"));
    JLOG (juce::String ("Clear blacklist: ") + (run.clearBlacklist ? "YES" : "NO"));

    scanForPluginType (run, command.type);

    // The flag is set before the wake-up, so the thread sees it when its wait ends. Stopping it
    // before "Done" is printed keeps ticks from following that line.
    keepAlive.signalThreadShouldExit();
    keepAlive.notify();
    keepAlive.stopThread (250);
    if (run.failure.isNotEmpty())
    {
        std::cerr << "fxprobe: " << run.failure << std::endl;
        return 1;
    }
    printLine ("Done");
    return 0;
}
} // namespace fxprobe
