/*
 * Runs a modal progress dialog for an input or output profiling run, from construction to the
 * deletion of the dialog. A repeating timer polls the run's value and status, smooths the value
 * into displayedProgress and asks for a repaint. Painting draws that state and also feeds back
 * into the logic, because it sets the done flag the timer needs before it may close the dialog.
 * Completion, dismissal and destruction all end the run through finishRun, which lets just the
 * first of them through. The test hooks are static and so shared by every dialog.
 */
#include "gui/editor/profilingprogress.h"

#include "engine/engine.h"
#include "gui/controls/base/jcontrol.h"

#include <cmath>

namespace
{
const char* const routingSetting = "global_streaming_routing";
constexpr int directInputRouting = 3;
constexpr int pollIntervalMs = 25;
constexpr int quietStatus = 1;

const char* const instructions = "Please play something on all strings of the instrument!\n"
                                 "(Or allow the plug-in host to run the track.)\n\n"
                                 "Try to hit as many notes as you can.";
const char* const quietText = "Insufficient volume!";

const juce::Colour barColour (0x665577ffu);
const juce::Colour outlineColour (0xff000000u);
// The combo-box text colour of the look-and-feel.
constexpr int textColourId = 0x1000a00;

// A function-local static, built on first use. An empty function tests false, which sends
// readSetting to the engine.
profilingprogress::settingreader& testReader()
{
    static profilingprogress::settingreader reader;
    return reader;
}

profilingprogress::finishobserver& testObserver()
{
    static profilingprogress::finishobserver observer;
    return observer;
}
} // namespace

profilingprogress::profilingprogress (juce::Component* parent, jcEngine& e, const juce::String& title,
                                      const juce::String& cancel, const juce::String& value, bool inputRun)
    : jpseudomodaldialog (parent, nullptr, &e.getResourceArchive(), title, {}, {}, {}, {}, {}, {}, 1),
      cancelName (cancel),
      valueName (value),
      engine (e),
      input (inputRun)
{
    if (input)
    {
        // The old routing has to be read before the next line overwrites it, since the destructor
        // restores it from here.
        savedRouting = static_cast<int> (engine.getGlobalSetting (routingSetting));
        engine.setGlobalSetting (routingSetting, directInputRouting, true, true);
    }

    const double s = getGUIScaling (this);
    centreInParent (static_cast<int> (500.0 * s), static_cast<int> (200.0 * s));
    setVisible (true);
    startTimer (pollIntervalMs);
}

profilingprogress::~profilingprogress()
{
    stopTimer();
    // A dialog that goes without either end (its editor closed under it)
    // still releases the run, so the engine is not left profiling.
    finishRun (false);
    // Comes after finishRun, so the run has been told to end before the routing switches back.
    if (input)
        engine.setGlobalSetting (routingSetting, savedRouting, true, true);
}

void profilingprogress::setProgressReaderForTests (settingreader reader)
{
    testReader() = std::move (reader);
}

void profilingprogress::setFinishObserverForTests (finishobserver observer)
{
    testObserver() = std::move (observer);
}

juce::var profilingprogress::readSetting (const juce::String& name)
{
    if (auto& reader = testReader())
        return reader (name);
    return engine.getGlobalSetting (name);
}

void profilingprogress::finishRun (bool showFollowUp)
{
    if (finished)
        return;
    // Set before the calls below, so a nested or later call returns early. After a completed run,
    // the destructor's finishRun (false) therefore cannot replace the follow-up already requested.
    finished = true;

    if (auto& observer = testObserver())
        observer (input, showFollowUp);
    if (input)
        engine.finishInputProfiling (showFollowUp);
    else
        engine.finishOutputProfiling (showFollowUp);
}

juce::String profilingprogress::percentText (double displayed)
{
    // Limited before the conversion, so that huge or infinite values stay defined.
    const double percent = juce::jlimit (0.0, 100.0, displayed * 100.0);
    // The cast truncates, so 0.999 shows as 99% and 100% appears only from 1.0 upwards.
    return juce::String (static_cast<int> (percent)) + "%";
}

void profilingprogress::timerCallback()
{
    double p = static_cast<double> (readSetting (valueName));
    if (std::isnan (p))
        p = 0.0;

    // Rises at once, falls smoothly.
    displayedProgress = p >= displayedProgress ? p : displayedProgress * 0.75 + p * 0.25;

    // The status lives under the value's own name plus a suffix and is read afresh on each tick.
    status = static_cast<int> (readSetting (valueName + "_status"));
    statusText = status == quietStatus ? juce::String (quietText) : juce::String();

    // Painting sets the done flag, so the full bar is seen before the close.
    if (p > 1.5 && done)
    {
        stopTimer();
        finishRun (true);
        closeAsync ({});
        return;
    }
    // If the value jumps from 0.4 to 2.0, this tick only stores 2.0 and repaints; that paint sets
    // done, and a later tick closes the dialog.
    repaint();
}

void profilingprogress::closeWithDone()
{
    // The run is ended before the base class starts closing, so no further tick can report it as
    // completed.
    stopTimer();
    finishRun (false);
    jpseudomodaldialog::closeWithDone();
}

void profilingprogress::paint (juce::Graphics& g)
{
    const double s = getGUIScaling (this);
    const int width = getWidth();
    const int x0 = static_cast<int> (width * 0.1);
    const int barWidth = static_cast<int> (width * 0.8);
    const int top = static_cast<int> (60.0 * s);
    const int textY = static_cast<int> (30.0 * s);
    const int barHeight = static_cast<int> (21.0 * s);
    // At scale 1 the instructions fill y 30 to 90 and the bar starts at 25 + 60 + 30 = 115.
    const int barY = static_cast<int> (25.0 * s) + (top + textY);

    // A NaN never reaches here (the timer maps it to 0); infinities are
    // limited like any other value.
    const double shown = juce::jlimit (0.0, 1.0, displayedProgress);
    const int filled = juce::jmax (0, static_cast<int> (barWidth * shown));
    // Tests the unlimited value, so exactly 1.0 is not enough. Once set, the flag stays set.
    if (displayedProgress > 1.0)
        done = true;

    g.setColour (barColour.withMultipliedAlpha (status == quietStatus ? 0.5f : 1.0f));
    g.fillRect (x0, barY, filled, barHeight);

    const juce::Rectangle<int> bar (x0, barY, barWidth, barHeight);
    g.setColour (outlineColour);
    g.drawRect (bar, 1);

    g.setFont (static_cast<float> (14.0 * s));
    g.setColour (getLookAndFeel().findColour (textColourId));
    g.drawFittedText (instructions, x0, textY, barWidth, top, juce::Justification::centred, 5);

    // A single space counts as not empty, so it takes the branch below and replaces both the
    // percentage and the volume warning with a blank.
    if (done)
        statusText = " ";

    if (statusText.isNotEmpty())
    {
        g.setFont (g.getCurrentFont().boldened());
        paintedBarText = statusText;
    }
    else
    {
        paintedBarText = percentText (displayedProgress);
    }
    g.drawFittedText (paintedBarText, bar, juce::Justification::centred, 1);
}

namespace qv
{
void openProfilingProgress (juce::Component* parent, jcEngine& engine, const juce::String& title,
                            const juce::String& cancelName, const juce::String& valueName, bool input)
{
    // The dialog owns itself: its close (or its overlay's end) deletes it.
    new profilingprogress (parent, engine, title, cancelName, valueName, input);
}
} // namespace qv
