#include "presets/userdatafolder.h"

#include "presets/atomicfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv
{
namespace
{
// Deeper than any bundled folder; a loop of links inside an installation
// ends here instead of filling the user's folder.
constexpr int maxDepth = 24;

juce::String reason (int error)
{
    return juce::String (std::strerror (error));
}

std::vector<std::string> entriesOf (const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir (folder.c_str()))
    {
        while (const dirent* e = ::readdir (d))
        {
            const std::string name (e->d_name);
            if (name != "." && name != "..")
                names.push_back (name);
        }
        ::closedir (d);
    }
    return names;
}

std::string linkText (const std::string& path)
{
    std::vector<char> buffer (4096);
    const auto n = ::readlink (path.c_str(), buffer.data(), buffer.size());
    return n > 0 ? std::string (buffer.data(), (size_t) n) : std::string();
}

struct Linker
{
    std::string installed, user;
    std::set<std::string> once;    // every name linked before
    // The installed names of this pass that the player's folder now shows:
    // a name whose link or folder could not be made is tried again at the
    // next start, not taken for one the player removed.
    std::set<std::string> seen;
    juce::String problem;

    // A link made beside the place and moved onto it, so that a reader (or
    // another instance starting at the same time) never finds the name
    // missing or half made.
    bool placeLink (const std::string& target, const std::string& at)
    {
        const auto temporary = at + ".link-" + std::to_string (::getpid());
        ::unlink (temporary.c_str());
        if (::symlink (target.c_str(), temporary.c_str()) != 0 || ::rename (temporary.c_str(), at.c_str()) != 0)
        {
            const int error = errno;
            ::unlink (temporary.c_str());
            problem = "Could not link " + juce::String (at) + " to the installed " + juce::String (target) + ": "
                      + reason (error);
            return false;
        }
        return true;
    }

    void linkFolder (const std::string& relative, int depth)
    {
        if (depth > maxDepth)
            return;
        const auto from = installed + relative;
        for (const auto& name : entriesOf (from))
        {
            const auto rel = relative + "/" + name;
            const auto source = installed + rel;
            const auto place = user + rel;
            struct stat s {};
            if (::stat (source.c_str(), &s) != 0 || (relative.empty() && name == installedMarkerName))
                continue;

            struct stat here {};
            const bool present = ::lstat (place.c_str(), &here) == 0;
            if (S_ISDIR (s.st_mode))
            {
                if (! present)
                {
                    // A folder the player removed stays removed.
                    if (once.count (rel) != 0)
                        continue;
                    if (::mkdir (place.c_str(), 0755) != 0 && errno != EEXIST)
                    {
                        problem = "Could not make the folder " + juce::String (place) + ": " + reason (errno);
                        continue;
                    }
                }
                else if (! S_ISDIR (here.st_mode) && ! S_ISLNK (here.st_mode))
                {
                    seen.insert (rel);
                    continue;   // a file of the player's own in the folder's place
                }
                seen.insert (rel);
                struct stat followed {};
                if (::stat (place.c_str(), &followed) == 0 && S_ISDIR (followed.st_mode))
                    linkFolder (rel, depth + 1);
                continue;
            }
            if (! S_ISREG (s.st_mode))
                continue;

            if (present && S_ISLNK (here.st_mode))
            {
                if (linkText (place) != source)
                    placeLink (source, place);   // the installation has moved
                seen.insert (rel);
            }
            else if (present)
            {
                seen.insert (rel);   // a file of the player's own of the same name
            }
            else if (once.count (rel) == 0 && placeLink (source, place))
            {
                seen.insert (rel);
            }
        }
    }

    // Whether a link in the player's folder is one this linker made: it
    // points at the same name in this installation, or, for a name linked
    // before, at the same name in the place an installation moved away
    // from. A link the player made (to a drive, a share) is theirs, whether
    // or not its target is there today.
    bool madeByInstallation (const std::string& rel, const std::string& target) const
    {
        if (target == installed + rel)
            return true;
        return once.count (rel) != 0 && target.size() > rel.size()
               && target.compare (target.size() - rel.size(), rel.size(), rel) == 0;
    }

    // Links whose installed file has gone (an update dropped it, or the
    // installation moved away): a reader would trip over them.
    void pruneFolder (const std::string& relative, int depth)
    {
        if (depth > maxDepth)
            return;
        for (const auto& name : entriesOf (user + relative))
        {
            const auto rel = relative + "/" + name;
            const auto place = user + rel;
            struct stat here {};
            if (::lstat (place.c_str(), &here) != 0)
                continue;
            if (S_ISDIR (here.st_mode))
            {
                pruneFolder (rel, depth + 1);
                continue;
            }
            struct stat target {};
            if (S_ISLNK (here.st_mode) && ::stat (place.c_str(), &target) != 0
                && madeByInstallation (rel, linkText (place)))
            {
                ::unlink (place.c_str());
                once.erase (rel);
                seen.erase (rel);
            }
        }
    }
};
} // namespace

juce::File userDataFolder()
{
    if (const char* xdg = std::getenv ("XDG_DATA_HOME"))
    {
        const auto p = juce::String::fromUTF8 (xdg);
        if (juce::File::isAbsolutePath (p))
            return juce::File (p).getChildFile ("Quorvane");
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Quorvane");
}

bool isWritableFolder (const juce::File& folder)
{
    return folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}

bool linkInstalledContent (const juce::File& installed, const juce::File& user, juce::String& problem)
{
    problem.clear();
    Linker linker;
    linker.installed = installed.getFullPathName().toStdString();
    linker.user = user.getFullPathName().toStdString();

    const auto list = user.getChildFile (installedContentListName);
    juce::StringArray lines;
    list.readLines (lines);
    for (const auto& line : lines)
        if (line.startsWithChar ('/'))
            linker.once.insert (line.toStdString());

    linker.linkFolder ({}, 0);
    linker.pruneFolder ({}, 0);

    // Names stay listed after they leave the installation: one that comes
    // back is not forced on a player who removed it.
    std::set<std::string> all = linker.once;
    all.insert (linker.seen.begin(), linker.seen.end());
    if (all != linker.once || ! list.existsAsFile())
    {
        std::string text;
        for (const auto& name : all)
            text += name + "\n";
        juce::String written;
        if (! replaceFileAtomically (list, text.data(), text.size(), written) && linker.problem.isEmpty())
            linker.problem = written;
    }
    problem = linker.problem;
    return problem.isEmpty();
}

juce::File playerDataFolder (const juce::File& installed, bool linkContent, juce::String& problem)
{
    problem.clear();
    const auto user = userDataFolder();
    const bool marked = installed.getChildFile (installedMarkerName).existsAsFile();
    if (isWritableFolder (installed) && (! marked || user == installed))
        return installed;
    if (user == installed)
    {
        problem = "Your presets and settings cannot be saved: the folder " + user.getFullPathName()
                  + " cannot be written (" + reason (EACCES) + ").";
        return installed;
    }
    if (const auto made = user.createDirectory(); made.failed())
    {
        problem = "Your presets and settings cannot be saved: the folder " + user.getFullPathName()
                  + " could not be made (" + made.getErrorMessage() + ").";
        return installed;
    }
    if (! isWritableFolder (user))
    {
        problem = "Your presets and settings cannot be saved: the folder " + user.getFullPathName()
                  + " cannot be written (" + reason (errno) + ").";
        return installed;
    }
    if (linkContent)
    {
        juce::String linking;
        if (! linkInstalledContent (installed, user, linking))
            problem = "Some installed content may be missing: " + linking;
    }
    return user;
}
} // namespace qv
