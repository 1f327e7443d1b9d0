/*
 * Checks a path or web address, then starts a desktop program with it as the single argument and
 * follows that process on a detached thread. The open functions settle the target first, through
 * canonicalFileInside and isRunnable or through isAllowedUrl, and only then call startOpener,
 * where the process is created. One mutex guards the program name and the host list, another the
 * count of running openers that waitForOpeners watches. A true result means only that the program
 * started; a bad ending is told later by an alert.
 */
#include "gui/controls/base/systemopener.h"

#include "circuits/framework/childprocess.h"

#include "presets/hostservices.h"
#include "presets/regularfile.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>


namespace
{
// Guards openerProgram and allowedHosts. Both hand out references to their statics, so use them
// only while holding this lock and pass copies to the outside.
std::mutex& settingsMutex()
{
    static std::mutex m;
    return m;
}

juce::String& openerProgram()
{
    static juce::String program;
    return program;
}

juce::StringArray& allowedHosts()
{
    static juce::StringArray hosts;
    return hosts;
}

// Openers still running; their exit is awaited on a thread of their own so
// that no finished child is left as a zombie and the message thread never
// waits for the desktop.
struct OpenerCount
{
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
};

OpenerCount& openers()
{
    static OpenerCount count;
    return count;
}

// Alerts from the waiting threads are shown on the message thread, where
// the shell's message box lives.
void alertFromAnyThread (const juce::String& text)
{
    // Without a message manager, or when the post is refused, the alert is shown on the calling
    // thread instead of being dropped. The posted lambda holds its own copy of the text because it
    // runs after this function has returned.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
    {
        if (mm->isThisTheMessageThread())
        {
            showAlert (text);
            return;
        }
        if (juce::MessageManager::callAsync ([text] { showAlert (text); }))
            return;
    }
    showAlert (text);
}

// A regular file with any execute bit, or a desktop launcher.
bool isRunnable (const juce::File& canonical)
{
    struct stat info {};
    // Folders stop here: their execute bits mean permission to enter, so testing the bits alone
    // would refuse nearly every folder. A file with mode 0644 passes on to the extension test, one
    // with 0755 counts as runnable at once.
    if (::stat (canonical.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return true;
    return canonical.hasFileExtension (".desktop");
}

bool hasControlOrBlank (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Covers the space, tab, line breaks and the other ASCII control characters up to 0x20,
        // plus DEL; letters beyond ASCII pass.
        if (c <= 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// The opener named on its own is looked up on PATH, as a shell would, but
// started directly from its argument list.
juce::File findOpener (const juce::String& program)
{
    // A name with a slash is a path and is not looked up on PATH; whether it exists is left for
    // the process start to find out.
    if (program.containsChar ('/'))
        return juce::File::isAbsolutePath (program) ? juce::File (program)
                                                    : juce::File::getCurrentWorkingDirectory().getChildFile (program);
    const auto* path = std::getenv ("PATH");
    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", {}))
    {
        // Relative and empty entries are skipped, so PATH never leads to the current directory,
        // where a shell would take an empty entry to point.
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (program);
        // The file test is needed beside access, which also grants X_OK for a folder that may be
        // entered.
        if (candidate.existsAsFile()
            && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool startOpener (const juce::String& argument, const juce::String& what)
{
    // Taken once and copied into the thread, so a later alert names the program that was started
    // even if setOpenerProgram has changed it since.
    const auto program = qv::getOpenerProgram();
    auto process = std::make_unique<qv::ChildProcess>();

    // The argument goes to the program as it stands: no shell ever sees it.
    juce::String problem;
    const auto executable = findOpener (program);
    if (executable == juce::File() || ! process->start (executable, juce::StringArray (argument),
                                                        qv::ChildProcess::ErrorOutput::discard, &problem, false))
    {
        alertFromAnyThread ("Could not open " + what + ": the program \"" + program + "\" could not be started.");
        return false;
    }

    {
        // Counted before the thread exists: if the thread counted itself, waitForOpeners called
        // right after a successful open could still find zero and return too early.
        const std::lock_guard<std::mutex> g (openers().lock);
        ++openers().running;
    }

    // The thread becomes the owner of the process object, and the texts are captured by value
    // because startOpener returns long before they are used. It must be mutable for the reset at
    // the end.
    std::thread ([p = std::move (process), what, program]() mutable {
        // A desktop opener hands the work on and returns at once; one that
        // still runs after a minute is left alone.
        const bool ended = p->waitForExit (60000);
        if (ended && p->getTerminatingSignal() != 0)
            alertFromAnyThread ("Could not open " + what + " (\"" + program + "\" was ended by signal "
                                + juce::String (p->getTerminatingSignal()) + ").");
        else if (ended && p->getExitCode() != 0 && ! p->hasLostExitStatus())
            alertFromAnyThread ("Could not open " + what + " (\"" + program + "\" ended with code "
                                + juce::String (p->getExitCode()) + ").");

        // Alerts are raised before the count drops, so when waitForOpeners sees zero they have
        // already been shown or posted. An opener that outlasts the minute leaves the count here
        // too.
        auto& o = openers();
        {
            const std::lock_guard<std::mutex> g (o.lock);
            --o.running;
        }
        o.changed.notify_all();

        // One still running is reaped whenever it ends, never killed.
        if (! ended)
            p->waitForExit (-1);
        p.reset();
    }).detach();

    return true;
}
} // namespace

namespace qv
{
void setOpenerProgram (const juce::String& program)
{
    const std::lock_guard<std::mutex> g (settingsMutex());
    openerProgram() = program;
}

juce::String getOpenerProgram()
{
    const std::lock_guard<std::mutex> g (settingsMutex());
    return openerProgram().isEmpty() ? juce::String ("xdg-open") : openerProgram();
}

void setAllowedUrlHosts (const juce::StringArray& hosts)
{
    const std::lock_guard<std::mutex> g (settingsMutex());
    allowedHosts() = hosts;
}

juce::StringArray getAllowedUrlHosts()
{
    const std::lock_guard<std::mutex> g (settingsMutex());
    return allowedHosts();
}

juce::File canonicalFileInside (const juce::File& folder, const juce::String& path)
{
    const auto root = qv::canonicalPath (folder);
    if (root == juce::File() || path.isEmpty())
        return {};

    // JUCE counts a leading "~" as absolute and would expand it to a home folder; the extra test
    // makes such a path an ordinary name below the root.
    const juce::File candidate = juce::File::isAbsolutePath (path) && ! path.startsWithChar ('~')
                                     ? juce::File (path)
                                     : resolveChildIgnoringCase (root, path);
    const auto canonical = qv::canonicalPath (candidate);
    // The canonical form is both what is checked and what is returned, so callers should open this
    // result and not the path they passed in.
    return qv::linkTargetAllowed (root, canonical) ? canonical : juce::File();
}

juce::File childInsideFolder (const juce::File& base, const juce::String& relativeName)
{
    if (base == juce::File())
        return {};

    // Trimming comes before the prefix tests, so "/~x" is refused just like "~x", and "C:kick.wav"
    // is refused by its second character.
    const auto name = relativeName.trimCharactersAtStart ("/\\");
    if (name.startsWithChar ('~') || (name.length() >= 2 && name[1] == ':'))
        return {};

    const auto joined = resolveChildIgnoringCase (base, name);
    if (joined == juce::File())
        return {};

    // The part that exists may pass through links; it must still end up
    // below the base.
    const auto root = qv::canonicalPath (base);
    if (root == juce::File())
        return joined;

    auto existing = joined;
    // Climbs to the nearest ancestor that exists: for a/b/c.wav with only a present, it goes from
    // c.wav over b to a, and a is checked. It stops at the base, or at the file system root, whose
    // parent is itself.
    while (! existing.exists() && existing != base && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    if (! qv::linkTargetAllowed (root, qv::canonicalPath (existing)))
        return {};
    // The joined path is returned rather than a canonical one, since its last parts may not have
    // been created yet.
    return joined;
}

juce::File sharedFolderRoot()
{
    if (sharedFolderPath.isEmpty())
        return {};
    return qv::canonicalPath (juce::File (sharedFolderPath));
}

bool isAllowedUrl (const juce::String& url)
{
    if (url.isEmpty() || hasControlOrBlank (url) || ! url.startsWithIgnoreCase ("https://"))
        return false;

    const auto rest = url.substring (8);
    const auto authority = rest.upToFirstOccurrenceOf ("/", false, false)
                               .upToFirstOccurrenceOf ("?", false, false)
                               .upToFirstOccurrenceOf ("#", false, false);
    // With "name@host" the real host follows the "@", and browsers may read a backslash as a
    // slash; either could make the host compared here differ from the one visited.
    if (authority.isEmpty() || authority.containsChar ('@') || authority.containsChar ('\\'))
        return false;

    auto host = authority;
    if (authority.containsChar (':'))
    {
        host = authority.upToLastOccurrenceOf (":", false, false);
        const auto port = authority.fromLastOccurrenceOf (":", false, false);
        // containsOnly is true for an empty text, so a colon without a port needs its own test.
        if (! port.containsOnly ("0123456789") || port.isEmpty())
            return false;
    }
    if (host.isEmpty())
        return false;

    // Loops over a copy, so the lock is not held during the comparison. With an empty list no
    // address is allowed.
    for (const auto& allowed : getAllowedUrlHosts())
        if (allowed.isNotEmpty() && host.equalsIgnoreCase (allowed))
            return true;
    return false;
}

bool openFolderOrFile (const juce::String& path)
{
    const auto root = sharedFolderRoot();
    if (root == juce::File())
    {
        showAlert ("Cannot open \"" + path + "\": the shared data folder is not known.");
        return false;
    }

    const auto canonical = canonicalFileInside (root, path);
    if (canonical == juce::File())
    {
        // The refusal is already decided; this File only serves to choose between the two
        // messages.
        const juce::File given (juce::File::isAbsolutePath (path) ? path : root.getFullPathName() + "/" + path);
        if (! given.exists())
            showAlert ("Cannot open \"" + path + "\": it does not exist.");
        else
            showAlert ("Cannot open \"" + path + "\": it lies outside the shared data folder.");
        return false;
    }

    // A desktop opener starts programs and launchers it is handed: anything
    // that could run is refused, whoever wrote it into the folder.
    if (isRunnable (canonical))
    {
        showAlert ("Cannot open \"" + path + "\": it is a program or a launcher, which is never started.");
        return false;
    }

    return startOpener (canonical.getFullPathName(), "\"" + canonical.getFullPathName() + "\"");
}

juce::File documentationFolder()
{
    const auto installed = installedFolderPath.isNotEmpty() ? installedFolderPath : sharedFolderPath;
    // Also catches the case where neither folder is set, as an empty text is not absolute.
    if (! juce::File::isAbsolutePath (installed))
        return {};
    return juce::File (installed).getSiblingFile ("doc").getChildFile ("quorvane");
}

bool openDocumentation (const juce::String& name)
{
    const auto folder = documentationFolder();
    const auto page = folder.getChildFile (name);
    const auto canonical = canonicalFileInside (folder, page.getFullPathName());
    // Unlike openFolderOrFile, this accepts only files, so an empty name, which leads to the
    // documentation folder itself, is refused.
    if (folder == juce::File() || canonical == juce::File() || ! canonical.existsAsFile())
    {
        showAlert ("The user documentation cannot be found: "
                   + (folder == juce::File() ? juce::String ("the data folder is not known")
                      : page.exists()        ? page.getFullPathName() + " lies outside " + folder.getFullPathName()
                                             : page.getFullPathName() + " does not exist")
                   + ". It is installed with the program; the same pages are README.md and docs/ in its source.");
        return false;
    }
    if (isRunnable (canonical))
    {
        showAlert ("Cannot open \"" + page.getFullPathName() + "\": it is a program or a launcher, which is never started.");
        return false;
    }
    return startOpener (canonical.getFullPathName(), "\"" + canonical.getFullPathName() + "\"");
}

bool openUrl (const juce::String& url)
{
    if (! isAllowedUrl (url))
    {
        showAlert ("Cannot open the web address \"" + url + "\": it is not an allowed https address.");
        return false;
    }
    return startOpener (url, "the website");
}

bool waitForOpeners (int timeoutMs)
{
    auto& o = openers();
    std::unique_lock<std::mutex> lock (o.lock);
    // The condition is tested before any waiting, so a timeout of 0 or less merely polls. Openers
    // started during the wait are waited for as well.
    return o.changed.wait_for (lock, std::chrono::milliseconds (juce::jmax (0, timeoutMs)),
                               [&o] { return o.running == 0; });
}
} // namespace qv
