/*
 * Hands what the panel's control says and asks to ownerListener, in place of the base panel's
 * versions, which drop messages and answer void.
 */
#include "gui/controls/panel/jcontrolanywhere.h"

jControlAnywhere::jControlAnywhere (juce::Component* parent, jSimpleArchive* a) : jControlPanel (parent, a) {}

jControlAnywhere::~jControlAnywhere() = default;

void jControlAnywhere::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                            const juce::var& value3)
{
    if (ownerListener != nullptr)
        ownerListener->say (message, value1, value2, value3);
}

juce::var jControlAnywhere::ask (const juce::String& message, const juce::var& value1, const juce::var& value2,
                                 const juce::var& value3)
{
    // Void is also what the base panel's ask returns, so a caller meets one form of no answer.
    return ownerListener != nullptr ? ownerListener->ask (message, value1, value2, value3) : juce::var();
}
