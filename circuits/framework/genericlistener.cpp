/*
 * Default handlers: say ignores its message and ask answers void, so subclasses override only what
 * they need.
 */
#include "circuits/framework/genericlistener.h"

void genericlistener::say (const juce::String&, const juce::var&, const juce::var&, const juce::var&) {}

juce::var genericlistener::ask (const juce::String&, const juce::var&, const juce::var&, const juce::var&)
{
    return {};
}

genericlistener::~genericlistener() = default;
