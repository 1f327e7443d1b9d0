#pragma once

#include "tonegraft/wizard/wizardpage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The wizard pages' shared widgets, in one dark look: panel 0xFF222226,
// control 0xFF393B40, accent teal 0xFF08D8B0. Message thread only.
namespace wizardColours
{
inline const juce::Colour panel { 0xFF222226 };
inline const juce::Colour control { 0xFF393B40 };
inline const juce::Colour accent { 0xFF08D8B0 };
inline const juce::Colour outline { 0xFF4E4D5F };
inline const juce::Colour offFill { 0xFF767B85 };
} // namespace wizardColours

//==============================================================================
// A thin progress bar with its percentage below it.
class brimwavyProgress : public juce::Component
{
public:
    brimwavyProgress() = default;

    // Clamped to 0..100; anything not at least 0 (NaN too) is 0.
    void setProgress (float percent);
    float getProgress() const { return progress; }

    void paint (juce::Graphics&) override;

private:
    float progress = 0.0f;
};

//==============================================================================
// A vertical level meter with a dB scale and a peak line. A level that stops
// arriving for 500 ms dims the meter.
class betterLevelIndicator : public juce::Component, private juce::Timer
{
public:
    struct ScaleEntry
    {
        float db;
        float percent; // of the meter's height, from the top
        bool marked;
    };
    static const std::array<ScaleEntry, 7> scaleTable;
    static constexpr int staleAfterMs = 500;

    betterLevelIndicator();

    // peak is linear; a peak of exactly 0 shows no bar and does not keep the
    // meter awake.
    void setLevel (float peak, bool showScale, bool framed);

    // The y of a level in a meter area of height h whose top is at top.
    static float scalePosition (float levelDb, float top, float h);

    float getLevel() const { return level; }
    float getPeak() const { return peak; }
    bool isStale() const { return stale; }
    bool isShowingScale() const { return showScale; }
    bool isFramed() const { return framed; }

    // The high-resolution millisecond clock of the peak hold; tests replace it.
    void setClock (std::function<double()> clock) { highResolutionClock = std::move (clock); }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    float level = -100.0f;
    float peak = -100.0f;
    double peakTime = 0.0;
    bool stale = true;
    bool showScale = true;
    bool framed = false;
    std::function<double()> highResolutionClock;
};

//==============================================================================
// A red warning box that lights up while a level stays above a threshold and
// fades out after it drops.
class trivialWarningIndicator : public juce::Component
{
public:
    static constexpr int holdCalls = 50;

    trivialWarningIndicator();

    // New text and threshold; the warning goes dark.
    void setMessage (const juce::String& text, float threshold);
    // Shows a text at once (failure texts), leaving the level state alone.
    void showMessage (const juce::String& text);
    // One level reading (linear peak).
    void setLevel (float peak);

    const juce::String& getMessage() const { return message; }
    float getThreshold() const { return threshold; }
    float getOpacity() const { return opacity; }
    float getSmoothedLevel() const { return smoothed; }
    int getHoldCounter() const { return holdCounter; }

    void paint (juce::Graphics&) override;

private:
    juce::String message;
    float threshold = 0.5f;
    float smoothed = 0.0f;
    float opacity = 0.0f;
    int holdCounter = 0;
};

//==============================================================================
// The spinning "busy" ring with a text on a disc. The page that shows it
// starts and stops its timer; it draws only while the timer runs.
class wizardRotatingImage : public juce::Component, public juce::Timer
{
public:
    static constexpr const char* pictureEntry = "loading-ring.svg";
    static constexpr float step = 0.0174f; // radians per tick

    wizardRotatingImage();

    // Text and disc colour are always taken, the height only when above 0.
    void setText (const juce::String& text, float textHeight, juce::Colour discColour);

    float getAngle() const { return angle; }
    const juce::String& getText() const { return text; }
    float getTextHeight() const { return textHeight; }
    juce::Colour getDiscColour() const { return discColour; }
    const juce::Image& getPicture() const { return picture; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;

private:
    float angle = 0.0f;
    juce::AffineTransform transform;
    juce::Image picture;
    juce::String text;
    float textHeight = 37.332f;
    juce::Colour discColour { 0x00000000 };
};

//==============================================================================
// A horizontal slider drawn as a teal bar with its title and value above it.
// With a command id other than -1, every value change posts that command to
// the parent.
class BrimwaveHorizontalSlider : public juce::Slider
{
public:
    class LookAndFeel : public lookAndFeelQuorvane
    {
    public:
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    };

    BrimwaveHorizontalSlider (const juce::String& title, const juce::String& unit, int commandId);
    ~BrimwaveHorizontalSlider() override;

    // -1 (the default) sizes the text from the slider's height.
    void setFontHeight (float height) { fontHeight = height; repaint(); }
    float getFontHeight() const { return fontHeight; }
    const juce::String& getTitle() const { return title; }
    const juce::String& getUnit() const { return unit; }
    int getCommandId() const { return commandId; }

    // The value as drawn: one decimal, never "-0.0", then the unit.
    static juce::String valueText (double value, const juce::String& unit);

    void valueChanged() override;

private:
    juce::String title, unit;
    int commandId = -1;
    float fontHeight = -1.0f;
    LookAndFeel look;
};

//==============================================================================
// The pill button of the pages (Back, Next, Retry ...).
class genWizardPage::MiscButtonLookAndFeel : public lookAndFeelQuorvane
{
public:
    MiscButtonLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

class genWizardPage::MiscButton : public juce::TextButton
{
public:
    explicit MiscButton (const juce::String& text = {});
    ~MiscButton() override;

private:
    MiscButtonLookAndFeel look;
};

// The Welcome page's big start button.
class genWizardPage::GetStartedButtonLookAndFeel : public lookAndFeelQuorvane
{
public:
    GetStartedButtonLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

class genWizardPage::GetStartedButton : public juce::TextButton
{
public:
    GetStartedButton();
    ~GetStartedButton() override;

private:
    GetStartedButtonLookAndFeel look;
};

//==============================================================================
// A picture that toggles like a radio button (the Type page's device kinds).
class wizardImageToggleButton : public juce::Button
{
public:
    class LookAndFeel : public lookAndFeelQuorvane
    {
    public:
        juce::Colour outlineColour { wizardColours::accent };
        juce::Colour fillColour { wizardColours::panel };
        juce::Colour fillColourOn { wizardColours::offFill };

        virtual void drawImageToggleButton (juce::Graphics&, wizardImageToggleButton&, bool highlighted, bool down);
    };

    wizardImageToggleButton (const juce::Image& picture, int radioGroupId);
    ~wizardImageToggleButton() override;

    const juce::Image& getPicture() const { return picture; }
    LookAndFeel& getImageLookAndFeel() { return look; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image picture;
    LookAndFeel look;
};
