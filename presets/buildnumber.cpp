/*
 * Keeps a counter file in a folder and raises it by one when something below the folder has
 * changed since the counter was last written. The counter file's own modification time is the only
 * record of that moment.
 */
#include "presets/buildnumber.h"

#include "presets/atomicfile.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

namespace
{
bool replaceWithText (const juce::File& file, const juce::String& text)
{
    juce::String problem;
    return qv::replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), problem);
}
}

bool updateBuildNumber (const juce::String& folderPath)
{
    const auto folder = qv::fileForPath (folderPath);
    const auto stampFile = folder.getChildFile ("buildnumber.txt");

    bool ok = true;
    if (! stampFile.existsAsFile())
    {
        ok = folder.isDirectory() && replaceWithText (stampFile, "1");
    }
    else
    {
        const auto stampTime = stampFile.getLastModificationTime();
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            // The first newer file settles it, however many there are: "7" becomes "8" once.
            // Writing also renews the stamp's time, so a second call with no changes between
            // leaves the number alone. Text that is no number reads as 0 and becomes "1".
            if (entry.getFile() == stampFile || entry.getModificationTime() <= stampTime)
                continue;

            const int number = stampFile.loadFileAsString().getIntValue();
            ok = replaceWithText (stampFile, juce::String ((juce::int64) number + 1));
            break;
        }
    }

    if (! ok)
        showAlert ("Could not update build number of folder: " + folder.getFullPathName());
    return ok;
}
