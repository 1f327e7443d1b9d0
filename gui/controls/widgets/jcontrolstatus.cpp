/*
 * Holds four small status displays: a build text, a load gauge, a segmented level meter and a
 * badge with a module count that toggles on a click. The gauge and the badge run on timers and ask
 * the listener for their data, while the segmented meter reads binding 0 when it is drawn. The
 * gauge fetches its samples inside renderImage, so each render also advances its history and
 * updates its value. The badge does its asking in poll() and redraws when an answer differs from
 * what it shows.
 */
#include "gui/controls/widgets/jcontrolstatus.h"

#include "gui/controls/base/lookandfeelquorvane.h"
#include "presets/hostservices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const juce::Colour meterLit { 0xff08d8b0u };
const juce::Colour meterUnlit { 0xff6a6a6cu };

// Strings and void are refused because a var would still convert them to some number, and a
// missing answer would then pass for 0.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool();
}
} // namespace

//==============================================================================
jControlBuildInfo::jControlBuildInfo() = default;
jControlBuildInfo::~jControlBuildInfo() = default;

bool jControlBuildInfo::hitTest (int, int)
{
    return false;
}

bool jControlBuildInfo::isDisplayOnly()
{
    return true;
}

juce::StringArray jControlBuildInfo::getBuildLines()
{
    // The compiler's date string ends with the year, so the last token is right even when a
    // one-digit day leaves an empty token in between.
    const auto year = juce::StringArray::fromTokens (__DATE__, " ", {}).strings.getLast();
    juce::StringArray lines;
    lines.add (qv::productName() + " " + QV_PRODUCT_VERSION + " - Copyright (c) " + year
               + " Brimwave. Free software under the GNU GPL, version 3, with no warranty.");
    lines.add (juce::SystemStats::getJUCEVersion() + ", Release build" + " ("
               + juce::SystemStats::getOperatingSystemName() + ")");
    lines.add (juce::String ("64 bit build, version ") + QV_PRODUCT_VERSION);
    return lines;
}

void jControlBuildInfo::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    juce::Graphics g (controlImage);

    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (getLookAndFeel().findColour (juce::Label::textColourId).withMultipliedAlpha (0.5f));
    if (w > 10.0f && h > 10.0f)
        g.drawRoundedRectangle (5.0f, 5.0f, w - 10.0f, h - 10.0f, 1.0f, 1.0f);

    // Each of the three lines gets 10/31 of the height inside a 10 pixel margin, leaving a little
    // room below the last. At height 82 the font is 20 high and the baselines fall at 30, 50 and
    // 70. A control 20 pixels high or less shows no text.
    const float fontHeight = (h - 20.0f) * 10.0f / 31.0f;
    if (fontHeight <= 0.0f)
        return;

    g.setFont (juce::Font (fontHeight));
    float baseline = fontHeight + 10.0f;
    for (const auto& line : getBuildLines())
    {
        g.drawSingleLineText (line, 10, static_cast<int> (baseline), juce::Justification::left);
        baseline += fontHeight;
    }
}

//==============================================================================
jControlCPUguage::jControlCPUguage()
{
    // Each tick leads through timerHook() to a refresh, and the render that follows collects the
    // new samples.
    startTimer (refreshTimerId, 100);
}

jControlCPUguage::~jControlCPUguage()
{
    stopTimer (refreshTimerId);
}

void jControlCPUguage::setUpMeter()
{
    if (bindings.empty())
        bindings.emplace_back();
    // Sets a percentage range, matching updateLoad(), which stores the average times 100.
    auto& b = bindings[0];
    b.isInteger = false;
    b.fMin = 0.0;
    b.fMax = 100.0;
    b.value = 0.0;
    tipformat = currentTipFormat;
}

int jControlCPUguage::getTipDelayMs()
{
    return 250;
}

bool jControlCPUguage::isDisplayOnly()
{
    return true;
}

void jControlCPUguage::timerHook (int timerId)
{
    if (timerId == refreshTimerId)
        refresh();
}

void jControlCPUguage::sizeHistory()
{
    // There is one bin for each pixel of height less two, and a change of height starts the
    // history again from zero.
    const auto bins = static_cast<size_t> (juce::jmax (0, getHeight() - 2));
    if (history.size() != bins)
        history.assign (bins, 0.0f);
}

// Adds samples to a histogram of load whose bins are spaced by the square root of the load, which
// gives low loads more bins. Each sample is paired with the one before it, and the bins between
// the two are raised, so a jump leaves a trace over the levels it crossed.
void jControlCPUguage::addSamples (const float* samples, int count)
{
    sizeHistory();
    if (samples == nullptr || count < 1)
        return;

    currentSample = samples[count - 1];
    const int bins = static_cast<int> (history.size());
    // With no bins there is nothing to fill, but the last sample is still remembered so that later
    // pairs start from it.
    if (bins < 1)
    {
        previousSample = currentSample;
        return;
    }

    const bool holding = isHolding();
    const float a = static_cast<float> (bins - 1);
    const auto bin = [bins] (float x) { return juce::jlimit (0, bins - 1, static_cast<int> (std::floor (x))); };

    for (int k = 0; k < count; ++k)
    {
        const float m = samples[k];
        // A sample that is not a number counts as no load.
        const float w = std::isfinite (m) ? juce::jlimit (0.0f, 1.0f, m) : 0.0f;
        const float t = std::isfinite (previousSample) ? juce::jlimit (0.0f, 1.0f, previousSample) : 0.0f;
        // The weight comes from the distance on the linear scale, the range of bins from the
        // square root scale. With 101 bins a steady 0.25 puts weight 1 into bin 50, while a jump
        // from 0.25 to 1 puts 1/76 into each bin from 50 to 100.
        const int cw = bin (a * w), ct = bin (a * t);
        const int sw = bin (a * std::sqrt (w)), st = bin (a * std::sqrt (t));
        const float d = 1.0f / static_cast<float> (std::abs (cw - ct) + 1);
        const int lo = std::min (sw, st), hi = std::max (sw, st);

        for (int j = 0; j < bins; ++j)
        {
            const float b = (j >= lo && j <= hi) ? d : 0.0f;
            // The history forgets by a tenth with each sample, so a contribution is down to about
            // 35 percent after ten more. The accumulator below has no decay and weighs the whole
            // hold evenly.
            history[(size_t) j] = history[(size_t) j] * 0.9f + b * 0.1f;
            if (holding)
                accumulator[(size_t) j] += b;
        }
        // The raw sample is kept, even one that is not finite; the next pass cleans it when it
        // reads it as t.
        previousSample = m;
    }
}

// Gives the mean load, 0 to 1, over the hold while one is active and over the fading history
// otherwise.
double jControlCPUguage::computeAverage() const
{
    const auto& source = isHolding() ? accumulator : history;
    const int bins = static_cast<int> (source.size());
    // A single bin would make top zero and the division below invalid.
    if (bins < 2)
        return 0.0;

    double weighted = 0.0, total = 0.0;
    for (int j = 0; j < bins; ++j)
    {
        // Squaring the bin index undoes the square root spacing: with 101 bins and all the weight
        // in bin 50, the result is 2500 / 10000 = 0.25.
        weighted += static_cast<double> (source[(size_t) j]) * j * j;
        total += source[(size_t) j];
    }
    // Before any samples have arrived all bins are zero, and this avoids dividing by that sum.
    if (total <= 0.0)
        return 0.0;
    const double top = static_cast<double> (bins - 1);
    return weighted / (top * top * total);
}

void jControlCPUguage::updateLoad()
{
    sizeHistory();

    if (listener != nullptr)
    {
        const auto answer = listener->ask ("jControl", "cpuusage", {}, {});
        // Only a binary answer is used, read as packed floats. Without one no samples are added,
        // and the average is worked out from what is already there.
        if (const auto* block = answer.getBinaryData())
        {
            // Left-over bytes are dropped, so a block of 10 bytes yields two samples.
            const int count = static_cast<int> (block->getSize() / sizeof (float));
            if (count >= 1)
            {
                std::vector<float> samples ((size_t) count);
                // Copying into a float vector avoids relying on the alignment of the block's
                // bytes.
                std::memcpy (samples.data(), block->getData(), (size_t) count * sizeof (float));
                addSamples (samples.data(), count);
            }
        }
    }

    if (bindings.empty())
        bindings.emplace_back();
    bindings[0].value = computeAverage() * 100.0;
    // An open tip is shown again so that it follows the new average.
    if (getTipBubble() != nullptr)
        showTip();
}

void jControlCPUguage::renderImage()
{
    // Must come before the drawing, because it sets currentSample through addSamples().
    updateLoad();

    controlImage.clear (controlImage.getBounds());
    juce::Graphics g (controlImage);
    g.fillAll (juce::Colour (0xff808080u));

    // The bar shows the latest sample, not the average stored in the binding. A sample that is not
    // finite draws an empty bar.
    const float load = std::isfinite (currentSample) ? juce::jlimit (0.0f, 1.0f, currentSample) : 0.0f;
    const float h = static_cast<float> (getHeight());
    const float bar = load * h;
    // The limits themselves belong to the lower band: exactly 0.85 is still yellow and exactly 0.6
    // still green.
    const auto colour = load > 0.85f ? juce::Colour (0xffff0000u)
                      : load > 0.6f  ? juce::Colour (0xffffff00u)
                                     : juce::Colour (0xff08d8b0u);
    g.setColour (colour);
    // The bar grows from the bottom: load 0.5 at height 40 fills from y = 20 down.
    g.fillRect (0.0f, h - bar, static_cast<float> (getWidth()), bar);
}

void jControlCPUguage::controlMouseDown (const juce::MouseEvent&)
{
    // The history is brought to the current height first, so that the accumulator gets one zeroed
    // entry for each bin.
    sizeHistory();
    accumulator.assign (history.size(), 0.0f);
    tipformat = averageTipFormat;
}

void jControlCPUguage::controlMouseUp (const juce::MouseEvent&)
{
    // The sums of the hold are discarded and the tip goes back to its usual text.
    accumulator.clear();
    tipformat = currentTipFormat;
}

//==============================================================================
jControlDiscreteMeter::jControlDiscreteMeter() = default;
jControlDiscreteMeter::~jControlDiscreteMeter() = default;

int jControlDiscreteMeter::getTipDelayMs()
{
    return 250;
}

bool jControlDiscreteMeter::isDisplayOnly()
{
    return true;
}

// A missing, non-numeric or non-finite value reads as 0, which lights no segment.
double jControlDiscreteMeter::getMeterValue() const
{
    if (bindings.empty() || ! isNumber (bindings[0].value))
        return 0.0;

    const auto& b = bindings[0];
    const double v = static_cast<double> (b.value);
    if (! std::isfinite (v))
        return 0.0;

    if (b.isInteger)
        return getNormalisedIntValue (v, 0);

    // A range without width has no meaningful position, so the meter stands at the middle instead
    // of dividing by zero.
    if (b.fMax == b.fMin)
        return 0.5;
    // Sorting is needed for the clamp only. The signed division lets a reversed range count down:
    // fMin 0, fMax -60 and value -15 give 0.25.
    const double lo = std::min (b.fMin, b.fMax), hi = std::max (b.fMin, b.fMax);
    return (juce::jlimit (lo, hi, v) - b.fMin) / (b.fMax - b.fMin);
}

int jControlDiscreteMeter::litSegments (double v)
{
    int lit = 0;
    // The comparison is strict, so 0 lights nothing and anything above it lights the first
    // segment. A level of 0.12 passes 0, 0.05 and 0.10 and gives three. renderImage repeats this
    // test, and the two have to stay in step.
    for (int i = 0; i < segmentCount; ++i)
        if (v > i * 0.05)
            ++lit;
    return lit;
}

void jControlDiscreteMeter::renderImage()
{
    const int width = getWidth(), height = getHeight();
    auto image = createSoftwareImage (width, height, true);
    juce::Graphics g (image);

    const float s = static_cast<float> (getGUIScaling (this));
    // The margin equals the distance by which the glow reaches beyond a segment, so the glow of
    // the outer segments is not cut off.
    const float e = 5.0f * s;
    const float u = juce::jmax (static_cast<float> (width) - 2.0f * e, 0.0f);
    const float q = u * 0.05f;
    const double v = getMeterValue();

    for (int i = 0; i < segmentCount; ++i)
    {
        const bool lit = v > i * 0.05;
        // A slot is a twentieth of the inner width and the segment is narrower by s, which leaves
        // the gap. At width 210 and scale 1, slots are 10 wide and the first segment covers 5.5 to
        // 14.5. The limits at 0 keep a tiny control from getting negative sizes.
        const juce::Rectangle<float> segment (e + static_cast<float> (i) * q + s * 0.5f, e, juce::jmax (q - s, 0.0f),
                                              juce::jmax (static_cast<float> (height) - 2.0f * e, 0.0f));
        const auto colour = lit ? meterLit : meterUnlit;
        g.setColour (colour);
        g.fillRoundedRectangle (segment, s * 0.5f);

        if (lit)
        {
            const auto glow = segment.expanded (e);
            const auto centre = segment.getCentre();
            if (glow.getWidth() > 0.0f && glow.getHeight() > 0.0f)
            {
                g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.06f), centre, colour.withAlpha (0.0f),
                                                         { glow.getRight(), centre.y }, true));
                g.fillEllipse (glow);
            }
        }
    }

    controlImage = image;
}

//==============================================================================
jControlNumberNotification::jControlNumberNotification()
{
    // Each binding is named before it is set up. The names also serve as the questions that poll()
    // puts to the listener.
    setMapName ("enabledisable", 0);
    auto& first = bindings[0];
    first.isInteger = true;
    first.iMin = 0;
    first.iMax = 1;
    first.value = 0;

    setMapName ("number", 1);
    auto& second = bindings[1];
    second.isInteger = true;
    second.iMin = 0;
    second.iMax = 1000;
    second.value = 0;

    // A count of -1 means nothing is known yet: the badge stays hidden, and the first valid count
    // differs from it and so gets shown.
    moduleCount = -1;
    allEnabled = true;
    startTimer (pollTimerId, 333);
}

jControlNumberNotification::~jControlNumberNotification()
{
    stopTimer (pollTimerId);
}

bool jControlNumberNotification::hitTest (int, int)
{
    // While the badge is hidden, clicks pass through to whatever lies behind it.
    return moduleCount > 0;
}

void jControlNumberNotification::resized()
{
    jControl::resized();
}

void jControlNumberNotification::moved()
{
    jControl::moved();
}

int jControlNumberNotification::getValueKind()
{
    return valueKindToggle;
}

int jControlNumberNotification::getTipDelayMs()
{
    return 250;
}

void jControlNumberNotification::timerHook (int timerId)
{
    if (timerId == pollTimerId)
        poll();
}

void jControlNumberNotification::poll()
{
    if (listener == nullptr)
        return;

    // Both answers must be numbers before either is taken over, so that state and count change
    // together.
    const auto state = listener->ask ("jControl", getMapName (0), {}, {});
    const auto count = listener->ask ("jControl", getMapName (1), {}, {});
    if (! isNumber (state) || ! isNumber (count))
        return;   // unknown: keep what is shown

    const int newState = static_cast<int> (state);
    const int newCount = static_cast<int> (count);
    // Comparing with the shown state avoids a redraw on every tick.
    if (newCount == moduleCount && (newState == 1) == allEnabled)
        return;

    moduleCount = newCount;
    // Any number other than 1 counts as disabled.
    allEnabled = newState == 1;
    bindings[0].value = allEnabled ? 1 : 0;
    // Only the binding is limited to its range. With 1200 modules it holds 1000, while the badge
    // and the tip show 1200.
    bindings[1].value = juce::jlimit (bindings[1].iMin, bindings[1].iMax, newCount);
    refresh();

    const auto countText = juce::String (moduleCount);
    tipformat = allEnabled ? "Disable modules^Click here to disable all modules in this view. There are currently "
                                 + countText + " module(s) here."
                           : "Enable modules^Click here to enable all modules in this view. There are currently "
                                 + countText + " module(s) here.";
}

void jControlNumberNotification::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    if (moduleCount <= 0)
        return;

    juce::Graphics g (controlImage);
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    auto c1 = badgeColour;
    auto c2 = juce::Colour (0xffffffffu);
    auto c3 = c1.interpolatedWith (c2, 0.5f);
    // The disabled look fades the fill and the digits. Hovering brings fill and ring back to full
    // strength, but the digits stay at half.
    if (! allEnabled)
    {
        if (! badgeHovered)
            c1 = c1.withMultipliedAlpha (0.33f);
        c2 = c2.withMultipliedAlpha (0.5f);
        if (! badgeHovered)
            c3 = c3.withMultipliedAlpha (0.75f);
    }

    const juce::Rectangle<float> area (0.0f, 0.0f, w, h);
    g.setGradientFill (juce::ColourGradient (c1, w, 0.0f, c1.withMultipliedAlpha (0.5f), 0.0f, h, false));
    g.fillEllipse (area);

    if (badgeHovered || ! allEnabled)
    {
        g.setGradientFill (juce::ColourGradient (c3, w, 0.0f, c3.withMultipliedAlpha (0.66f), 0.0f, h, false));
        g.drawEllipse (area, 1.0f);
    }

    // The font is 4 pixels smaller than the badge, so the number is left out where it would be 8
    // pixels or less.
    if (h > 12.0f)
    {
        g.setColour (c2);
        g.setFont (juce::Font (h - 4.0f, juce::Font::bold));
        g.drawText (juce::String (moduleCount), area, juce::Justification::centred, false);
    }
}

void jControlNumberNotification::controlMouseMove (const juce::MouseEvent&)
{
    badgeHovered = true;
    refresh();
}

void jControlNumberNotification::controlMouseExit (const juce::MouseEvent&)
{
    badgeHovered = false;
    refresh();
}

void jControlNumberNotification::controlMouseDown (const juce::MouseEvent&)
{
    badgeHovered = true;
    refresh();
    // Zero becomes 1 and anything else becomes 0. allEnabled is left alone here, so the colours
    // change once poll() receives the new state from the listener.
    bindings[0].value = static_cast<int> (bindings[0].value) == 0 ? 1 : 0;
    sendValue (true, 0);
}
