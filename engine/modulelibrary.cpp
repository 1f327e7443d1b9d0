#include "engine/modulelibrary.h"

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/showalert.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <map>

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
        return std::make_unique<jSimpleArchiveDirectory> (place.getFullPathName());
    return std::make_unique<jSimpleArchive> (place.getFullPathName());
}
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
    juce::String error;
    bool refused = false;
    auto doc = qv::parseBoundedXml (archive.readEntryAsString ("circuitnetwork.xml"), &error, &refused);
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

    const auto needed = cleanDate (archive.readEntryAsString ("bdr.txt"));
    if (needed.isNotEmpty() && buildDateSortsBefore (buildDate, needed))
        return nullptr;

    e->hasPedalPanel = archive.exists ("gui_pedal.xml");
    e->hasRackPanel = archive.exists ("gui_rack.xml");

    // A module without a readable description cannot be named, found by
    // presets or placed, so it is left out rather than listed half-known.
    juce::String error;
    bool refused = false;
    auto meta = qv::parseBoundedXml (archive.readEntryAsString ("meta.xml"), &error, &refused);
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
        for (const auto& entry : juce::RangedDirectoryIterator (modulesFolder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            const auto name = entry.getFile().getFileName();
            if (name.endsWithIgnoreCase (".sa"))
                files.add (entry.getFile().getFullPathName());
            // A module being built is a folder of the archive's entries: its
            // meta.xml and circuit network beside its other files.
            else if (name.equalsIgnoreCase ("meta.xml")
                     && entry.getFile().getSiblingFile ("circuitnetwork.xml").existsAsFile())
                files.addIfNotAlreadyThere (entry.getFile().getParentDirectory().getFullPathName());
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
