#include "engine/engine.h"

#include "engine/module.h"
#include "engine/paramthread.h"
#include "hosts/common/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "presets/valuetreecheck.h"

#include <algorithm>

namespace
{
// The plug-in host module: an external plug-in as a module.
const char* const kPluginHostModuleUuid = "ac200f500ebdd7b5987b2c9f7b2047ef";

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

jcModule* jcEngine::insertModule (const juce::String& uuidText, int chain, int subChain,
                                  const juce::MemoryBlock& stateBlock, const juce::ValueTree& givenTree,
                                  const juce::MemoryBlock& payload, int index, bool replace, bool deferRefresh)
{
    if (uuidText.isEmpty())
        return nullptr;

    markPresetModified (true);

    auto uuid = jKnownPluginList::resolveModuleUUID (uuidText);
    const auto* entry = jKnownPluginList::findModule (uuid);
    if (const auto dashed = dashedUuidOf (uuidText); entry == nullptr && dashed.isNotEmpty())
    {
        uuid = jKnownPluginList::resolveModuleUUID (dashed);
        entry = jKnownPluginList::findModule (uuid);
    }
    if (entry == nullptr)
        return nullptr;
    // External plug-ins as modules join with the plug-in hosting.
    if (uuid.equalsIgnoreCase (kPluginHostModuleUuid))
        return nullptr;

    // Below the engine's own GUI archive, whose scale the editor sets: the
    // module's panel takes its scale from there.
    auto archive = jKnownPluginList::openModuleArchive (uuid, &getResourceArchive());
    if (archive == nullptr)
        return nullptr;

    juce::ValueTree state = givenTree.isValid() ? givenTree : readStateBlock (stateBlock);
    bool withoutState = false;
    if (state.isValid())
    {
        if (! state.getType().toString().equalsIgnoreCase ("module"))
            return nullptr;
    }
    else
    {
        state = archive->readEntryAsValueTree ("default_preset.vt");
        if (! state.isValid())
        {
            state = juce::ValueTree ("module");
            state.setProperty ("UUID", entry->uuid, nullptr);
        }
        withoutState = true;
    }

    if (chain < 0)
        chain = state.hasProperty ("iChain") ? static_cast<int> (state.getProperty ("iChain")) : -1;
    if (subChain < 0)
        subChain = state.hasProperty ("iSubChain") ? static_cast<int> (state.getProperty ("iSubChain")) : -1;
    if (chain < 0 || subChain < 0 || chain > 1 || subChain > 2)
        return nullptr;

    auto* module = new jcModule (this, archive.release(), state, payload, entry->uuid, entry->resamplePreference, subChain,
                                 entry->disableWhenOutputVexil);
    module->setSchematicViewAllowed (entry->enableSchematicView);
    module->setStereoProcessingAllowed (entry->enableStereoProcessing);

    if (withoutState && subChain == qv::kEffects)
        module->setNumChannels (2);

    {
        // Deletion and insertion in one span, so no reader sees the list
        // without either module.
        EditScope scope (*this);
        if (replace)
        {
            auto& l = list (chain, subChain);
            if (index >= 0 && index < static_cast<int> (l.size()))
                deleteModule (l[static_cast<size_t> (index)], false);
        }
        insertModuleInList (module, chain, subChain, index, ! deferRefresh);
    }

    if (module != nullptr && deferRefresh)
        refreshEditorViews (true);
    return module;
}

void jcEngine::insertModuleInList (jcModule* module, int chain, int subChain, int index, bool refresh)
{
    if (module == nullptr)
        return;

    // Made ready outside the lists, under the busy counter its own prepare
    // raises: the audio thread plays silence meanwhile.
    if (isAudioPrepared())
        module->reset();
    else
        module->prepare (true, false, false, false);
    // Its processing order is built by that prepare too: left for its first
    // block, the build would allocate on the audio thread.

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
        earlier->setCircuitParameter (name, later->getOfferedMeta (name));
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
