/*
 * Turns the cloning engine's model into a clone file and picks file names for new clones. Whether
 * the model morphs decides the extension; a save then builds the model image and an empty package
 * as one block in memory before the target file is touched. Problems come back as text in the
 * result, with ok left false. Choosing a file for a user's name is a separate step that writes
 * nothing.
 */
#include "tonegraft/engine/clonefiles/clonesave.h"

#include "clones/clonefileaccess.h"
#include "clones/cloneloading.h"
#include "presets/atomicfile.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>

namespace kvtTG
{
bool savesAsSuperClone (const WHModelA<float>& model)
{
    return model.isMorphing() && ! model.morphEntries.empty();
}

std::string cloneFilePathFor (const std::string& path, bool superClone)
{
    std::filesystem::path p (path);
    p.replace_extension (superClone ? ".sc" : ".tg");
    return p.string();
}

CloneSaveResult saveCloneFile (WHModelA<float>& model, bool modelValid, const std::string& path)
{
    CloneSaveResult result;
    // A folder's path names no file; its extension would make a hidden one.
    if (path.empty() || std::filesystem::path (path).filename().empty())
    {
        result.error = "No file name was given for the clone.";
        return result;
    }
    // Set before the validity check, so a refused save still reports the file it would have
    // written.
    result.path = cloneFilePathFor (path, savesAsSuperClone (model));
    if (! modelValid)
    {
        result.error = "There is no finished clone to save.";
        return result;
    }

    try
    {
        // The image is written from the model, so the present state has to be captured first or
        // the file would hold older values.
        model.captureMorphState();
        const std::string image = writeCloneModel (model, storedClonePath);

        juce::MemoryBlock bytes (image.data(), image.size());
        ClonePackageTrailer package;
        package.clearContents();
        package.reservedWord = engineCloneMarkA;
        package.userWords[0] = engineCloneMarkB;
        if (! appendClonePackageTrailer (bytes, package))
        {
            result.error = "The clone is too large for a clone file.";
            return result;
        }

        const auto target = qv::fileForPath (juce::String::fromUTF8 (result.path.c_str()));
        juce::String problem;
        if (! qv::replaceFileAtomically (target, bytes.getData(), bytes.getSize(), problem))
        {
            result.error = "The clone could not be saved. " + problem;
            return result;
        }
        package.status = packageOk; // as a reader of the file finds it
        result.package = package;
        // The package closes the block: with 6260 bytes in all, the copy starts at 5000 and takes
        // the last 1260.
        const auto* stored = static_cast<const uint8_t*> (bytes.getData()) + bytes.getSize() - clonePackageTrailerSize;
        std::copy (stored, stored + clonePackageTrailerSize, result.storedPackage.begin());
        result.ok = true;
    }
    catch (const std::bad_alloc&)
    {
        result.error = "There was not enough memory to save the clone.";
    }
    catch (const std::exception& e)
    {
        result.error = juce::String ("The clone could not be saved: ") + e.what();
    }
    return result;
}

CloneFileChoice chooseCloneFile (const juce::File& folder, const juce::String& userName, bool superClone)
{
    CloneFileChoice choice;
    // Judged on the base name made from the user's text, so text that leaves no base name is
    // refused like an empty one.
    if (cloneFileBaseName (userName).isEmpty())
    {
        choice.error = "Please give the clone a name.";
        return choice;
    }
    choice.file = freeCloneFile (folder, userName, superClone ? ".sc" : ".tg");
    if (choice.file == juce::File())
        choice.error = "There are too many clones named \"" + userName + "\". Please choose another name.";
    return choice;
}
} // namespace kvtTG
