#include "engine/engine.h"

#include "engine/editorhooks.h"
#include "engine/module.h"
#include "engine/warningbox.h"
#include "presets/hostservices.h"

#include <juce_events/juce_events.h>

// The module library names the clone player by this UUID; stored presets
// and factory banks hold it, so it stays as it is.
const char* const jcEngine::clonePlayerUuid = "40728c91-3bc7-4116-9af5-129ea82c44f4";

namespace
{
const char* const kLayoutTitle = "Tonegraft";
const char* const kNotInPlace = "Error. First module in this preset was not actually Tonegraft. It will be removed.";
const char* const kNoneFound =
    "Warning. No Tonegraft module found in its proper place. It must be either the first stomp.";
const char* const kMissing = "Tonegraft module was missing. Inserting!";
const char* const kNotInstalled = "The Tonegraft module is not installed, so no clone can play.";

juce::String uuidOf (jcModule* module)
{
    return module != nullptr ? module->getUuid() : juce::String();
}

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

bool jcEngine::isClonePlayerUuid (const juce::String& uuid)
{
    return uuid.removeCharacters ("-{}").equalsIgnoreCase (juce::String (clonePlayerUuid).removeCharacters ("-"));
}

jcModule* jcEngine::getClonePlayerModule (int subChain)
{
    auto* first = getModule (qv::kChainA, subChain, 0);
    return first != nullptr && isClonePlayerUuid (first->getUuid()) ? first : nullptr;
}

CloningInterface* jcEngine::getCloningInterface()
{
    return host != nullptr ? host->getCloningInterface() : nullptr;
}

juce::StringArray jcEngine::removeUnexpectedModules (int chain, int subChain, int keep)
{
    juce::StringArray removed;
    keep = std::max (keep, 0);
    // One module at a time from the end: deleting a split takes its branch
    // markers with it, so the count is read again each time.
    while (getNumModules (chain, subChain) > keep)
    {
        auto* module = getModule (chain, subChain, getNumModules (chain, subChain) - 1);
        if (module == nullptr)
            break;
        const auto name = module->getName();
        // Views live on the message thread; from elsewhere the deletion
        // itself hands the module and its view over to it.
        if (onMessageThread())
            module->deleteGUI();
        qv::showPlainMessageBox (kLayoutTitle, "Removing unexpected modules from preset:\n\n" + name, "OK");
        deleteModule (module, false);
        removed.add (name);
    }
    if (! removed.isEmpty())
    {
        showAlert ("Removed unexpected modules from preset:\n\n" + removed.joinIntoString (", "));
        refreshEditorViews (true);
    }
    return removed;
}

void jcEngine::enforceClonePlayerLayout (int subChain, int cabType, juce::StringArray& messages)
{
    EditScope scope (*this);

    // No clone plays from a sub-chain past the effects.
    if (subChain > qv::kEffects)
        subChain = qv::kAmps;
    if (subChain < 0)
    {
        for (int s = qv::kStomps; s <= qv::kEffects && subChain < 0; ++s)
        {
            if (getNumModules (qv::kChainA, s) == 0)
                continue;
            if (getClonePlayerModule (s) != nullptr)
            {
                subChain = s;
            }
            else
            {
                messages.add (kNotInPlace);
                subChain = qv::kAmps;
            }
        }
        if (subChain < 0)
        {
            messages.add (kNoneFound);
            subChain = qv::kAmps;
        }
    }

    if (onMessageThread())
        if (auto* editor = getEditorHooks())
            editor->cloneSubChainChanged (subChain);

    for (int chain = qv::kChainA; chain <= qv::kChainB; ++chain)
    {
        for (int s = qv::kStomps; s <= qv::kEffects; ++s)
        {
            int keep = 0;
            if (chain == qv::kChainA && s == subChain)
            {
                if (getClonePlayerModule (s) == nullptr)
                {
                    insertModule (clonePlayerUuid, qv::kChainA, s, {}, {}, {}, 0, false, true);
                    messages.add (kMissing);
                }
                if (auto* player = getClonePlayerModule (s))
                {
                    keep = 1;
                    if (s != qv::kStomps)
                    {
                        enforceTrailingCabType (player, cabType);
                        // Only a cabinet may follow an amplifier clone (of
                        // the type asked for, or any with -1). One further
                        // down moves up to follow the player, so that what
                        // is cut below is never the cabinet.
                        auto fits = [cabType] (jcModule* m) {
                            const int type = qv::cabinetTypeOfUuid (uuidOf (m));
                            return cabType >= 0 ? type == cabType : type >= 0;
                        };
                        if (! fits (getModule (qv::kChainA, s, 1)))
                            for (int i = 2; i < getNumModules (qv::kChainA, s); ++i)
                                if (fits (getModule (qv::kChainA, s, i)))
                                {
                                    moveModuleWithinSubChain (qv::kChainA, s, i, 1);
                                    break;
                                }
                        keep = fits (getModule (qv::kChainA, s, 1)) ? 2 : 1;
                    }
                }
                else
                {
                    messages.add (kNotInstalled);
                }
            }
            removeUnexpectedModules (chain, s, keep);
        }
    }
}

void jcEngine::applyClonePlayerLayout (int subChain, int cabType)
{
    juce::StringArray discarded;
    enforceClonePlayerLayout (subChain, cabType, discarded);
}

void jcEngine::applyClonePlayerLayoutForClone (CloneKind kind)
{
    switch (kind)
    {
        case CloneKind::preamplifier: applyClonePlayerLayout (qv::kAmps, 2); break;
        case CloneKind::fullStack:    applyClonePlayerLayout (qv::kAmps, 1); break;
        case CloneKind::pedal:        applyClonePlayerLayout (qv::kStomps, -1); break;
    }
}
