#pragma once

#include "circuits/framework/genericlistener.h"

#include <juce_gui_basics/juce_gui_basics.h>

class jSimpleArchive;

// The title bar's tempo controller for the standalone program, where no host
// supplies a tempo: a number that is dragged up and down or typed, and a
// "TAP" button that takes the tempo from the interval between two taps.
// Every change reaches the listener as say("jControl", "tempoChanged", bpm);
// the title bar passes it on to the engine's global settings.
//
// The title bar holds it as its nested StandaloneTempoController
// (an alias of this class). Message thread only.
class StandaloneTempoController : public juce::Component
{
public:
    static constexpr double minimumBpm = 40.0;
    static constexpr double maximumBpm = 240.0;
    // Taps further apart than this start a new measurement.
    static constexpr double longestTapIntervalMs = 2000.0;

    // The tempo display: a bar slider whose only visible part is the label
    // over it. The label lets clicks through, so a drag anywhere changes the
    // tempo and a double click opens the typed entry.
    class TempoSlider : public juce::Slider, private juce::Label::Listener
    {
    public:
        TempoSlider (genericlistener* listener, jSimpleArchive* archive);
        ~TempoSlider() override;

        void mouseDoubleClick (const juce::MouseEvent& event) override;
        void resized() override;
        void valueChanged() override;

        juce::Label& getValueLabel() noexcept { return valueLabel; }

    private:
        void labelTextChanged (juce::Label* label) override;
        void editorShown (juce::Label* label, juce::TextEditor& editor) override;

        genericlistener* listener = nullptr;
        juce::Label valueLabel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoSlider)
    };

    class TempoButton : public juce::TextButton
    {
    public:
        class TempoButtonLookAndFeel : public juce::LookAndFeel_V4
        {
        public:
            explicit TempoButtonLookAndFeel (double guiScale) : scale (guiScale) {}

            void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                       bool highlighted, bool down) override;
            void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;

            // White, a little more opaque under the pointer or while pressed.
            static juce::Colour colourFor (bool highlighted, bool down);

        private:
            double scale = 1.0;
        };

        explicit TempoButton (double guiScale);
        ~TempoButton() override;

    private:
        TempoButtonLookAndFeel look;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoButton)
    };

    StandaloneTempoController (genericlistener* listener, jSimpleArchive* archive);
    ~StandaloneTempoController() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The button's click: a tap now, by the high-resolution millisecond counter.
    void tap();
    // A tap at the given time (milliseconds of that counter). Only the last
    // two taps count; the first tap after a long pause only starts timing.
    void tapAt (double nowMs);

    double getTempo() const { return slider.getValue(); }
    double getGuiScale() const noexcept { return scale; }
    double getLastTapTime() const noexcept { return lastTapTime; }
    TempoSlider& getSlider() noexcept { return slider; }
    TempoButton& getButton() noexcept { return button; }

private:
    double scale = 1.0;
    double lastTapTime = 0.0;
    TempoSlider slider;
    TempoButton button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneTempoController)
};
