/*
 * Runs one cloning attempt per showing of the page and turns the engine's polled state into what
 * the user sees. onEnter resets the run state, starts the engine and the poll timer; timerCallback
 * then drives the progress bar, meters, spinner and warning until the engine reports success or
 * the page is left. The flag done links the methods: it is set on success, makes onEnter keep the
 * finished clone, and decides whether Retry reruns at once or may first ask about discarding.
 * Back, reset and restartWizard clear it, so the next onEnter starts a fresh run.
 */
#include "tonegraft/wizard/wizclone.h"

#include "engine/cloninginterface.h"
#include "tonegraft/wizard/wizardframe.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float dbPerNeper = 8.656f;
constexpr int meterWidth = 27, meterHeight = 122;

// When the engine's own figure falls back between phases the bar keeps
// creeping: one 13,400th of the distance still left to 100 per tick.
float smoothProgress (float smoothed, float p)
{
    // Below 1 percent the bar holds its old value, so a figure that drops to 0 between phases does
    // not pull it back.
    if (p < 1.0f)
        return smoothed;
    if (p >= smoothed)
        return p;
    // With smoothed at 50 and p at 30 this gives 50 + 0.00746 - 0.00373, about 50.0037. The step
    // shrinks towards 0 near 100, so creeping alone never carries the bar past the end.
    return smoothed + 0.0074626864f - smoothed * 0.00007462686f;
}
} // namespace

tgWizClone::tgWizClone (float scale, clonerWizardData* record)
    : genWizardPage (scale), data (record),
      approximateClock ([] { return (double) juce::Time::getApproximateMillisecondCounter(); })
{
    addAndMakeVisible (back);
    back.setBounds (40, 530, 100, 24);
    addAndMakeVisible (next);
    next.setBounds (602, 530, 100, 24);
    // addChildComponent adds a child hidden; the bar and both meters first appear when
    // timerCallback sees recording begin.
    addChildComponent (progress);
    progress.setBounds (285, 396, 180, 31);
    addAndMakeVisible (status);
    status.setBounds (288, 366, 176, 24);
    status.setText ("Please wait...", juce::dontSendNotification);
    status.setFont (juce::Font (15.0f, juce::Font::plain));
    status.setJustificationType (juce::Justification::centred);
    status.setEditable (false, false, false);
    status.setColour (juce::Label::textColourId, juce::Colours::white);
    addChildComponent (returnMeter);
    // Only a starting position: placeByCloneType moves both meters each time the page is entered.
    returnMeter.setBounds (120, 210, meterWidth, meterHeight);
    addChildComponent (outputMeter);
    outputMeter.setBounds (580, 210, meterWidth, meterHeight);
    addAndMakeVisible (warning);
    warning.setBounds (200, 440, 360, 40);
    addAndMakeVisible (retry);
    retry.setBounds (152, 530, 100, 24);
    retry.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (spinner);
    spinner.setBounds (317, 400, 250, 250);

    back.addListener (this);
    next.addListener (this);
    retry.addListener (this);
}

tgWizClone::~tgWizClone()
{
    stopTimer();
    // The question would otherwise answer a page that is gone.
    if (auto* q = question.getComponent())
        q->close ({});
    back.removeListener (this);
    next.removeListener (this);
    retry.removeListener (this);
}

void tgWizClone::placeByCloneType()
{
    // returnX is a left edge but outputRight is a right edge, so the meter width is subtracted
    // below: a stack clone puts the output meter at 585 - 27 = 558. An unset clone type keeps
    // these defaults and leaves the page image as it was.
    int returnX = 100, outputRight = 200;
    switch (data != nullptr ? data->cloneType : clonerWizardData::noCloneType)
    {
        case clonerWizardData::stackClone: setPageImage ("wiz_clone_stack.svg"); returnX = 190; outputRight = 585; break;
        case clonerWizardData::preClone: setPageImage ("wiz_clone_pre.svg"); returnX = 140; outputRight = 590; break;
        case clonerWizardData::stompClone: setPageImage ("wiz_clone_stomp.svg"); returnX = 195; outputRight = 590; break;
        default: break;
    }
    // The meters stand on the picture's bottom edge.
    const float imageHeight = pageImage.isValid() && imageScale > 0.0f ? (float) pageImage.getHeight() / imageScale : 0.0f;
    // Dividing by imageScale turns picture pixels into page units. A picture 600 pixels high at
    // scale 2 counts as 300, so top is 300 + 20 - 122 = 198.
    const int top = (int) (imageHeight + 20.0f - (float) meterHeight);
    returnMeter.setBounds (returnX, top, meterWidth, meterHeight);
    outputMeter.setBounds (outputRight - meterWidth, top, meterWidth, meterHeight);
}

void tgWizClone::onEnter()
{
    placeByCloneType();
    if (auto* c = cloning())
        c->showPluginDUTEditor (false);

    if (done)
    {
        // Back from a later page after a success: the clone stays; Retry
        // offers to start over.
        retry.setVisible (true);
        return;
    }

    smoothedProgress = 0.0f;
    progress.setProgress (0.0f);
    next.setEnabled (false);
    runStart = approximateClock();
    // Forgets the last run's stage, so that the switch to recording is recognised only from stages
    // seen in this run.
    previousStage = stageNoRun;
    startTimer (pollMs);
    warning.setAlpha (1.0f);
    warning.setVisible (false);
    retry.setVisible (false);
    // Peaks are linear, so a negative start means nothing has been heard yet. The no-signal check
    // tests for a value above 0 first and so never takes the logarithm of this one.
    highestReturnPeak = -200.0f;
    status.setText ("Please wait...", juce::dontSendNotification);

    bool started = false;
    if (auto* c = cloning())
    {
        // A non-null engine pointer implies a non-null data, because cloning() reads it through
        // data; that is why data is used unchecked here.
        c->createEngine();
        const bool isGuitar = data->instrument == clonerWizardData::guitar;
        const auto& m = data->matchValues;
        // The stored match values are in tenths: 25 reaches the engine as 2.5.
        c->setMatchTone (m[0] * 0.1f, m[1] * 0.1f, m[2] * 0.1f, m[3] * 0.1f, isGuitar);
        started = c->setMode (3);
    }

    progress.setVisible (false);
    returnMeter.setVisible (false);
    outputMeter.setVisible (false);

    if (! started)
    {
        // No engine could be made: say so rather than wait for a countdown
        // that never comes.
        stopTimer();
        stopSpinner();
        showFailure (noEngineText);
        return;
    }
    spinner.startTimer (spinnerMs);
    spinner.setVisible (true);
}

void tgWizClone::onLeave (bool)
{
    // done is left alone, so coming back after a success takes the early return in onEnter instead
    // of cloning again.
    stopTimer();
    // The ring only turns while the page is on show.
    stopSpinner();
}

void tgWizClone::reset()
{
    // Nothing else needs clearing here, since onEnter sets up the remaining run state whenever
    // done is false.
    done = false;
}

void tgWizClone::paint (juce::Graphics& g)
{
    paintPageImage (g);
    g.setColour (juce::Colour (0xFFFFD802));
    g.setFont (14.0f);
    // The box spans y 300 to 700, so the centred note sits around y 500, between the warning box
    // and the row of buttons.
    g.drawFittedText (headphoneNote, 22, 300, 700, 400, juce::Justification::centred, 2);
}

void tgWizClone::timerCallback()
{
    auto* c = cloning();
    if (c == nullptr)
        return;

    status.setText (c->getStatusText(), juce::dontSendNotification);

    // The engine reports a fraction; from here on p is a percentage.
    const float p = c->getProgress() * 100.0f;
    smoothedProgress = smoothProgress (smoothedProgress, p);
    progress.setProgress (smoothedProgress);

    // One reading per tick: reading the stage again for each step could miss
    // the end of the countdown between two of them.
    const int stage = c->getStage();
    // A height of -1 keeps the spinner's current text height, and the fully transparent colour
    // leaves the disc unseen.
    if (stage == stageCountdown)
        spinner.setText (c->getCountdownText(), -1.0f, juce::Colour (0x00000000));

    // Compares two consecutive readings, so the swap from spinner to meters happens once, on
    // entering recording. A tick may miss the short stage between countdown and recording, hence
    // both predecessors are accepted.
    if ((previousStage == stageCountdown || previousStage == stageStartRecording) && stage == stageRecording)
    {
        progress.setVisible (true);
        returnMeter.setVisible (true);
        outputMeter.setVisible (true);
        stopSpinner();
    }

    // Stays true only while the return level is worth showing and judging: success, failure or
    // progress beyond 50 percent ends it.
    bool live = true;
    if (stage == stageDone)
    {
        stopTimer();
        next.setEnabled (true);
        status.setText (successText, juce::dontSendNotification);
        done = true;
        live = false;
    }
    else if (stage == stageFailed)
    {
        live = false;
        if (! warning.isVisible())
        {
            // Asked again on each tick until a text arrives. Once the warning box is visible,
            // neither this branch nor the no-signal check replaces its message.
            const auto text = c->takeErrorText();
            if (text.isNotEmpty())
                showFailure (text);
        }
    }
    // Uses the engine's raw figure, not the smoothed one, which may be ahead of it.
    if (p > 50.0f)
        live = false;

    float guitar = 0.0f, deviceReturn = 0.0f, monitor = 0.0f, deviceOutput = 0.0f;
    c->getLevels (guitar, deviceReturn, monitor, deviceOutput);
    if (live)
    {
        // The loudest return of the whole run is kept, so one loud moment is enough to pass the
        // no-signal check later.
        highestReturnPeak = std::max (highestReturnPeak, deviceReturn);
        returnMeter.setLevel (deviceReturn, false, true);
        outputMeter.setLevel (deviceOutput, false, true);
    }
    else
    {
        returnMeter.setLevel (0.0f, false, true);
        outputMeter.setLevel (0.0f, false, true);
    }

    // A success is never overturned: past 30 s the fit may well be done
    // before the meters ever saw a loud return.
    if (! done && approximateClock() > runStart + noSignalAfterMs && ! warning.isVisible()
        && (! (highestReturnPeak > 0.0f) || dbPerNeper * std::log (highestReturnPeak) < noSignalDb))
    {
        // Stops the run with the same mode that Back uses. The time limit counts from onEnter, so
        // the countdown is part of it: a run started at 1000 ms can be stopped on the first tick
        // after 31000.
        c->setMode (4);
        showFailure (dropoutText);
    }

    // Must come last, after the comparison with the previous tick's stage.
    previousStage = stage;
}

void tgWizClone::showFailure (const juce::String& text)
{
    warning.showMessage (text);
    // Both failure paths run with done false, so this Retry leads straight to onEnter and a new
    // run.
    retry.setVisible (true);
}

void tgWizClone::stopSpinner()
{
    spinner.stopTimer();
    spinner.setVisible (false);
}

void tgWizClone::buttonClicked (juce::Button* b)
{
    auto* frame = getFrame();
    if (b == &back)
    {
        // Cancels at once: the processor idles before anything else.
        if (auto* c = cloning())
            c->setMode (4);
        stopTimer();
        stopSpinner();
        // Without this, returning to the page after a success would show the old result instead of
        // starting a run.
        reset();
        if (frame != nullptr)
        {
            frame->setTargetIndex (frame->getCurrentIndex() - 1);
            frame->showRequestedPage();
        }
    }
    else if (b == &next)
    {
        if (frame != nullptr)
        {
            frame->setTargetIndex (frame->getCurrentIndex() + 1);
            frame->showRequestedPage();
        }
    }
    else if (b == &retry)
    {
        if (! done)
        {
            onEnter();
            return;
        }
        // The SafePointer becomes null when the dialog is deleted, so repeated clicks cannot stack
        // up a second question.
        if (question != nullptr)
            return;
        // Starting over discards the clone; a saved one is safe on disk.
        if (data != nullptr && data->cloneFilePath.isNotEmpty())
        {
            restartWizard();
            return;
        }
        // Passing this page as the listener brings the answer back through say, which is why the
        // destructor closes a question still open.
        question = new mindlessQuestionDialog (questionParent(), this, data != nullptr ? data->archive : nullptr,
                                               discardQuestion, "Start again",
                                               "Start again", "discard_confirm", "Cancel", {});
    }
}

juce::Component* tgWizClone::questionParent()
{
    // Prefers the parent given in data, then the frame, then the page itself, so the dialog always
    // gets a non-null parent.
    if (data != nullptr && data->parent != nullptr)
        return data->parent;
    if (auto* frame = getFrame())
        return frame;
    return this;
}

void tgWizClone::say (const juce::String& message, const juce::var& command, const juce::var&, const juce::var&)
{
    // The question's buttons report as a control would: "jControl" and the
    // button's command.
    if (message == "jControl" && command.toString() == "discard_confirm" && done)
        restartWizard();
}

void tgWizClone::restartWizard()
{
    // say tests done again before coming here, so an answer given after the clone was already
    // dropped does nothing.
    done = false;
    if (auto* frame = getFrame())
        frame->startWizard();
    // Hides what the finished run left on show, whether or not there is a frame to restart.
    progress.setVisible (false);
    returnMeter.setVisible (false);
    outputMeter.setVisible (false);
}
