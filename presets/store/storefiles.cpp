/*
 * Turns the store's identifiers, line lists and value trees into bytes on disk and back. The text,
 * line and tree writers each compose their whole content in memory and hand it to writeBytes, the
 * one way out to a file. Tree files come back through readValueTree, so bytes are checked before
 * they are parsed. The functions keep no state between calls: failure shows in the return value,
 * and the writers and the folder copy also take a problem text.
 */
#include "presets/store/storefiles.h"

#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"
#include "presets/valuetreecheck.h"

#include <juce_events/juce_events.h>

namespace
{
bool isHex (juce::juce_wchar c)
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}
}

namespace qv::store
{
juce::String canonicalUuid (const juce::String& text)
{
    juce::String digits;
    for (auto c : text.trim())
    {
        // Dashes are skipped at any position, braces only at the ends: "{" before the first digit,
        // "}" also after the 32nd. A brace between digits falls through to the hex test and
        // rejects the whole text.
        if (c == '-' || ((c == '{' || c == '}') && digits.isEmpty()) || (c == '}' && digits.length() == 32))
            continue;
        if (! isHex (c))
            return {};
        digits += juce::CharacterFunctions::toLowerCase (c);
    }
    return digits.length() == 32 ? digits : juce::String();
}

bool isPlainUuid (const juce::String& text)
{
    // Nothing is trimmed or skipped here, so a dashed UUID of 36 characters already fails on its
    // length.
    if (text.length() != 32)
        return false;
    for (auto c : text)
        if (! isHex (c))
            return false;
    return true;
}

juce::String freshUuid()
{
    return juce::Uuid().toString();
}

juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    if (! file.existsAsFile())
        return lines;
    const auto text = file.loadFileAsString();
    // An empty file gives no lines, not one empty line.
    if (text.isEmpty())
        return lines;
    juce::String current;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '\r' || c == '\n')
        {
            // CR LF counts as one line end, so "a\r\n\r\nb" gives "a", "" and "b".
            if (c == '\r' && *p == '\n')
                ++p;
            lines.add (current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    lines.add (current);
    return lines;
}

juce::StringArray cleanSortLines (const juce::StringArray& lines)
{
    juce::StringArray result;
    // Only the blank test trims; "ab" and "ab " are different lines and both stay.
    for (const auto& line : lines)
        if (line.trim().isNotEmpty() && ! result.contains (line, true))
            result.add (line);
    return result;
}

bool writeBytes (const juce::File& file, const void* data, size_t size, juce::String& problem)
{
    return replaceFileAtomically (file, data, size, problem);
}

bool writeText (const juce::File& file, const juce::String& text, juce::String& problem)
{
    return writeBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), problem);
}

bool writeJoinedLines (const juce::File& file, const juce::StringArray& lines, juce::String& problem)
{
    return writeText (file, lines.joinIntoString ("\r\n"), problem);
}

bool writeTerminatedLines (const juce::File& file, const juce::StringArray& lines, juce::String& problem)
{
    juce::String text;
    // Read back with readLines, this text ends in an extra empty line, which cleanSortLines drops.
    for (const auto& line : lines)
        text << line << "\r\n";
    return writeText (file, text, problem);
}

juce::ValueTree readValueTree (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || ! isSafeValueTreeData (data, size))
        return {};
    return juce::ValueTree::readFromData (data, size);
}

juce::ValueTree readValueTreeFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};
    return readValueTree (bytes.getData(), bytes.getSize());
}

juce::MemoryBlock valueTreeBytes (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    // The stream may grow the block beyond what it wrote; flushing trims it to the written size
    // before it is returned.
    out.flush();
    return block;
}

bool writeValueTreeFile (const juce::File& file, const juce::ValueTree& tree, juce::String& problem)
{
    const auto bytes = valueTreeBytes (tree);
    return writeBytes (file, bytes.getData(), bytes.getSize(), problem);
}

juce::File stagingSibling (const juce::File& target)
{
    return target.getSiblingFile (".qvstage-" + freshUuid().substring (0, 12) + "-" + target.getFileName());
}

bool isStagingName (const juce::String& fileName)
{
    return fileName.startsWith (".qvstage-");
}

bool copyFolderStaged (const juce::File& source, const juce::File& target, juce::String& problem)
{
    problem.clear();
    if (! source.isDirectory())
    {
        problem = "Not a folder: " + source.getFullPathName();
        return false;
    }
    // Must come before the move, because JUCE's moveFileTo tries to delete whatever is at its
    // destination.
    if (target.exists())
    {
        problem = "Already exists: " + target.getFullPathName();
        return false;
    }
    const auto staging = stagingSibling (target);
    if (! source.copyDirectoryTo (staging))
    {
        // A failed copy can leave part of the tree behind.
        staging.deleteRecursively();
        problem = "Could not copy " + source.getFullPathName();
        return false;
    }
    if (! staging.moveFileTo (target))
    {
        staging.deleteRecursively();
        problem = "Could not move the copy to " + target.getFullPathName();
        return false;
    }
    return true;
}

juce::String sortFileName()
{
    return (productPrefix.isNotEmpty() ? productPrefix : juce::String ("Q5")) + "_sort.txt";
}

bool onMessageThread()
{
    // Asking must not create a message manager; without one the answer is false.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace qv::store
