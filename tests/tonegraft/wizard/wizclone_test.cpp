// The Clone and Refine pages of the cloning wizard in a real frame, over a
// scripted engine: what they show as a run walks through its stages, what
// they send to the engine, and where their buttons lead.
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/tonegraft/wizard/fakecloning.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardframe.h"
#include "tonegraft/wizard/wizclone.h"
#include "tonegraft/wizard/wizrefine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wizclone_test
{
using Calls = std::vector<juce::String>;

// The pages before Clone: they only record that they were shown.
class StandInPage : public genWizardPage
{
public:
    // The log is held by reference, so the pages depend on the fixture's log staying alive as long
    // as they do.
    StandInPage (Calls& l, int i) : genWizardPage (1.0f), log (l), index (i) {}
    // Each showing adds one entry made of "enter" and the index given at construction, so "enter3"
    // stands for the page right before Clone and "enter0" for the wizard's first page.
    void onEnter() override { log.push_back ("enter" + juce::String (index)); }
    void onLeave (bool) override {}
    Calls& log;
    int index;
};

// As the cloning wizard's behaviour starts a run: the record is reset.
class ResettingBehaviour : public genWizardDefaultBehaviour
{
public:
    explicit ResettingBehaviour (clonerWizardData& d) : data (d) {}
    // Starting the wizard wipes the record, so a test that wants its own clone type, instrument or
    // match values has to set them after startWizard. Set earlier, they would be back at their
    // defaults by the time the Clone page reads them.
    void onStart() override { data.resetForRun(); }
    void onFinish() override {}
    clonerWizardData& data;
};

class ClonePages : public ::testing::Test
{
protected:
    static constexpr int cloneIndex = 4, refineIndex = 5;

    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        const auto gui = qvtest::binaryDir().getChildFile ("shared/gui");
        ASSERT_TRUE (gui.getChildFile ("TG.sa").existsAsFile()) << "build the qv_shared_data target";
        shared.open (gui.getChildFile ("shared.sa").getFullPathName());
        product.open (gui.getChildFile ("TG.sa").getFullPathName());
        product.setFallback (&shared, false);
        // guiArchive is a global that is about to point at a member of this fixture. The old
        // pointer is kept so TearDown can put it back before the archive is destroyed.
        savedArchive = guiArchive;
        guiArchive = &product;
        qv::clearWizardFonts();

        data.resetForRun();
        data.cloning = &engine;
        data.parent = &editor;
        data.archive = nullptr;
        editor.setSize (900, 1000);
        frame = std::make_unique<wizTurquise> (&editor, 0, 0, 900, 1000, 1.0f);
        // Both clocks read plain members, so a test moves time by adding milliseconds instead of
        // waiting. hiRes carries the page transitions, approx the long waits such as the 30 second
        // rule.
        frame->setClocks ([this] { return hiRes; }, [this] { return approx; });
        for (int i = 0; i < cloneIndex; ++i)
            frame->addPage ("Page" + juce::String (i), std::make_unique<StandInPage> (log, i));
        frame->addPage ("Clone", std::make_unique<tgWizClone> (1.0f, &data));
        frame->addPage ("Refine", std::make_unique<tgWizRefine> (1.0f, &data));
        frame->addPage ("Skin", std::make_unique<StandInPage> (log, 6));
        frame->setBehaviour (std::make_unique<ResettingBehaviour> (data));
        // The Clone page has a clock of its own. It reads the same approx as the frame, so one
        // addition moves both.
        clone().setClock ([this] { return approx; });
        approx += 5.0;
        frame->setVisible (true);
        approx += 5.0;
    }

    // The timers stop before anything is taken apart, so no poll can run on a half-dismantled
    // fixture. The frame goes next, while the log, the record and the archives its pages refer to
    // still exist; member order alone would destroy log before frame.
    void TearDown() override
    {
        clone().stopTimer();
        clone().getSpinner().stopTimer();
        frame.reset();
        data.cloning = nullptr;
        data.parent = nullptr;
        data.resetForRun();
        guiArchive = savedArchive;
        qv::clearWizardFonts();
    }

    // The cast is unchecked. It is right only while SetUp adds a tgWizClone at cloneIndex, and
    // refine() rests on its index in the same way.
    tgWizClone& clone() { return *static_cast<tgWizClone*> (frame->getPage (cloneIndex)); }
    tgWizRefine& refine() { return *static_cast<tgWizRefine*> (frame->getPage (refineIndex)); }

    // The clock jumps 250 ms and the frame's timer callback is called by hand, so the slide
    // between two pages ends in one step without running the message loop.
    void finishTransition()
    {
        hiRes += 250.0;
        frame->timerCallback();
    }

    // Moves to a page without any button: the target is named, the frame is told to show it, and
    // the transition is brought to its end. On return the page has been entered and is the current
    // one.
    void goTo (int index)
    {
        frame->setTargetIndex (index);
        frame->showRequestedPage();
        finishTransition();
    }

    // The wizard started and moved to the Clone page; the calls so far are
    // forgotten unless asked for.
    void startOnClonePage()
    {
        // The clone type and instrument are set between the start, which resets the record, and
        // the entry to Clone, which reads it. Entering the page makes engine calls of its own, so
        // tests that compare a whole call list clear engine.calls after this.
        frame->startWizard();
        finishTransition();
        data.cloneType = clonerWizardData::stackClone;
        data.instrument = clonerWizardData::guitar;
        goTo (cloneIndex);
    }

    // One poll with the engine in the given state.
    void tick (int stage, float progress, float deviceReturn = 0.0f, float deviceOutput = 0.0f)
    {
        // The page is polled by a direct call, so each tick is exactly one step with known input.
        // Level 1 is the return and level 3 the output to the device; the other two slots are left
        // alone.
        engine.stage = stage;
        engine.progress = progress;
        engine.levels[1] = deviceReturn;
        engine.levels[3] = deviceOutput;
        clone().timerCallback();
    }

    // As a click arrives: through the message loop, where the page's own
    // poll may run too.
    static void click (juce::Button& b)
    {
        // triggerClick only posts the click, so the handler runs during the pump. Should the
        // page's timer fire in the same 5 ms, it finds the engine as the last tick left it.
        b.triggerClick();
        qvtest::pump (5);
    }

    // The page over the frame's background, cut to the page's own area.
    juce::Image shot (genWizardPage& page, const juce::String& name)
    {
        // The snapshot is taken of the whole frame and then cut, because the page alone would lack
        // the background. Pixel positions in the tests count from the page's own top left corner.
        qvtest::TestWindow window (editor);
        qvtest::pump (60);
        const auto image = qvtest::snapshot (*frame).getClippedImage (page.getBoundsInParent()).createCopy();
        EXPECT_TRUE (qvtest::savePng (image, qvtest::screenshotFile (name)));
        return image;
    }

    jSimpleArchive shared, product;
    jSimpleArchive* savedArchive = nullptr;
    qvtest::FakeCloning engine;
    clonerWizardData data;
    juce::Component editor;
    std::unique_ptr<wizTurquise> frame;
    Calls log;
    double hiRes = 1000.0, approx = 1000.0;
};

// Building the tests' own record keeps them off the process-wide one.
TEST_F (ClonePages, ShowingThePageStartsAFreshRunInOrder)
{
    frame->startWizard();
    finishTransition();
    // These differ from the defaults so the calls show where the values come from. The record
    // holds 0 to 100 and the engine is sent a tenth: 30, 60, 80 and 100 become 3, 6, 8 and 10.
    data.matchValues = { 30.0f, 60.0f, 80.0f, 100.0f };
    data.instrument = clonerWizardData::bass;
    data.cloneType = clonerWizardData::stompClone;
    engine.calls.clear();
    goTo (cloneIndex);
    // The whole list is compared, so order counts as well: the device editor is hidden, the engine
    // created, the tone set, and mode 3 comes last, once everything it needs is in place.
    EXPECT_EQ (engine.calls, (Calls { "showPluginDUTEditor(false)", "createEngine()", "setMatchTone(3,6,8,10,bass)",
                                      "setMode(3)" }));
    auto& page = clone();
    EXPECT_TRUE (page.isTimerRunning());
    EXPECT_TRUE (page.getSpinner().isVisible());
    EXPECT_TRUE (page.getSpinner().isTimerRunning());
    EXPECT_FALSE (page.getProgressBar().isVisible());
    EXPECT_FALSE (page.getReturnMeter().isVisible());
    EXPECT_FALSE (page.getNextButton().isEnabled());
    EXPECT_FALSE (page.getRetryButton().isVisible());
    EXPECT_FALSE (page.getWarningBox().isVisible());
}

TEST_F (ClonePages, RunWalksFromCountdownThroughRecordingToSuccess)
{
    startOnClonePage();
    auto& page = clone();

    engine.countdownText = "5";
    engine.statusText = "Get ready";
    tick (3, 0.0f);
    EXPECT_EQ (page.getSpinner().getText(), "5");
    // The colour has an alpha of zero, so during the countdown the ring has no visible disc behind
    // its number.
    EXPECT_EQ (page.getSpinner().getDiscColour(), juce::Colour (0x00000000));
    EXPECT_EQ (page.getStatusLine().getText(), "Get ready");

    // Recording: the bar and the meters take over from the ring.
    engine.statusText = "Recording - Hush!";
    // Progress 0.2 becomes 20 on the bar. The peaks are turned into decibels with 8.656 times the
    // natural logarithm: 0.5 gives about -6 dB and 0.25 about -12 dB.
    tick (1, 0.2f, 0.5f, 0.25f);
    EXPECT_TRUE (page.getProgressBar().isVisible());
    EXPECT_TRUE (page.getReturnMeter().isVisible());
    EXPECT_TRUE (page.getOutputMeter().isVisible());
    EXPECT_FALSE (page.getSpinner().isVisible());
    EXPECT_FALSE (page.getSpinner().isTimerRunning());
    EXPECT_FLOAT_EQ (page.getProgressBar().getProgress(), 20.0f);
    EXPECT_FLOAT_EQ (page.getHighestReturnPeak(), 0.5f);
    EXPECT_NEAR (page.getReturnMeter().getLevel(), 8.656f * std::log (0.5f), 1e-4f);
    EXPECT_NEAR (page.getOutputMeter().getLevel(), 8.656f * std::log (0.25f), 1e-4f);
    EXPECT_TRUE (page.getReturnMeter().isFramed());
    EXPECT_FALSE (page.getReturnMeter().isShowingScale());

    // Past half-way the meters fall silent and the peak is no longer taken.
    tick (4, 0.6f, 0.9f, 0.9f);
    // -128 is the silent reading of the meters. The tick delivered 0.9, yet the highest peak stays
    // at the 0.5 taken during the first half.
    EXPECT_EQ (page.getReturnMeter().getLevel(), -128.0f);
    EXPECT_EQ (page.getOutputMeter().getLevel(), -128.0f);
    EXPECT_FLOAT_EQ (page.getHighestReturnPeak(), 0.5f);

    engine.statusText = "Done!";
    tick (6, 1.0f, 0.9f);
    EXPECT_FALSE (page.isTimerRunning());
    EXPECT_TRUE (page.getNextButton().isEnabled());
    // On success the page shows its own text, not the "Done!" the engine supplies. Polling ends
    // here too, so later engine states can't change the result.
    EXPECT_EQ (page.getStatusLine().getText(), tgWizClone::successText);
    EXPECT_TRUE (page.isDone());
    EXPECT_FALSE (page.getRetryButton().isVisible());

    // Next leads to Refine, which sets its own mode.
    engine.calls.clear();
    click (page.getNextButton());
    finishTransition();
    EXPECT_EQ (frame->getCurrentIndex(), refineIndex);
    EXPECT_EQ (engine.callsTo ("setMode"), (Calls { "setMode(2)" }));
    EXPECT_FALSE (page.isTimerRunning());
}

TEST_F (ClonePages, ProgressBarNeverMovesBackwards)
{
    startOnClonePage();
    auto& page = clone();
    tick (3, 0.0f);
    tick (1, 0.4f);
    // The smoothed figure follows the engine directly as long as the engine is ahead: 0.4 gives
    // 40.
    EXPECT_FLOAT_EQ (page.getSmoothedProgress(), 40.0f);
    // The engine starts its next phase at 10 %: the bar creeps on instead.
    tick (1, 0.1f);
    // The engine's 10 is below the 40 already shown, so it is not taken over. One poll adds 60 /
    // 13400, about 0.0045, which keeps the bar moving slightly while the engine catches up.
    EXPECT_NEAR (page.getSmoothedProgress(), 40.0f + 60.0f / 13400.0f, 1e-4f);
    const float crept = page.getSmoothedProgress();
    // Under 1 % the engine's figure is ignored.
    tick (1, 0.005f);
    // Compared exactly, because such a poll must not even add the small creep.
    EXPECT_EQ (page.getSmoothedProgress(), crept);
    tick (4, 0.55f);
    // 55 is ahead of the crept value of just over 40, so the bar jumps straight to the engine's
    // figure again.
    EXPECT_FLOAT_EQ (page.getProgressBar().getProgress(), 55.0f);
}

TEST_F (ClonePages, EngineFailureShowsItsTextOnceAndRetryStartsAgain)
{
    startOnClonePage();
    auto& page = clone();
    tick (3, 0.0f);
    tick (1, 0.3f, 0.5f);

    // An empty failure text shows nothing yet.
    tick (7, 0.3f, 0.5f);
    // A failure stage without text is not yet a result. The page goes on polling and reports the
    // failure on the first poll that finds a text.
    EXPECT_FALSE (page.getWarningBox().isVisible());
    EXPECT_FALSE (page.getRetryButton().isVisible());

    engine.errorText = "The cloning failed.";
    engine.calls.clear();
    tick (7, 0.3f, 0.5f);
    // The failing poll makes this one call and no setMode. Unlike success, a failure leaves the
    // timer running, so the polls that follow need the visible box as their sign not to ask again.
    EXPECT_EQ (engine.calls, (Calls { "takeErrorText()" }));
    EXPECT_TRUE (page.getWarningBox().isVisible());
    EXPECT_EQ (page.getWarningBox().getMessage(), "The cloning failed.");
    EXPECT_TRUE (page.getRetryButton().isVisible());
    EXPECT_TRUE (page.isTimerRunning());
    EXPECT_EQ (page.getReturnMeter().getLevel(), -128.0f);
    // While the box is up the engine's text is not taken again.
    engine.calls.clear();
    tick (7, 0.3f);
    EXPECT_TRUE (engine.calls.empty());
    EXPECT_FALSE (page.getNextButton().isEnabled());

    engine.calls.clear();
    click (page.getRetryButton());
    // Retry goes through the same four calls as a fresh showing. The record still has its default
    // match values of 50, hence the fives, and the guitar set by startOnClonePage. The wizard
    // stays on this page and the progress starts again from 0.
    EXPECT_EQ (engine.calls, (Calls { "showPluginDUTEditor(false)", "createEngine()", "setMatchTone(5,5,5,5,guitar)",
                                      "setMode(3)" }));
    EXPECT_FALSE (page.getWarningBox().isVisible());
    EXPECT_FALSE (page.getRetryButton().isVisible());
    EXPECT_TRUE (page.getSpinner().isVisible());
    EXPECT_EQ (page.getSmoothedProgress(), 0.0f);
    EXPECT_EQ (frame->getCurrentIndex(), cloneIndex);
}

// The page's own no-signal rule, 30 s after the start.
TEST_F (ClonePages, QuietReturnStopsTheRunAfterThirtySeconds)
{
    // earlyPeak arrives at 10 % progress, while the return is still measured. latePeak arrives at
    // 60 %, when the meters are already silent, so it must not count.
    struct Case
    {
        const char* name;
        float earlyPeak, latePeak;
        bool dropout;
    };
    // The limit for a usable signal lies between the two middle cases: 0.003 is too quiet and 0.02
    // is enough.
    const Case cases[] = {
        { "silent", 0.0f, 0.0f, true },
        { "quiet", 0.003f, 0.003f, true }, // about -50 dB
        { "one loud peak early", 0.02f, 0.0f, false }, // about -34 dB
        { "loud only once the meters stopped", 0.0f, 0.5f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startOnClonePage();
        auto& page = clone();
        tick (3, 0.0f);
        tick (1, 0.1f, c.earlyPeak);
        // The silent tick after the early peak shows that the rule looks at the highest peak of
        // the run, not at the latest one.
        tick (1, 0.2f, 0.0f);
        // At 29 seconds nothing may happen, even for the silent case. The further 1.5 seconds
        // bring the run to 30.5 seconds, just past the limit. approx is not set back between
        // cases, so the time has to count from each start of a run.
        approx += 29000.0;
        engine.calls.clear();
        tick (1, 0.3f);
        EXPECT_TRUE (engine.callsTo ("setMode").empty());
        approx += 1500.0;
        tick (4, 0.6f, c.latePeak);
        if (c.dropout)
        {
            EXPECT_EQ (engine.callsTo ("setMode"), (Calls { "setMode(4)" }));
            EXPECT_EQ (page.getWarningBox().getMessage(), tgWizClone::dropoutText);
            EXPECT_TRUE (page.getRetryButton().isVisible());
            // Stopped once, not on every later tick.
            tick (4, 0.6f);
            // The calls were not cleared since the stop, so a count of one covers both ticks.
            EXPECT_EQ (engine.callsTo ("setMode").size(), 1u);
        }
        else
        {
            EXPECT_TRUE (engine.callsTo ("setMode").empty());
            EXPECT_FALSE (page.getWarningBox().isVisible());
        }
        // Going back leaves the Clone page, so the next case enters it anew and gets a fresh start
        // time and a fresh peak.
        page.getBackButton().triggerClick();
        qvtest::pump (5);
    }
}

TEST_F (ClonePages, SuccessIsNotOverturnedByTheNoSignalRule)
{
    startOnClonePage();
    tick (3, 0.0f);
    tick (1, 0.2f);
    // With no peak at all and 40 seconds gone, the rule would stop any unfinished run. The success
    // stage has to be looked at first, or a good clone would be thrown away with mode 4.
    approx += 40000.0;
    engine.calls.clear();
    tick (6, 1.0f);
    EXPECT_TRUE (engine.calls.empty());
    EXPECT_FALSE (clone().getWarningBox().isVisible());
    EXPECT_TRUE (clone().getNextButton().isEnabled());
}

TEST_F (ClonePages, BackDuringTheCountdownIdlesTheProcessorFirst)
{
    startOnClonePage();
    tick (3, 0.0f);
    engine.calls.clear();
    log.clear();
    // The marker is put in after the clear and before the click, so what stands behind it was
    // caused by leaving the page.
    engine.record ("-");
    click (clone().getBackButton());
    // The idle reaches the processor before the previous page is entered.
    EXPECT_EQ (engine.calls, (Calls { "-", "setMode(4)" }));
    EXPECT_EQ (log, (Calls { "enter3" }));
    EXPECT_FALSE (clone().isTimerRunning());
    EXPECT_FALSE (clone().getSpinner().isTimerRunning());
    finishTransition();
    EXPECT_EQ (frame->getCurrentIndex(), cloneIndex - 1);
}

TEST_F (ClonePages, NoEngineIsReportedAtOnce)
{
    // Both flags have to be set before the page is entered, since that is when it tries to create
    // the engine. With neither an engine nor a way to make one, the run ends before its timer
    // starts.
    engine.hasEngine = false;
    engine.canMakeEngine = false;
    startOnClonePage();
    auto& page = clone();
    EXPECT_TRUE (page.getWarningBox().isVisible());
    EXPECT_EQ (page.getWarningBox().getMessage(), tgWizClone::noEngineText);
    EXPECT_TRUE (page.getRetryButton().isVisible());
    EXPECT_FALSE (page.isTimerRunning());
    EXPECT_FALSE (page.getSpinner().isVisible());
    EXPECT_FALSE (page.getNextButton().isEnabled());

    // Without any cloning interface (the simulator programs) the same.
    data.cloning = nullptr;
    // The page is entered directly, without the frame. It has to cope with a null cloning pointer
    // and arrive at the same message instead of calling through it.
    page.onEnter();
    EXPECT_EQ (page.getWarningBox().getMessage(), tgWizClone::noEngineText);
    EXPECT_FALSE (page.isTimerRunning());
}

TEST_F (ClonePages, ComingBackAfterSuccessAsksBeforeDiscardingTheClone)
{
    startOnClonePage();
    tick (3, 0.0f);
    tick (1, 0.5f);
    tick (6, 1.0f);
    click (clone().getNextButton());
    finishTransition();
    // These differ from the default of 50, so the checks below can tell a kept record (10) from a
    // reset one (50).
    data.matchValues = { 10.0f, 20.0f, 30.0f, 40.0f };

    // Back from Refine: the old success, no new run.
    engine.calls.clear();
    click (refine().getBackButton());
    finishTransition();
    EXPECT_EQ (frame->getCurrentIndex(), cloneIndex);
    // Hiding the device editor is the one call left from the usual four. No engine is created and
    // no mode is set, since either would put the finished clone at risk.
    EXPECT_EQ (engine.calls, (Calls { "showPluginDUTEditor(false)" }));
    EXPECT_TRUE (clone().isDone());
    EXPECT_TRUE (clone().getRetryButton().isVisible());
    EXPECT_TRUE (clone().getNextButton().isEnabled());
    EXPECT_FALSE (clone().isTimerRunning());

    // Retry asks; Cancel keeps everything.
    click (clone().getRetryButton());
    // The question is a component of the page, not a blocking call, so the test can reach its
    // buttons. Button 0 starts again and button 1 cancels.
    auto* q = clone().getDiscardQuestion();
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->getQuestion(), tgWizClone::discardQuestion);
    ASSERT_EQ (q->getButtonBar()->getNumButtons(), 2);
    q->getButtonBar()->getButton (1)->triggerClick();
    // The question goes away through the message loop, so the test waits for the pointer to become
    // null, for up to two seconds, before looking at the outcome.
    qvtest::pumpUntil ([&] { return clone().getDiscardQuestion() == nullptr; }, 2000);
    EXPECT_TRUE (clone().isDone());
    EXPECT_EQ (frame->getCurrentIndex(), cloneIndex);
    EXPECT_EQ (data.matchValues[0], 10.0f);

    // Start again: the wizard's first page with a fresh record.
    click (clone().getRetryButton());
    q = clone().getDiscardQuestion();
    ASSERT_NE (q, nullptr);
    log.clear();
    q->getButtonBar()->getButton (0)->triggerClick();
    qvtest::pumpUntil ([&] { return clone().getDiscardQuestion() == nullptr; }, 2000);
    EXPECT_EQ (log, (Calls { "enter0" }));
    // The transition has not been finished here, so the target index is what tells where the
    // wizard is heading.
    EXPECT_EQ (frame->getTargetIndex(), 0);
    EXPECT_FALSE (clone().isDone());
    EXPECT_EQ (data.matchValues[0], 50.0f);
    EXPECT_EQ (data.cloneType, clonerWizardData::noCloneType);
    EXPECT_FALSE (clone().getProgressBar().isVisible());
    EXPECT_FALSE (clone().getReturnMeter().isVisible());
}

TEST_F (ClonePages, RetryAfterASavedCloneStartsOverWithoutAsking)
{
    startOnClonePage();
    tick (3, 0.0f);
    tick (1, 0.5f);
    tick (6, 1.0f);
    // A path in the record marks the clone as saved, so starting over loses nothing and no
    // question is needed. The path alone counts; no such file is created here.
    data.cloneFilePath = "/tmp/some clone.tg";
    log.clear();
    click (clone().getRetryButton());
    EXPECT_EQ (clone().getDiscardQuestion(), nullptr);
    EXPECT_EQ (log, (Calls { "enter0" }));
    EXPECT_FALSE (clone().isDone());
}

TEST_F (ClonePages, MetersStandOnThePictureOfEachCloneType)
{
    struct Case
    {
        int type;
        int returnX, outputX;
    };
    // Each row gives the clone type and the left edges of its two meters. The picture differs by
    // type, so the meters have to move with it to stay on the drawn devices.
    const Case cases[] = { { 0, 190, 558 }, { 1, 140, 563 }, { 2, 195, 563 }, { 7, 100, 173 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        data.cloneType = c.type;
        clone().onEnter();
        const auto& image = clone().getPageImage();
        ASSERT_TRUE (image.isValid());
        // The lower end of a meter lies 20 units below the height of the picture after scaling. A
        // picture 300 units high would put the 122 unit meter at 300 + 20 - 122 = 198, ending at
        // 320.
        const int top = (int) ((float) image.getHeight() / clone().getImageScale() + 20.0f - 122.0f);
        EXPECT_EQ (clone().getReturnMeter().getBounds(), juce::Rectangle<int> (c.returnX, top, 27, 122));
        EXPECT_EQ (clone().getOutputMeter().getBounds(), juce::Rectangle<int> (c.outputX, top, 27, 122));
        // Each direct onEnter starts a run and its timer, which must not go on polling into the
        // next case.
        clone().stopTimer();
    }
}

TEST_F (ClonePages, CloneScreenshotMidRun)
{
    startOnClonePage();
    auto& page = clone();
    engine.statusText = "Recording - Hush!";
    tick (3, 0.0f);
    tick (1, 0.37f, 0.4f, 0.7f);
    const auto image = shot (page, "tonegraft_wizard_clone_running");
    // The headphone note in its yellow, below the progress bar.
    bool yellow = false;
    // The exact place of the letters depends on the font, so a whole band is searched and one
    // clearly yellow pixel is enough. Both loop conditions look at the flag, so the search ends at
    // the first hit.
    for (int y = 480; y < 520 && ! yellow; ++y)
        for (int x = 100; x < 650 && ! yellow; ++x)
        {
            const auto p = qvtest::pixel (image, x, y);
            yellow = p.getRed() > 200 && p.getGreen() > 180 && p.getBlue() < 80;
        }
    EXPECT_TRUE (yellow);
    // The teal fill of a 37 % bar.
    const auto bar = qvtest::pixel (image, 285 + 30, 397);
    EXPECT_GT (bar.getGreen(), 150);
    EXPECT_LT (bar.getRed(), 60);
}

//==============================================================================
TEST_F (ClonePages, RefineSendsItsSlidersOnceOnEveryShowing)
{
    // The wizard is not started here, so the clone type set beforehand is not wiped by a reset.
    data.cloneType = clonerWizardData::stackClone;
    goTo (refineIndex);
    EXPECT_EQ (engine.callsTo ("setMode"), (Calls { "setMode(2)" }));
    qvtest::pump (40);
    // The sliders reach the engine through the message loop, not from within onEnter. The first
    // showing may send more than one set, so the last one is checked: the tone values of 50 arrive
    // as 5, the other four as 0.
    ASSERT_FALSE (engine.callsTo ("setRefineParameters").empty());
    EXPECT_EQ (engine.callsTo ("setRefineParameters").back(), "setRefineParameters(0,0,5,5,5,5,0,0)");

    // Nothing moves the second time: one set all the same.
    goTo (refineIndex - 1);
    // The way back leads through the Clone page, whose entry starts a run. Its timer is stopped so
    // its polls don't mix with what Refine sends.
    clone().stopTimer();
    engine.calls.clear();
    goTo (refineIndex);
    qvtest::pump (40);
    EXPECT_EQ (engine.callsTo ("setRefineParameters"), (Calls { "setRefineParameters(0,0,5,5,5,5,0,0)" }));
    EXPECT_TRUE (refine().getCloneSwitch().getToggleState());
    EXPECT_FALSE (refine().getTargetSwitch().getToggleState());
}

TEST_F (ClonePages, RefineScalesEachSliderForTheEngine)
{
    goTo (refineIndex);
    qvtest::pump (40);
    auto& page = refine();
    struct Case
    {
        tgWizRefine::SliderIndex slider;
        double value;
    };
    const Case moves[] = {
        { tgWizRefine::gainSlider, -15.0 }, { tgWizRefine::masterSlider, 24.0 },  { tgWizRefine::bassSlider, 100.0 },
        { tgWizRefine::middleSlider, 25.0 }, { tgWizRefine::trebleSlider, 0.0 },  { tgWizRefine::presenceSlider, 73.0 },
        { tgWizRefine::chugSlider, 40.0 },   { tgWizRefine::sagSlider, 100.0 },
    };
    // The synchronous notification runs the slider's listeners before setValue returns, so all
    // eight moves are known to the page before the pump.
    for (const auto& m : moves)
        page.getSlider (m.slider).setValue (m.value, juce::sendNotificationSync);
    engine.calls.clear();
    qvtest::pump (40);
    const auto sent = engine.callsTo ("setRefineParameters");
    ASSERT_FALSE (sent.empty());
    // Gain and master go out as they are, the four tone sliders as a tenth and the last two as a
    // hundredth: 73 becomes 7.3 and 40 becomes 0.4.
    EXPECT_EQ (sent.back(), "setRefineParameters(-15,24,10,2.5,0,7.3,0.4,1)");

    // Leaving keeps the positions in the record.
    goTo (refineIndex + 1);
    // The record takes the slider positions, not the scaled figures sent to the engine: the bass
    // is 100 here although the engine got 10.
    const auto& r = data.refineValues;
    EXPECT_EQ (r[clonerWizardData::refineGain], -15.0f);
    EXPECT_EQ (r[clonerWizardData::refineMaster], 24.0f);
    EXPECT_EQ (r[clonerWizardData::refineBass], 100.0f);
    EXPECT_EQ (r[clonerWizardData::refineMiddle], 25.0f);
    EXPECT_EQ (r[clonerWizardData::refineTreble], 0.0f);
    EXPECT_EQ (r[clonerWizardData::refinePresence], 73.0f);
    EXPECT_EQ (r[clonerWizardData::refineChug], 40.0f);
    EXPECT_EQ (r[clonerWizardData::refineSag], 100.0f);

    // Coming back: the tone is the Match page's again, the rest stays.
    data.matchValues = { 20.0f, 30.0f, 40.0f, 50.0f };
    // On entry the four tone sliders are loaded from matchValues, which replaces the positions
    // just saved, while gain, master, chug and sag come from refineValues. The bass shows 20 here,
    // not 100.
    goTo (refineIndex);
    EXPECT_EQ (page.getSlider (tgWizRefine::gainSlider).getValue(), -15.0);
    EXPECT_EQ (page.getSlider (tgWizRefine::sagSlider).getValue(), 100.0);
    EXPECT_EQ (page.getSlider (tgWizRefine::bassSlider).getValue(), 20.0);
    EXPECT_EQ (page.getSlider (tgWizRefine::presenceSlider).getValue(), 50.0);
    engine.calls.clear();
    qvtest::pump (40);
    EXPECT_EQ (engine.callsTo ("setRefineParameters").back(), "setRefineParameters(-15,24,2,3,4,5,0.4,1)");
}

TEST_F (ClonePages, RefineSwitchesNamesAndModes)
{
    const std::tuple<int, const char*, const char*> names[] = {
        { 0, "Amp Clone", "Target Amp" }, { 1, "Amp Clone", "Target Amp" }, { 2, "Pedal Clone", "Target Pedal" },
    };
    for (const auto& [type, cloneText, targetText] : names)
    {
        data.cloneType = type;
        refine().onEnter();
        EXPECT_EQ (refine().getCloneSwitch().getButtonText(), cloneText);
        EXPECT_EQ (refine().getTargetSwitch().getButtonText(), targetText);
    }
    // Any other type keeps the last texts.
    data.cloneType = 9;
    refine().onEnter();
    EXPECT_EQ (refine().getCloneSwitch().getButtonText(), "Pedal Clone");
    // The entries above may have left work for the message loop. It is let through now, so the
    // exact call list below holds nothing but the clicks.
    qvtest::pump (20);

    engine.calls.clear();
    auto& target = refine().getTargetSwitch();
    click (target);
    click (target);
    // Clicking the switch that is already on sends its mode again and leaves it on. The two
    // switches exclude one another, and one of them stays on.
    EXPECT_EQ (engine.calls, (Calls { "setMode(1)", "setMode(1)" }));
    EXPECT_TRUE (target.getToggleState());
    EXPECT_FALSE (refine().getCloneSwitch().getToggleState());
    EXPECT_EQ (engine.mode, 1);
    click (refine().getCloneSwitch());
    EXPECT_EQ (engine.mode, 2);
    EXPECT_FALSE (target.getToggleState());
    EXPECT_TRUE (refine().getCloneSwitch().getToggleState());
}

TEST_F (ClonePages, RefineDoubleClickReturnsToTheValuesTheWizardWasBuiltWith)
{
    data.refineValues[clonerWizardData::refineGain] = 3.0f;
    data.refineValues[clonerWizardData::refineBass] = 70.0f;
    // The page is built by hand because its constructor takes the double-click values from the
    // record as it stands at that moment. The pages in the frame were built before the 3 and the
    // 70 were set.
    tgWizRefine page (1.0f, &data);
    data.refineValues[clonerWizardData::refineGain] = -8.0f;
    data.matchValues[0] = 20.0f;
    // Entering moves the bass slider to the new match value of 20, while its double-click value
    // stays at 70 from construction.
    page.onEnter();
    ASSERT_TRUE (page.getSlider (tgWizRefine::gainSlider).isDoubleClickReturnEnabled());
    EXPECT_EQ (page.getSlider (tgWizRefine::gainSlider).getDoubleClickReturnValue(), 3.0);
    EXPECT_EQ (page.getSlider (tgWizRefine::bassSlider).getDoubleClickReturnValue(), 70.0);
    auto& slider = page.getSlider (tgWizRefine::bassSlider);
    EXPECT_EQ (slider.getValue(), 20.0);
    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 100.0);
    EXPECT_EQ (slider.getInterval(), 0.01);
    EXPECT_EQ (page.getSlider (tgWizRefine::masterSlider).getMinimum(), -24.0);
    EXPECT_EQ (page.getSlider (tgWizRefine::gainSlider).getMaximum(), 15.0);
    qvtest::pump (20);
}

TEST_F (ClonePages, RefineScreenshot)
{
    data.cloneType = clonerWizardData::stackClone;
    goTo (refineIndex);
    refine().getSlider (tgWizRefine::gainSlider).setValue (4.5);
    const auto image = shot (refine(), "tonegraft_wizard_refine");
    // The clone switch on (teal), the target switch off (dark).
    const auto on = qvtest::pixel (image, 183 + 8, 104 + 17);
    const auto off = qvtest::pixel (image, 423 + 8, 104 + 17);
    EXPECT_GT (on.getGreen(), 150);
    EXPECT_LT (off.getGreen(), 80);
}
} // namespace wizclone_test
