#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The tuner: one circle per string of the current tuning standard, joined
// by a line. The string whose window holds the detected frequency lights up
// green and grows with the lock; when none does, a pulsing red dot marks the
// frequency between the circles. Polls its listener ten times a second.
class jControlTunerUI : public jControl
{
public:
    static constexpr int pollTimerId = 1001;
    static constexpr int noteCount = 96;    // C0 .. B7
    static constexpr int tableSize = 98;    // then the two mains hum references

    struct note
    {
        double frequency = 0.0;
        juce::String name;
    };

    jControlTunerUI();
    ~jControlTunerUI() override;

    void renderImage() override;
    void timerHook (int timerId) override;
    bool isDisplayOnly() override;

    // Asks the four values and takes them in; refreshes.
    void poll();
    void setReference (double reference);
    void setStandard (const juce::String& standardText);

    // The layout of the current strings for a control of the given size.
    struct layout
    {
        int count = 0;
        float diameter = 0.0f;
        float radius = 0.0f;
        float gap = 0.0f;
        float leftEdge (int i) const { return gap + static_cast<float> (i) * (diameter + gap); }
    };
    layout computeLayout (int width, int height) const;
    // The x of a frequency on the row (piecewise linear through the circles).
    float positionOf (double frequency, int width, int height) const;
    // The last string whose window (F / 1.029 .. F x 1.029) holds the
    // frequency; -1 for none.
    int findLitString (double frequency) const;

    const std::array<note, tableSize>& getNoteTable() const noexcept { return notes; }
    const juce::Array<note>& getStrings() const noexcept { return strings; }
    double getFrequency() const noexcept { return frequency; }
    double getLock() const noexcept { return lock; }
    double getPhase() const noexcept { return phase; }

private:
    juce::String lastStandard;
    double lastReference = -1.0;
    double frequency = 0.0;
    double lock = 0.0;
    double phase = 0.0;
    std::array<note, tableSize> notes;
    juce::Array<note> strings;
    juce::Image frameOverlay;

    JUCE_DECLARE_NON_COPYABLE (jControlTunerUI)
};
