#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
// The command-line values the tools share.

// The argument after args[i], i moving on to it; false with the problem
// stated when the option at i is the last argument.
bool takeValue (const juce::StringArray& args, int& i, juce::String& value, juce::String& problem);

// Whether the text is a plain decimal number (sign, digits, point, exponent).
bool isNumber (const juce::String& text);

// A positive, finite decimal number (--rate, --tempo).
bool parsePositiveNumber (const juce::String& text, double& value);

// The processing rates the tools run at: a rate outside these resamples the
// input to nothing useful (1 Hz) or past what any circuit is made for.
constexpr double minimumRate = 8000.0;
constexpr double maximumRate = 384000.0;
// The largest --block: hosts never ask for more, and the engine's buffers are
// sized by it.
constexpr int maximumBlock = 65536;

// The value of --rate: a number from minimumRate to maximumRate; false with
// the problem stated.
bool parseRate (const juce::String& text, double& value, juce::String& problem);

// Whether a rate (an input file's, when no --rate is given) is one the tools
// run at.
bool isUsableRate (double rate);

// The value of --block (an integer from 1 to maximumBlock) or --bits (16, 24
// or 32); false with the problem stated.
bool parseBlockOrBits (const juce::String& option, const juce::String& text, int& value, juce::String& problem);

// "NAME=value": both trimmed; false without a name or '='.
bool parseNameValue (const juce::String& text, juce::String& name, juce::String& value);

// "N=value" with both 0..127.
bool parseControlChange (const juce::String& text, int& controller, int& value);
} // namespace qv
