/*
 * Carries a control's messages to one module. Both say and ask first drop whatever is not a named
 * parameter message, then take the optional edit lock, and only then look at the module pointer.
 * setModule swaps that pointer under the same lock, so with a lock given, a call in progress
 * finishes on the module it began with.
 */
#include "gui/controls/panel/moduleparameterlistener.h"

#include "engine/module.h"

namespace
{
struct optionalLock
{
    explicit optionalLock (juce::CriticalSection* l) : lock (l)
    {
        // The pointer stays the same for the object's lifetime, so each enter is paired with one
        // exit; null makes both do nothing.
        if (lock != nullptr)
            lock->enter();
    }
    ~optionalLock()
    {
        if (lock != nullptr)
            lock->exit();
    }
    optionalLock (const optionalLock&) = delete;
    optionalLock& operator= (const optionalLock&) = delete;

    juce::CriticalSection* lock;
};

// Only the controls' own message names a parameter.
bool isParameterMessage (const juce::String& message, const juce::var& name)
{
    return message == "jControl" && name.isString() && name.toString().isNotEmpty();
}
} // namespace

moduleParameterListener::moduleParameterListener (jcModule* moduleToBind, juce::CriticalSection* lock)
    : module (moduleToBind), editLock (lock)
{
}

moduleParameterListener::~moduleParameterListener() = default;

void moduleParameterListener::setModule (jcModule* newModule)
{
    const optionalLock hold (editLock);
    module = newModule;
}

void moduleParameterListener::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                   const juce::var&)
{
    // A void value has nothing to set and is dropped before the lock is taken.
    if (! isParameterMessage (message, value1) || value2.isVoid())
        return;
    const optionalLock hold (editLock);
    // Tested under the lock, because setModule may change the pointer until then.
    if (module != nullptr)
        module->say (value1.toString(), value2, false);
}

juce::var moduleParameterListener::ask (const juce::String& message, const juce::var& value1, const juce::var&,
                                        const juce::var&)
{
    if (! isParameterMessage (message, value1))
        return {};
    const optionalLock hold (editLock);
    if (module == nullptr)
        return {};
    // As the editor's module view answers: the module's own parameters and
    // what its networks map, so a panel shown here shows what the editor does.
    return module->getMessageValue (value1.toString());
}
