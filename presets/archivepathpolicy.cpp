/*
 * Decides whether an archive path may be opened and whether a given name stays inside its folder.
 * approveArchivePath takes the replaceable rule and asker from one mutex-guarded state, and asks
 * only when the path differs from its legal form. The two name checks are plain string tests that
 * share no state.
 */
#include "presets/archivepathpolicy.h"

#include "presets/hostservices.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace
{
struct PolicyState
{
    std::mutex mutex;
    qv::ArchivePathRule rule;
    qv::ArchiveOpenAsker asker;
};

// Built on first use, so a setter called while other statics are being constructed still finds a
// ready mutex.
PolicyState& policy()
{
    static PolicyState s;
    return s;
}
}

namespace qv
{
// Only a leading drive colon survives: "C:/a#b:c" becomes "C:/abc". The 1024 characters include
// the drive prefix.
juce::String windowsLegalPathForm (const juce::String& path)
{
    juce::String head, rest = path;
    if (path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':')
    {
        head = path.substring (0, 2);
        rest = path.substring (2);
    }
    return (head + rest.removeCharacters ("\"#@,;:<>*^|?")).substring (0, 1024);
}

juce::String platformLegalPathForm (const juce::String& path)
{
    return path;
}

void setArchivePathRule (ArchivePathRule rule)
{
    std::lock_guard<std::mutex> lock (policy().mutex);
    policy().rule = std::move (rule);
}

void setArchiveOpenAsker (ArchiveOpenAsker asker)
{
    std::lock_guard<std::mutex> lock (policy().mutex);
    policy().asker = std::move (asker);
}

bool approveArchivePath (const juce::String& path)
{
    ArchivePathRule rule;
    ArchiveOpenAsker asker;
    {
        // Copied out so that both run unlocked: the mutex is not recursive, and a question may
        // wait long for its answer.
        std::lock_guard<std::mutex> lock (policy().mutex);
        rule = policy().rule;
        asker = policy().asker;
    }

    const auto legal = rule ? rule (path) : platformLegalPathForm (path);
    if (legal == path)
        return true;

    // Lists each dropped character once, so "a#b#c" without its # shows a single #.
    juce::String illegal;
    for (auto c : path)
        if (! legal.containsChar (c) && ! illegal.containsChar (c))
            illegal += juce::String::charToString (c);

    if (! asker || ! juce::MessageManager::existsAndIsCurrentThread())
        return false;

    ArchiveOpenQuestion q;
    q.title = productName();
    q.text = "File: " + path + "\nmay have illegal characters: " + illegal + " Do you want to open anyway?";
    q.openButton = "Open anyway";
    q.cancelButton = "Cancel";
    return asker (q);
}
}

// Backslashes count as separators, so "..\x" is refused like "../x". So is "a/../b", although it
// would resolve inside the folder.
bool qv::isContainedEntryName (const juce::String& name)
{
    if (name.isEmpty())
        return true;
    const auto path = name.replaceCharacter ('\\', '/');
    // "/x", "~/x" and "C:x" all name places outside any archive folder.
    if (path.startsWithChar ('/') || path.startsWithChar ('~') || (path.length() >= 2 && path[1] == ':'))
        return false;
    auto parts = juce::StringArray::fromTokens (path, "/", {});
    for (const auto& part : parts)
        if (part.trim() == "..")
            return false;
    return true;
}

bool qv::isNameBelowFolder (const juce::String& name)
{
    if (name.isEmpty() || juce::File::isAbsolutePath (name))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = static_cast<juce::uint32> (*p);
        if (c == '\\' || c == ':' || c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    }
    // The leading-dot test also covers "." and ".."; the empty test refuses "a//b".
    for (const auto& part : juce::StringArray::fromTokens (name, "/", {}))
        if (part.isEmpty() || part.startsWithChar ('.'))
            return false;
    return true;
}
