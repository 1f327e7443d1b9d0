/*
 * Brings a control's value into its range and words the notice the player gets when that changed
 * something. The overload for stored values turns them into a double, lets the plain overload do
 * the clamping and rounding, and then decides what to write back; both use describeValue for the
 * numbers in their text.
 */
#include "engine/controlrange.h"

#include "engine/engineservices.h"

#include <algorithm>
#include <cmath>

namespace qv
{
juce::String describeValue (const controlrange& range, double value)
{
    const juce::String unit (range.unit);
    if (std::isnan (value))
        return "NaN";
    const bool decibels = unit == "dB";
    if (decibels && value <= kMinusInfinityDb)
        return "-inf dB";
    juce::String number;
    if (std::isinf (value) || std::abs (value) >= 1e7)
        number = juce::String (value); // 1e+30, inf
    else
    {
        // Two decimals, then trailing zeros go: 0.70 becomes 0.7 and 750.00 becomes 750. The point
        // is tested first so that a whole 10 keeps its zero.
        number = juce::String (value, range.whole ? 0 : 2);
        if (number.containsChar ('.'))
            number = number.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        // A small negative such as -0.001 prints as -0.00 and is trimmed to -0.
        if (number == "-0")
            number = "0";
    }
    if (decibels && value > 0.0)
        number = "+" + number;
    return unit.isEmpty() ? number : number + " " + unit;
}

juce::String holdToRange (const controlrange& range, double& value)
{
    const double given = value;
    // Tested before the clamp, whose comparisons are all false for NaN and would let it through.
    if (std::isnan (given))
    {
        value = range.fallback;
        return juce::String (range.label) + " is not a number and plays at " + describeValue (range, value)
               + ", its default";
    }
    double kept = std::clamp (given, range.lowest, range.highest);
    // Rounding can leave a range with fractional ends: with a highest of 10.5, 10.5 rounds to 11
    // and is brought back to 10.
    if (range.whole && std::isfinite (kept))
        kept = std::clamp (std::round (kept), std::ceil (range.lowest), std::floor (range.highest));
    value = kept;
    if (kept == given)
        return {};
    const bool atEnd = kept == range.lowest || kept == range.highest;
    return juce::String (range.label) + " " + describeValue (range, given) + " was brought to "
           + describeValue (range, kept) + (atEnd ? ", the end of its control" : ", a step of its control");
}

juce::String holdToRange (const controlrange& range, juce::var& value)
{
    if (! value.isString())
    {
        double d = numberInStoredValue (value);
        auto notice = holdToRange (range, d);
        // An unchanged value is not written, so a stored integer stays an integer.
        if (notice.isNotEmpty())
            value = d;
        return notice;
    }
    // A text becomes its number in every case, so that the value saved
    // again is the one that plays.
    const auto text = value.toString();
    double d = numberInStoredValue (value);
    auto notice = holdToRange (range, d);
    value = d;
    if (notice.isEmpty())
        return juce::String (range.label) + " \"" + text + "\" was read as " + describeValue (range, d);
    // The original text is read again because value already holds the number.
    if (std::isnan (numberInStoredValue (text)))
        return juce::String (range.label) + " \"" + text + "\" is not a number and plays at " + describeValue (range, d)
               + ", its default";
    return notice;
}
} // namespace qv
