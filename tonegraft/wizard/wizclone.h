#pragma once

#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardpage.h"
#include "tonegraft/wizard/wizardwidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The cloning wizard's Clone page. Showing it starts a cloning run: the
// engine counts down, plays its test signals through the device, records the
// return and fits the clone, while the page polls the engine every 15 ms for
// its countdown, status, progress and levels. A run whose device return never
// rises above -48 dB in its first 30 s is stopped from here. Next stays
// disabled until the engine reports success. Message thread only.
class tgWizClone : public genWizardPage,
                   public juce::Timer,
                   public juce::Button::Listener,
                   private genericlistener
{
public:
    static constexpr int pollMs = 15;
    static constexpr int spinnerMs = 16;
    static constexpr double noSignalAfterMs = 30000.0;
    static constexpr float noSignalDb = -48.0f;
    static constexpr const char* headphoneNote =
        "NOTE - If you are using headphones, please ensure you are monitoring at safe levels.";
    static constexpr const char* dropoutText = "A dropout was detected! Check cables,\ndisable noise gate and try again.";
    static constexpr const char* noEngineText = "The cloning engine could not be started.";
    static constexpr const char* successText = "Cloning was successful";
    static constexpr const char* discardQuestion =
        "The clone you just made has not been saved.\nStart again and discard it?";

    // The engine's run stages as getStage reports them.
    enum Stage { stageStartRecording = 0, stageRecording = 1, stageRecorded = 2, stageCountdown = 3,
                 stageFitting = 4, stageNoRun = 5, stageDone = 6, stageFailed = 7 };

    tgWizClone (float guiScale, clonerWizardData* data);
    ~tgWizClone() override;

    void onEnter() override;
    void onLeave (bool wizardClosing) override;
    void reset() override;
    void paint (juce::Graphics&) override;

    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    bool isDone() const { return done; }
    float getSmoothedProgress() const { return smoothedProgress; }
    float getHighestReturnPeak() const { return highestReturnPeak; }
    // The open "start again" question, if any.
    mindlessQuestionDialog* getDiscardQuestion() const { return question.getComponent(); }

    // The approximate millisecond clock of the no-signal rule; tests replace it.
    void setClock (std::function<double()> clock) { approximateClock = std::move (clock); }

    juce::TextButton& getBackButton() { return back; }
    juce::TextButton& getNextButton() { return next; }
    juce::TextButton& getRetryButton() { return retry; }
    brimwavyProgress& getProgressBar() { return progress; }
    juce::Label& getStatusLine() { return status; }
    betterLevelIndicator& getReturnMeter() { return returnMeter; }
    betterLevelIndicator& getOutputMeter() { return outputMeter; }
    trivialWarningIndicator& getWarningBox() { return warning; }
    wizardRotatingImage& getSpinner() { return spinner; }

private:
    void placeByCloneType();
    void showFailure (const juce::String& text);
    void stopSpinner();
    void restartWizard();
    void say (const juce::String& message, const juce::var&, const juce::var&, const juce::var&) override;
    juce::Component* questionParent();

    clonerWizardData* data;
    CloningInterface* cloning() const { return data != nullptr ? data->cloning : nullptr; }

    MiscButton back { "Back" }, next { "Next" };
    brimwavyProgress progress;
    juce::Label status;
    betterLevelIndicator returnMeter, outputMeter;
    trivialWarningIndicator warning;
    MiscButton retry { "Retry" };
    wizardRotatingImage spinner;

    bool done = false;
    float smoothedProgress = 0.0f;
    int previousStage = stageNoRun;
    float highestReturnPeak = -200.0f;
    double runStart = 0.0;
    std::function<double()> approximateClock;
    juce::Component::SafePointer<mindlessQuestionDialog> question;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tgWizClone)
};
