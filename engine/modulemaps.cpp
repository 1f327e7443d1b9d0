/*
 * Converts between a module parameter's own value and the 0..1 position a host automates, and
 * words that position for display. normalise turns a value into a position, while stepFor and
 * parameterValueFor go the other way. setNormalisedValue stores a position, clears needsRefresh
 * and rewrites the text, so the three stay in step.
 */
#include "engine/modulemaps.h"

#include "circuits/framework/logtaper.h"

#include <cmath>

float automationmapentry::normalise (const juce::var& v) const
{
    // A host reads this as its parameter's value: always a number in 0..1,
    // whatever the module parameter holds (a value past the map's ends, one
    // that is no number).
    const double number = static_cast<double> (v);
    if (! std::isfinite (number))
        return 0.0f;
    if (iTargetType == qv::targetSteps)
    {
        const double bins = static_cast<double> (iMax) - iMin + 1.0;
        if (! (bins > 0.0))
            return 0.0f;
        const double x = (std::trunc (number) - iMin) / bins;
        return static_cast<float> (juce::jlimit (0.0, 1.0, x));
    }
    if (iTargetType == qv::targetContinuous)
    {
        const double range = static_cast<double> (fMax) - fMin;
        // A descending range is allowed: with fMin 10 and fMax 0, the value 7.5 gives -2.5 / -10 =
        // 0.25. Only an empty or non-finite range ends here.
        if (! (range > 0.0 || range < 0.0) || ! std::isfinite (range))
            return 0.0f;
        const double x = (number - fMin) / range;
        return std::isfinite (x) ? static_cast<float> (juce::jlimit (0.0, 1.0, x)) : 0.0f;
    }
    return 0.0f;
}

int automationmapentry::stepFor (double x) const noexcept
{
    // The 0.01 keeps a bin edge that was rounded down as a float from falling into the step below.
    // With steps 0..3, the edge 0.5 gives 4 * 0.5 + 0.01 = 2.01, so step 2; x = 1 gives 4.01 and
    // is held to 3 below.
    const double n = std::floor ((static_cast<double> (iMax) + 1.0 - iMin) * x + iMin + 0.01);
    if (! (n < static_cast<double> (iMax)))
        return iMax;
    return static_cast<int> (n);
}

juce::var automationmapentry::parameterValueFor (double x) const
{
    if (iTargetType == qv::targetSteps)
        return stepFor (x);
    if (iTargetType == qv::targetContinuous)
        return static_cast<double> (fMin) + (static_cast<double> (fMax) - fMin) * x;
    return {};
}

void automationmapentry::setNormalisedValue (float x)
{
    if (iTargetType == qv::targetSteps)
    {
        const double bins = static_cast<double> (iMax) - iMin + 1.0;
        const int n = stepFor (x);
        x = bins > 0.0 ? static_cast<float> (juce::jlimit (0.0, 1.0, (n - static_cast<double> (iMin)) / bins)) : 0.0f;
    }
    value = x;
    needsRefresh = false;
    updateText();
}

void automationmapentry::updateText()
{
    if (iTargetType == qv::targetSteps)
        text = "Pos \"" + juce::String (stepFor (value)) + "\"";
    else if (param_map == "MODULE_ENABLE")
        text = value < 0.5f ? "Disabled" : "Enabled";
    else
        text = "Pos " + juce::String (static_cast<double> (fTipMin) + (static_cast<double> (fTipMax) - fTipMin) * value, 2);
}

float logTaper (float x, float k)
{
    return static_cast<float> (invLogTaper (x, k));
}
