#include "presets/store/presetmanager.h"

#include "presets/hostservices.h"
#include "presets/namecompare.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "presets/store/storefiles.h"

#include <algorithm>
#include <map>
#include <optional>

// Import and export of banks and presets as .sa archives.
//
// An import never writes into a bank or preset folder in place: the archive's
// one top folder is extracted into a hidden staging folder beside its target,
// checked to be complete, and only then renamed into place. Replacing moves
// the old folder aside first and moves it back when the new one cannot take
// its place, so the user's data is gone only once its successor is there.
namespace
{
const juce::String keepBothButton ("Keep both");
const juce::String mergeButton ("Merge");
const juce::String replaceButton ("Replace");

// The archive's file name without its export extension; other names lose only
// their last extension, so "Lead 1.5.qvrpreset.sa" is "Lead 1.5".
juce::String baseNameOf (const juce::File& file, const juce::StringArray& extensions)
{
    const auto name = file.getFileName();
    for (const auto& ext : extensions)
        if (name.length() > ext.length() && name.endsWithIgnoreCase (ext))
            return name.dropLastCharacters (ext.length());
    const int dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

const juce::StringArray& bankExtensions()
{
    static const juce::StringArray e { ".qvr4bank.sa", ".qvrbank.sa" };
    return e;
}

const juce::StringArray& presetExtensions()
{
    static const juce::StringArray e { ".qvr4preset.sa", ".qvrpreset.sa" };
    return e;
}

// base(n): n is one more than the names that already read base(...).
juce::String numberedName (const juce::String& base, const juce::StringArray& existingNames)
{
    int count = 0;
    for (const auto& n : existingNames)
        if (n.containsChar ('(') && n.upToFirstOccurrenceOf ("(", false, false) == base)
            ++count;
    return base + "(" + juce::String (count + 1) + ")";
}

juce::String nameOf (const presetinfo& p)
{
    return p.name.isNotEmpty() ? p.name : p.meta.getProperty ("name").toString();
}

juce::String nameOf (const bankinfo& b)
{
    return b.name.isNotEmpty() ? b.name : b.meta.getProperty ("name").toString();
}

juce::String firstTopFolder (const jSimpleArchive& archive)
{
    juce::StringArray tops;
    archive.getTopLevelFolders (tops);
    return tops.isEmpty() ? juce::String() : tops[0];
}

// The identifier an archive carries as its top folder, in the store's form;
// empty when it does not open or carries none.
juce::String identifierOf (const jSimpleArchive& archive)
{
    const auto top = firstTopFolder (archive);
    return qv::store::isPlainUuid (top) ? qv::store::canonicalUuid (top) : juce::String();
}

// The path an import names in its messages.
juce::String shownPathOf (const juce::String& archivePath)
{
    const auto file = qv::fileForPath (archivePath);
    return file == juce::File() ? archivePath : file.getFullPathName();
}

// The identifier an archive to import carries as its top folder, in the
// store's form; empty, after telling the user why, when the archive does not
// open or its top folder is no identifier.
juce::String importIdentifier (const jSimpleArchive& archive, const juce::String& archivePath,
                               const juce::String& noIdentifierMessage)
{
    if (! archive.isValid())
    {
        showAlert ("Could not open file:\n" + shownPathOf (archivePath));
        return {};
    }
    const auto id = identifierOf (archive);
    if (id.isEmpty())
        showAlert (noIdentifierMessage);
    return id;
}

bool isBelow (const juce::String& entryName, const juce::String& topFolder)
{
    const auto name = entryName.replaceCharacter ('\\', '/');
    const int slash = name.indexOfChar ('/');
    return slash > 0 && qv::namesEqualIgnoringCase (name.substring (0, slash), topFolder);
}

juce::ValueTree readTree (const juce::File& folder, const juce::String& type)
{
    auto tree = qv::store::readValueTreeFile (qv::resolveChildIgnoringCase (folder, "meta.vt"));
    return tree.hasType (type) ? tree : juce::ValueTree();
}

// Extracts only the archive's top folder into staging (which must not exist
// yet). True when every entry of that folder that is a plain relative path
// arrived whole; otherwise the staging folder is removed again.
bool stageTopFolder (const jSimpleArchive& archive, const juce::String& topFolder, const juce::File& staging)
{
    // A record whose bytes lie past the end of the file would arrive cut short.
    const auto length = qv::fileForPath (archive.getPath()).getSize();
    for (const auto& e : archive.getEntries())
        if (isBelow (e.name, topFolder)
            && (e.offset < 0 || e.size < 0 || (juce::int64) e.offset + (juce::int64) e.size > length))
            return false;

    juce::StringArray refused, reasons;
    juce::String problem;
    const int written = archive.extractAll (staging.getParentDirectory().getFullPathName(), staging.getFileName(),
                                            topFolder, &refused, &reasons, &problem);
    if (problem.isNotEmpty())
    {
        showAlert ("The archive was not imported: " + problem + ".");
        staging.deleteRecursively();
        return false;
    }
    // A folder missing what its entries share is no bank or preset.
    for (int i = 0; i < refused.size(); ++i)
        if (reasons[i] == qv::kPastExtractionBudget)
        {
            showAlert ("The entry " + refused[i] + " was not imported: " + reasons[i] + ".");
            staging.deleteRecursively();
            return false;
        }
    int expected = 0;
    for (const auto& e : archive.getEntries())
        if (isBelow (e.name, topFolder))
            ++expected;
    for (const auto& r : refused)
        if (isBelow (r, topFolder))
            --expected;

    if (written > 0 && written == expected && staging.isDirectory())
        return true;
    staging.deleteRecursively();
    return false;
}

// Moves the complete folder `incoming` into the place of `existing` (which
// may be spelt differently from target). The old folder goes aside first and
// comes back when the new one cannot move in; on success the old one is
// handed to removeOld.
template <typename RemoveOld>
bool swapIn (const juce::File& incoming, const juce::File& existing, const juce::File& target, RemoveOld removeOld)
{
    const auto aside = qv::store::stagingSibling (existing);
    if (! existing.moveFileTo (aside))
        return false;
    if (target.exists() || ! incoming.moveFileTo (target))
    {
        aside.moveFileTo (existing);
        return false;
    }
    removeOld (aside);
    return true;
}

bool moveIntoPlace (const juce::File& staged, const juce::File& target)
{
    return ! target.exists() && staged.moveFileTo (target);
}

// Every file below the folder by its relative path in lower case, the
// folder's own build stamp left out: it changes with every export and says
// nothing about the preset.
std::map<juce::String, juce::File> contentFiles (const juce::File& folder)
{
    std::map<juce::String, juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto relative = entry.getFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        if (! relative.equalsIgnoreCase ("buildnumber.txt"))
            files[relative.toLowerCase()] = entry.getFile();
    }
    return files;
}

// Two preset folders hold the same preset: the same files with the same
// bytes, except that meta.vt may differ in the name (a renamed preset, or the
// copy an earlier merge made of it, is still the same preset).
bool sameContent (const juce::File& a, const juce::File& b)
{
    const auto fa = contentFiles (a);
    const auto fb = contentFiles (b);
    if (fa.size() != fb.size())
        return false;
    for (const auto& [key, file] : fa)
    {
        const auto other = fb.find (key);
        if (other == fb.end())
            return false;
        if (file.hasIdenticalContentTo (other->second))
            continue;
        if (key != "meta.vt")
            return false;
        auto ta = qv::store::readValueTreeFile (file).createCopy();
        auto tb = qv::store::readValueTreeFile (other->second).createCopy();
        if (! ta.isValid() || ! tb.isValid())
            return false;
        ta.removeProperty ("name", nullptr);
        tb.removeProperty ("name", nullptr);
        if (! ta.isEquivalentTo (tb))
            return false;
    }
    return true;
}

bool isCustomizationFolderName (const juce::String& name)
{
    return name.equalsIgnoreCase ("customizations") || name.equalsIgnoreCase ("customization");
}

// Queued entries of hidden staging folders (left behind by an interrupted
// operation) never leave the installation.
void dropStagingEntries (jSimpleArchiveCreate& writer)
{
    auto& queue = writer.getQueue();
    queue.erase (std::remove_if (queue.begin(), queue.end(),
                                 [] (const jSimpleArchiveCreate::pendingEntry& e)
                                 {
                                     juce::StringArray parts;
                                     parts.addTokens (e.name, "/", "");
                                     for (const auto& p : parts)
                                         if (qv::store::isStagingName (p))
                                             return true;
                                     return false;
                                 }),
                 queue.end());
}

// A bank or preset identifier that names a child of a folder, nothing else.
juce::String plainChildName (const juce::String& id)
{
    auto n = id;
    while (n.startsWithChar ('/') || n.startsWithChar ('\\'))
        n = n.substring (1);
    if (n.isEmpty() || n.containsAnyOf ("/\\") || n == "." || n == "..")
        return {};
    return n;
}

jcPresetStore::ImportAnswer answerFor (const juce::StringArray& buttons, int index)
{
    using A = jcPresetStore::ImportAnswer;
    const auto pressed = buttons[index];   // empty outside the list: closed without a choice
    if (pressed == mergeButton)
        return A::merge;
    if (pressed == replaceButton)
        return A::replace;
    return A::keepBoth;
}
} // namespace

//==============================================================================
int jPresetManager::ask (const juce::String& text, const juce::StringArray& buttons)
{
    Asker current;
    {
        const juce::ScopedLock sl (lock);
        current = asker;
    }
    if (! current)
        return buttons.indexOf (keepBothButton);
    return current (Question { qv::productName(), text, buttons });
}

//==============================================================================
bool jPresetManager::exportBank (const juce::String& bankId, const juce::String& targetPath)
{
    const juce::ScopedLock sl (lock);

    if (bankId.endsWithIgnoreCase (".sa"))
    {
        if (qv::store::onMessageThread())
            showAlert ("Exporting a Read-Only factory bank not permitted.");
        return false;
    }

    const auto name = plainChildName (bankId);
    if (name.isEmpty())
        return false;
    auto folder = qv::resolveChildIgnoringCase (getPresetsFolder(), name);
    const auto packedFolder = qv::resolveChildIgnoringCase (getPackedFolder(), name);
    if (packedFolder.isDirectory())
        folder = packedFolder;
    if (! folder.isDirectory())
        return false;

    collectBankCustomizationImages (folder.getFileName());

    jSimpleArchiveCreate writer ({});
    writer.addFolder (folder.getFullPathName(), folder.getFileName());
    dropStagingEntries (writer);

    const auto target = qv::fileForPath (targetPath);
    if (! writer.writeArchive (targetPath))
    {
        showAlert ("Could not write file:\n" + (target == juce::File() ? targetPath : target.getFullPathName()));
        return false;
    }
    return true;
}

bool jPresetManager::exportPreset (const juce::String& bankId, const juce::String& presetUuid,
                                   const juce::String& targetPath)
{
    const juce::ScopedLock sl (lock);

    const auto* bank = findBank (bankId);
    if (bank == nullptr || isReadOnlyBank (*bank))
    {
        if (qv::store::onMessageThread())
            showAlert ("Exporting from a Read-Only factory bank not permitted.");
        return false;
    }

    const auto childName = plainChildName (presetUuid);
    if (childName.isEmpty())
        return false;
    const auto folder = qv::resolveChildIgnoringCase (bank->file, childName);
    const auto target = qv::fileForPath (targetPath);
    const auto base = baseNameOf (target, presetExtensions());

    auto tree = readTree (folder, "preset");
    const auto presetName = tree.isValid() ? tree.getProperty ("name").toString() : base;

    auto exportedUuid = qv::store::canonicalUuid (childName);
    if (exportedUuid.isEmpty())
        exportedUuid = childName;
    if (! base.equalsIgnoreCase (presetName))
        exportedUuid = qv::store::freshUuid();

    if (! folder.isDirectory())
        return false;

    jSimpleArchiveCreate writer ({});
    writer.addFolder (folder.getFullPathName(), exportedUuid);
    dropStagingEntries (writer);

    // An export under another name carries that name in its own meta.vt,
    // built here in memory; the preset on disk keeps its name.
    if (base != presetName && tree.isValid())
    {
        auto renamed = tree.createCopy();
        renamed.setProperty ("name", base, nullptr);
        const auto entryName = exportedUuid + "/meta.vt";
        for (auto& e : writer.getQueue())
            if (qv::namesEqualIgnoringCase (e.name, entryName))
                e.data = qv::store::valueTreeBytes (renamed);
    }

    if (! writer.writeArchive (targetPath))
    {
        showAlert ("Could not write file:\n" + (target == juce::File() ? targetPath : target.getFullPathName()));
        return false;
    }
    return true;
}

//==============================================================================
jcPresetStore::ImportAnswer jPresetManager::askImportBank (const juce::String& archivePath)
{
    Question question;
    if (! importBankQuestion (archivePath, question))
        return ImportAnswer::noClash;
    return importAnswerFor (question, ask (question.text, question.buttons));
}

bool jPresetManager::importBankQuestion (const juce::String& archivePath, Question& question)
{
    const auto id = identifierOf (jSimpleArchive (archivePath));
    if (id.isEmpty())
        return false;
    {
        const juce::ScopedLock sl (lock);
        const auto* bank = findBank (id);
        // A factory bank is never asked about: the import gives the new one
        // a fresh identifier.
        if (bank == nullptr || isReadOnlyBank (*bank))
            return false;
    }
    question = { qv::productName(), "A bank with the same unique ID already exists. How do you wish to proceed?",
                 { mergeButton, replaceButton, keepBothButton } };
    return true;
}

jcPresetStore::ImportAnswer jPresetManager::importAnswerFor (const Question& question, int buttonIndex)
{
    return answerFor (question.buttons, buttonIndex);
}

bool jPresetManager::importBank (const juce::String& archivePath)
{
    return importBank (archivePath, askImportBank (archivePath));
}

bool jPresetManager::importBank (const juce::String& archivePath, ImportAnswer answer)
{
    const juce::ScopedLock sl (lock);

    bool changed = false;
    auto finish = [this, &changed] (bool result)
    {
        if (changed)
            touchSyncFile();
        invalidateStamp();
        refreshBanks();
        return result;
    };

    if (answer == ImportAnswer::cancel)
        return finish (false);

    refreshBanks();
    const auto presetsFolder = getPresetsFolder();
    if (! presetsFolder.isDirectory())
        return finish (false);

    const auto archiveFile = qv::fileForPath (archivePath);
    const auto shownPath = shownPathOf (archivePath);
    jSimpleArchive archive (archivePath);
    const auto id = importIdentifier (archive, archivePath, "Can't import bank. It has no unique ID.");
    if (id.isEmpty())
        return finish (false);
    // The archive's own spelling, which its entry names carry.
    const auto top = firstTopFolder (archive);

    std::vector<bankinfo> banksBefore;
    getBanks (banksBefore);

    std::optional<bankinfo> existing;
    if (const auto* b = findBank (id))
        existing = *b;

    enum class Mode { own, fresh, merge, replace };
    Mode mode = Mode::own;
    if (existing.has_value())
    {
        if (isReadOnlyBank (*existing))
        {
            showAlert ("A factory bank with the same ID already exist. The imported bank will be loaded with a unique ID.");
            mode = Mode::fresh;
        }
        else if (answer == ImportAnswer::merge)
            mode = Mode::merge;
        else if (answer == ImportAnswer::replace)
            mode = Mode::replace;
        else
            mode = Mode::fresh;   // keep both, or the id was taken since the question
    }
    else if (qv::resolveChildIgnoringCase (presetsFolder, id).exists()
             || qv::resolveChildIgnoringCase (getPackedFolder(), id).exists())
    {
        // A folder of that name that is not listed (a module is missing, say)
        // is still the user's: it is never touched.
        mode = Mode::fresh;
    }

    const auto newId = mode == Mode::fresh ? qv::store::freshUuid() : id;
    // Merge keeps the user's folder as it is spelt; a replacement is written
    // in the canonical form.
    const auto target = mode == Mode::merge     ? existing->file
                        : mode == Mode::replace ? existing->file.getParentDirectory().getChildFile (newId)
                                                : presetsFolder.getChildFile (newId);

    auto failed = [&]
    {
        showAlert ("Could not import bank from file:\n" + shownPath);
        return finish (false);
    };

    const auto staging = qv::store::stagingSibling (target);
    if (! stageTopFolder (archive, top, staging))
        return failed();

    switch (mode)
    {
        case Mode::own:
        case Mode::fresh:
        {
            if (mode == Mode::fresh)
            {
                auto tree = readTree (staging, "bank");
                if (tree.isValid())
                {
                    juce::StringArray names;
                    for (const auto& b : banksBefore)
                        names.add (nameOf (b));
                    tree.setProperty ("name", numberedName (baseNameOf (archiveFile, bankExtensions()), names),
                                      nullptr);
                    juce::String problem;
                    qv::store::writeValueTreeFile (qv::resolveChildIgnoringCase (staging, "meta.vt"), tree,
                                                   problem);
                }
            }
            if (! moveIntoPlace (staging, target))
            {
                staging.deleteRecursively();
                return failed();
            }
            break;
        }

        case Mode::replace:
        {
            // The successor must be a bank before the user's bank goes.
            if (! readTree (staging, "bank").isValid()
                || ! swapIn (staging, existing->file, target, [] (const juce::File& old) { old.deleteRecursively (false); }))
            {
                staging.deleteRecursively();
                return failed();
            }
            break;
        }

        case Mode::merge:
        {
            const bool complete = mergeStagedBank (staging, *existing);
            staging.deleteRecursively();
            changed = true;
            if (! complete)
                return failed();
            break;
        }
    }

    changed = true;
    installBankCustomizationImages (target.getFileName());
    return finish (true);
}

bool jPresetManager::mergeStagedBank (const juce::File& staged, const bankinfo& bank)
{
    const auto bankFolder = bank.file;
    bool complete = true;

    juce::StringArray names;
    for (const auto& p : bank.presets)
        names.add (nameOf (p));

    // Whether a preset of the bank already holds this content, such as the
    // copy that merging the same archive before has made.
    const auto presetFolders = bankFolder.findChildFiles (juce::File::findDirectories, false, "*",
                                                          juce::File::FollowSymlinks::no);
    auto heldElsewhere = [&presetFolders] (const juce::File& incoming)
    {
        for (const auto& folder : presetFolders)
            if (qv::store::isPlainUuid (folder.getFileName()) && sameContent (folder, incoming))
                return true;
        return false;
    };

    juce::StringArray addedModules;
    for (const auto& child : staged.findChildFiles (juce::File::findDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no))
    {
        const auto childName = child.getFileName();
        if (isCustomizationFolderName (childName))
        {
            // Images are named by their content: one already present is the same image.
            const auto ours = bankFolder.getChildFile ("customizations");
            for (const auto& image : child.findChildFiles (juce::File::findFiles, false, "*",
                                                           juce::File::FollowSymlinks::no))
            {
                if (qv::resolveChildIgnoringCase (ours, image.getFileName()).exists())
                    continue;
                if (! ours.createDirectory() || ! image.moveFileTo (ours.getChildFile (image.getFileName())))
                    complete = false;
            }
            continue;
        }
        if (! qv::store::isPlainUuid (childName))
            continue;

        const auto uuid = qv::store::canonicalUuid (childName);
        const auto ours = qv::resolveChildIgnoringCase (bankFolder, uuid);
        juce::File destination = bankFolder.getChildFile (uuid);
        if (ours.exists())
        {
            if (ours.isDirectory() && sameContent (ours, child))
                continue;
            if (heldElsewhere (child))
                continue;

            // The same preset changed on one side: both versions are kept.
            destination = bankFolder.getChildFile (qv::store::freshUuid());
            auto tree = readTree (child, "preset");
            if (tree.isValid())
            {
                const auto newName = numberedName (tree.getProperty ("name").toString(), names);
                tree.setProperty ("name", newName, nullptr);
                juce::String problem;
                qv::store::writeValueTreeFile (qv::resolveChildIgnoringCase (child, "meta.vt"), tree, problem);
                names.add (newName);
            }
        }

        if (! moveIntoPlace (child, destination))
        {
            complete = false;
            continue;
        }
        for (const auto& line : qv::store::readLines (qv::resolveChildIgnoringCase (destination, "modules.txt")))
            if (const auto m = qv::store::canonicalUuid (line); m.isNotEmpty())
                addedModules.addIfNotAlreadyThere (m);
    }

    juce::String problem;

    // The bank's list of modules learns the added presets' installed modules;
    // one that is not installed would hide the whole bank.
    const auto modulesFile = qv::resolveChildIgnoringCase (bankFolder, "modules.txt");
    if (modulesFile.existsAsFile())
    {
        auto lines = qv::store::readLines (modulesFile);
        juce::StringArray known;
        for (const auto& l : lines)
            known.add (qv::store::canonicalUuid (l));
        bool grew = false;
        for (const auto& m : addedModules)
            if (! known.contains (m) && allModulesInstalled (juce::StringArray (m)))
            {
                lines.add (m);
                grew = true;
            }
        if (grew && ! qv::store::writeJoinedLines (modulesFile, lines, problem))
            complete = false;
    }

    // The list of images the bank's presets use grows by the archive's.
    const auto incomingImages = qv::store::readLines (qv::resolveChildIgnoringCase (staged, "customization_images.txt"));
    const auto imagesFile = qv::resolveChildIgnoringCase (bankFolder, "customization_images.txt");
    auto images = qv::store::readLines (imagesFile);
    images.removeEmptyStrings();
    bool imagesGrew = false;
    for (const auto& name : incomingImages)
        if (name.trim().isNotEmpty() && ! images.contains (name, true))
        {
            images.add (name);
            imagesGrew = true;
        }
    if (imagesGrew && ! qv::store::writeJoinedLines (imagesFile, images, problem))
        complete = false;

    return complete;
}

//==============================================================================
jcPresetStore::ImportAnswer jPresetManager::askImportPreset (const juce::String& bankId,
                                                             const juce::String& archivePath)
{
    Question question;
    if (! importPresetQuestion (bankId, archivePath, question))
        return ImportAnswer::noClash;
    return importAnswerFor (question, ask (question.text, question.buttons));
}

bool jPresetManager::importPresetQuestion (const juce::String& bankId, const juce::String& archivePath,
                                           Question& question)
{
    const auto id = identifierOf (jSimpleArchive (archivePath));
    if (id.isEmpty())
        return false;
    {
        const juce::ScopedLock sl (lock);
        const auto* bank = findBank (bankId);
        if (bank == nullptr || isReadOnlyBank (*bank) || bank->indexOfPreset (id) < 0)
            return false;
    }
    question = { qv::productName(), "A preset with the same unique ID already exists. How do you wish to proceed?",
                 { replaceButton, keepBothButton } };
    return true;
}

bool jPresetManager::importPreset (const juce::String& bankId, const juce::String& archivePath)
{
    return importPreset (bankId, archivePath, askImportPreset (bankId, archivePath));
}

bool jPresetManager::importPreset (const juce::String& bankId, const juce::String& archivePath, ImportAnswer answer)
{
    const juce::ScopedLock sl (lock);

    bool changed = false;
    auto finish = [this, &changed] (bool result)
    {
        if (changed)
            touchSyncFile();
        invalidateStamp();
        refreshBanks();
        return result;
    };

    if (answer == ImportAnswer::cancel)
        return finish (false);

    const auto* found = findBank (bankId);
    if (found == nullptr || isReadOnlyBank (*found))
    {
        if (qv::store::onMessageThread())
            showAlert ("Importing into a Read-Only factory bank not possible.");
        return finish (false);
    }
    const bankinfo bank = *found;

    const auto archiveFile = qv::fileForPath (archivePath);
    const auto shownPath = shownPathOf (archivePath);
    jSimpleArchive archive (archivePath);
    const auto id = importIdentifier (archive, archivePath, "Can't import preset. It has no unique ID.");
    if (id.isEmpty())
        return finish (false);
    // The archive's own spelling, which its entry names carry.
    const auto top = firstTopFolder (archive);

    // A folder of that name that is not listed stays untouched; only a
    // listed preset is replaced, and only when the user said so.
    const auto ours = qv::resolveChildIgnoringCase (bank.file, id);
    const bool replace = ours.isDirectory() && bank.indexOfPreset (id) >= 0 && answer == ImportAnswer::replace;
    const bool fresh = ours.exists() && ! replace;

    const auto target = bank.file.getChildFile (fresh ? qv::store::freshUuid() : id);
    const auto staging = qv::store::stagingSibling (target);

    auto failed = [&]
    {
        staging.deleteRecursively();
        showAlert ("Could not import preset from file:\n" + shownPath);
        return finish (false);
    };

    if (! stageTopFolder (archive, top, staging))
        return failed();

    if (replace && ! readTree (staging, "preset").isValid())
        return failed();

    finishPresetImport (staging.getFileName(), archiveFile, bank, fresh, fresh ? id : juce::String(), bank.presets);

    const bool placed = replace ? swapIn (staging, ours, target, [] (const juce::File& old) { old.deleteRecursively (false); })
                                : moveIntoPlace (staging, target);
    if (! placed)
        return failed();

    changed = true;
    return finish (true);
}

void jPresetManager::finishPresetImport (const juce::String& uuid, const juce::File& archive, const bankinfo& bank,
                                         bool newUuid, const juce::String& archiveUuid,
                                         const std::vector<presetinfo>& presetsBefore)
{
    const auto folder = qv::resolveChildIgnoringCase (bank.file, uuid);
    auto tree = readTree (folder, "preset");
    if (! tree.isValid())
        return;

    const auto base = baseNameOf (archive, presetExtensions());
    juce::String name = base;
    if (newUuid && archiveUuid.isNotEmpty())
    {
        juce::StringArray names;
        for (const auto& p : presetsBefore)
            names.add (nameOf (p));
        name = numberedName (base, names);
    }
    tree.setProperty ("name", name, nullptr);

    // The preset keeps the archive's name when its meta.vt cannot be written.
    juce::String problem;
    qv::store::writeValueTreeFile (qv::resolveChildIgnoringCase (folder, "meta.vt"), tree, problem);
}
