/*
 * Draws and runs a small tempo entry: a number to drag or type over, and a button to tap. Drags,
 * typed text and taps all end as a change of the slider's value, whose valueChanged rewrites the
 * label and then tells the listener, so the tempo leaves by one path. Between taps the controller
 * remembers just the time of the last one.
 */
#include "gui/editor/taptempo.h"

#include "presets/simplearchive.h"

#include <cmath>

namespace
{
// Falls back to 1.0 for a null archive and for a scale that is zero, negative, NaN or infinite, so
// sizes multiplied by it stay usable.
double scaleOf (jSimpleArchive* archive)
{
    const double s = archive != nullptr ? archive->getScale() : 1.0;
    return s > 0.0 && std::isfinite (s) ? s : 1.0;
}

// Products are cut toward zero, not rounded: at scale 1.5 the tap button's 44, 3, 32, 14 becomes
// 66, 4, 48, 21.
juce::Rectangle<int> scaled (int x, int y, int w, int h, double s)
{
    return { (int) (x * s), (int) (y * s), (int) (w * s), (int) (h * s) };
}
} // namespace

// TempoSlider ---------------------------------------------------------------------------

StandaloneTempoController::TempoSlider::TempoSlider (genericlistener* l, jSimpleArchive* archive)
    : juce::Slider (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox), listener (l)
{
    const double s = scaleOf (archive);

    // A drag moves the tempo from where it started, wherever the press was.
    setSliderSnapsToMousePosition (false);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);

    // The label covers the whole slider, so it lets clicks through to it; the second argument
    // keeps the label's child, the open text editor, clickable.
    valueLabel.setInterceptsMouseClicks (false, true);
    valueLabel.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    valueLabel.setFont (juce::Font ((float) (12.0 * s)));
    valueLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.addListener (this);
    addAndMakeVisible (valueLabel);

    // The range has to be in place before the first value, because a new slider's own range ends
    // well below 120 and would clamp it. The 0.01 step matches the two decimals shown.
    setRange (minimumBpm, maximumBpm, 0.01);
    setSkewFactor (1.0);
    // The value really changes here (from the range's lower end), so the
    // initial tempo reaches the listener while the controller is built.
    setValue (120.0, juce::sendNotificationSync);
    valueLabel.setText (juce::String (getValue(), 2), juce::dontSendNotification);

    setTooltip ("Double click to manually enter tempo");
}

StandaloneTempoController::TempoSlider::~TempoSlider()
{
    valueLabel.removeListener (this);
}

void StandaloneTempoController::TempoSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    valueLabel.showEditor();
}

void StandaloneTempoController::TempoSlider::resized()
{
    juce::Slider::resized();
    valueLabel.setBounds (getLocalBounds());
}

void StandaloneTempoController::TempoSlider::valueChanged()
{
    // Written without notification, since labelTextChanged would otherwise run and set the value
    // again.
    valueLabel.setText (juce::String (getValue(), 2), juce::dontSendNotification);
    if (listener != nullptr)
        listener->say ("jControl", "tempoChanged", getValue(), {});
}

// Typing 300 gives 240 and an empty entry gives 40. With 240 already set, 300 changes no value, so
// valueChanged does not run.
void StandaloneTempoController::TempoSlider::labelTextChanged (juce::Label*)
{
    // Text that is no number reads as 0; the range and interval clamp and
    // round whatever was typed.
    setValue (valueLabel.getText().trim().getDoubleValue(), juce::sendNotificationSync);
    // An entry that clamps to the tempo already set changes no value, so
    // the label is put back to it here.
    valueLabel.setText (juce::String (getValue(), 2), juce::dontSendNotification);
}

void StandaloneTempoController::TempoSlider::editorShown (juce::Label*, juce::TextEditor& editor)
{
    editor.setJustification (juce::Justification::centred);
    editor.setInputRestrictions (6, "0123456789.");
}

// TempoButton ---------------------------------------------------------------------------

juce::Colour StandaloneTempoController::TempoButton::TempoButtonLookAndFeel::colourFor (bool highlighted, bool down)
{
    return juce::Colours::white.withAlpha (highlighted || down ? 0.9f : 0.7f);
}

void StandaloneTempoController::TempoButton::TempoButtonLookAndFeel::drawButtonBackground (
    juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const auto s = (float) scale;
    // The stroke is s wide and centred on the outline, so an inset of s keeps it inside the
    // button; a press draws it slightly smaller.
    const float inset = down ? 1.5f * s : s;
    auto area = button.getLocalBounds().toFloat();
    area = { area.getX() + inset, area.getY() + inset, juce::jmax (0.0f, area.getWidth() - 2.0f * inset),
             juce::jmax (0.0f, area.getHeight() - 2.0f * inset) };
    g.setColour (colourFor (highlighted, down));
    g.drawRoundedRectangle (area, 2.0f * s, s);
}

void StandaloneTempoController::TempoButton::TempoButtonLookAndFeel::drawButtonText (juce::Graphics& g,
                                                                                     juce::TextButton& button,
                                                                                     bool highlighted, bool down)
{
    const auto s = (float) scale;
    g.setColour (colourFor (highlighted, down));
    g.setFont (juce::Font (down ? 10.0f * s - 0.5f * s : 10.0f * s));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

StandaloneTempoController::TempoButton::TempoButton (double guiScale) : juce::TextButton ("TAP"), look (guiScale)
{
    setLookAndFeel (&look);
}

StandaloneTempoController::TempoButton::~TempoButton()
{
    // The look is a member and is destroyed before the base button, so the button has to let go of
    // it first.
    setLookAndFeel (nullptr);
}

// StandaloneTempoController ---------------------------------------------------------------

StandaloneTempoController::StandaloneTempoController (genericlistener* listener, jSimpleArchive* archive)
    : scale (scaleOf (archive)), slider (listener, archive), button (scale)
{
    // The initializers have run by now in declaration order: scale before the button that takes
    // it, and the slider has already sent 120 to the listener.
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setTooltip ("Tap to calculate tempo");
    button.onClick = [this] { tap(); };
    addAndMakeVisible (button);
    addAndMakeVisible (slider);
}

StandaloneTempoController::~StandaloneTempoController() = default;

void StandaloneTempoController::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xFF26262A));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void StandaloneTempoController::resized()
{
    slider.setBounds (scaled (0, 0, 42, 20, scale));
    button.setBounds (scaled (44, 3, 32, 14, scale));
}

void StandaloneTempoController::tap()
{
    tapAt (juce::Time::getMillisecondCounterHiRes());
}

// Taps at 10000 and 10500 ms are 500 ms apart and give 60000 / 500 = 120. An interval of 200 ms
// would give 300 and is limited to 240; 1600 ms would give 37.5 and is raised to 40.
void StandaloneTempoController::tapAt (double nowMs)
{
    const double interval = nowMs - lastTapTime;
    // Stored before the checks below, so a tap that sets no tempo still starts the next interval.
    lastTapTime = nowMs;
    // A pause (or a clock that went back) starts a new measurement.
    if (interval > longestTapIntervalMs || interval < 0.0 || ! std::isfinite (interval))
        return;

    // Two taps at the same instant are as fast as the range allows.
    const double bpm = interval > 0.0 ? 60000.0 / interval : maximumBpm;
    slider.setValue (juce::jlimit (minimumBpm, maximumBpm, bpm), juce::sendNotificationSync);
}
