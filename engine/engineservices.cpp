/*
 * Stands between a module and its engine while a preset load prepares the module, and also turns
 * stored preset values into numbers. Calls that must wait go through keep, which queues them under
 * a mutex; handOver flips a flag and replays the queue to the target engine in arrival order. Once
 * keep refuses an item, the calling method goes to the target directly. Busy counter raises made
 * before the hand-over are counted here instead of being queued, so each can be undone here. The
 * remaining calls are forwarded in either state.
 */
#include "engine/engineservices.h"

#include "engine/warningbox.h"

#include <cstdlib>
#include <limits>

jcEngineModuleServices::~jcEngineModuleServices() = default;

// Off-chain services -------------------------------------------------------------------

jcOffChainModuleServices::jcOffChainModuleServices (jcEngineModuleServices& engine) : target (engine) {}

// Anything still kept when the object dies without a handOver is dropped, not delivered.
jcOffChainModuleServices::~jcOffChainModuleServices() = default;

// Takes the item by value, so a refused item is simply lost; callers fall back on their own
// arguments, which they copied into the item and did not move.
bool jcOffChainModuleServices::keep (Kept item)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Relaxed is enough here because the flag is only written under this same mutex.
    if (handedOver.load (std::memory_order_relaxed))
        return false;
    // A module wakes the others at every parameter it sets; one wake stands
    // for a run of them.
    if (item.kind == Kept::Kind::wake && ! kept.empty() && kept.back().kind == Kept::Kind::wake)
        return true;
    // Only neighbouring wakes merge, so the order of the rest survives: wake, wake, notification,
    // wake is stored as three entries.
    kept.push_back (std::move (item));
    return true;
}

void jcOffChainModuleServices::handOver()
{
    std::vector<Kept> items;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The flag and the swap share one lock, so a concurrent keep either lands in the swapped
        // list or is refused; no item can be added to a list that nobody will replay. A second
        // handOver finds the list empty.
        handedOver.store (true, std::memory_order_release);
        items.swap (kept);
    }
    // Replayed after the lock is released: std::mutex is not re-entrant, so a target call that led
    // back into keep or the busy counter methods would otherwise deadlock.
    for (const auto& item : items)
    {
        switch (item.kind)
        {
            case Kept::Kind::notification: target.showNotification (item.first, item.second); break;
            case Kept::Kind::warning: qv::showWarningBox (item.first, item.second, item.third); break;
            case Kept::Kind::wake: target.wakeAllModules(); break;
            case Kept::Kind::enforceCab: target.enforceTrailingCabType (item.module, item.type); break;
            case Kept::Kind::scheduleCab: target.scheduleEnforceTrailingCabType (item.module, item.type); break;
        }
    }
}

// The qv:: prefix on the fallback matters: without it the name would resolve to this member, which
// would call itself without end.
void jcOffChainModuleServices::showWarningBox (const juce::String& title, const juce::String& text,
                                               const juce::String& button)
{
    Kept item;
    item.kind = Kept::Kind::warning;
    item.first = title;
    item.second = text;
    item.third = button;
    if (! keep (std::move (item)))
        qv::showWarningBox (title, text, button);
}

void jcOffChainModuleServices::showNotification (const juce::String& message, const juce::String& title)
{
    Kept item;
    item.kind = Kept::Kind::notification;
    item.first = message;
    item.second = title;
    if (! keep (std::move (item)))
        target.showNotification (message, title);
}

void jcOffChainModuleServices::wakeAllModules()
{
    Kept item;
    item.kind = Kept::Kind::wake;
    if (! keep (std::move (item)))
        target.wakeAllModules();
}

void jcOffChainModuleServices::enforceTrailingCabType (jcModule* module, int type)
{
    Kept item;
    item.kind = Kept::Kind::enforceCab;
    // A plain pointer is stored, so the module must still exist when handOver replays the item.
    item.module = module;
    item.type = type;
    if (! keep (std::move (item)))
        target.enforceTrailingCabType (module, type);
}

void jcOffChainModuleServices::scheduleEnforceTrailingCabType (jcModule* module, int type)
{
    Kept item;
    item.kind = Kept::Kind::scheduleCab;
    item.module = module;
    item.type = type;
    if (! keep (std::move (item)))
        target.scheduleEnforceTrailingCabType (module, type);
}

bool jcOffChainModuleServices::findModule (const jcModule* module, int& chain, int& subChain, int& index)
{
    // Placed only after the hand-over; answered without the list lock.
    if (! isHandedOver())
    {
        chain = subChain = index = -1;
        return false;
    }
    return target.findModule (module, chain, subChain, index);
}

void jcOffChainModuleServices::raiseBusyCounter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! handedOver.load (std::memory_order_relaxed))
        {
            ++heldBusyCount;
            return;
        }
    }
    // Called with the mutex released, because the engine's raise can wait for a running audio
    // block.
    target.raiseBusyCounter();
}

// Tests the held count, not the hand-over flag, so a raise and its lower may straddle the
// hand-over. Raise (held 1), handOver, lower gives held 0 and leaves the engine's counter alone;
// going by the flag would lower the engine for a raise it never got.
void jcOffChainModuleServices::lowerBusyCounter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (heldBusyCount > 0)
        {
            --heldBusyCount;
            return;
        }
    }
    target.lowerBusyCounter();
}

// The rest goes to the engine as it is.

juce::var jcOffChainModuleServices::getGlobalSetting (const juce::String& name) { return target.getGlobalSetting (name); }

bool jcOffChainModuleServices::setGlobalSetting (const juce::String& name, const juce::var& value, bool store, bool force)
{
    return target.setGlobalSetting (name, value, store, force);
}

void jcOffChainModuleServices::addToSamplePump (jcModuleServices* module) { target.addToSamplePump (module); }
void jcOffChainModuleServices::removeFromSamplePump (jcModuleServices* module) { target.removeFromSamplePump (module); }
void jcOffChainModuleServices::setCaptureModule (jcModuleServices* moduleOrNull) { target.setCaptureModule (moduleOrNull); }

bool jcOffChainModuleServices::saveModulePreset (jcModuleServices* module, const juce::File& file)
{
    return target.saveModulePreset (module, file);
}

juce::AudioFormatManager* jcOffChainModuleServices::getAudioFormatManager() { return target.getAudioFormatManager(); }
juce::String jcOffChainModuleServices::getSharedDataFolder() { return target.getSharedDataFolder(); }
jcEditorServices* jcOffChainModuleServices::getEditor() { return target.getEditor(); }
juce::CriticalSection& jcOffChainModuleServices::getProcessingLock() { return target.getProcessingLock(); }
bool jcOffChainModuleServices::isAudioPrepared() const { return target.isAudioPrepared(); }
float jcOffChainModuleServices::getSampleRate() const { return target.getSampleRate(); }
float jcOffChainModuleServices::getHostTempo() { return target.getHostTempo(); }
void jcOffChainModuleServices::markPresetModified (bool modified) { target.markPresetModified (modified); }
jParamThread* jcOffChainModuleServices::getParamThread() { return target.getParamThread(); }

void jcOffChainModuleServices::deliverMessage (jcModule* module, const juce::String& name, const juce::var& value,
                                               bool flag)
{
    target.deliverMessage (module, name, value, flag);
}

void jcOffChainModuleServices::handleParamThreadMidi (const juce::MidiMessage& message)
{
    target.handleParamThreadMidi (message);
}

void jcOffChainModuleServices::runParamThreadWork() { target.runParamThreadWork(); }
void jcOffChainModuleServices::paramThreadDeliveriesDone() { target.paramThreadDeliveriesDone(); }
juce::Component* jcOffChainModuleServices::getEditorComponent() { return target.getEditorComponent(); }
jcEditorHooks* jcOffChainModuleServices::getEditorHooks() { return target.getEditorHooks(); }

// Stored values -------------------------------------------------------------------------

double qv::numberInStoredValue (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<double> (value);
    if (value.isString())
    {
        // The text needs a name of its own because stop points into its buffer. Trimming lets " 3
        // " pass, as strtod skips leading blanks but not trailing ones.
        const auto text = value.toString().trim();
        char* stop = nullptr;
        const double d = std::strtod (text.toRawUTF8(), &stop);
        // The whole text must be consumed: "12.5" leaves stop at the terminator, "12 dB" leaves it
        // at the blank and falls through to NaN. The empty text needs its own test, since there
        // stop is at the terminator too although nothing was read.
        if (text.isNotEmpty() && stop != nullptr && *stop == 0)
            return d;
    }
    // NaN compares unequal even to itself, so callers must test for it with std::isnan or
    // std::isfinite.
    return std::numeric_limits<double>::quiet_NaN();
}
