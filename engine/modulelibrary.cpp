#include "engine/modulelibrary.h"

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/showalert.h"
#include "presets/regularfile.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace
{
juce::String cleanDate (const juce::String& d)
{
    return d.removeCharacters (".").trim();
}

// A packed module, or the folder of one being built.
std::unique_ptr<jSimpleArchive> openLibraryArchive (const juce::File& place)
{
    if (place.isDirectory())
    {
        auto folder = std::make_unique<jSimpleArchiveDirectory> (place.getFullPathName());
        folder->confineLinks();
        return folder;
    }
    return std::make_unique<jSimpleArchive> (place.getFullPathName());
}

// The first zero character of the document as the text reader decodes it
// (UTF-16 with its byte-order mark, otherwise UTF-8 bytes), or -1. The reader
// ends the text there, so the parser would see only what comes before.
juce::int64 firstZeroCharacter (const juce::MemoryBlock& block)
{
    const auto* b = static_cast<const uint8_t*> (block.getData());
    const auto size = block.getSize();
    if (size >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff)))
    {
        for (size_t i = 2; i + 1 < size; i += 2)
            if (b[i] == 0 && b[i + 1] == 0)
                return (juce::int64) i;
        return -1;
    }
    for (size_t i = 0; i < size; ++i)
        if (b[i] == 0)
            return (juce::int64) i;
    return -1;
}

// A document of the module as text. False with refusal set when it is
// refused (too large, not a regular file, a link out of its folder, a zero
// character that would cut it short); false with refusal empty when absent.
bool readModuleDocument (const jSimpleArchive& archive, const juce::String& name, juce::String& text,
                         juce::String& refusal)
{
    text.clear();
    juce::MemoryBlock block;
    if (archive.readEntryWithin (name, qv::kMaxDocumentEntryBytes, block, refusal) != jSimpleArchive::EntryRead::read)
        return false;
    if (const auto zero = firstZeroCharacter (block); zero >= 0)
    {
        refusal = name + ": it holds a zero character (at byte " + juce::String (zero)
                  + "), which no document may hold";
        return false;
    }
    text = juce::String::createStringFromData (block.getData(), (int) block.getSize());
    return true;
}

// Below the modules folder: how deep folders are searched, and which names
// tell a module.
constexpr int kMaxModuleFolderDepth = 24;

// Packed modules and module folders below the modules folder, and why each
// link or file that stands for one is left out.
struct ModuleFolderWalk
{
    juce::File modulesFolder;   // as given: the names found are shown below it
    juce::StringArray& found;
    juce::StringArray& refusals;
    std::set<juce::String> visited;   // canonical folders, so no link loops

    // shown: the folder's path as found below modulesFolder; real: where it
    // is (links resolved).
    void walk (const juce::File& shown, const juce::File& real, int depth)
    {
        if (depth > kMaxModuleFolderDepth || ! visited.insert (real.getFullPathName()).second)
            return;
        DIR* d = ::opendir (real.getFullPathName().toRawUTF8());
        if (d == nullptr)
            return;
        std::vector<juce::String> names;
        while (const auto* entry = ::readdir (d))
        {
            const juce::String name = juce::String::fromUTF8 (entry->d_name);
            if (name != "." && name != "..")
                names.push_back (name);
        }
        ::closedir (d);
        std::sort (names.begin(), names.end());   // named in the same order every time

        bool hasMeta = false, hasNetwork = false;
        for (const auto& name : names)
        {
            const auto shownChild = shown.getChildFile (name);
            auto realChild = real.getChildFile (name);
            struct stat s {};
            if (::lstat (realChild.getFullPathName().toRawUTF8(), &s) != 0)
                continue;
            const bool packed = name.endsWithIgnoreCase (".sa");
            const auto relative = [&] { return qv::shownOnOneLine (shownChild.getRelativePathFrom (modulesFolder)); };

            if (S_ISLNK (s.st_mode))
            {
                // A link is followed only where it leads inside the modules
                // folder (or into the installation a player's folder shows):
                // one to /usr took every start through all of it.
                const auto target = qv::canonicalPath (realChild);
                struct stat t {};
                if (target == juce::File() || ::stat (target.getFullPathName().toRawUTF8(), &t) != 0)
                {
                    if (packed)
                        refusals.add (relative() + ": it is a link that leads nowhere");
                    continue;
                }
                if (! qv::linkTargetAllowed (modulesFolder, target))
                {
                    // A module folder's own files are judged when they are read.
                    if (name.equalsIgnoreCase ("meta.xml"))
                        hasMeta = true;
                    else if (name == "circuitnetwork.xml")
                        hasNetwork = true;
                    else if (packed || S_ISDIR (t.st_mode))
                        refusals.add (relative() + ": it is a link that leads out of the modules folder");
                    continue;
                }
                realChild = target;
                s = t;
            }

            if (S_ISDIR (s.st_mode))
                walk (shownChild, realChild, depth + 1);
            else if (name.equalsIgnoreCase ("meta.xml"))
                hasMeta = true;
            else if (name == "circuitnetwork.xml")
                hasNetwork = true;
            else if (packed && S_ISREG (s.st_mode))
                found.add (shownChild.getFullPathName());
            // Opening a FIFO waits for a writer that never comes.
            else if (packed)
            {
                juce::String why;
                qv::openRegularFile (realChild, why);
                refusals.add (relative() + ": " + (why.isNotEmpty() ? why : juce::String ("it is not a regular file")));
            }
        }
        // A module being built is a folder of the archive's entries: its
        // meta.xml and circuit network beside its other files.
        if (hasMeta && hasNetwork)
            found.add (shown.getFullPathName());
    }
};
}

namespace qv
{
bool buildDateSortsBefore (const juce::String& build, const juce::String& other)
{
    return cleanDate (build).compare (cleanDate (other)) < 0;
}

ModuleLibrary::ModuleLibrary (CircuitDateLookup dateLookup, juce::String date)
    : lookup (std::move (dateLookup)), buildDate (std::move (date))
{
}

void ModuleLibrary::setCircuitDateLookup (CircuitDateLookup dateLookup)
{
    std::lock_guard<std::mutex> guard (scanMutex);
    lookup = std::move (dateLookup);
}

const ModuleLibrary::List& ModuleLibrary::list() const
{
    static const List none;
    return isScanned() ? entries : none;
}

bool ModuleLibrary::circuitNetworkUsable (const jSimpleArchive& archive, juce::String& refusal) const
{
    juce::String text;
    if (! readModuleDocument (archive, "circuitnetwork.xml", text, refusal))
        return false;
    juce::String error;
    bool refused = false;
    auto doc = qv::parseBoundedXml (text, &error, &refused);
    if (refused)
        refusal = "circuitnetwork.xml: " + error;
    if (doc == nullptr || doc->getTagName() != "circuitnetwork")
        return false;

    for (auto* c : doc->getChildIterator())
    {
        if (c->getTagName() != "circuit")
            continue;
        const auto date = lookup ? lookup (c->getStringAttribute ("stockname")) : juce::String ("000000");
        if (cleanDate (date) == "000000" || buildDateSortsBefore (buildDate, date))
            return false;
    }
    return true;
}

std::unique_ptr<ModuleLibraryEntry> ModuleLibrary::readModule (const juce::File& file, juce::String& refusal) const
{
    auto e = std::make_unique<ModuleLibraryEntry>();
    e->archivePath = file.getFullPathName();

    const auto opened = openLibraryArchive (file);
    const jSimpleArchive& archive = *opened;

    juce::String bdr;
    if (! readModuleDocument (archive, "bdr.txt", bdr, refusal) && refusal.isNotEmpty())
        return nullptr;
    const auto needed = cleanDate (bdr);
    if (needed.isNotEmpty() && buildDateSortsBefore (buildDate, needed))
        return nullptr;

    e->hasPedalPanel = archive.exists ("gui_pedal.xml");
    e->hasRackPanel = archive.exists ("gui_rack.xml");

    // A module without a readable description cannot be named, found by
    // presets or placed, so it is left out rather than listed half-known.
    juce::String metaText;
    if (! readModuleDocument (archive, "meta.xml", metaText, refusal))
        return nullptr;
    juce::String error;
    bool refused = false;
    auto meta = qv::parseBoundedXml (metaText, &error, &refused);
    if (refused)
        refusal = "meta.xml: " + error;
    if (meta == nullptr || ! meta->hasTagName ("module"))
        return nullptr;

    e->uuid = meta->getStringAttribute ("UUID");
    e->presetFamilyUuid = meta->getStringAttribute ("PresetFamilyUUID");
    e->name = meta->getStringAttribute ("name");
    e->description = meta->getStringAttribute ("description");
    e->categories.addTokens (meta->getStringAttribute ("categories"), "|", "\"");
    e->type = meta->getStringAttribute ("type");
    e->resamplePreference = meta->getIntAttribute ("resample_preference", 0);
    e->disableWhenOutputVexil = meta->getBoolAttribute ("bDisableWhenOutputVexil", false);
    e->allowUserCustomizationOfGUI = meta->getBoolAttribute ("bAllowUserCustomizationOfGUI", false);
    e->visible = meta->getBoolAttribute ("bVisibleInsideQ4", true);
    e->enableSchematicView = meta->getBoolAttribute ("bEnableSchematicView", true);
    e->enableStereoProcessing = meta->getBoolAttribute ("bEnableStereoProcessing", true);

    if (! e->visible || ! circuitNetworkUsable (archive, refusal))
        return nullptr;
    return e;
}

void ModuleLibrary::scan (const juce::File& modulesFolder)
{
    if (isScanned())
        return;

    // Modules whose files the parser must not see are named once the scan
    // is done (an alert may wait for its dialog; other scanners wait on the
    // lock meanwhile).
    juce::StringArray refusals;
    {
        std::lock_guard<std::mutex> guard (scanMutex);
        if (isScanned())
            return;
        scanLocked (modulesFolder, refusals);
    }
    if (! refusals.isEmpty())
        showAlert ("These modules were left out:\n" + refusals.joinIntoString ("\n"));
}

void ModuleLibrary::scanLocked (const juce::File& modulesFolder, juce::StringArray& refusals)
{
    entries.clear();

    juce::StringArray files;
    if (modulesFolder != juce::File() && modulesFolder.isDirectory())
    {
        // The modules folder itself may be a link: what lies below it is judged.
        ModuleFolderWalk walk { modulesFolder, files, refusals, {} };
        walk.walk (modulesFolder, qv::canonicalPath (modulesFolder), 0);
    }
    files.sort (false);   // the file system's order is not stable between runs

    for (const auto& f : files)
    {
        juce::String refusal;
        if (auto e = readModule (juce::File (f), refusal))
            entries.push_back (std::move (e));
        else if (refusal.isNotEmpty())
            refusals.add (qv::shownOnOneLine (juce::File (f).getFileName()) + ": " + refusal);
    }

    std::stable_sort (entries.begin(), entries.end(),
                      [] (const auto& a, const auto& b) { return a->name.compareIgnoreCase (b->name) < 0; });

    // Of two modules with one UUID, presets and the chains could only ever
    // find the first: the other is left out, and both are named.
    std::map<juce::String, const ModuleLibraryEntry*> byUuid;
    const auto shown = [] (const ModuleLibraryEntry& e) {
        return qv::shownOnOneLine (juce::File (e.archivePath).getFileName()) + " (" + qv::shownOnOneLine (e.name) + ")";
    };
    List kept;
    for (auto& e : entries)
    {
        const auto [first, added] = byUuid.emplace (e->uuid.toLowerCase(), e.get());
        if (added)
            kept.push_back (std::move (e));
        else
            refusals.add (shown (*e) + ": its UUID " + qv::shownOnOneLine (e->uuid) + " is already that of "
                          + shown (*first->second));
    }
    entries = std::move (kept);

    scanned.store (true, std::memory_order_release);
}

bool ModuleLibrary::isModuleInstalled (const juce::String& uuid) const
{
    for (const auto& e : list())
        if (e->uuid == uuid)
            return true;
    return false;
}

const ModuleLibraryEntry* ModuleLibrary::findModule (const juce::String& id) const
{
    if (id.isEmpty())
        return nullptr;
    for (const auto& e : list())
        if (e->uuid.equalsIgnoreCase (id))
            return e.get();
    for (const auto& e : list())
        if (e->presetFamilyUuid.equalsIgnoreCase (id))
            return e.get();
    return nullptr;
}

const ModuleLibraryEntry* ModuleLibrary::findModuleByName (const juce::String& name) const
{
    for (const auto& e : list())
        if (e->name.equalsIgnoreCase (name))
            return e.get();
    return nullptr;
}

const ModuleLibraryEntry* ModuleLibrary::getModuleAt (int index) const
{
    const auto& l = list();
    return index >= 0 && (size_t) index < l.size() ? l[(size_t) index].get() : nullptr;
}

juce::String ModuleLibrary::getModuleName (const juce::String& id) const
{
    const auto* e = findModule (id);
    return e != nullptr ? e->name : juce::String();
}

juce::String ModuleLibrary::getModuleUUID (const juce::String& name) const
{
    const auto* e = findModuleByName (name);
    return e != nullptr ? e->uuid : juce::String();
}

juce::String ModuleLibrary::resolveModuleUUID (const juce::String& id) const
{
    if (id.isEmpty())
        return {};
    for (const auto& e : list())
        if (e->presetFamilyUuid.equalsIgnoreCase (id) || e->uuid.equalsIgnoreCase (id))
            return e->uuid;
    return id;
}

juce::String ModuleLibrary::getPresetFamilyUUID (const juce::String& id) const
{
    if (id.isEmpty())
        return {};
    for (const auto& e : list())
        if (e->uuid.equalsIgnoreCase (id))
            return e->presetFamilyUuid.isNotEmpty() ? e->presetFamilyUuid : e->uuid;
    return id;
}

bool ModuleLibrary::moduleHasCategory (const juce::String& id, const juce::String& category) const
{
    const auto* e = findModule (id);
    return e != nullptr && e->categories.contains (category, true);
}

bool ModuleLibrary::allowsGUICustomization (const juce::String& uuid) const
{
    for (const auto& e : list())
        if (e->uuid.equalsIgnoreCase (uuid))
            return e->allowUserCustomizationOfGUI;
    return false;
}

std::unique_ptr<jSimpleArchive> ModuleLibrary::openModuleArchive (const juce::String& id, jSimpleArchive* parent) const
{
    const auto* e = findModule (id);
    if (e == nullptr)
        return nullptr;
    auto archive = openLibraryArchive (juce::File (e->archivePath));
    archive->setFallback (parent, false);
    return archive;
}

ModuleLibrary& processModuleLibrary()
{
    static ModuleLibrary library;
    return library;
}
}

//==============================================================================
void jKnownPluginList::scanModuleLibrary()
{
    auto& lib = qv::processModuleLibrary();
    if (lib.isScanned())
        return;
    const auto folder = sharedFolderPath.isNotEmpty() && juce::File::isAbsolutePath (sharedFolderPath)
                            ? juce::File (sharedFolderPath + "/modules")
                            : juce::File();
    lib.scan (folder);
}

void jKnownPluginList::setCircuitDateLookup (qv::CircuitDateLookup dateLookup)
{
    qv::processModuleLibrary().setCircuitDateLookup (std::move (dateLookup));
}

bool jKnownPluginList::isModuleInstalled (const juce::String& uuid) { return qv::processModuleLibrary().isModuleInstalled (uuid); }
const ModuleLibraryEntry* jKnownPluginList::findModule (const juce::String& id) { return qv::processModuleLibrary().findModule (id); }
const ModuleLibraryEntry* jKnownPluginList::findModuleByName (const juce::String& name) { return qv::processModuleLibrary().findModuleByName (name); }
const ModuleLibraryEntry* jKnownPluginList::getModuleAt (int index) { return qv::processModuleLibrary().getModuleAt (index); }
juce::String jKnownPluginList::getModuleName (const juce::String& id) { return qv::processModuleLibrary().getModuleName (id); }
juce::String jKnownPluginList::getModuleUUID (const juce::String& name) { return qv::processModuleLibrary().getModuleUUID (name); }
juce::String jKnownPluginList::resolveModuleUUID (const juce::String& id) { return qv::processModuleLibrary().resolveModuleUUID (id); }
juce::String jKnownPluginList::getPresetFamilyUUID (const juce::String& id) { return qv::processModuleLibrary().getPresetFamilyUUID (id); }
bool jKnownPluginList::moduleHasCategory (const juce::String& id, const juce::String& category)
{
    return qv::processModuleLibrary().moduleHasCategory (id, category);
}
bool jKnownPluginList::allowsGUICustomization (const juce::String& uuid) { return qv::processModuleLibrary().allowsGUICustomization (uuid); }
std::unique_ptr<jSimpleArchive> jKnownPluginList::openModuleArchive (const juce::String& id, jSimpleArchive* parent)
{
    return qv::processModuleLibrary().openModuleArchive (id, parent);
}
