/*
 * Draws the wizards' small controls: progress bar, level meter, warning box, spinning picture,
 * slider and buttons. The meters and the warning box are fed by setter calls that turn an incoming
 * number into display state and ask for a repaint or change the alpha; painting then works from
 * that state. Timers serve the level meter, to notice that values have stopped coming, and the
 * spinning picture, to turn it. The slider and the buttons each carry their own look as a member,
 * install it on construction and must detach it on destruction.
 */
#include "tonegraft/wizard/wizardwidgets.h"

#include "presets/sharedfolder.h"
#include "tonegraft/wizard/wizardframe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The program's dB factor (8.656, not 20 / ln 10): thresholds and captions
// elsewhere in the cloning program use the same one.
constexpr float dbPerNeper = 8.656f;

juce::Font regularFont (float height)
{
    // The point size passed here does not matter, since withHeight replaces it with a height in
    // pixels.
    return getWizardFont ("Roboto Regular", 10.0f).withHeight (height);
}
} // namespace

//==============================================================================
void brimwavyProgress::setProgress (float percent)
{
    // Written so that a NaN fails the comparison and becomes 0, just as a negative value does.
    progress = percent >= 0.0f ? std::min (percent, 100.0f) : 0.0f;
    repaint();
}

void brimwavyProgress::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    g.setColour (wizardColours::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, 4.0f, 2.0f);
    g.setColour (wizardColours::accent);
    // At 45 percent in a component 300 wide, the filled part is 135 wide.
    g.fillRoundedRectangle (0.0f, 0.0f, w * progress * 0.01f, 4.0f, 2.0f);
    g.setColour (juce::Colours::white);
    // The text height follows the component within 8 to 14: a height of 18 gives 12.
    g.setFont (regularFont (std::max (8.0f, std::min (14.0f, (float) getHeight() - 6.0f))));
    // The cast drops the fraction, so 99.7 reads "99 %" and the caption reaches 100 only when the
    // progress does.
    g.drawText (juce::String ((int) progress) + " %", getLocalBounds(), juce::Justification::centredBottom, false);
}

//==============================================================================
const std::array<betterLevelIndicator::ScaleEntry, 7> betterLevelIndicator::scaleTable { {
    { 6.0f, 0.0f, false },
    { 0.0f, 15.0f, false },
    { -6.0f, 35.0f, true },
    { -12.0f, 55.0f, false },
    { -30.0f, 75.0f, false },
    { -40.0f, 90.0f, false },
    { -60.0f, 100.0f, false },
} };

betterLevelIndicator::betterLevelIndicator()
    : highResolutionClock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
}

// Takes a linear peak of either sign and keeps it in dB. A nonzero value restarts the stale timer;
// a zero only empties the bar, so a stream of zeros lets the meter go stale just as silence from
// the caller does.
void betterLevelIndicator::setLevel (float newPeak, bool scaleShown, bool isFramed)
{
    showScale = scaleShown;
    framed = isFramed;
    if (newPeak != 0.0f)
    {
        const float magnitude = std::abs (newPeak);
        // A peak of 1.0 gives 0 dB and 0.5 gives 8.656 * -0.693, about -6 dB.
        level = magnitude > 0.0f ? dbPerNeper * std::log (magnitude) : std::numeric_limits<float>::lowest();
        if (level > peak)
        {
            peak = level;
            peakTime = highResolutionClock();
        }
        stale = false;
        startTimer (staleAfterMs);
    }
    else
    {
        // Below the -60 dB end of the scale, so paint draws no bar.
        level = -128.0f;
    }
    repaint();
}

void betterLevelIndicator::timerCallback()
{
    // Makes the timer fire once per pause; the next nonzero level starts it again and clears the
    // stale state.
    stopTimer();
    level = -100.0f;
    stale = true;
    repaint();
}

// Maps a level to a y coordinate by straight lines between the table's entries, which must run
// from the highest dB to the lowest with rising percentages. For -9 dB the neighbours are -6 at 35
// percent and -12 at 55, so it lies at 45 percent; with top 11 and height 200 that is y = 101.
// Levels beyond either end stick to that end.
float betterLevelIndicator::scalePosition (float levelDb, float top, float h)
{
    const auto& t = scaleTable;
    if (levelDb > t.front().db)
        return top;
    if (levelDb < t.back().db)
        return top + h;
    for (size_t i = 0; i + 1 < t.size(); ++i)
    {
        const auto& upper = t[i];
        const auto& lower = t[i + 1];
        if (upper.db >= levelDb && levelDb >= lower.db)
        {
            const float span = upper.db - lower.db;
            float percent = upper.percent;
            if (span > 0.0f)
                percent = juce::jlimit (upper.percent, lower.percent,
                                        upper.percent + (upper.db - levelDb) / span * (lower.percent - upper.percent));
            return h * percent * 0.01f + top;
        }
    }
    // Reached only by a NaN, which fails every comparison above; the result lies far above the
    // component.
    return -100.0f;
}

void betterLevelIndicator::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The margin is larger with the scale shown, because the end labels are centred on their marks
    // and need room above and below. A component 222 high then gets top 11 and height 200; without
    // the scale it gets top 5 and height 212.
    const float m = showScale ? -10.0f : -4.0f;
    const float top = 1.0f - m;
    const float height = std::max (0.0f, h - 2.0f + 2.0f * m);

    g.setColour (wizardColours::panel);
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 3.0f);

    // A stale meter keeps its layout, but its marks fade to a third of their strength.
    const float dim = stale ? 0.33f : 1.0f;
    const auto accent = wizardColours::accent.withMultipliedAlpha (dim);
    const auto grey = juce::Colour (0xFF808080).withMultipliedAlpha (dim);

    if (framed)
    {
        // A bezel: the outline in a near-grey and a darker well inside it.
        const auto desaturated = wizardColours::outline.withSaturation (wizardColours::outline.getSaturation() * 0.1f);
        g.setColour (desaturated);
        g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 3.0f, 1.0f);
        g.setColour (juce::Colour (0xFF30303E).withMultipliedAlpha (0.5f));
        g.fillRoundedRectangle (3.0f, 3.0f, std::max (0.0f, w - 6.0f), std::max (0.0f, h - 6.0f), 2.0f);
    }

    // Written so that the lowest mark still counts as a level; anything quieter, including the
    // values set for zero and for stale, draws nothing.
    if (level >= -60.0f)
    {
        const float yTop = scalePosition (level, top, height);
        const float yBottom = scalePosition (-60.0f, top, height);
        const float ySplit = scalePosition (-6.0f, top, height);
        const float x = showScale ? w / 2.0f + 3.5f : 5.0f;
        const float barWidth = showScale ? w / 2.0f - 5.5f : w - 10.0f;
        const juce::Rectangle<float> bar (x, yTop, barWidth, std::max (0.0f, yBottom - yTop));
        const auto hot = framed ? accent : juce::Colour (0xFFD8D808);
        const auto safe = framed ? accent : juce::Colour (0xFF08D808);
        {
            // The bar is drawn as one shape through two clips that meet at the -6 dB mark, so its
            // corners are rounded only at its real ends and not where the colour changes. In the
            // framed style both colours are the accent and the split does not show.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (juce::Rectangle<float> (0.0f, ySplit, w, h).getSmallestIntegerContainer());
            g.setColour (safe);
            g.fillRoundedRectangle (bar, 2.0f);
        }
        // The upper part is needed only when the level is above -6 dB, since y grows downwards.
        if (yTop < ySplit)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (juce::Rectangle<float> (0.0f, 0.0f, w, ySplit).toNearestInt());
            g.setColour (hot);
            g.fillRoundedRectangle (bar, 2.0f);
        }
    }

    if (! showScale)
        return;

    // The peak mark stands for a second after the last new maximum, then drops 1 dB with each
    // paint, so its fall follows the repaint rate. setLevel lifts it again as soon as a level
    // exceeds it.
    if (highResolutionClock() > peakTime + 1000.0)
        peak -= 1.0f;
    if (peak >= -60.0f)
    {
        const float y = scalePosition (peak, top, height);
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.drawLine (w / 2.0f + 3.5f, y, w - 2.0f, y, 1.0f);
    }

    g.setFont (regularFont (9.0f));
    for (const auto& entry : scaleTable)
    {
        const float y = scalePosition (entry.db, top, height);
        const auto colour = entry.marked ? accent : grey;
        g.setColour (colour);
        // The 0 dB mark is drawn on across the bar as a reference line; the others are short
        // ticks.
        g.drawLine (w / 2.0f - 1.5f, y, entry.db == 0.0f ? w - 4.0f : w / 2.0f + 1.5f, y, 1.0f);
        auto label = juce::String ((int) entry.db);
        // Only positive values get a sign added: 6 becomes "+6", while "0" and "-6" stay as they
        // are.
        if (! label.startsWith ("-") && ! label.startsWith ("0"))
            label = "+" + label;
        g.drawText (label, juce::Rectangle<float> (0.0f, y - 4.0f, w / 2.0f - 2.5f, 8.0f),
                    juce::Justification::centredRight, false);
    }
}

//==============================================================================
trivialWarningIndicator::trivialWarningIndicator()
{
    // Clicks pass through to whatever lies beneath the box.
    setInterceptsMouseClicks (false, false);
    setAlpha (0.0f);
    setVisible (false);
}

// Prepares the box for use with setLevel and hides it; the threshold is compared with the smoothed
// level there.
void trivialWarningIndicator::setMessage (const juce::String& text, float newThreshold)
{
    message = text;
    threshold = newThreshold;
    opacity = 0.0f;
    setAlpha (0.0f);
    setVisible (false);
}

// Shows the text at full strength at once, without going through the level logic. A later setLevel
// call works out the alpha afresh and so takes over again.
void trivialWarningIndicator::showMessage (const juce::String& text)
{
    message = text;
    setAlpha (1.0f);
    setVisible (true);
    repaint();
}

void trivialWarningIndicator::setLevel (float x)
{
    // Rises at once but falls by a tenth of the difference per call: after a level of 1.0, zeros
    // give 0.9, 0.81 and so on, passing below a threshold of 0.5 on the seventh call.
    smoothed = x > smoothed ? x : 0.9f * smoothed + 0.1f * x;
    // Brightness grows gently with the level and reaches 1 at level 1. With threshold 0.5 the
    // square is 0.25, so a level of 0.8 gives 0.2 + 0.75 = 0.95 and a level right at the threshold
    // gives 0.875.
    const float lit = smoothed * threshold * threshold + (1.0f - threshold * threshold);
    if (smoothed >= threshold)
    {
        holdCounter = holdCalls;
        opacity = lit;
    }
    else
    {
        // Below the threshold the box first stays lit while the counter runs down, then loses 0.1
        // per call. Hold and fade are therefore counted in calls, not in time, and need setLevel
        // to be called on with low values.
        holdCounter = std::max (0, holdCounter - 1);
        if (holdCounter > 0)
            opacity = lit;
        else
            opacity = std::max (0.0f, opacity - 0.1f);
    }
    const float alpha = juce::jlimit (0.0f, 1.0f, opacity);
    setAlpha (alpha);
    // A nearly transparent box is hidden altogether, so it is no longer painted.
    setVisible (alpha > 0.1f);
}

void trivialWarningIndicator::paint (juce::Graphics& g)
{
    const juce::Colour red (0xFFFF0000);
    const auto box = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (red.withAlpha ((juce::uint8) 51));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (red);
    g.drawRoundedRectangle (box, 2.0f, 1.5f);
    g.setFont (regularFont (14.0f));
    g.drawFittedText (message, box.toNearestInt(), juce::Justification::centred, 3);
}

//==============================================================================
wizardRotatingImage::wizardRotatingImage()
{
    setInterceptsMouseClicks (false, false);
    if (guiArchive != nullptr)
        picture = guiArchive->getImage (pictureEntry, false, 0.5f);
}

void wizardRotatingImage::setText (const juce::String& newText, float newHeight, juce::Colour colour)
{
    text = newText;
    // A height of zero or less keeps the previous one, so callers can change the text alone.
    if (newHeight > 0.0f)
        textHeight = newHeight;
    discColour = colour;
    repaint();
}

void wizardRotatingImage::timerCallback()
{
    angle += step;
    const float cx = (float) picture.getWidth() * 0.5f, cy = (float) picture.getHeight() * 0.5f;
    // The order matters: the picture turns about its own centre at full size, then shrinks to 0.4
    // and moves right by 20. For a picture 200 pixels square the centre stays at (60, 40) whatever
    // the angle.
    transform = juce::AffineTransform::rotation (angle, cx, cy).scaled (0.4f).translated (20.0f, 0.0f);
    repaint();
}

void wizardRotatingImage::paint (juce::Graphics& g)
{
    // The timer doubles as the on switch: while it is stopped nothing is drawn, not even the disc
    // or the text.
    if (! isTimerRunning() || ! picture.isValid())
        return;
    g.setColour (discColour);
    g.fillEllipse (22.0f, 3.0f, 70.0f, 70.0f);
    g.setOpacity ((float) 0xBC / (float) 0xFF);
    g.drawImageTransformed (picture, transform);
    // The opacity set for the picture would otherwise still be in force; the text is drawn at full
    // strength.
    g.setOpacity (1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (regularFont (textHeight));
    g.drawFittedText (text, 28, 2, 59, 70, juce::Justification::centred, 2, 0.9f);
}

//==============================================================================
BrimwaveHorizontalSlider::BrimwaveHorizontalSlider (const juce::String& sliderTitle, const juce::String& sliderUnit,
                                                    int id)
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
      title (sliderTitle),
      unit (sliderUnit),
      commandId (id)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&look);
}

BrimwaveHorizontalSlider::~BrimwaveHorizontalSlider()
{
    // The look is a member and is destroyed before the slider base class, so it must be detached
    // here; the same holds for the button destructors below.
    setLookAndFeel (nullptr);
}

juce::String BrimwaveHorizontalSlider::valueText (double value, const juce::String& unit)
{
    auto text = juce::String (value, 1);
    // Rounding a small negative value such as -0.04 to one decimal gives "-0.0"; the sign is
    // dropped so that the caption does not flicker around zero.
    if (text == "-0.0")
        text = "0.0";
    return text + " " + unit;
}

void BrimwaveHorizontalSlider::valueChanged()
{
    // An id of -1 means that nobody is told. Otherwise the message is posted, so the parent
    // handles it later and should read the slider's value at that time.
    if (commandId != -1)
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (commandId);
}

void BrimwaveHorizontalSlider::LookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height,
                                                              float, float, float, juce::Slider::SliderStyle,
                                                              juce::Slider& slider)
{
    // Drawn over the whole slider, whatever area JUCE proposes for the track.
    width = slider.getWidth();
    height = slider.getHeight();
    // The upper half holds the captions and the lower half the track. For a height of 40 both are
    // 20 high, the default font is 12 and the bar inside the track is 16.
    const int s = height / 2;
    const float w = (float) width, h = (float) height;

    float fontHeight = -1.0f;
    juce::String title, unit;
    if (auto* brimwave = dynamic_cast<BrimwaveHorizontalSlider*> (&slider))
    {
        fontHeight = brimwave->getFontHeight();
        title = brimwave->getTitle();
        unit = brimwave->getUnit();
    }
    // Covers an unset height as well as a slider of another class, which is drawn without title
    // and unit.
    if (! (fontHeight > 0.0f))
        fontHeight = (float) (int) (0.6f * (float) s);

    const float alpha = slider.isEnabled() ? 1.0f : 0.5f;
    g.setFont (regularFont (std::max (1.0f, fontHeight)));
    g.setColour (juce::Colours::white.withMultipliedAlpha (alpha));
    const juce::Rectangle<int> strip (0, 0, width, s);
    g.drawText (title, strip, juce::Justification::centredLeft, false);
    g.drawText (BrimwaveHorizontalSlider::valueText (slider.getValue(), unit), strip,
                juce::Justification::centredRight, false);

    const juce::Rectangle<float> track (0.0f, (float) s, w, h - (float) s);
    g.setColour (wizardColours::panel);
    g.fillRoundedRectangle (track, 4.0f);
    g.setColour (wizardColours::outline);
    g.drawRoundedRectangle (track.reduced (0.5f), 4.0f, 1.0f);

    const double range = slider.getMaximum() - slider.getMinimum();
    // Taken from the value itself and not from the position JUCE passes in, so the fill is linear
    // in the value. An empty range counts as 0 instead of dividing by zero.
    const float fraction = range > 0.0 ? (float) ((slider.getValue() - slider.getMinimum()) / range) : 0.0f;
    const float fillWidth = std::max (0.0f, std::min (w - 4.0f, (w - 4.0f) * fraction));
    const float barHeight = std::max (0.0f, h - (float) s - 4.0f);
    g.setColour (wizardColours::accent.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (2.0f, (float) s + 2.0f, fillWidth, barHeight, 2.0f);
    g.setColour (juce::Colours::white.withMultipliedAlpha (alpha));
    // The thumb is 4 wide and ends where the fill ends: with a width of 204 at half range the fill
    // covers 2 to 102 and the thumb 98 to 102. Near the minimum it is held at 2, inside the track.
    g.fillRoundedRectangle (std::max (2.0f, fillWidth - 2.0f), (float) s + 2.0f, 4.0f, barHeight, 2.0f);
}

//==============================================================================
genWizardPage::MiscButtonLookAndFeel::MiscButtonLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, wizardColours::control);
    setColour (juce::TextButton::buttonOnColourId, wizardColours::accent);
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xFFFFFFFF));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xFF000000));
}

void genWizardPage::MiscButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                 const juce::Colour&, bool highlighted, bool)
{
    const bool on = highlighted || button.getToggleState();
    // The colours come from this look, so colours set on a single button have no effect here.
    g.setColour (findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId));
    const auto bounds = button.getLocalBounds().toFloat();
    // A radius of half the height gives fully rounded ends.
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 0.5f);
}

void genWizardPage::MiscButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                                           bool highlighted, bool down)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    auto colour = findColour (juce::TextButton::textColourOffId);
    // Tested first, so that a disabled button keeps its faded text even when it is toggled on or
    // under the mouse.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    else if (button.getToggleState() || highlighted || down)
        colour = findColour (juce::TextButton::textColourOnId);
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 2, 1.0f);
}

genWizardPage::MiscButton::MiscButton (const juce::String& text) : juce::TextButton (text)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&look);
}

genWizardPage::MiscButton::~MiscButton()
{
    setLookAndFeel (nullptr);
}

genWizardPage::GetStartedButtonLookAndFeel::GetStartedButtonLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, wizardColours::control);
    setColour (juce::TextButton::buttonOnColourId, wizardColours::accent);
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xFF000000));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xFF000000));
}

void genWizardPage::GetStartedButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                       const juce::Colour&, bool, bool)
{
    // The accent is used in every state, so hovering or pressing does not change the background.
    g.setColour (findColour (juce::TextButton::buttonOnColourId));
    const auto bounds = button.getLocalBounds().toFloat();
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 0.5f);
}

juce::Font genWizardPage::GetStartedButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getWizardFont ("Roboto bold", 14.0f * uiScale);
}

void genWizardPage::GetStartedButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                                                 bool highlighted, bool down)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const bool on = button.getToggleState() || highlighted || down;
    g.setColour (findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 2);
}

genWizardPage::GetStartedButton::GetStartedButton() : juce::TextButton ("Let's get started")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&look);
}

genWizardPage::GetStartedButton::~GetStartedButton()
{
    setLookAndFeel (nullptr);
}

//==============================================================================
void wizardImageToggleButton::LookAndFeel::drawImageToggleButton (juce::Graphics& g, wizardImageToggleButton& button,
                                                                  bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const bool on = button.getToggleState();
    g.setColour (on ? fillColourOn : fillColour);
    // The fill lies under the picture and shows only where the picture is transparent or missing.
    g.fillRoundedRectangle (bounds, 4.0f);
    if (button.getPicture().isValid())
        g.drawImage (button.getPicture(), bounds, juce::RectanglePlacement::stretchToFit);
    if (highlighted || down || on)
    {
        g.setColour (outlineColour);
        // Inset by half the line width, so the 2 pixel outline stays within the button.
        g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 2.0f);
    }
}

wizardImageToggleButton::wizardImageToggleButton (const juce::Image& image, int radioGroupId)
    : juce::Button ({}), picture (image)
{
    // Clicking switches the button on, and JUCE then switches off the other buttons of the same
    // nonzero group within the same parent.
    setClickingTogglesState (true);
    setRadioGroupId (radioGroupId);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&look);
}

wizardImageToggleButton::~wizardImageToggleButton()
{
    setLookAndFeel (nullptr);
}

void wizardImageToggleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Calls its own look directly, so a different look installed on the button would not change
    // how it is drawn.
    look.drawImageToggleButton (g, *this, highlighted, down);
}
