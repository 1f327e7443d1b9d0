/*
 * Carries parameter changes into a module's circuits and reads values back, whether they come from
 * messages, host automation or MIDI. say handles the module's own messages and passes the rest to
 * passToCircuits, which either posts to the parameter thread or calls setParameter directly.
 * Values set there reach the circuits through changeModuleParameter, which also marks host
 * mappings that no longer match. The automation and MIDI maps are guarded by moduleLock. Where the
 * engine's processing lock is needed too, it is taken first, so changes are applied after
 * moduleLock is released.
 */
#include "engine/module.h"

#include "engine/paramthread.h"
#include "presets/hostservices.h"

#include <algorithm>
#include <cmath>

namespace
{
// Serves both automation and MIDI entries, which name their range fields alike. iTargetType must
// be set before the call, since it decides which fields are copied; triggers, toggles and
// unmappable targets keep the entry's defaults.
template <class Entry>
void takeRanges (Entry& entry, const qv::ControlBinding& binding)
{
    if (entry.iTargetType == qv::targetContinuous)
    {
        entry.fMin = static_cast<float> (binding.fMin);
        entry.fMax = static_cast<float> (binding.fMax);
        // Equal tip ends mean that there is no separate display range, so the text then shows the
        // parameter's own range. With fMin 0, fMax 10 and both tips 0, position 0.5 reads "Pos
        // 5.00".
        const bool tipRange = binding.fTipMin != binding.fTipMax;
        entry.fTipMin = static_cast<float> (tipRange ? binding.fTipMin : binding.fMin);
        entry.fTipMax = static_cast<float> (tipRange ? binding.fTipMax : binding.fMax);
        // An integer binding gets -1, which logTaper treats as linear, so a controller moves
        // evenly across its values.
        entry.fLog = static_cast<float> (binding.integerBinding ? -1.0 : binding.fLog);
    }
    else if (entry.iTargetType == qv::targetSteps)
    {
        entry.iMin = binding.iMin;
        entry.iMax = binding.iMax;
    }
}

int targetTypeOf (const qv::ControlBinding& binding)
{
    return binding.displayOnly ? qv::targetNotMappable : binding.targetType;
}
} // namespace

// Messages -------------------------------------------------------------------------

bool jcModule::say (const juce::String& message, const juce::var& value, bool notifyView)
{
    if (engine != nullptr)
        engine->wakeAllModules();

    // "Notify" would post command 1 to the module view, which is not part of
    // this build.
    juce::ignoreUnused (notifyView);

    // The value is not read: this message flips the current state. Code that needs a particular
    // state has to call setEnabled itself, as setAutomationValue does.
    if (message.equalsIgnoreCase ("MODULE_ENABLE"))
    {
        setEnabled (! isEnabled());
        return true;
    }
    // Branches below that do not return go on to passToCircuits, so a circuit that maps the same
    // name receives the message as well.
    if (message.equalsIgnoreCase ("load skin location"))
    {
        skinLocation = value.toString();
        stateTree.setProperty ("skin location", skinLocation, nullptr);
    }
    else if (message.equalsIgnoreCase ("load skin"))
    {
        loadSkin (value.toString());
    }
    else if (message.equalsIgnoreCase ("MODULE_FRIENDLY_NAME"))
    {
        stateTree.setProperty ("MODULE_FRIENDLY_NAME", value.toString(), nullptr);
        return true;
    }
    else if (message.equalsIgnoreCase ("ENFORCED_TRAILING_CAB_TYPE"))
    {
        stateTree.setProperty ("ENFORCED_TRAILING_CAB_TYPE", value, nullptr);
        enforceCabType (static_cast<int> (value));
    }
    else if (message.equalsIgnoreCase ("MODULE_SPECIALIZED_VIEW"))
    {
        stateTree.setProperty ("MODULE_SPECIALIZED_VIEW", value, nullptr);
        // A view, once it exists, is rebuilt for the new variant here.
        return true;
    }
    else if (message.equalsIgnoreCase ("import_user_irs"))
    {
        // A result from the import ends the message here with that answer. Without one, the
        // message goes on to the circuits like any other.
        if (const auto result = importUserIrs (message, value, notifyView))
            return *result;
    }

    passToCircuits (message, value, notifyView);
    return true;
}

void jcModule::passToCircuits (const juce::String& message, const juce::var& value, bool notifyView)
{
    // One SPICE circuit that maps the name is enough to send the change through the parameter
    // thread, when there is one. The change is posted once for the whole module, even if other
    // circuits map it too, and is not applied here as well. A name that no circuit maps goes
    // nowhere.
    bool mappedBySpice = false;
    bool mappedByOther = false;
    for (auto& circuit : circuits)
    {
        if (! circuit->isMappedParameter (message))
            continue;
        if (circuit->isSpiceCircuit())
            mappedBySpice = true;
        else
            mappedByOther = true;
    }

    auto* thread = engine != nullptr ? engine->getParamThread() : nullptr;
    if (mappedBySpice && thread != nullptr)
        thread->postMessage (this, message, value, notifyView);
    else if (mappedBySpice || mappedByOther)
        setParameter (message, value, notifyView);
}

void jcModule::enforceCabType (int type)
{
    if (engine == nullptr)
        return;
    // With an editor present the work is handed to the engine to be scheduled; without one it is
    // done before this call returns.
    if (engine->getEditorComponent() != nullptr || engine->getEditor() != nullptr)
        engine->scheduleEnforceTrailingCabType (this, type);
    else
        engine->enforceTrailingCabType (this, type);
}

juce::var jcModule::getMessageValue (const juce::String& message)
{
    if (message.isEmpty())
        return {};
    if (message.equalsIgnoreCase ("MODULE_ENABLE"))
        return isEnabled() ? 1 : 0;
    if (message.equalsIgnoreCase ("MODULE_FRIENDLY_NAME"))
        return stateTree.getProperty ("MODULE_FRIENDLY_NAME", juce::String());
    if (message.equalsIgnoreCase ("MODULE_SPECIALIZED_VIEW"))
        return stateTree.getProperty ("MODULE_SPECIALIZED_VIEW");
    if (message.equalsIgnoreCase ("ENFORCED_TRAILING_CAB_TYPE"))
    {
        // Answered only: enforcing belongs to the writes (say), so that a
        // view or the automation refresh asking for the value never inserts
        // or moves modules.
        for (auto& circuit : circuits)
        {
            const auto v = circuit->getMappedParameter (message);
            if (! v.isVoid())
                return v;
        }
        return {};
    }

    // The parameter thread is asked before the circuits, so a change still on its way is reported
    // instead of the value it is about to replace. Note mappings that count up or toggle depend on
    // this when notes follow each other quickly.
    if (auto* thread = engine != nullptr ? engine->getParamThread() : nullptr)
    {
        auto v = thread->getQueuedValue (this, message);
        if (v.isVoid())
            v = thread->getDeliveringValue (this, message);
        if (! v.isVoid())
            return v;
    }

    // Circuits in the processing order answer first. The second loop goes through all of them, so
    // a circuit that is not in that order can still answer.
    for (auto* circuit : order)
    {
        const auto v = circuit->getMappedParameter (message);
        if (! v.isVoid())
            return v;
    }
    for (auto& circuit : circuits)
    {
        const auto v = circuit->getMappedParameter (message);
        if (! v.isVoid())
            return v;
    }

    // The state tree is the last resort, so a stored property never hides a value that a circuit
    // holds. If it has none either, the caller gets a void var.
    const juce::Identifier id (message);
    if (stateTree.hasProperty (id))
        return stateTree.getProperty (id);
    return {};
}

bool jcModule::setParameter (const juce::String& parameter, const juce::var& value, bool notifyView)
{
    if (engine != nullptr)
        engine->wakeAllModules();

    changeModuleParameter (parameter, value);

    if (notifyView)
        repaintGUI();
    return true;
}

bool jcModule::changeModuleParameter (const juce::String& parameter, const juce::var& value)
{
    {
        // A host parameter bound to this one reads it again when the value
        // is not the one its own position stands for (a mapped controller,
        // the editor or a message moved it), so the host hears of the move.
        const juce::ScopedLock lock (moduleLock);
        for (auto& entry : automationMap)
        {
            // Entries already due for a refresh need no second mark, and a negative position means
            // none has been read yet, so there is nothing to compare.
            if (entry.param_map != parameter || entry.needsRefresh || entry.value < 0.0f)
                continue;
            const auto own = entry.parameterValueFor (entry.value);
            // Triggers and toggles have no value for a position and give void, so they are not
            // marked here. Text values are skipped as well, because the comparison below is
            // numeric.
            if (own.isVoid() || ! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
                continue;
            // Steps are compared as whole numbers, continuous values with a tolerance that grows
            // with their size. On a 0..10 range, position 0.5 stands for 5: receiving 5 changes
            // nothing, 5.1 marks the entry. Without the tolerance, float rounding of the host's
            // own position could mark it after each write.
            const double a = static_cast<double> (own), b = static_cast<double> (value);
            if (entry.iTargetType == qv::targetSteps ? static_cast<int> (a) != static_cast<int> (b)
                                                     : std::abs (a - b) > 1.0e-6 * std::max (1.0, std::abs (a)))
                entry.needsRefresh = true;
        }
    }
    // Each circuit is told of the change even after one has reported a structural effect, so that
    // a single rebuild afterwards sees all of them updated.
    bool structural = false;
    for (auto& circuit : circuits)
        if (circuit->moduleParameterChanged (parameter, value))
            structural = true;
    if (structural)
    {
        // Rebuilt at once under the processing lock: a rebuild on the audio
        // thread would allocate there.
        juce::CriticalSection* processing = engine != nullptr ? &engine->getProcessingLock() : nullptr;
        // The module lock was released with the block above. Taking the processing lock while
        // still holding it would reverse the order used elsewhere and could deadlock.
        const qv::ScopedOptionalLock audio (processing);
        orderDirty = true;
        rebuildCircuitOrder();
    }
    return structural;
}

// Circuit access -----------------------------------------------------------------------

void jcModule::setCircuitParameter (const juce::String& parameter, const juce::var& value)
{
    for (auto& circuit : circuits)
        circuit->setParameter (parameter, value);
}

void jcModule::sendToCircuits (const juce::String& parameter, const juce::var& value)
{
    if (engine != nullptr)
        engine->wakeAllModules();
    for (auto& circuit : circuits)
    {
        // Only the first circuit that already stores the parameter takes the value, and the search
        // ends there. If none stores it, nothing is sent. setCircuitParameter, by contrast, hands
        // the value to each circuit.
        if (! circuit->getStoredValue (parameter).isVoid())
        {
            circuit->storeAndApplyParameter (parameter, value, true, false);
            return;
        }
    }
}

juce::var jcModule::queryCircuits (const juce::String& parameter)
{
    for (auto& circuit : circuits)
    {
        const auto v = circuit->getStoredValue (parameter);
        if (! v.isVoid())
            return v;
    }
    return {};
}

void jcModule::toggleTrueBypass()
{
    sendToCircuits ("iTrueBypassToggle", 1);
}

void jcModule::setStateProperty (const juce::String& property, const juce::var& value)
{
    // Stored as text whatever its type was, so a number set here is read back as a string.
    stateTree.setProperty (property, value.toString(), nullptr);
}

void jcModule::removeStatePropertiesMatching (const juce::String& pattern)
{
    // Runs from the last property to the first, because removing one shifts those behind it; going
    // forwards would skip the next property after each removal.
    for (int i = stateTree.getNumProperties(); --i >= 0;)
    {
        const auto id = stateTree.getPropertyName (i);
        if (id.toString().matchesWildcard (pattern, true))
            stateTree.removeProperty (id, nullptr);
    }
}

void jcModule::getCustomizationImages (juce::StringArray& out)
{
    out.clear();
    for (int i = 0; i < stateTree.getNumProperties(); ++i)
    {
        const auto id = stateTree.getPropertyName (i);
        // The match ignores case, and an image used by several properties is listed once.
        if (id.toString().matchesWildcard ("cb_*", true))
            out.addIfNotAlreadyThere (stateTree.getProperty (id).toString());
    }
}

// Module meta ---------------------------------------------------------------------------

void jcModule::setModuleMeta (const juce::String& metaName, const juce::var& value)
{
    bool found = false;
    for (auto& offered : offeredMeta)
    {
        if (offered.first == metaName)
        {
            offered.second = value;
            found = true;
            break;
        }
    }
    if (! found)
        offeredMeta.emplace_back (metaName, value);

    if (auto* thread = engine != nullptr ? engine->getParamThread() : nullptr)
        thread->postMessage (this, "modulemetachanged", value, false);
}

void jcModule::addRequestedMeta (const juce::String& metaName)
{
    requestedMeta.addIfNotAlreadyThere (metaName);
}

void jcModule::requestModuleMeta()
{
    {
        // Forgetting earlier deliveries makes recordMetaDelivery treat the next value of each name
        // as new, even if it has not changed. The list is cleared before the request is posted, so
        // the answers cannot be compared with old entries. The lock is released before posting.
        const juce::ScopedLock lock (moduleLock);
        deliveredMeta.clear();
    }
    if (auto* thread = engine != nullptr ? engine->getParamThread() : nullptr)
        thread->postMessage (this, "modulemetarequest", 0, false);
}

bool jcModule::metaDeliveryDiffers (const juce::String& metaName, const juce::var& value)
{
    const juce::ScopedLock lock (moduleLock);
    for (const auto& delivered : deliveredMeta)
        if (delivered.first == metaName)
            return ! (delivered.second == value && delivered.second.isVoid() == value.isVoid());
    return true;
}

// Stores the value and reports whether it was news, under a single lock, so two threads delivering
// the same value cannot both get true. metaDeliveryDiffers makes the same comparison without
// storing anything.
bool jcModule::recordMetaDelivery (const juce::String& metaName, const juce::var& value)
{
    const juce::ScopedLock lock (moduleLock);
    for (auto& delivered : deliveredMeta)
        if (delivered.first == metaName)
        {
            if (delivered.second == value && delivered.second.isVoid() == value.isVoid())
                return false;
            delivered.second = value;
            return true;
        }
    deliveredMeta.emplace_back (metaName, value);
    return true;
}

juce::var jcModule::getOfferedMeta (const juce::String& metaName) const
{
    for (const auto& offered : offeredMeta)
        if (offered.first == metaName)
            return offered.second;
    return {};
}

// Automation map -------------------------------------------------------------------------

void jcModule::addAutomationMapping (const juce::String& parameter, int automationType, const juce::var& currentValue)
{
    // The processing lock comes before the module lock here, as on the other paths that take both.
    // Swapping these lines could deadlock against them.
    juce::CriticalSection* processing = engine != nullptr ? &engine->getProcessingLock() : nullptr;
    const qv::ScopedOptionalLock audio (processing);
    const juce::ScopedLock lock (moduleLock);

    // Keeps the map at one entry per parameter. The old entry goes before the binding is looked
    // up, so a parameter without a binding ends up unmapped. The call takes moduleLock again,
    // which works because a juce::CriticalSection is re-entrant.
    removeAutomationMapping (parameter);

    automationmapentry entry;
    entry.module = this;
    entry.param_map = parameter;
    entry.automation_type = automationType;

    const auto binding = findControlBinding (parameter);
    if (! binding.has_value())
        return;

    // The enable switch uses a fixed 0..1 range and reads its state from the module; currentValue
    // is ignored for it.
    if (parameter == "MODULE_ENABLE")
    {
        entry.iTargetType = qv::targetContinuous;
        entry.fMin = 0.0f;
        entry.fMax = 1.0f;
        entry.fTipMin = 0.0f;
        entry.fTipMax = 1.0f;
        entry.fLog = 0.0f;
        entry.setNormalisedValue (isEnabled() ? 1.0f : 0.0f);
    }
    else
    {
        entry.iTargetType = targetTypeOf (*binding);
        takeRanges (entry, *binding);
        if (entry.iTargetType == qv::targetContinuous || entry.iTargetType == qv::targetSteps)
            entry.setNormalisedValue (entry.normalise (currentValue));
        else if (entry.iTargetType == qv::targetTrigger || entry.iTargetType == qv::targetToggle)
            entry.setNormalisedValue (0.0f);
    }
    automationMap.push_back (entry);
}

void jcModule::removeAutomationMapping (const juce::String& parameter)
{
    const juce::ScopedLock lock (moduleLock);
    for (auto it = automationMap.begin(); it != automationMap.end(); ++it)
    {
        if (it->param_map == parameter)
        {
            automationMap.erase (it);
            return;
        }
    }
}

int jcModule::getAutomationType (const juce::String& parameter)
{
    const juce::ScopedLock lock (moduleLock);
    for (const auto& entry : automationMap)
        if (entry.param_map == parameter)
            return entry.automation_type;
    return -1;
}

// Positions are brought up to date only when someone asks: changeModuleParameter merely sets the
// flag, and the value is fetched here. After a parameter on a 0..10 range moves to 7.5, the next
// read stores 0.75 and clears the flag.
void jcModule::refreshAutomationEntry (automationmapentry& entry)
{
    // The module lock is held: the entry lives in automationMap.
    if (! entry.needsRefresh)
        return;
    entry.value = entry.normalise (getMessageValue (entry.param_map));
    entry.needsRefresh = false;
    entry.updateText();
}

bool jcModule::getAutomationValue (int automationType, float& out)
{
    const juce::ScopedLock lock (moduleLock);
    for (auto& entry : automationMap)
    {
        // The first entry with this type answers. When there is none, out is left untouched, so
        // callers must check the result before using it.
        if (entry.automation_type != automationType)
            continue;
        refreshAutomationEntry (entry);
        out = entry.value;
        return true;
    }
    return false;
}

bool jcModule::setAutomationValue (int automationType, float x)
{
    // The knob stays inside the map's ends whatever a caller hands over.
    if (std::isnan (x))
        return false;
    x = juce::jlimit (0.0f, 1.0f, x);
    juce::String parameter;
    juce::var parameterValue;
    {
        const juce::ScopedLock lock (moduleLock);
        automationmapentry* found = nullptr;
        for (auto& entry : automationMap)
        {
            if (entry.automation_type == automationType)
            {
                found = &entry;
                break;
            }
        }
        if (found == nullptr)
            return false;
        auto& entry = *found;

        refreshAutomationEntry (entry);
        // A move below 0.001 counts as handled but is not stored, so small moves add up against
        // the same reference. From 0.5, a write of 0.5006 is dropped, while a following 0.5012 is
        // 0.0012 away and goes through.
        if (std::abs (x - entry.value) < 0.001f)
            return true;

        auto* thread = engine != nullptr ? engine->getParamThread() : nullptr;
        if (thread != nullptr)
        {
            const auto queued = thread->getQueuedValue (this, entry.param_map);
            if (! queued.isVoid() && std::abs (entry.value - entry.normalise (queued)) < 0.001f)
                return true;
        }

        entry.setNormalisedValue (x);
        // A step keeps the host's own value: the host reads back what it
        // wrote, and the step it sets is the same.
        if (entry.iTargetType == qv::targetSteps)
            entry.value = x;

        if (entry.param_map == "MODULE_ENABLE")
        {
            // setEnabled is called only when the state differs, and directly, since the
            // MODULE_ENABLE message would flip the state regardless of x.
            if (isEnabled() != (entry.value >= 0.5f))
                setEnabled (entry.value >= 0.5f);
            return true;
        }

        parameter = entry.param_map;
        parameterValue = entry.parameterValueFor (entry.value);
        if (thread != nullptr)
        {
            thread->postMessage (this, parameter, parameterValue, true);
            return true;
        }
    }

    // Without a parameter thread the change is applied here, outside the
    // module lock (circuit setters take the processing lock, which ranks
    // before it).
    setParameter (parameter, parameterValue, true);
    return true;
}

bool jcModule::adoptAutomationValue (int automationType, float x)
{
    const juce::ScopedLock lock (moduleLock);
    for (auto& entry : automationMap)
    {
        if (entry.automation_type != automationType)
            continue;
        refreshAutomationEntry (entry);
        const float now = entry.value;
        bool same = true;
        if (entry.param_map == "MODULE_ENABLE")
            same = (x >= 0.5f) == (now >= 0.5f);
        else if (entry.iTargetType == qv::targetSteps)
            same = entry.stepFor (x) == entry.stepFor (now);
        else if (entry.iTargetType == qv::targetContinuous)
            same = std::abs (x - now) <= 1.0e-4f;
        if (same)
        {
            entry.value = x;
            entry.updateText();
        }
        return same;
    }
    return false;
}

// Changes only the stored position and its text; the parameter itself is not sent. It also clears
// needsRefresh, so the next read returns this position until the parameter moves away from it.
void jcModule::setAutomationDisplayValue (int automationType, float x)
{
    const juce::ScopedLock lock (moduleLock);
    for (auto& entry : automationMap)
    {
        if (entry.automation_type == automationType)
        {
            entry.setNormalisedValue (x);
            return;
        }
    }
}

std::vector<automationmapentry> jcModule::getAutomationMap()
{
    const juce::ScopedLock lock (moduleLock);
    // A copy is returned so that the caller can go through it without the lock; later changes to
    // the map do not show in it.
    return automationMap;
}

std::vector<midimapentry> jcModule::getMidiMap()
{
    const juce::ScopedLock lock (moduleLock);
    return midiMap;
}

// MIDI map ----------------------------------------------------------------------------------

void jcModule::addMidiMapping (const juce::String& parameter, const juce::MidiMessage& message)
{
    juce::CriticalSection* processing = engine != nullptr ? &engine->getProcessingLock() : nullptr;
    const qv::ScopedOptionalLock audio (processing);
    const juce::ScopedLock lock (moduleLock);

    removeMidiMapping (parameter);

    midimapentry entry;
    entry.param_map = parameter;
    entry.bIsCC = message.isController();
    entry.bIsNote = message.isNoteOn();
    entry.bIsPitchWheel = message.isPitchWheel();
    // The pitch wheel has no number, so it gets 0, which applyMidiMessage does not look at for
    // wheel entries.
    entry.iWhichNoteOrCC = message.isController() ? message.getControllerNumber()
                                                  : (message.isNoteOnOrOff() ? message.getNoteNumber() : 0);

    const auto binding = findControlBinding (parameter);
    // As with automation, the earlier mapping is already gone at this point, so a parameter
    // without a binding is left with none.
    if (! binding.has_value())
        return;
    entry.iTargetType = targetTypeOf (*binding);
    takeRanges (entry, *binding);
    midiMap.push_back (entry);
}

void jcModule::removeMidiMapping (const juce::String& parameter)
{
    const juce::ScopedLock lock (moduleLock);
    for (auto it = midiMap.begin(); it != midiMap.end(); ++it)
    {
        if (it->param_map == parameter)
        {
            midiMap.erase (it);
            return;
        }
    }
}

// Looks for the first entry that matches the message, works out the new value under the module
// lock and sends it through say afterwards. The search stops at that entry, so later entries for
// the same controller or note are not reached.
void jcModule::applyMidiMessage (const juce::MidiMessage& message)
{
    juce::String parameter;
    juce::var value;
    {
        const juce::ScopedLock lock (moduleLock);
        for (const auto& entry : midiMap)
        {
            // A temporary automation entry lends its stepFor, so that MIDI picks steps by the same
            // rule as the host.
            automationmapentry steps;
            steps.iTargetType = qv::targetSteps;
            steps.iMin = entry.iMin;
            steps.iMax = entry.iMax;

            if (entry.bIsCC && message.isController() && message.getControllerNumber() == entry.iWhichNoteOrCC)
            {
                // Scales 0..127 to 0..1. Controller value 64 gives about 0.504: step 2 of 0..3, on
                // for a toggle, and about 5.04 on a linear 0..10 range. Value 63 gives about
                // 0.496, which leaves a toggle off.
                const double d = message.getControllerValue() * (1.0 / 127.0);
                if (entry.iTargetType == qv::targetContinuous)
                    value = static_cast<double> (entry.fMin)
                            + (static_cast<double> (entry.fMax) - entry.fMin) * logTaper (static_cast<float> (d), entry.fLog);
                else if (entry.iTargetType == qv::targetSteps)
                    value = steps.stepFor (d);
                else if (entry.iTargetType == qv::targetToggle)
                    value = d >= 0.5 ? 1 : 0;
                else if (entry.iTargetType == qv::targetTrigger)
                    value = 1;
                parameter = entry.param_map;
                break;
            }
            // JUCE's isNoteOn is false for a note-on with velocity 0, so releasing a key sent that
            // way does not act a second time. How hard the key is struck has no effect.
            if (entry.bIsNote && message.isNoteOn() && message.getNoteNumber() == entry.iWhichNoteOrCC)
            {
                if (entry.iTargetType == qv::targetTrigger)
                    value = 1;
                else if (entry.iTargetType == qv::targetToggle)
                    value = static_cast<int> (getMessageValue (entry.param_map)) == 0 ? 1 : 0;
                else if (entry.iTargetType == qv::targetSteps)
                {
                    // Each note moves one step up and wraps at the top: with steps 0..3, a current
                    // 3 becomes 4 and returns to 0.
                    int next = static_cast<int> (getMessageValue (entry.param_map)) + 1;
                    if (next > entry.iMax)
                        next = entry.iMin;
                    value = next;
                }
                parameter = entry.param_map;
                break;
            }
            if (entry.bIsPitchWheel && message.isPitchWheel())
            {
                // The wheel is a 14-bit value, 0..16383. Its centre, 8192, gives just over 0.5,
                // which is about the middle of a linear range or step 2 of 0..3.
                const double p = message.getPitchWheelValue() * (1.0 / 16383.0);
                if (entry.iTargetType == qv::targetContinuous)
                    value = static_cast<double> (entry.fMin)
                            + (static_cast<double> (entry.fMax) - entry.fMin) * logTaper (static_cast<float> (p), entry.fLog);
                else if (entry.iTargetType == qv::targetSteps)
                    value = steps.stepFor (p);
                // Set even when the target type gave no value, as for a toggle on the wheel or a
                // continuous range on a note. The search still ends here, and the void test at the
                // end keeps such a match from being sent.
                parameter = entry.param_map;
                break;
            }
        }
    }

    // Delivered outside the module lock: the circuits' setters take the
    // processing lock, which every other path takes before the module lock.
    if (parameter.isNotEmpty() && ! value.isVoid())
        say (parameter, value, true);
}
