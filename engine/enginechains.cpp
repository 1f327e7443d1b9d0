#include "engine/engine.h"

#include "engine/module.h"
#include "engine/module3rdparty.h"
#include "engine/paramthread.h"
#include "engine/presetstream.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "presets/valuetreecheck.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

namespace
{
using qv::kPluginHostModuleUuid;

// The plug-in host module's library record when the library has none (its
// archive only brings the view): a plug-in plays without it.
const ModuleLibraryEntry& pluginHostEntry()
{
    static const ModuleLibraryEntry entry = [] {
        ModuleLibraryEntry e;
        e.uuid = kPluginHostModuleUuid;
        e.enableSchematicView = false;
        return e;
    }();
    return entry;
}

bool isPluginHostUuid (const juce::String& uuid)
{
    return uuid.removeCharacters ("-").equalsIgnoreCase (kPluginHostModuleUuid);
}

// The four cabinet modules that follow an amplifier, by cabinet type.
const char* const kCabinetUuids[4] = { "4d4c9cd4294a4baf977e00e20d73e094", "c8d5bd11126a4cef8aabd38693eeac72",
                                       "9ecf4a05a340c80b1d5aa3c904cfeb76", "241a1f58bd2e875fa6ae034d39e41034" };

int cabinetTypeOf (const juce::String& uuid)
{
    for (int t = 0; t < 4; ++t)
        if (uuid.equalsIgnoreCase (kCabinetUuids[t]))
            return t;
    return -1;
}

} // namespace

int qv::cabinetTypeOfUuid (const juce::String& uuid)
{
    return cabinetTypeOf (uuid.removeCharacters ("-{}"));
}

namespace
{
// The lists are indexed directly: a chain or sub-chain outside 0..1 and
// 0..2 names no list.
bool isSubChainNumber (int chain, int subChain)
{
    return chain >= 0 && chain <= 1 && subChain >= 0 && subChain <= 2;
}

// A preset record names a module by 32 hex digits; the library may spell
// the same UUID with dashes (8-4-4-4-12). Empty when the text is no such
// digit string.
juce::String dashedUuidOf (const juce::String& text)
{
    if (text.length() != 32 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return {};
    return text.substring (0, 8) + "-" + text.substring (8, 12) + "-" + text.substring (12, 16) + "-"
           + text.substring (16, 20) + "-" + text.substring (20);
}

juce::ValueTree readStateBlock (const juce::MemoryBlock& block)
{
    if (block.getSize() == 0 || ! qv::isSafeValueTreeData (block.getData(), block.getSize()))
        return {};
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}
} // namespace

// Creating and placing ---------------------------------------------------------------

namespace
{
// A record resolved against the library: everything a module is made from.
juce::String chainFullMessage()
{
    return "A chain holds at most " + juce::String (jcEngine::maxModulesPerChain) + " modules.";
}

struct ModulePlan
{
    const ModuleLibraryEntry* entry = nullptr;
    std::unique_ptr<jSimpleArchive> archive;
    juce::ValueTree state;
    juce::MemoryBlock payload;
    bool withoutState = false;
    bool pluginHost = false;
    int chain = -1, subChain = -1;
};

// Null when the UUID names no usable module or the place is none.
std::unique_ptr<ModulePlan> planModule (jcEngine& engine, const juce::String& uuidText, int chain, int subChain,
                                        const juce::MemoryBlock& stateBlock, const juce::ValueTree& givenTree,
                                        const juce::MemoryBlock& payload)
{
    auto uuid = jKnownPluginList::resolveModuleUUID (uuidText);
    const auto* entry = jKnownPluginList::findModule (uuid);
    if (const auto dashed = dashedUuidOf (uuidText); entry == nullptr && dashed.isNotEmpty())
    {
        uuid = jKnownPluginList::resolveModuleUUID (dashed);
        entry = jKnownPluginList::findModule (uuid);
    }
    const bool pluginHost = isPluginHostUuid (entry != nullptr ? entry->uuid : uuidText);
    if (entry == nullptr && pluginHost)
        entry = &pluginHostEntry();
    if (entry == nullptr)
        return nullptr;

    auto plan = std::make_unique<ModulePlan>();
    plan->entry = entry;
    plan->pluginHost = pluginHost;
    // Below the engine's own GUI archive, whose scale the editor sets: the
    // module's panel takes its scale from there. The plug-in host's archive
    // only holds its view.
    plan->archive = jKnownPluginList::openModuleArchive (uuid, &engine.getResourceArchive());
    if (plan->archive == nullptr && ! pluginHost)
        return nullptr;

    auto& state = plan->state;
    state = givenTree.isValid() ? givenTree : readStateBlock (stateBlock);
    if (state.isValid())
    {
        if (! state.getType().toString().equalsIgnoreCase ("module"))
            return nullptr;
    }
    else
    {
        if (plan->archive != nullptr)
            state = plan->archive->readEntryAsValueTree ("default_preset.vt");
        if (! state.isValid())
        {
            state = juce::ValueTree ("module");
            state.setProperty ("UUID", entry->uuid, nullptr);
        }
        plan->withoutState = true;
    }

    if (chain < 0)
        chain = qv::wholeNumberProperty (state, "iChain");
    if (subChain < 0)
        subChain = qv::wholeNumberProperty (state, "iSubChain");
    if (chain < 0 || subChain < 0 || chain > 1 || subChain > 2)
        return nullptr;
    plan->chain = chain;
    plan->subChain = subChain;
    // JUCE copies an empty block with memcpy from a null pointer.
    if (payload.getSize() > 0)
        plan->payload = payload;
    return plan;
}

// With services, the module is made off the chains (on a load's thread).
jcModule* makeModule (jcEngine& engine, ModulePlan& plan, std::unique_ptr<jcOffChainModuleServices> services)
{
    const auto& e = *plan.entry;
    auto* archive = plan.archive.release();
    jcModule* module = nullptr;
    if (plan.pluginHost)
        module = services != nullptr
                     ? new jcModule3rdParty (std::move (services), archive, plan.state, plan.payload, e.uuid,
                                             e.resamplePreference, plan.subChain, e.disableWhenOutputVexil)
                     : new jcModule3rdParty (&engine, archive, plan.state, plan.payload, e.uuid,
                                             e.resamplePreference, plan.subChain, e.disableWhenOutputVexil);
    else
        module = services != nullptr
                     ? new jcModule (std::move (services), archive, plan.state, plan.payload, e.uuid,
                                     e.resamplePreference, plan.subChain, e.disableWhenOutputVexil)
                     : new jcModule (&engine, archive, plan.state, plan.payload, e.uuid, e.resamplePreference,
                                     plan.subChain, e.disableWhenOutputVexil);
    module->setSchematicViewAllowed (e.enableSchematicView);
    module->setStereoProcessingAllowed (e.enableStereoProcessing);

    if (plan.withoutState && plan.subChain == qv::kEffects)
        module->setNumChannels (2);
    return module;
}
} // namespace

jcModule* jcEngine::insertModule (const juce::String& uuidText, int chain, int subChain,
                                  const juce::MemoryBlock& stateBlock, const juce::ValueTree& givenTree,
                                  const juce::MemoryBlock& payload, int index, bool replace, bool deferRefresh)
{
    if (uuidText.isEmpty())
        return nullptr;

    markPresetModified (true);

    auto plan = planModule (*this, uuidText, chain, subChain, stateBlock, givenTree, payload);
    if (plan == nullptr)
        return nullptr;
    const bool replacing = replace && index >= 0 && index < getNumModules (plan->chain, plan->subChain);
    if (const auto full = placeRefusal (plan->chain); ! replacing && full.isNotEmpty())
    {
        showNotification (full, {});
        return nullptr;
    }
    auto* module = makeModule (*this, *plan, nullptr);

    {
        // Deletion and insertion in one span, so no reader sees the list
        // without either module.
        EditScope scope (*this);
        if (replace)
        {
            auto& l = list (plan->chain, plan->subChain);
            if (index >= 0 && index < static_cast<int> (l.size()))
                deleteModule (l[static_cast<size_t> (index)], false);
        }
        insertModuleInList (module, plan->chain, plan->subChain, index, ! deferRefresh);
    }

    if (module != nullptr && deferRefresh)
        refreshEditorViews (true);
    return module;
}

juce::String jcEngine::placeRefusal (int chain)
{
    return chain >= 0 && chain <= 1 && chainModuleCount (chain) >= maxModulesPerChain ? chainFullMessage()
                                                                                      : juce::String();
}

void jcEngine::insertModuleInList (jcModule* module, int chain, int subChain, int index, bool refresh)
{
    if (module == nullptr)
        return;
    makeReady (module);
    placeModule (module, chain, subChain, index, refresh);
}

void jcEngine::makeReady (jcModule* module)
{
    // Made ready outside the lists, under the busy counter its own prepare
    // raises (the load's, for a module made off the chains): the audio
    // thread plays silence meanwhile.
    if (isAudioPrepared())
        module->reset();
    else
        module->prepare (true, false, false, false);
    // Its processing order is built by that prepare too: left for its first
    // block, the build would allocate on the audio thread.
}

void jcEngine::placeModule (jcModule* module, int chain, int subChain, int index, bool refresh)
{
    {
        EditScope scope (*this);
        auto& l = list (chain, subChain);
        const int size = static_cast<int> (l.size());
        const int at = index < 0 ? size : std::min (index, size);
        l.insert (l.begin() + at, module);
        rebuildActiveModuleLists();
    }
    passModuleMeta (nullptr);
    if (refresh)
        refreshEditorViews (false);
}

std::vector<jcModule*> jcEngine::insertModuleRecords (const std::vector<ModuleRecordView>& records, int threads)
{
    const size_t count = records.size();
    std::vector<jcModule*> placed (count, nullptr);
    if (threads < 2 || count < 2)
    {
        for (size_t k = 0; k < count; ++k)
            placed[k] = insertModule (records[k].uuid, -1, -1, records[k].state, {}, records[k].extra, -1, false, true);
        return placed;
    }

    // Resolved here and in order, as one record after the other would be:
    // the library, the archives below the engine's GUI archive, the states.
    std::vector<std::unique_ptr<ModulePlan>> plans (count);
    int toMake = 0;
    for (size_t k = 0; k < count; ++k)
    {
        if (records[k].uuid.isEmpty())
            continue;
        markPresetModified (true);
        plans[k] = planModule (*this, records[k].uuid, -1, -1, records[k].state, {}, records[k].extra);
        toMake += plans[k] != nullptr ? 1 : 0;
    }

    // The circuits' analyses take the processing lock for their switches, so
    // the load steps aside from it while the threads work (the busy counter
    // and the edit lock stay). A caller that holds the lock otherwise (a load
    // inside an edit of its own) gets its modules made here, one after the
    // other, rather than threads that would wait for it for ever.
    std::optional<LoadScopeStepAside> aside;
    if (toMake >= 2)
    {
        aside.emplace (*this);
        if (! processingLockIsFree())
            aside.reset();
    }
    if (! aside.has_value())
    {
        for (size_t k = 0; k < count; ++k)
        {
            if (plans[k] == nullptr)
                continue;
            auto* module = makeModule (*this, *plans[k], nullptr);
            insertModuleInList (module, plans[k]->chain, plans[k]->subChain, -1, false);
            refreshEditorViews (true);
            placed[k] = module;
        }
        return placed;
    }

    // Made and prepared on the threads, each module with services of its own
    // that keep what must reach the engine in the records' order.
    std::vector<jcModule*> made (count, nullptr);
    std::vector<std::exception_ptr> failures (count);
    std::atomic<size_t> next { 0 };
    auto makeOne = [&] (size_t k) {
        try
        {
            made[k] = makeModule (*this, *plans[k], std::make_unique<jcOffChainModuleServices> (*this));
            makeReady (made[k]);
        }
        catch (...)
        {
            failures[k] = std::current_exception();
        }
    };
    // A plug-in's format may hand its creation to the message thread and wait
    // for it there, which may be this very thread: plug-in hosts are made
    // here, while the threads make the rest.
    auto work = [&] {
        for (size_t k = next.fetch_add (1); k < count; k = next.fetch_add (1))
            if (plans[k] != nullptr && ! plans[k]->pluginHost)
                makeOne (k);
    };
    {
        std::vector<std::thread> pool;
        const int wanted = std::min (threads, toMake);
        try
        {
            for (int t = 0; t < wanted; ++t)
                pool.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            // Fewer threads than asked for do the same work.
        }
        for (size_t k = 0; k < count; ++k)
            if (plans[k] != nullptr && plans[k]->pluginHost)
                makeOne (k);
        if (pool.empty())
            work();
        for (auto& thread : pool)
            thread.join();
    }
    aside.reset();

    // Placed in the records' order, each at the moment a load on one thread
    // would have placed it.
    for (size_t k = 0; k < count; ++k)
    {
        if (failures[k] != nullptr)
        {
            for (size_t rest = k; rest < count; ++rest)
                if (made[rest] != nullptr)
                    destroyModule (made[rest]);
            std::rethrow_exception (failures[k]);
        }
        auto* module = made[k];
        if (module == nullptr)
            continue;
        module->handOverToEngine();
        placeModule (module, plans[k]->chain, plans[k]->subChain, -1, false);
        refreshEditorViews (true);
        placed[k] = module;
    }
    return placed;
}

bool jcEngine::processingLockIsFree()
{
    // Held by another thread for a moment (a settings write), it is free
    // again soon; held by this one, never.
    bool free = false;
    std::thread probe ([this, &free] {
        for (int attempt = 0; attempt < 200 && ! free; ++attempt)
        {
            if (processingLock.tryEnter())
            {
                processingLock.exit();
                free = true;
            }
            else
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }
    });
    probe.join();
    return free;
}

// Deleting -----------------------------------------------------------------------------

void jcEngine::destroyModule (jcModule* module)
{
    removeFromSamplePump (module);
    unqueueModuleMessage (module);
    if (captureModule == module)
        captureModule = nullptr;
    for (auto& cab : rememberedCab)
        if (cab.requester == module)
            cab.requester = nullptr;
    deleteModuleObject (module);
}

void jcEngine::unqueueModuleMessage (jcModule* module)
{
    if (paramThread != nullptr)
        paramThread->unqueueAll (module);
}

void jcEngine::deleteModule (jcModule* module, bool refresh)
{
    if (module == nullptr)
        return;
    markPresetModified (true);

    bool found = false;
    {
        EditScope scope (*this);
        for (int c = 0; c < 2 && ! found; ++c)
        {
            for (int s = 0; s < 3 && ! found; ++s)
            {
                auto& l = list (c, s);
                auto it = std::find (l.begin(), l.end(), module);
                if (it == l.end())
                    continue;
                found = true;

                const int split = module->getModuleKind() > 0 ? module->getSplitIndex() : -1;
                l.erase (it);
                destroyModule (module);

                if (split >= 0)
                {
                    // The other branch markers and the merger of the split go
                    // too; the modules inside the branches stay.
                    for (int i = static_cast<int> (l.size()) - 1; i >= 0; --i)
                    {
                        auto* other = l[static_cast<size_t> (i)];
                        if (other->getModuleKind() > 0 && other->getSplitIndex() == split)
                        {
                            l.erase (l.begin() + i);
                            destroyModule (other);
                        }
                    }
                }
                rebuildActiveModuleLists();
            }
        }
    }
    if (found)
        passModuleMeta (nullptr);
    if (found && refresh)
        refreshEditorViews (false);
}

bool jcEngine::moveModuleWithinSubChain (int chain, int subChain, int fromIndex, int toIndex)
{
    if (! isSubChainNumber (chain, subChain))
        return false;
    {
        EditScope scope (*this);
        auto& l = list (chain, subChain);
        if (fromIndex >= 0 && fromIndex < static_cast<int> (l.size()))
        {
            const int target = toIndex < 0 ? 0 : toIndex;
            if (fromIndex != target)
            {
                auto* m = l[static_cast<size_t> (fromIndex)];
                jcModule* t = target < static_cast<int> (l.size()) ? l[static_cast<size_t> (target)] : nullptr;
                l.erase (l.begin() + fromIndex);
                if (t == nullptr)
                    l.push_back (m);
                else
                    l.insert (std::find (l.begin(), l.end(), t), m);
            }
        }
        rebuildActiveModuleLists();
    }
    markPresetModified (true);
    passModuleMeta (nullptr);
    refreshEditorViews (false);
    return true;
}

void jcEngine::reloadModule (jcModule* module)
{
    // From the look-up to the replacement no other edit may run: a preset
    // load on the parameter thread (a program change) could delete the
    // module before its UUID is read, or move another one to its place.
    const juce::ScopedLock edit (editLock);
    int chain = -1, subChain = -1, index = -1;
    if (! findModule (module, chain, subChain, index))
        return;
    insertModule (module->getUuid(), chain, subChain, {}, {}, {}, index, true, false);
}

void jcEngine::clearModules()
{
    EditScope scope (*this);
    for (int c = 0; c < 2; ++c)
    {
        for (int s = 0; s < 3; ++s)
        {
            auto& l = list (c, s);
            for (int i = static_cast<int> (l.size()) - 1; i >= 0; --i)
                destroyModule (l[static_cast<size_t> (i)]);
            l.clear();
        }
    }
    rebuildActiveModuleLists();
}

// Latency ---------------------------------------------------------------------------------

int jcEngine::getLatencySamples()
{
    // A load or an edit under way holds these: the caller asks again later
    // rather than wait on the message thread.
    const juce::ScopedTryLock edit (editLock);
    if (! edit.isLocked())
        return -1;
    const juce::ScopedTryLock processing (processingLock);
    if (! processing.isLocked())
        return -1;
    if (routingMode == 1 || routingMode == 3)
        return 0;

    const bool outputProfileOn = isOutputProfileOn();
    int longest = 0;
    for (const auto& chain : activeModules)
    {
        // As runChain plays the chain: modules in series add; a split copies
        // what reached it into each branch, and a merger mixes the branches
        // it takes, so what it passes on lags by the slowest of them.
        int at = 0, source = 0, current = -1;
        std::array<int, 5> branch {};
        std::array<bool, 5> fed {};
        for (auto* module : chain)
        {
            if (! module->isActive (outputProfileOn))
                continue;
            const int kind = module->getRawModuleKind();
            const int own = module->getLatencySamples();
            if (kind == 2 || (kind >= 3 && kind <= 6))
            {
                if (kind == 2)
                {
                    source = at;
                    fed = {};
                }
                current = kind == 2 ? 0 : kind - 2;
                at = source + own;
            }
            else if (kind == 7)
            {
                int slowest = 0;
                for (int i = 0; i < std::min (5, module->getTrailingInputs()); ++i)
                    if (fed[static_cast<size_t> (i)])
                        slowest = std::max (slowest, branch[static_cast<size_t> (i)]);
                at = slowest + own;
                current = -1;
            }
            else
                at += own;
            if (current >= 0)
            {
                branch[static_cast<size_t> (current)] = at;
                fed[static_cast<size_t> (current)] = true;
            }
        }
        // The two chains' outputs are mixed, so the output lags by the
        // slower one; a chain that is empty plays nothing of its own.
        longest = std::max (longest, at);
    }
    return longest;
}

// Active lists and meta ------------------------------------------------------------------

void jcEngine::rebuildActiveModuleLists()
{
    const juce::ScopedLock processing (processingLock);
    const juce::ScopedLock lock (moduleListLock);
    bool chainInput = false;
    for (int c = 0; c < 2; ++c)
    {
        auto& active = activeModules[static_cast<size_t> (c)];
        active.clear();
        for (int s = 0; s < 3; ++s)
            if (subChainEnabled[c * 3 + s])
                active.insert (active.end(), list (c, s).begin(), list (c, s).end());
        for (auto* m : active)
            chainInput |= m->getRawModuleKind() == 1;
    }
    hasChainInputModule = chainInput;
}

void jcEngine::passMetaPair (jcModule* earlier, jcModule* later)
{
    for (const auto& name : earlier->getRequestedMeta())
    {
        const auto value = later->getOfferedMeta (name);
        if (earlier->recordMetaDelivery (name, value))
            earlier->setCircuitParameter (name, value);
    }
}

void jcEngine::passModuleMeta (jcModule* moduleOrNull)
{
    if (moduleOrNull != nullptr)
    {
        EditScope scope (*this);
        int chain = -1, subChain = -1, index = -1;
        if (! findModule (moduleOrNull, chain, subChain, index) || index == 0)
            return;
        auto& l = list (chain, subChain);
        passMetaPair (l[static_cast<size_t> (index - 1)], moduleOrNull);
        return;
    }
    for (int c = 0; c < 2; ++c)
    {
        for (int s = 0; s < 2; ++s)
        {
            // An answer the modules already have changes nothing, and the
            // edit's busy blocks would silence the output while it is
            // checked: it is looked for first, under the list lock alone.
            bool any = false;
            {
                const juce::ScopedLock lists (moduleListLock);
                auto& l = list (c, s);
                for (size_t i = 1; i < l.size() && ! any; ++i)
                    for (const auto& name : l[i - 1]->getRequestedMeta())
                        any = any || l[i - 1]->metaDeliveryDiffers (name, l[i]->getOfferedMeta (name));
            }
            if (! any)
                continue;
            EditScope scope (*this);
            auto& l = list (c, s);
            for (size_t i = 1; i < l.size(); ++i)
                passMetaPair (l[i - 1], l[i]);
        }
    }
}

// Trailing cabinet -------------------------------------------------------------------------

void jcEngine::scheduleEnforceTrailingCabType (jcModule* module, int type)
{
    // The editor applies the last of a burst of requests 100 ms later; off
    // the message thread, or without an editor, it runs now.
    if (onTheMessageThread())
        if (auto* editor = getEditorHooks())
        {
            editor->scheduleEnforceTrailingCabType (module, type);
            return;
        }
    enforceTrailingCabType (module, type);
}

void jcEngine::enforceTrailingCabType (jcModule* module, int type)
{
    int chain = -1, subChain = -1, index = -1;
    if (! findModule (module, chain, subChain, index))
        return;

    EditScope scope (*this);
    auto& l = list (chain, subChain);
    for (size_t i = static_cast<size_t> (index); i < l.size();)
    {
        auto* candidate = l[i];
        const int cabType = cabinetTypeOf (candidate->getUuid());
        if (cabType < 0)
        {
            ++i;
            continue;
        }
        if (type < 0 || cabType == type)
            return;
        if (cabType == 2 || cabType == 3)
            rememberedCab[cabType - 2] = { module, candidate->getParameterTree() };
        deleteModule (candidate, false);
        // The next module has moved into this place.
    }

    if (type >= 0 && type <= 3)
    {
        juce::ValueTree state;
        if ((type == 2 || type == 3) && rememberedCab[type - 2].requester == module)
            state = rememberedCab[type - 2].state;
        insertModule (kCabinetUuids[type], chain, subChain, {}, state, {}, index + 1, false, true);
    }
}

// Queries ------------------------------------------------------------------------------------

bool jcEngine::findModule (const jcModule* module, int& chain, int& subChain, int& index)
{
    const juce::ScopedLock lock (moduleListLock);
    for (int c = 0; c < 2; ++c)
    {
        for (int s = 0; s < 3; ++s)
        {
            auto& l = list (c, s);
            const auto it = std::find (l.begin(), l.end(), module);
            if (it != l.end())
            {
                chain = c;
                subChain = s;
                index = static_cast<int> (it - l.begin());
                return true;
            }
        }
    }
    chain = subChain = index = -1;
    return false;
}

jcModule* jcEngine::getModule (int chain, int subChain, int index)
{
    if (chain < 0 || chain > 1 || subChain < 0 || subChain > 2 || index < 0)
        return nullptr;
    const juce::ScopedLock lock (moduleListLock);
    auto& l = list (chain, subChain);
    return index < static_cast<int> (l.size()) ? l[static_cast<size_t> (index)] : nullptr;
}

int jcEngine::getNumModules (int chain, int subChain)
{
    if (chain < 0 || chain > 1 || subChain < 0 || subChain > 2)
        return 0;
    const juce::ScopedLock lock (moduleListLock);
    return static_cast<int> (list (chain, subChain).size());
}

int jcEngine::chainModuleCount (int chain)
{
    int count = 0;
    for (int subChain = 0; subChain < 3; ++subChain)
        count += getNumModules (chain, subChain);
    return count;
}

bool jcEngine::containsModule (const jcModule* module)
{
    int c, s, i;
    return module != nullptr && findModule (module, c, s, i);
}

bool jcEngine::isModuleOutsideBranch (int chain, int subChain, int index)
{
    if (! isSubChainNumber (chain, subChain))
        return true;
    const juce::ScopedLock lock (moduleListLock);
    auto& l = list (chain, subChain);
    if (index < 0 || index >= static_cast<int> (l.size()))
        return true;
    auto* m = l[static_cast<size_t> (index)];
    if (m->getSplitIndex() == -1)
        return true;
    return m->getModuleKind() == 2;
}

bool jcEngine::subChainHasSpeakerModule (int chain, int subChain)
{
    if (! isSubChainNumber (chain, subChain))
        return false;
    const juce::ScopedLock lock (moduleListLock);
    for (auto* m : list (chain, subChain))
        if (jKnownPluginList::moduleHasCategory (m->getUuid(), "Speakers"))
            return true;
    return false;
}

void jcEngine::updateBranchIndices()
{
    const juce::ScopedLock lock (moduleListLock);
    int b = 0, a = -1;
    for (int c = 0; c < 2; ++c)
    {
        for (int s = 0; s < 3; ++s)
        {
            for (auto* m : list (c, s))
            {
                const int kind = m->getModuleKind();
                if (kind >= 2 && kind <= 7)
                    b = kind;
                if (kind == 2)
                    a += 1;
                m->setBranchPlace (b, b != 0 ? a : -1);
                if (b == 7)
                    b = 0;
            }
        }
    }
}

juce::StringArray jcEngine::getModuleUuids()
{
    const juce::ScopedLock lock (moduleListLock);
    juce::StringArray out;
    for (auto& l : subChains)
        for (auto* m : l)
            out.add (m->getUuid());
    return out;
}
