#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Three lines of build information in a thin frame; transparent to the
// mouse.
class jControlBuildInfo : public jControl
{
public:
    jControlBuildInfo();
    ~jControlBuildInfo() override;

    bool hitTest (int x, int y) override;
    void renderImage() override;
    bool isDisplayOnly() override;

    // The three lines, in order.
    static juce::StringArray getBuildLines();

private:
    JUCE_DECLARE_NON_COPYABLE (jControlBuildInfo)
};

// The engine's processing load: a bar of the latest sample and, in its tip,
// a decaying average over a histogram of the samples; holding the mouse
// button averages from the press on.
class jControlCPUguage : public jControl
{
public:
    static constexpr int refreshTimerId = 999;
    static constexpr const char* currentTipFormat =
        "Current CPU usage: %.1f %%\n\nClick and hold CPU meter to average over time.";
    static constexpr const char* averageTipFormat = "Average CPU usage: %.2f %%";

    jControlCPUguage();
    ~jControlCPUguage() override;

    // Binding 0 becomes the float 0..100 that the tip shows.
    void setUpMeter();

    void renderImage() override;
    int getTipDelayMs() override;
    void timerHook (int timerId) override;
    bool isDisplayOnly() override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    void controlMouseUp (const juce::MouseEvent& e) override;

    // Asks for the samples since the last ask and folds them into the
    // history (and the accumulator while held); binding 0 gets the average.
    void updateLoad();
    // Folds one block of samples in; exposed for the tests.
    void addSamples (const float* samples, int count);
    // The average load in percent of what the bins hold.
    double computeAverage() const;

    const std::vector<float>& getHistory() const noexcept { return history; }
    bool isHolding() const noexcept { return ! accumulator.empty() && accumulator.size() == history.size(); }
    float getCurrentSample() const noexcept { return currentSample; }

private:
    void sizeHistory();

    std::vector<float> history;
    std::vector<float> accumulator;
    float previousSample = 0.0f;
    float currentSample = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (jControlCPUguage)
};

// A row of twenty segments lit up to binding 0's normalised value.
class jControlDiscreteMeter : public jControl
{
public:
    static constexpr int segmentCount = 20;

    jControlDiscreteMeter();
    ~jControlDiscreteMeter() override;

    void renderImage() override;
    int getTipDelayMs() override;
    bool isDisplayOnly() override;

    // Binding 0's value clamped into its range and normalised; 0.5 for an
    // empty range, 0 while unknown.
    double getMeterValue() const;
    static int litSegments (double v);

private:
    JUCE_DECLARE_NON_COPYABLE (jControlDiscreteMeter)
};

// A round badge with the number of modules of a view; a click enables or
// disables all of them. Binding 0 (default "enabledisable") tells whether all
// are enabled, binding 1 (default "number") how many there are.
class jControlNumberNotification : public jControl
{
public:
    static constexpr int pollTimerId = 6000;

    jControlNumberNotification();
    ~jControlNumberNotification() override;

    bool hitTest (int x, int y) override;
    void resized() override;
    void moved() override;
    void renderImage() override;
    int getValueKind() override;
    int getTipDelayMs() override;
    void timerHook (int timerId) override;
    void controlMouseMove (const juce::MouseEvent& e) override;
    void controlMouseExit (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;

    // Asks both values and takes them in when they changed.
    void poll();

    void setBadgeColour (juce::Colour c) { badgeColour = c; refresh(); }
    void setAmount (float a) { amount = a; }

    bool badgeHovered = false;
    juce::Colour badgeColour { 0xffff0000u };
    float amount = 2.0f;
    int moduleCount = -1;
    bool allEnabled = true;

private:
    JUCE_DECLARE_NON_COPYABLE (jControlNumberNotification)
};
