/*
 * Applies a named skin to a module's stored state and copies impulse responses the player picks
 * into the shared data folder. A skin is a small key=value text, read from loose files or from an
 * archive, whose values become state properties before an open view is told to rebuild. The import
 * gets its files from an installed hook or a file chooser, and both routes end in copyUserIrs,
 * which checks folder and space before copying file by file. Two process-wide hooks, guarded by
 * one mutex, can replace the chooser and the free-space query.
 */
#include "engine/module.h"

#include "circuits/convolution/audiofileloading.h"
#include "presets/archivepathpolicy.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace
{
const char* const relativeMark = "%REL%";

// A static inside a function is built on first use, and that is thread-safe, so the mutex and both
// hooks are ready whenever a caller first reaches them.
std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}

qv::UserIrChooser& chooserHook()
{
    static qv::UserIrChooser hook;
    return hook;
}

qv::FreeSpaceQuery& freeSpaceHook()
{
    static qv::FreeSpaceQuery hook;
    return hook;
}

juce::int64 freeBytesOf (const juce::File& folder)
{
    // The hook is copied under the lock and called after it is released. The mutex is not
    // recursive, so a query that itself installed a hook would otherwise deadlock.
    qv::FreeSpaceQuery query;
    {
        const std::lock_guard<std::mutex> lock (hookMutex());
        query = freeSpaceHook();
    }
    return query ? query (folder) : folder.getBytesFreeOnVolume();
}

// A skin names a file in one folder (or one archive); anything that could
// reach outside it is no skin at all.

juce::StringArray readSkinLines (const juce::String& skinLocation, const juce::String& fileName, bool relative)
{
    // Each failure returns an empty list: no location, an unresolved path, an invalid archive or a
    // missing loose file. The caller then sees a skin without any keys.
    juce::StringArray lines;
    if (relative)
    {
        if (skinLocation.isEmpty())
            return lines;
        // A location without a root is one inside the shared data folder.
        const auto archive = juce::File::isAbsolutePath (skinLocation) ? juce::File (skinLocation)
                                                                       : qv::resolveSharedDataPath (skinLocation);
        if (archive == juce::File())
            return lines;
        const jSimpleArchive skins (archive.getFullPathName());
        if (skins.isValid())
            lines = skins.readEntryAsLines (fileName);
        return lines;
    }

    const auto file = qv::resolveSharedDataPath ("presets/customizations/" + fileName);
    if (file != juce::File() && file.existsAsFile())
        file.readLines (lines);
    return lines;
}

std::filesystem::path nativePath (const juce::File& file)
{
#if JUCE_WINDOWS
    // On Windows a narrow string would be read in the system code page and could lose characters
    // of the name, so the wide form is passed.
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}

// Regular files only: a folder, a device or a pipe (which would block the
// read) is not an impulse response.
bool isRegularFile (const juce::File& file)
{
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file (nativePath (file), error) && ! error;
}

// Writes a temporary file beside the target and renames it over the target,
// so the target name never holds a partial copy.
bool copyAtomically (const juce::File& source, const juce::File& target)
{
    if (! isRegularFile (source))
        return false;

    juce::FileInputStream in (source);
    if (! in.openedOk())
        return false;

    // Deletes its file on destruction, so the early returns below leave nothing beside the target.
    // It is declared before the output stream, which therefore closes first.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the rename; Windows does not replace from a
        // file that is still open for writing.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        const auto expected = in.getTotalLength();
        const auto written = out.writeFromInputStream (in, -1);
        out.flush();
        // The status is read after the flush, since a full disk may show only when buffered bytes
        // are written. The byte count and the exhausted check catch a source that was cut short or
        // grew during the copy.
        if (out.getStatus().failed() || written != expected || ! in.isExhausted())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

namespace qv
{
// Swaps the hook and hands back the previous one, so a caller can restore it later. An empty
// function brings back the file chooser.
UserIrChooser setUserIrChooserForTests (UserIrChooser chooser)
{
    const std::lock_guard<std::mutex> lock (hookMutex());
    std::swap (chooserHook(), chooser);
    return chooser;
}

FreeSpaceQuery setFreeSpaceQueryForTests (FreeSpaceQuery query)
{
    const std::lock_guard<std::mutex> lock (hookMutex());
    std::swap (freeSpaceHook(), query);
    return query;
}
} // namespace qv

// Splits at the first '=' only, so "a = b=c" gives key "a" with value "b=c". A line without '='
// becomes a key with an empty value.
std::map<juce::String, juce::String> parseKeyValueLines (const juce::StringArray& lines)
{
    std::map<juce::String, juce::String> values;
    for (const auto& line : lines)
    {
        const int equals = line.indexOfChar ('=');
        const auto key = (equals >= 0 ? line.substring (0, equals) : line).trim();
        const auto value = equals >= 0 ? line.substring (equals + 1).trim() : juce::String();
        values.emplace (key, value); // keeps the first of a key
    }
    return values;
}

// Skins ------------------------------------------------------------------------------

void jcModule::loadSkin (const juce::String& p)
{
    // The old skin's properties go first, because the keys below are partly written only when
    // present; a leftover colour or knob image would otherwise mix with the new skin.
    for (const char* pattern : { "cb_*", "ck_*", "text_and_vector_colour", "fShiftX", "fShiftY" })
        removeStatePropertiesMatching (pattern);

    const auto baseName = p.replace (relativeMark, "", true);
    // A skin may sit in a folder of its kind ("tg_amps/Tweed.png"), never
    // outside the customizations folder or its archive.
    const bool plainName = qv::isNameBelowFolder (baseName);

    std::map<juce::String, juce::String> m;
    // The description's name keeps the image's extension: "Tweed.png" is described by
    // "Tweed.png.txt". A rejected name leaves the map empty, so the module falls back to zero
    // shifts and view 0.
    if (plainName)
        m = parseKeyValueLines (readSkinLines (skinLocation, baseName + ".txt", p.startsWithIgnoreCase (relativeMark)));

    auto text = [&m] (const char* key) {
        const auto found = m.find (key);
        return found != m.end() ? found->second : juce::String();
    };

    const auto colour = text ("colour");
    const auto from = text ("from_knob");
    const auto to = text ("to_knob");
    const auto ring = text ("knob_ring");

    // These four are written unconditionally: a missing key reads as 0 and so overwrites what the
    // previous skin set.
    stateTree.setProperty ("fShiftX", text ("shift_x").getDoubleValue(), nullptr);
    stateTree.setProperty ("fShiftY", text ("shift_y").getDoubleValue(), nullptr);
    stateTree.setProperty ("scale_ring_percent", text ("scale_ring_percent").getIntValue(), nullptr);
    stateTree.setProperty ("MODULE_SPECIALIZED_VIEW", text ("view").getIntValue(), nullptr);

    // Looked up after the view is set: the customisation belongs to the
    // description file of the new view. A name that is no file name is not
    // stored, as the presets would go looking for it as an image.
    const auto g = getGuiDescriptionName();
    if (plainName)
        setStateProperty ("cb_" + g, p);
    if (colour.isNotEmpty())
        setStateProperty ("text_and_vector_colour", colour);
    // The knob colours count only as a pair; with one end missing, neither is stored.
    if (from.isNotEmpty() && to.isNotEmpty())
    {
        setStateProperty ("ck_from", from);
        setStateProperty ("ck_" + g, to);
    }
    if (ring.isNotEmpty())
        setStateProperty ("ck_back", ring);

    if (getGUI() != nullptr)
    {
        // The command is posted, not called, so the view handles it later from the message loop
        // and not while viewLock is held here.
        requestGUIRebuild();
        const juce::ScopedLock lock (viewLock);
        if (view != nullptr)
            view->getViewComponent().postCommandMessage (1);
    }
}

// Impulse-response import ----------------------------------------------------------------

namespace
{
const char* const chooserTitle = "Select IRs to Import (*.wav, *.ogg, *.opus)";
const char* const chooserPatterns = "*.wav;*.ogg;*.opus";
constexpr int chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::canSelectMultipleItems;
} // namespace

// Returns nullopt when nothing was chosen or nobody could be asked, otherwise the result of
// copyUserIrs. The asynchronous route returns true as soon as the chooser is launched, before any
// file is picked.
std::optional<bool> jcModule::importUserIrs (const juce::String& message, const juce::var& value, bool notifyView)
{
    qv::UserIrChooser hook;
    {
        const std::lock_guard<std::mutex> lock (hookMutex());
        hook = chooserHook();
    }

    std::optional<juce::Array<juce::File>> chosen;
    if (hook)
    {
        chosen = hook();
    }
    else
    {
        // The chooser is a window someone has to answer.
        if (! qv::canAskThePlayer())
        {
            qv::tellUnaskedQuestion (chooserTitle, "Cancel");
            return std::nullopt;
        }
#if JUCE_MODAL_LOOPS_PERMITTED
        juce::ignoreUnused (message, value, notifyView);
        juce::FileChooser chooser (chooserTitle,
                                   juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                   chooserPatterns, true, false, getEditorComponent());
        if (chooser.browseForMultipleFilesToOpen())
            chosen = chooser.getResults();
#else
        launchUserIrChooserAsync (message, value, notifyView);
        return true;
#endif
    }

    if (! chosen.has_value())
        return std::nullopt;
    return copyUserIrs (*chosen);
}

void jcModule::launchUserIrChooserAsync (const juce::String& message, const juce::var& value, bool notifyView)
{
    // The lambda captures message and value by copy, as the caller's references may be gone when
    // the answer comes. Assigning here also destroys a chooser still held from an earlier import.
    userIrChooser = std::make_unique<juce::FileChooser> (
        chooserTitle, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), chooserPatterns, true,
        false, getEditorComponent());
    // The chooser belongs to the module: when the module goes first, the
    // chooser goes with it and never answers.
    userIrChooser->launchAsync (chooserFlags, [this, message, value, notifyView] (const juce::FileChooser& chooser) {
        const auto results = chooser.getResults();
        if (results.isEmpty())
            passToCircuits (message, value, notifyView);
        else
            copyUserIrs (results);
    });
}

bool jcModule::copyUserIrs (const juce::Array<juce::File>& files)
{
    // A shared folder path that is not absolute gives a null File, which ends in the message below
    // instead of a folder relative to the working directory.
    const juce::File folder = juce::File::isAbsolutePath (sharedFolderPath)
                                  ? juce::File (sharedFolderPath).getChildFile ("impulses/User Impulses")
                                  : juce::File();
    const bool made = folder != juce::File()
                      && (folder.isDirectory() || (folder.createDirectory().wasOk() && folder.isDirectory()));
    if (! made)
    {
        showMessage ("Unable to create directory\nUnable to create User Impulses directory, import has been aborted");
        return false;
    }

    // Sizes are summed up front, so 30 MB and 40 MB need 70 MB free before the first copy starts.
    // Files that are not regular add nothing here and are reported as failed later.
    juce::int64 total = 0;
    for (const auto& file : files)
        if (isRegularFile (file))
            total += file.getSize();
    if (total > freeBytesOf (folder))
    {
        showMessage ("Not enough free space\nYou do not have enough space on this drive, import has been aborted");
        return false;
    }

    juce::StringArray failed;
    // Only the file name is kept, so files from different folders land side by side and a
    // same-named one replaces the earlier. One failure does not stop the rest.
    for (const auto& file : files)
        if (! copyAtomically (file, folder.getChildFile (file.getFileName())))
            failed.add (file.getFileName());

    if (! failed.isEmpty())
    {
        juce::String text ("Some files failed import\nThe following files failed to import:\n");
        for (const auto& name : failed)
            text << "- " << name << "\n";
        showMessage (text);
    }
    // True means the import ran, even if some or all files were listed as failed; false is kept
    // for a missing folder or too little space.
    return true;
}
