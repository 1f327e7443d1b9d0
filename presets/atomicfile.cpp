#include "presets/atomicfile.h"

namespace qv
{
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size, juce::String& problem)
{
    problem.clear();
    if (target == juce::File())
    {
        problem = "No file name was given.";
        return false;
    }
    if (target.isDirectory())
    {
        problem = "A folder of that name is in the way: " + target.getFullPathName();
        return false;
    }
    if (data == nullptr && size > 0)
    {
        problem = "No data to write to " + target.getFullPathName();
        return false;
    }

    const auto folder = target.getParentDirectory();
    if (const auto created = folder.createDirectory(); created.failed())
    {
        problem = "Could not create the folder " + folder.getFullPathName() + ": " + created.getErrorMessage();
        return false;
    }

    juce::TemporaryFile temporary (target);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || ! stream->openedOk())
        {
            problem = "Could not write into the folder " + folder.getFullPathName();
            return false;
        }
        // JUCE asserts on a null source even for zero bytes.
        const bool written = size == 0 || stream->write (data, size);
        stream->flush();
        if (! written || stream->getStatus().failed())
        {
            problem = "Could not write " + target.getFullPathName();
            if (stream->getStatus().failed())
                problem << ": " << stream->getStatus().getErrorMessage();
            return false;
        }
    }
    // The stream's flush drops the result of writing out its buffer, so a
    // write that stopped part of the way (a full disk, a file size limit)
    // shows only in the size of what reached the file.
    if (const auto stored = temporary.getFile().getSize(); stored != (juce::int64) size)
    {
        problem = "Could not write all of " + target.getFullPathName() + ": " + juce::String (stored) + " of "
                  + juce::String ((juce::int64) size) + " bytes were written.";
        return false;
    }
    // The temporary file is removed by its destructor when the move fails.
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        problem = "Could not replace " + target.getFullPathName();
        return false;
    }
    return true;
}
} // namespace qv
