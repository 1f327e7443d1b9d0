#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qv
{
// Content errors of a module (its circuitnetwork.xml) are shown in an
// asynchronous warning box titled with the module's name and carrying one
// button ("Go fix it!", or "Ok" for circuit types this program lacks). The
// call returns at once and is safe from any thread.
void showWarningBox (const juce::String& title, const juce::String& text, const juce::String& button);
// The same box without an icon, for what the program tells rather than
// warns of; it goes through the same handler.
void showPlainMessageBox (const juce::String& title, const juce::String& text, const juce::String& button);

// Replaces what showWarningBox does; an empty function restores the default
// (JUCE's asynchronous alert window where a message loop and a display exist,
// else one line on standard error). Tools and tests install their own.
using WarningBoxHandler = std::function<void (const juce::String& title, const juce::String& text,
                                              const juce::String& button)>;
WarningBoxHandler setWarningBoxHandler (WarningBoxHandler handler);
} // namespace qv
