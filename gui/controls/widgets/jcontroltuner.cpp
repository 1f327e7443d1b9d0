/*
 * Asks a listener for a reference pitch, a tuning standard, a detected frequency and a lock value,
 * then draws the strings as a row of circles. The reference fills the note table and the standard
 * picks entries from it by name, so the table has to be filled first. The strings are copies of
 * table entries, which is why a new reference parses the last standard again. Drawing and
 * positionOf share computeLayout, so the dot and the circles agree on where a frequency lies.
 */
#include "gui/controls/widgets/jcontroltuner.h"

#include "presets/imageeffects.h"

#include <cmath>
#include <vector>

namespace
{
const char* const noteLetters[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// A string is lit within a quarter tone either side; the row's ends reach
// a semitone beyond the outer strings.
constexpr double windowFactor = 1.029;
constexpr double endFactor = 1.058;

// An answer of another type, such as void or a string, fails this test, and poll then keeps the
// value it had.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}
} // namespace

jControlTunerUI::jControlTunerUI() = default;

jControlTunerUI::~jControlTunerUI()
{
    stopTimer (pollTimerId);
}

bool jControlTunerUI::isDisplayOnly()
{
    return true;
}

void jControlTunerUI::timerHook (int timerId)
{
    if (timerId == pollTimerId)
        poll();
}

void jControlTunerUI::setReference (double reference)
{
    if (reference == lastReference)
        return;
    lastReference = reference;

    for (int n = 0; n < noteCount; ++n)
    {
        // The factor is a semitone, and 0.03125 takes the reference down five octaves. With 440
        // the base is 13.75: n = 9 adds 12 semitones and gives 27.5, n = 57 adds 60 and gives 440
        // again.
        notes[(size_t) n].frequency = reference * 0.03125 * std::pow (1.0594630943592953, n + 3);
        // n = 57 leaves 9 after division by 12 and has 4 as quotient, hence "A4".
        notes[(size_t) n].name = juce::String (noteLetters[n % 12]) + juce::String (n / 12);
    }
    // These two do not follow the reference, but a standard can name them like any other entry.
    notes[96] = { 50.0, "50Hz" };
    notes[97] = { 60.0, "60Hz" };

    // The strings take the new frequencies.
    setStandard (lastStandard);
}

void jControlTunerUI::setStandard (const juce::String& standardText)
{
    lastStandard = standardText;
    // Emptied before the colon test, so a text without a colon leaves no strings.
    strings.clear();

    if (! standardText.containsChar (':'))
        return;

    juce::StringArray tokens;
    // Only what follows the first colon counts: "Standard: E2 A2 D3" gives three tokens.
    tokens.addTokens (standardText.fromFirstOccurrenceOf (":", false, false), " \t\r\n", "\"");
    tokens.removeEmptyStrings (true);

    // The strings keep the order of the text. A repeated name is added again, and a name that is
    // not in the table, or is in another case, is skipped.
    for (const auto& token : tokens)
        for (const auto& entry : notes)
            if (entry.name.isNotEmpty() && entry.name == token)
                strings.add (entry);
}

void jControlTunerUI::poll()
{
    if (listener == nullptr)
        return;

    // Asked before the standard, so that new string names are looked up in the current table.
    const auto reference = listener->ask ("jControl", "a_reference", {}, {});
    if (isNumber (reference) && static_cast<double> (reference) != lastReference)
        setReference (static_cast<double> (reference));

    const auto standard = listener->ask ("jControl", "tuner_standard", {}, {});
    if (standard.isString() && standard.toString() != lastStandard)
        setStandard (standard.toString());

    const auto detected = listener->ask ("jControl", "tuner_frequency", {}, {});
    if (isNumber (detected))
        frequency = static_cast<double> (detected);

    const auto settled = listener->ask ("jControl", "tuner_lock", {}, {});
    if (isNumber (settled))
    {
        const double l = static_cast<double> (settled);
        // The range 0 to 1 keeps the square root and the colour blends in renderImage defined: 1.7
        // becomes 1, and a value that is not finite becomes 0.
        lock = std::isfinite (l) ? juce::jlimit (0.0, 1.0, l) : 0.0;
    }

    refresh();
}

jControlTunerUI::layout jControlTunerUI::computeLayout (int width, int height) const
{
    layout l;
    l.count = strings.size();
    if (l.count == 0)
        return l;
    const float n = static_cast<float> (l.count);
    const float w = static_cast<float> (width);
    // Width and height both limit the circles. Six strings in 400 x 80 allow (400 - 70) / 6 = 55
    // across and 66 down, so the diameter is 55 and the gap (400 - 330) / 7 = 10. A control that
    // is too small gives zero or less, which renderImage tests before drawing.
    l.diameter = juce::jmin ((w - (n + 1.0f) * 10.0f) / n, static_cast<float> (height) - 14.0f);
    l.radius = l.diameter * 0.5f;
    l.gap = (w - n * l.diameter) / (n + 1.0f);
    return l;
}

float jControlTunerUI::positionOf (double f, int width, int height) const
{
    const auto l = computeLayout (width, height);
    if (l.count == 0)
        return static_cast<float> (width) * 0.5f;

    // Pairs of frequency and x, with three per string: left edge, centre and right edge. One
    // string at 110 Hz has its edges at about 106.9 and 113.2, and the row's ends stand for about
    // 104.0 and 116.4.
    std::vector<std::pair<double, float>> table;
    table.push_back ({ strings.getFirst().frequency / endFactor, 6.0f });
    for (int i = 0; i < l.count; ++i)
    {
        const double F = strings.getReference (i).frequency;
        const float left = l.leftEdge (i);
        table.push_back ({ F / windowFactor, left });
        table.push_back ({ F, left + l.radius });
        table.push_back ({ F * windowFactor, left + l.diameter });
    }
    table.push_back ({ strings.getLast().frequency * endFactor, static_cast<float> (width) - 6.0f });

    // Negated so that a NaN, which fails every comparison, also ends at the left.
    if (! (f > table.front().first))
        return table.front().second;
    for (size_t k = 1; k < table.size(); ++k)
    {
        const auto& [f0, x0] = table[k - 1];
        const auto& [f1, x1] = table[k];
        if (f <= f1 && f >= f0)
        {
            // Two equal frequencies would make the division below a division by zero.
            if (f1 == f0)
                return x1;
            return x0 + static_cast<float> ((f - f0) / (f1 - f0)) * (x1 - x0);
        }
    }
    return table.back().second;
}

int jControlTunerUI::findLitString (double f) const
{
    // Windows a semitone apart do not meet, since 1.029 squared is 1.0588 and a semitone is
    // 1.0595. A string listed twice does match twice, and the later one is kept.
    int lit = -1;
    for (int i = 0; i < strings.size(); ++i)
    {
        const double F = strings.getReference (i).frequency;
        if (F / windowFactor <= f && f <= F * windowFactor)
            lit = i;
    }
    return lit;
}

void jControlTunerUI::renderImage()
{
    const int width = controlImage.getWidth(), height = controlImage.getHeight();
    fillImagePremultiplied (controlImage, juce::Colour (0xaa000000u));

    // The frame is kept between renders and made again only for a new size.
    if (! frameOverlay.isValid() || frameOverlay.getWidth() != width || frameOverlay.getHeight() != height)
    {
        frameOverlay = {};
        renderDisplayPanelImage (this, frameOverlay, width, height, 1.0f, 1.0f);
        phase = 0.0;
    }

    const auto l = computeLayout (width, height);
    if (l.count > 0 && l.diameter > 0.0f)
    {
        juce::Graphics g (controlImage);
        const float mid = static_cast<float> (height) * 0.5f;
        const int lit = findLitString (frequency);
        // The root lifts weak locks: 0.25 already gives half strength.
        const float s = static_cast<float> (std::sqrt (lock));

        g.setFont (juce::Font (l.radius, juce::Font::bold));
        float lineStart = 0.0f;
        for (int i = 0; i < l.count; ++i)
        {
            const float left = l.leftEdge (i);
            g.setColour (juce::Colour (0x77ffffffu));
            g.drawLine (lineStart, mid, left, mid, 1.0f);
            lineStart = left + l.diameter;

            // Only the lit string gets a strength above 0. At 1 its circle is one pixel larger on
            // each side and its outline 1.5 wide instead of 1.
            const float e = i == lit ? s : 0.0f;
            const juce::Rectangle<float> circle (left - e, mid - l.radius - e, l.diameter + 2.0f * e,
                                                 l.diameter + 2.0f * e);
            g.setColour (juce::Colour (0x33aa0000u).interpolatedWith (juce::Colour (0xaa33ff44u), e));
            g.fillEllipse (circle);
            const auto ink = juce::Colour (0x99ffffffu).interpolatedWith (juce::Colour (0xffffffffu), e);
            g.setColour (ink);
            g.drawEllipse (circle, e * 0.5f + 1.0f);
            g.drawText (strings.getReference (i).name,
                        juce::Rectangle<float> (left, mid - l.radius, l.diameter, l.diameter),
                        juce::Justification::centred, false);
        }
        g.setColour (juce::Colour (0x77ffffffu));
        g.drawLine (lineStart, mid, static_cast<float> (width), mid, 1.0f);

        if (lit < 0)
        {
            // The absolute sine repeats every pi, so steps of 0.628 make one pulse in about five
            // renders.
            phase += 0.628;
            const float x = positionOf (frequency, width, height);
            const auto dot = juce::Rectangle<float> (x - 5.0f, mid - 5.0f, 10.0f, 10.0f);
            // The alpha follows the lock, so at lock 0 the dot is invisible.
            g.setColour (juce::Colour (0xff992222u)
                             .interpolatedWith (juce::Colour (0xffff5555u), static_cast<float> (std::abs (std::sin (phase))))
                             .withMultipliedAlpha (s));
            g.fillEllipse (dot);
            g.setColour (juce::Colour (0xaaffffffu).withMultipliedAlpha (s));
            g.drawEllipse (dot, s * 0.5f + 1.0f);
        }
        else
        {
            phase = 0.0;
        }
    }

    blendImageOverAt (controlImage, frameOverlay, 0, 0);
}
