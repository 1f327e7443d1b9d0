/*
 * Answers the calls a module makes on its engine from plain stored values, and keeps a trace of
 * them for a test to read afterwards. Modules enter through addModule, and deliverMessage forwards
 * to listed modules alone. moduleListLock guards the module list and the sample pump, while
 * blockLock guards the busy counter. A settings change wakes the modules first, then stores the
 * value and counts as a preset change.
 */
#include "tests/support/moduletestengine.h"

#include "engine/module.h"
#include "presets/sharedfolder.h"

#include <algorithm>

namespace qv
{
ModuleTestEngine::ModuleTestEngine()
    : paramThread (std::make_unique<jParamThread> (*this))
{
    settings.setProperty ("version", 402, nullptr);
}

ModuleTestEngine::~ModuleTestEngine()
{
    // Ends the parameter thread here, while the lists and locks it can reach through this engine
    // still exist.
    paramThread.reset();
}

void ModuleTestEngine::raiseBusyCounter()
{
    const juce::ScopedLock lock (blockLock);
    const int now = ++busyCounter;
    int seen = maxBusyCounter.load();
    // A failed exchange reloads seen, so the loop ends once the stored peak is at least now. From
    // 0, two raises followed by two lowers leave the counter at 0 and the peak at 2.
    while (now > seen && ! maxBusyCounter.compare_exchange_weak (seen, now))
    {
    }
}

void ModuleTestEngine::lowerBusyCounter()
{
    const juce::ScopedLock lock (blockLock);
    --busyCounter;
}

void ModuleTestEngine::wakeAllModules()
{
    const juce::ScopedLock lock (moduleListLock);
    for (auto* module : modules)
        module->wake();
}

void ModuleTestEngine::markPresetModified (bool modified)
{
    ++changeCounter;
    presetModified = modified;
}

bool ModuleTestEngine::findModule (const jcModule* module, int& chain, int& subChain, int& index)
{
    const juce::ScopedLock lock (moduleListLock);
    const auto it = std::find (modules.begin(), modules.end(), module);
    if (it == modules.end())
    {
        chain = subChain = index = -1;
        return false;
    }
    chain = 0;
    subChain = 0;
    index = static_cast<int> (it - modules.begin());
    return true;
}

void ModuleTestEngine::showNotification (const juce::String& message, const juce::String&)
{
    notifications.add (message);
    if (notificationSink)
        notificationSink (message);
}

void ModuleTestEngine::deliverMessage (jcModule* module, const juce::String& name, const juce::var& value, bool flag)
{
    {
        // The lock covers the lookup alone and is released before setParameter runs the module's
        // own code.
        const juce::ScopedLock lock (moduleListLock);
        if (module == nullptr || std::find (modules.begin(), modules.end(), module) == modules.end())
            return;
    }
    // Recorded before the meta names are filtered out, so a test sees those too; a null or
    // unlisted module leaves no record.
    deliveries.push_back ({ module, name, value });
    // The meta exchange along a chain belongs to the engine's chains; this
    // engine has one list and nothing to pass along.
    if (name == "modulemetachanged" || name == "modulemetarequest")
        return;
    module->setParameter (name, value, flag);
}

juce::var ModuleTestEngine::getGlobalSetting (const juce::String& name)
{
    if (name.isEmpty())
        return {};
    return settings.getProperty (name);
}

bool ModuleTestEngine::setGlobalSetting (const juce::String& name, const juce::var& value, bool, bool)
{
    if (name.isEmpty())
        return false;
    wakeAllModules();
    settings.setProperty (name, value, nullptr);
    markPresetModified (true);
    return true;
}

void ModuleTestEngine::addToSamplePump (jcModuleServices* module)
{
    const juce::ScopedLock lock (moduleListLock);
    // One entry per module however often it is added, so a single removal is enough.
    if (std::find (samplePump.begin(), samplePump.end(), module) == samplePump.end())
        samplePump.push_back (module);
}

void ModuleTestEngine::removeFromSamplePump (jcModuleServices* module)
{
    const juce::ScopedLock lock (moduleListLock);
    samplePump.erase (std::remove (samplePump.begin(), samplePump.end(), module), samplePump.end());
}

juce::String ModuleTestEngine::getSharedDataFolder()
{
    return sharedFolderPath;
}

void ModuleTestEngine::enforceTrailingCabType (jcModule* module, int type)
{
    enforcedCabTypes.emplace_back (module, type);
}

void ModuleTestEngine::scheduleEnforceTrailingCabType (jcModule* module, int type)
{
    // Recorded at once, in the same list as the direct call, so a test cannot tell the two apart
    // there.
    enforcedCabTypes.emplace_back (module, type);
}

void ModuleTestEngine::addModule (jcModule* module)
{
    const juce::ScopedLock lock (moduleListLock);
    if (std::find (modules.begin(), modules.end(), module) == modules.end())
        modules.push_back (module);
}

void ModuleTestEngine::removeModule (jcModule* module)
{
    const juce::ScopedLock lock (moduleListLock);
    modules.erase (std::remove (modules.begin(), modules.end(), module), modules.end());
}
} // namespace qv
