#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
// What a value may hold, as the player meets it: the control's name as the
// editor shows it, its unit, its ends, what plays when the value is no
// number at all, and whether it takes whole numbers only.
struct controlrange
{
    const char* label;
    const char* unit; // "dB", "Hz", "ms", "%" or ""
    double lowest, highest, fallback;
    bool whole = false;
};

// The level in dB that stands for minus infinity (gain 0).
constexpr double kMinusInfinityDb = -3.4028234663852886e38;

// Holds value within the range: NaN plays as the fallback, a whole-number
// control rounds. Answers what the player is told when the value had to
// change ("Output level +100 dB was brought to +32 dB, the end of its
// control"), else nothing.
juce::String holdToRange (const controlrange& range, double& value);

// The same for a value read from a preset, a host state or a file: a number,
// or a text that is all one number (qv::numberInStoredValue). A text is
// replaced by its number; only a change to what plays is worth a notice.
juce::String holdToRange (const controlrange& range, juce::var& value);

// A value as the control shows it: "+32 dB", "-inf dB", "750 Hz", "0.7".
juce::String describeValue (const controlrange& range, double value);
} // namespace qv
