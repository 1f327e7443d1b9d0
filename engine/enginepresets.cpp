#include "engine/engine.h"

#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "engine/module.h"
#include "engine/paramthread.h"
#include "engine/presetstream.h"
#include "engine/modulelibrary.h"
#include "presets/valuetreecheck.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// The newest settings layout this engine writes; a stream whose settings
// say more was written by a later program and is not read.
constexpr int kSettingsVersion = 402;

const char* const kIssuesMessage = "There were issues with this preset and it may not sound as expected.\n"
                                   "The preset contain references to one or more modules not compatible with, "
                                   "or installed in, Quorvane";

const char* const kOutOfRangeMessage = "There were issues with this preset and it may not sound as expected. "
                                       "Settings outside the range their controls allow were brought into it: ";

const char* const kLayoutRepairedMessage =
    "There were issues with this preset and it may not sound as expected. A default clone was inserted.";

// A record names its module by the UUID's 32 hex digits; the library may
// spell a UUID with dashes or braces, which the record field cannot hold.
juce::String recordUuidOf (const juce::String& libraryUuid)
{
    const auto digits = libraryUuid.removeCharacters ("-{}").toLowerCase();
    return digits.length() == 32 && digits.containsOnly ("0123456789abcdef") ? digits : libraryUuid;
}
} // namespace

// Records -------------------------------------------------------------------------------

bool jcEngine::writeModuleRecord (juce::OutputStream& out, const juce::ValueTree& tree, const juce::MemoryBlock& extra,
                                  const juce::String& recordUuid)
{
    return qv::writePresetRecord (out, tree, extra, recordUuidOf (recordUuid));
}

juce::String jcEngine::getModuleRecordUuid (const jcModule& module)
{
    return recordUuidOf (jKnownPluginList::getPresetFamilyUUID (module.getUuid()));
}

// Writing ---------------------------------------------------------------------------------

bool jcEngine::getPresetFromEngine (juce::MemoryBlock& destination, bool& failed)
{
    return writePresetStream (destination, failed, false);
}

bool jcEngine::writePresetStream (juce::MemoryBlock& destination, bool& failed, bool withHostValues)
{
    failed = false;

    // A snapshot, taken without the busy counter so that saving never
    // silences the audio: the edit lock keeps the lists and the modules'
    // states still (deliveries and edits hold it), the audio thread never
    // needs it.
    struct ModuleSnapshot
    {
        juce::String uuid;
        juce::ValueTree tree;
        juce::MemoryBlock payload;
    };
    std::vector<ModuleSnapshot> modules;
    juce::ValueTree settingsCopy;
    juce::MemoryBlock profiles[2];
    std::vector<qv::HostParameterValue> hostValues;
    {
        const juce::ScopedLock edit (editLock);
        const juce::ScopedLock lists (moduleListLock);
        {
            const juce::ScopedLock lock (settingsLock);
            settingsCopy = settings.isValid() ? settings.createCopy() : juce::ValueTree();
        }
        // The active matchers' players, output first (each under its
        // matcher's lock, which every change of a player holds).
        profiles[0] = makeProfileRecord (false);
        profiles[1] = makeProfileRecord (true);
        for (int c = 0; c < 2; ++c)
        {
            for (int s = 0; s < 3; ++s)
            {
                for (auto* m : list (c, s))
                {
                    ModuleSnapshot snap;
                    m->getOptionalPayload (snap.payload);
                    snap.tree = m->getParameterTree();
                    snap.tree.setProperty ("iChain", c, nullptr);
                    snap.tree.setProperty ("iSubChain", s, nullptr);
                    snap.tree.setProperty ("bEnabled", m->isEnabled(), nullptr);
                    snap.tree.setProperty ("ChannelsInUse", m->getNumChannels(), nullptr);
                    snap.uuid = getModuleRecordUuid (*m);
                    modules.push_back (std::move (snap));
                }
            }
        }
        // Read under the same lock as the modules, so the values and the
        // states they came from agree. A type left out reads 0.
        if (withHostValues)
            for (int type = 0; type < qv::kMaxAutomationTypes; ++type)
                if (const float v = getAutomationValue (type); v != 0.0f || automationCached[static_cast<size_t> (type)].load())
                    hostValues.push_back ({ type, v });
    }

    juce::MemoryOutputStream out (destination, true);
    const auto settingsExtra = withHostValues ? qv::writeHostParameterValues (hostValues) : juce::MemoryBlock();
    if (! qv::writePresetRecord (out, settingsCopy, settingsExtra, qv::kGlobalSettingsRecordUuid))
    {
        failed = true;
        return false;
    }
    for (auto& record : profiles)
        if (record.getSize() > 0)
            out.write (record.getData(), record.getSize());
    for (auto& snap : modules)
    {
        if (! writeModuleRecord (out, snap.tree, snap.payload, snap.uuid))
        {
            failed = true;
            return false;
        }
    }
    out.flush();
    markPresetModified (false);
    return true;
}

// Reading ---------------------------------------------------------------------------------

jcEngine::LoadScope::LoadScope (jcEngine& e) : engine (e)
{
    engine.raiseBusyCounter();
    engine.editLock.enter();
    engine.processingLock.enter();
    engine.moduleListLock.enter();
    ++engine.loadScopeDepth;
}

jcEngine::LoadScope::~LoadScope()
{
    --engine.loadScopeDepth;
    engine.refreshAutomationCache();
    engine.moduleListLock.exit();
    engine.processingLock.exit();
    engine.editLock.exit();
    engine.lowerBusyCounter();
}

jcEngine::LoadScopeStepAside::LoadScopeStepAside (jcEngine& e) : engine (e), depth (e.loadScopeDepth)
{
    for (int i = 0; i < depth; ++i)
        engine.moduleListLock.exit();
    for (int i = 0; i < depth; ++i)
        engine.processingLock.exit();
}

jcEngine::LoadScopeStepAside::~LoadScopeStepAside()
{
    for (int i = 0; i < depth; ++i)
        engine.processingLock.enter();
    for (int i = 0; i < depth; ++i)
        engine.moduleListLock.enter();
}

void jcEngine::setParallelPreparationLimit (int limit) noexcept
{
    parallelPreparationLimit.store (std::max (0, limit));
}

int jcEngine::preparationThreads() const
{
    const int limit = parallelPreparationLimit.load();
    return limit > 0 ? limit : std::max (1, qv::spiceParallelRuns());
}

bool jcEngine::getHostState (juce::MemoryBlock& destination)
{
    // The host's writes reach the modules through the parameter thread; one
    // still on its way would be missing from the modules' states.
    runParameterWork();
    bool failed = false;
    return writePresetStream (destination, failed, true) && ! failed;
}

bool jcEngine::setHostState (const juce::MemoryBlock& block)
{
    // No parameter-thread pass runs during the restore: one under way could
    // otherwise apply a write made before it to the modules just restored.
    std::optional<juce::ScopedLock> work;
    if (paramThread != nullptr)
        work.emplace (paramThread->getWorkLock());
    std::array<juce::uint32, qv::kMaxAutomationTypes> writesBefore {};
    for (size_t slot = 0; slot < writesBefore.size(); ++slot)
        writesBefore[slot] = automationWrites[slot].load();

    if (! setPresetToEngine (block, false, {}, {}))
        return false;

    juce::MemoryBlock settingsExtra;
    for (const auto& record : qv::parsePresetStream (block.getData(), block.getSize()).records)
        // JUCE copies an empty block with memcpy from a null pointer.
        if (record.kind == qv::PresetRecordKind::globalSettings && record.extra.getSize() > 0)
            settingsExtra = record.extra;
    restoreHostParameterValues (settingsExtra, writesBefore);
    work.reset();
    if (paramThread != nullptr)
        paramThread->wake();
    return true;
}

void jcEngine::restoreHostParameterValues (const juce::MemoryBlock& settingsExtra,
                                           const std::array<juce::uint32, qv::kMaxAutomationTypes>& writesBefore)
{
    std::vector<qv::HostParameterValue> stored;
    const bool hasValues = qv::readHostParameterValues (settingsExtra, stored);

    const juce::ScopedLock edit (editLock);
    // Writes the host made before the restore are replaced by it; one made
    // while it ran came after it and stays on its way.
    std::array<bool, qv::kMaxAutomationTypes> writtenSince {};
    for (size_t slot = 0; slot < writtenSince.size(); ++slot)
    {
        automationPending[slot].store (false);
        // Checked after the flag is down: a write whose flag went up just
        // before keeps its value on its way.
        writtenSince[slot] = automationWrites[slot].load() != writesBefore[slot];
        if (writtenSince[slot])
            automationPending[slot].store (true);
        else
        {
            // The writes it replaces will never be delivered.
            automationTaken[slot].store (writesBefore[slot]);
            automationDelivered[slot].store (writesBefore[slot]);
        }
    }
    // The load's refresh left the slots that had a write pending alone.
    refreshAutomationCache();

    // A type the state leaves out, and every type of a state without the
    // values (an older one, a plain preset) that no module maps, starts from
    // 0 as in a new instance.
    std::array<float, qv::kMaxAutomationTypes> values {};
    for (const auto& v : stored)
        if (v.type >= 0 && v.type < qv::kMaxAutomationTypes)
            values[static_cast<size_t> (v.type)] = v.value;

    const auto modules = activeModuleSnapshot();
    for (int type = 0; type < qv::kMaxAutomationTypes; ++type)
    {
        const auto slot = static_cast<size_t> (type);
        if (writtenSince[slot])
            continue;
        const float value = values[slot];
        if (! automationCached[slot].load())
        {
            automationCache[slot].store (value);
            continue;
        }
        if (! hasValues)
            continue;
        // A mapped type answers the value the host saw when the module's
        // restored parameter is the one that value sets (the state's value
        // is finer than what a step or a switch keeps).
        for (auto* module : modules)
        {
            float current = 0.0f;
            if (! module->getAutomationValue (type, current))
                continue;
            if (module->adoptAutomationValue (type, value))
                automationCache[slot].store (value);
            break;
        }
    }
    // The host reads every value back after it restores a state: what the
    // load moved is no news to it.
    for (size_t slot = 0; slot < writtenSince.size(); ++slot)
    {
        if (writtenSince[slot])
            continue;
        automationHostValue[slot].store (automationCache[slot].load());
        automationHostWrote[slot].store (false);
        automationHostUntold[slot].store (false);
    }
}

bool jcEngine::setPresetToEngine (const juce::MemoryBlock& block, bool setIdentity, const juce::String& bankUuid,
                                  const juce::String& presetUuid)
{
    return loadPresetStream (block, setIdentity, bankUuid, presetUuid, preparationThreads());
}

bool jcEngine::loadPresetStream (const juce::MemoryBlock& block, bool setIdentity, const juce::String& bankUuid,
                                 const juce::String& presetUuid, int threads)
{
    if (threads > 1)
    {
        const LoadScope scope (*this);
        return composePreset (block, setIdentity, bankUuid, presetUuid, threads);
    }
    EditScope scope (*this);
    return composePreset (block, setIdentity, bankUuid, presetUuid, threads);
}

bool jcEngine::setPresetToEngineCompose (const juce::MemoryBlock& block, bool setIdentity,
                                         const juce::String& bankUuid, const juce::String& presetUuid)
{
    return composePreset (block, setIdentity, bankUuid, presetUuid, preparationThreads());
}

bool jcEngine::composePreset (const juce::MemoryBlock& block, bool setIdentity, const juce::String& bankUuid,
                              const juce::String& presetUuid, int threads)
{
    // The whole stream is read and checked before anything changes: a stream
    // that cannot be loaded leaves the engine as it was.
    const auto parsed = qv::parsePresetStream (block.getData(), block.getSize());
    if (parsed.error != qv::PresetStreamError::none)
    {
        showNotification (qv::describePresetStreamError (parsed.error), {});
        return false;
    }
    // Bytes too short for a single record are no preset (a host handing back
    // a state of another plug-in, say, or an empty file): the modules the
    // player has stay.
    if (parsed.records.empty())
    {
        showNotification ("The preset data is damaged: it holds no record.", {});
        return false;
    }
    // The names of every tree read stay in JUCE's string pool while the
    // trees live, and the pool grows by insertion into one sorted list: what
    // the whole stream holds is counted before a single tree is read.
    juce::int64 properties = 0;
    for (const auto& record : parsed.records)
        properties += juce::jmax (0, qv::countValueTreeProperties (record.payload.getData(), record.payload.getSize()));
    if (properties > qv::kMaxPresetProperties)
    {
        showNotification ("The preset cannot be loaded: its records hold more than "
                              + juce::String (qv::kMaxPresetProperties) + " settings.",
                          {});
        return false;
    }
    for (const auto& record : parsed.records)
    {
        if (record.kind != qv::PresetRecordKind::globalSettings)
            continue;
        // The version is compared as it was stored: a NaN or a huge number
        // has no int value, and is no version this program wrote.
        const auto loadedSettings = record.tree();
        const auto version = static_cast<double> (loadedSettings.getProperty ("version", 0));
        if (loadedSettings.isValid() && ! (std::isfinite (version) && version <= kSettingsVersion))
        {
            showNotification ("Incorrect preset version.", {});
            return false;
        }
    }

    // Counted before anything changes: every module made costs its analyses
    // and its memory, and a preset of a thousand took minutes and gigabytes.
    // Past both chains' room the records' trees need no reading.
    const auto moduleRecordCount = std::count_if (parsed.records.begin(), parsed.records.end(), [] (const auto& r) {
        return r.kind == qv::PresetRecordKind::module;
    });
    int inChain[2] = {};
    if (moduleRecordCount <= 2 * maxModulesPerChain)
        for (const auto& record : parsed.records)
            if (record.kind == qv::PresetRecordKind::module)
                if (const int chain = qv::wholeNumberProperty (record.tree(), "iChain"); chain == 0 || chain == 1)
                    ++inChain[chain];
    if (moduleRecordCount > 2 * maxModulesPerChain || std::max (inChain[0], inChain[1]) > maxModulesPerChain)
    {
        showNotification ("The preset cannot be loaded: it places more modules in a chain than the "
                          + juce::String (maxModulesPerChain) + " a chain holds.",
                          {});
        return false;
    }

    // One edit for the whole load; with threads, one it steps aside from
    // while they make its modules ready (insertModuleRecords).
    std::optional<LoadScope> load;
    std::optional<EditScope> edit;
    if (threads > 1)
        load.emplace (*this);
    else
        edit.emplace (*this);
    composing.store (true);

    clearModules();
    clearProfileMatchers();
    {
        const juce::ScopedLock lock (settingsLock);
        settings = juce::ValueTree();
    }
    markPresetModified (false);

    int moduleRecords = 0, missing = 0;
    juce::StringArray outOfRange, oversized;
    // Module records wait for the next settings record (which changes what
    // modules read as they are made) or the end, and are made together.
    std::vector<ModuleRecordView> waiting;
    auto placeWaiting = [&] {
        if (waiting.empty())
            return;
        for (auto* module : insertModuleRecords (waiting, threads))
            if (module == nullptr)
                ++missing;
        waiting.clear();
    };
    for (const auto& record : parsed.records)
    {
        switch (record.kind)
        {
            case qv::PresetRecordKind::globalSettings:
            {
                placeWaiting();
                auto tree = record.tree();
                if (tree.isValid())
                {
                    if (setIdentity)
                    {
                        tree.setProperty ("bank_uuid", bankUuid, nullptr);
                        tree.setProperty ("preset_uuid", presetUuid, nullptr);
                    }
                    {
                        const juce::ScopedLock lock (settingsLock);
                        settings = tree;
                    }
                    // Only stored settings are applied: a file never runs a
                    // command. The names are walked on a copy: a value-only
                    // command leaves the live tree once applied, which would
                    // shift the next name into its place.
                    const auto stored = tree.createCopy();
                    for (int i = 0; i < stored.getNumProperties(); ++i)
                    {
                        const auto name = stored.getPropertyName (i).toString();
                        applyStoredSetting (name, stored.getProperty (name), &outOfRange);
                    }
                    updatePresetName();
                }
                break;
            }
            case qv::PresetRecordKind::outputProfile:
            case qv::PresetRecordKind::inputProfile:
                composeProfileRecord (record.kind == qv::PresetRecordKind::inputProfile, record.tree(), record.extra,
                                      setIdentity);
                break;
            case qv::PresetRecordKind::customImage:
                break;
            case qv::PresetRecordKind::module:
            {
                ++moduleRecords;
                // A state the reader must not see would leave the module
                // without its place: named for what it is, not as a module
                // missing here.
                if (! record.payload.isEmpty()
                    && ! qv::isSafeValueTreeData (record.payload.getData(), record.payload.getSize()))
                {
                    auto name = jKnownPluginList::getModuleName (record.uuid);
                    if (name.isEmpty())
                        name = jKnownPluginList::getModuleName (juce::Uuid (record.uuid).toDashedString());
                    oversized.add (qv::shownOnOneLine (name.isNotEmpty() ? name : record.uuid));
                    break;
                }
                if (threads > 1)
                    waiting.push_back ({ record.uuid, record.payload, record.extra });
                else if (insertModule (record.uuid, -1, -1, record.payload, {}, record.extra, -1, false, true) == nullptr)
                    ++missing;
                break;
            }
        }
    }
    placeWaiting();

    if (missing > 0)
        showNotification (kIssuesMessage, {});
    if (! oversized.isEmpty())
        showNotification ("There were issues with this preset and it may not sound as expected. These modules were "
                          "left out, their stored settings being more than a module's may hold ("
                              + juce::String (qv::kMaxValueTreeProperties) + " in one part, "
                              + juce::String (qv::kMaxValueTreeTotalProperties) + " in all, 256 levels deep): "
                              + oversized.joinIntoString (", ") + ".",
                          {});
    if (! outOfRange.isEmpty())
        showNotification (juce::String (kOutOfRangeMessage) + outOfRange.joinIntoString (", ") + ".", {});
    if (clonePlayerLayout)
    {
        juce::StringArray repaired;
        enforceClonePlayerLayout (-1, -1, repaired);
        if (! repaired.isEmpty())
            showNotification (kLayoutRepairedMessage, {});
    }
    if (moduleRecords == 0)
    {
        setGlobalSetting ("bank_uuid", "", true, true);
        setGlobalSetting ("preset_uuid", "", true, true);
        updatePresetName();
    }
    markPresetModified (false);
    composing.store (false);
    refreshEditorViews (false);
    return true;
}

// Bank presets ------------------------------------------------------------------------------

bool jcEngine::loadPreset (const juce::String& bankUuid, const juce::String& presetUuid)
{
    // A load that makes its modules on threads steps aside from the
    // processing lock while they work (see LoadScope).
    const int threads = preparationThreads();
    std::optional<LoadScope> load;
    std::optional<EditScope> edit;
    if (threads > 1)
        load.emplace (*this);
    else
        edit.emplace (*this);
    juce::MemoryBlock bytes;
    juce::String used;
    if (store != nullptr)
        used = store->readPreset (bankUuid, presetUuid, bytes);
    if (bytes.getSize() == 0)
    {
        showNotification ("Error loading preset. File probably not found.", {});
        return false;
    }
    const bool composed = loadPresetStream (bytes, true, bankUuid, used, threads);
    if (composed)
    {
        setPresetIdentity (bankUuid, used);
        updatePresetName();
    }
    return composed;
}

juce::String jcEngine::savePreset (const juce::String& bankUuid, const juce::String& name, bool asNew)
{
    if (store == nullptr)
    {
        showNotification ("The preset could not be saved: no preset store is available.", {});
        return {};
    }
    const auto fresh = juce::Uuid().toString();
    juce::String presetUuid = fresh;
    if (! asNew)
    {
        const auto current = readSetting ("preset_uuid", juce::String()).toString();
        if (current.isNotEmpty())
            presetUuid = current;
    }
    setPresetIdentity (bankUuid, presetUuid);
    updatePresetName();

    juce::MemoryBlock stream;
    bool failed = false;
    if (! getPresetFromEngine (stream, failed) || failed || stream.getSize() == 0)
    {
        showNotification ("The preset could not be saved: its data could not be written.", {});
        return {};
    }

    juce::String reason;
    if (! store->savePreset (bankUuid, presetUuid, name, stream, snapshotEditor(), getModuleUuids(), reason))
    {
        showNotification (reason.isNotEmpty() ? reason : juce::String ("The preset could not be saved."), {});
        return {};
    }
    if (host != nullptr)
        host->requestAutosave();
    updatePresetName();
    return presetUuid;
}

bool jcEngine::saveCurrentPreset()
{
    const auto [bank, preset] = getPresetIds();
    if (bank.isEmpty() || preset.isEmpty() || store == nullptr)
        return false;
    const auto name = store->getPresetName (bank, preset);
    return savePreset (bank, name, false).isNotEmpty();
}

bool jcEngine::loadNeighbourPreset (int offset)
{
    const auto [bank, preset] = getPresetIds();
    if (isPresetKnown() && bank.isNotEmpty() && preset.isNotEmpty() && store != nullptr)
    {
        const auto next = store->getNeighbourPreset (bank, preset, offset);
        if (next.isNotEmpty())
            loadPreset (bank, next);
    }
    return true;
}

// Store file operations ---------------------------------------------------------------------

bool jcEngine::deletePreset (const juce::String& bankUuid, const juce::String& presetUuid)
{
    if (store == nullptr)
        return false;
    bool done = false;
    {
        EditScope scope (*this);
        done = store->deletePreset (bankUuid, presetUuid);
    }
    // The running preset may have been the one deleted.
    forgetMissingPreset();
    return done;
}

bool jcEngine::forgetMissingPreset()
{
    const bool wasKnown = isPresetKnown();
    if (updatePresetName() || ! wasKnown)
        return false;
    setPresetIdentity ({}, {});
    updatePresetName();
    return true;
}

bool jcEngine::exportBank (const juce::String& bankUuid, const juce::String& targetPath)
{
    if (store == nullptr)
        return false;
    EditScope scope (*this);
    return store->exportBank (bankUuid, targetPath);
}

bool jcEngine::exportPreset (const juce::String& bankUuid, const juce::String& presetUuid,
                             const juce::String& targetPath)
{
    if (store == nullptr)
        return false;
    EditScope scope (*this);
    return store->exportPreset (bankUuid, presetUuid, targetPath);
}

bool jcEngine::importBank (const juce::String& archivePath)
{
    if (store == nullptr)
        return false;
    return importBank (archivePath, store->askImportBank (archivePath));
}

bool jcEngine::importBank (const juce::String& archivePath, jcPresetStore::ImportAnswer answer)
{
    if (store == nullptr || answer == jcPresetStore::ImportAnswer::cancel)
        return false;
    bool done = false;
    {
        EditScope scope (*this);
        done = store->importBank (archivePath, answer);
    }
    // A replaced bank may have held the running preset, under a new name.
    updatePresetName();
    return done;
}

bool jcEngine::importPreset (const juce::String& bankUuid, const juce::String& archivePath)
{
    if (store == nullptr)
        return false;
    return importPreset (bankUuid, archivePath, store->askImportPreset (bankUuid, archivePath));
}

bool jcEngine::importPreset (const juce::String& bankUuid, const juce::String& archivePath,
                             jcPresetStore::ImportAnswer answer)
{
    if (store == nullptr || answer == jcPresetStore::ImportAnswer::cancel)
        return false;
    bool done = false;
    {
        EditScope scope (*this);
        done = store->importPreset (bankUuid, archivePath, answer);
    }
    updatePresetName();
    return done;
}

void jcEngine::clearEverythingRelatedToPreset()
{
    EditScope scope (*this);
    clearModules();
    presetParameterReset();
    clearProfileMatchers();
    if (clonePlayerLayout)
        applyClonePlayerLayout (qv::kAmps, 0);
    markPresetModified (false);
}

// Identity ------------------------------------------------------------------------------------

void jcEngine::setPresetIdentity (const juce::String& bankUuid, const juce::String& presetUuid)
{
    // The identity is not an edit of the preset: the modified flag stays.
    const juce::ScopedLock lock (settingsLock);
    if (! settings.isValid())
        return;
    settings.setProperty ("bank_uuid", bankUuid, nullptr);
    settings.setProperty ("preset_uuid", presetUuid, nullptr);
}

std::pair<juce::String, juce::String> jcEngine::getPresetIds()
{
    return { readSetting ("bank_uuid", juce::String()).toString(), readSetting ("preset_uuid", juce::String()).toString() };
}

bool jcEngine::isPresetKnown()
{
    const juce::ScopedLock lock (settingsLock);
    return presetKnown;
}

bool jcEngine::updatePresetName()
{
    const auto [bank, preset] = getPresetIds();
    juce::String title;
    bool known = false, answer = true;
    if (bank.isEmpty() || preset.isEmpty())
    {
        title = "New preset^Not yet saved to Preset Manager";
    }
    else
    {
        const auto presetName = store != nullptr ? store->getPresetName (bank, preset) : juce::String();
        const auto bankName = store != nullptr ? store->getBankName (bank) : juce::String();
        if (presetName.isNotEmpty() && bankName.isNotEmpty())
        {
            title = presetName + "^The preset originates from the bank:\n" + bankName;
            known = true;
        }
        else
        {
            title = "Unknown name^No preset with that UUID exists in the in Preset Manager. It may originate from "
                    "another computer, or the original preset has been deleted from the Preset Manager.";
            answer = false;
        }
    }
    const juce::ScopedLock lock (settingsLock);
    presetTitle = title;
    presetKnown = known;
    return answer;
}

juce::String jcEngine::getPresetDisplayName()
{
    juce::String title;
    {
        const juce::ScopedLock lock (settingsLock);
        title = presetTitle;
    }
    if (! presetModified.load())
        return title;
    if (title.containsChar ('^'))
        return title.replace ("^", " *^");
    return title + " *";
}

juce::String jcEngine::getPresetDescription()
{
    const auto [bank, preset] = getPresetIds();
    if (bank.isEmpty() || preset.isEmpty() || store == nullptr)
        return {};
    const auto presetName = store->getPresetName (bank, preset);
    const auto bankName = store->getBankName (bank);
    if (presetName.isEmpty() || bankName.isEmpty())
        return {};
    return "\"" + presetName + "\" (Bank: \"" + bankName + "\")";
}
