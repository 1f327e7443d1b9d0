#pragma once

#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class jcEngine;

// The progress dialog of a profiling run. It polls the engine's progress
// setting every 25 ms and draws a bar with the percentage (or a warning when
// the input is too quiet). Once the engine answers that the match is computed
// (a value above 1.5) and the full bar has been painted, it ends the run with
// its follow-up and closes itself. A user's close ends the run without the
// follow-up.
//
// An input run switches the engine to direct input (routing 3) for the
// dialog's lifetime and puts the previous routing back when the dialog goes.
//
// Message thread only. The dialog owns itself like every pseudo-modal
// dialog: its close deletes it.
class profilingprogress : public jpseudomodaldialog,
                          public juce::Timer
{
public:
    profilingprogress (juce::Component* parent, jcEngine& engine, const juce::String& title,
                       const juce::String& cancelName, const juce::String& valueName, bool input);
    ~profilingprogress() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    // The user's dismissal: the run ends without its follow-up.
    void closeWithDone() override;

    const juce::String& getCancelName() const noexcept { return cancelName; }
    const juce::String& getValueName() const noexcept { return valueName; }
    bool isInputRun() const noexcept { return input; }
    double getDisplayedProgress() const noexcept { return displayedProgress; }
    int getStatus() const noexcept { return status; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    bool isDone() const noexcept { return done; }
    // The routing the run switched away from (input runs only).
    int getSavedRouting() const noexcept { return savedRouting; }
    // What the last paint wrote over the bar (the percentage, the warning,
    // or a blank once the run is complete).
    const juce::String& getPaintedBarText() const noexcept { return paintedBarText; }

    // The percentage shown for a displayed progress: whole percents,
    // limited to 0..100, with "%".
    static juce::String percentText (double displayed);

    // Test hooks. A reader answers the polled settings (progress and status)
    // in place of the engine; an observer hears every end of a run
    // (input flag, follow-up flag) besides the engine's own call. Empty
    // functions restore the engine.
    using settingreader = std::function<juce::var (const juce::String& name)>;
    using finishobserver = std::function<void (bool input, bool showFollowUp)>;
    static void setProgressReaderForTests (settingreader reader);
    static void setFinishObserverForTests (finishobserver observer);

private:
    juce::var readSetting (const juce::String& name);
    void finishRun (bool showFollowUp);

    juce::String cancelName;
    juce::String valueName;
    jcEngine& engine;
    double displayedProgress = 0.0;
    juce::String statusText;
    int status = 2;
    bool input = false;
    int savedRouting = 0;
    bool done = false;
    bool finished = false;
    juce::String paintedBarText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (profilingprogress)
};

namespace qv
{
// Opens the progress dialog of a profiling run over the parent (the editor).
// The dialog deletes itself when it closes. Message thread.
void openProfilingProgress (juce::Component* parent, jcEngine& engine, const juce::String& title,
                            const juce::String& cancelName, const juce::String& valueName, bool input);
} // namespace qv
