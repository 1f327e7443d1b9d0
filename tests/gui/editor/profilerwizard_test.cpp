// The amp profiler's wizard pages in real windows, driven through a stand-in
// circuit: navigation, what the pages send and read, the analysis progress,
// and a circuit that goes while a page is open.

#include "gui/editor/profilerwizard.h"

#include "gui/controls/panel/jcontrolanywhere.h"
#include "gui/controls/widgets/jcontrolfilmstrip.h"
#include "gui/controls/widgets/jgraph.h"
#include "gui/editor/enginegui.h"
#include "presets/sharedfolder.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/gui/editor/wizardtestcircuit.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <memory>

namespace profilerwizard_tests
{
namespace
{
using Probe = qvtest::wizardProbe<float>;

class ProfilerWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT ends SetUp at once, yet TearDown still runs. The editor, window and
        // circuit may then be null, which the resets there accept.
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (qvtest::builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        ASSERT_TRUE (archives.install());
        shared.set (temp.folder());
        qv::installProfilerWizard();
        // The window and the probe are both handed this editor without owning it, so it has to
        // exist before either is made.
        editor = std::make_unique<qvtest::ownerStandIn> (900, 560, juce::Colour (0xff2a2d33));
        window = std::make_unique<qvtest::TestWindow> (*editor);
        circuit = std::make_unique<Probe> (editor.get(), archives.product.get());
    }

    void TearDown() override
    {
        // The circuit goes first, and the pump lets the closing of a page still open finish while
        // its window and editor exist. Dropping the editor first would test a different case, the
        // one AnEditorThatGoes covers.
        circuit.reset();
        qvtest::pump (30);
        window.reset();
        editor.reset();
        shared.restore();
        archives.restore();
        lookAndFeel.remove();
    }

    template <typename Page>
    Page* page()
    {
        // Null means either that no page is open or that the open page is of another kind, so a
        // non-null check after a click also proves which page came up.
        return dynamic_cast<Page*> (circuit->getCurrentPage());
    }

    void click (juce::Button& b) { qvtest::click (b, b.getLocalBounds().getCentre().toFloat()); }

    void shoot (const juce::String& name)
    {
        qvtest::pump (60);
        qvtest::savePng (qvtest::snapshot (*editor), qvtest::screenshotFile (name));
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    // The probe is given a raw pointer out of archives.product. Members are destroyed in reverse
    // order, so declaring the archives earlier keeps them alive longer than the circuit.
    qvtest::scopedGuiArchives archives;
    qvtest::scopedSharedFolder shared;
    qvtest::TempFolder temp;
    std::unique_ptr<qvtest::ownerStandIn> editor;
    std::unique_ptr<qvtest::TestWindow> window;
    std::unique_ptr<Probe> circuit;
};

// The two numberings differ only in where bass sits: character 3 is position 0, which moves
// characters 0 to 2 up by one, while 4 and 5 stay. Crunch, character 1, is therefore position 2,
// and position 2 leads back to 1.
TEST (ProfilerWizardTypes, CharacterAndPositionNumberTheSixTypesDifferently)
{
    // clean, crunch, heavy, bass, British, hot
    const int positions[6] = { 1, 2, 3, 0, 4, 5 };
    for (int character = 0; character < 6; ++character)
    {
        EXPECT_EQ (qv::positionForCharacter (character), positions[character]);
        EXPECT_EQ (qv::characterForPosition (positions[character]), character);
    }
    for (int outside : { -1, 6, 99 })
    {
        // The fallbacks are not symmetric. An unknown character still gets a position to show, 0,
        // while an unknown position gives -1, which is no type at all.
        EXPECT_EQ (qv::positionForCharacter (outside), 0);
        EXPECT_EQ (qv::characterForPosition (outside), -1);
    }
}

TEST_F (ProfilerWizard, RunsFromStartThroughAnalyzeAndFinalizeToItsEnd)
{
    circuit->moduleProperties["CHARACTER"] = 9;   // outside the six types
    circuit->moduleProperties["MODULE_FRIENDLY_NAME"] = "Amp Profiler";
    ASSERT_TRUE (circuit->startWizard (editor.get(), false));
    EXPECT_FALSE (circuit->startWizard (editor.get(), false)) << "one wizard at a time";

    auto* start = page<wizard_vexilprofiler_v3_start>();
    ASSERT_NE (start, nullptr);
    // The page is centred in the 900 by 560 editor, so its corner lies at 85, 80.
    EXPECT_EQ (start->getBounds(), juce::Rectangle<int> ((900 - 730) / 2, (560 - 400) / 2, 730, 400));
    EXPECT_FALSE (start->getTitleBar()->isVisible());
    EXPECT_FALSE (start->getButtonBar()->isVisible());
    auto* selector = dynamic_cast<jControlFilmstrip*> (start->getSelector().findControl ("POSITION"));
    ASSERT_NE (selector, nullptr) << "the six-way selector's filmstrip is in the GUI art";
    EXPECT_EQ (selector->getWidth(), 100);
    EXPECT_EQ ((int) start->getSelector().getMappedValue ("POSITION"), 0) << "an unknown type shows bass";
    shoot ("profilerwizard_start");

    // Continue without touching the selector stores what it shows.
    click (start->getContinueButton());
    ASSERT_FALSE (circuit->propertyWrites.empty());
    EXPECT_EQ (circuit->propertyWrites.back().name, "CHARACTER");
    // The stored 9 was shown as position 0, and position 0 is character 3. Continue writes that,
    // so the invalid number does not survive the start page.
    EXPECT_EQ ((int) circuit->propertyWrites.back().value, 3);

    auto* analyze = page<wizard_vexilprofiler_v3_analyze>();
    ASSERT_NE (analyze, nullptr);
    EXPECT_EQ (circuit->attachedPanel.getComponent(), analyze) << "the page shows the circuit's progress";
    // Which test-tone button is offered depends on the type just stored: 3 is bass, so GUITAR
    // stays off. FINALIZE... waits for a finished run.
    EXPECT_TRUE (analyze->getButton ("BASS").isEnabled());
    EXPECT_FALSE (analyze->getButton ("GUITAR").isEnabled());
    EXPECT_FALSE (analyze->getButton ("FINALIZE...").isEnabled());
    shoot ("profilerwizard_analyze");

    // The run ends with the demonstration message; then the page may finish.
    circuit->postGuiMessage ("vexilprofiler_demo_software", "1");
    // The message is delivered through the message loop, so the page cannot be expected to be done
    // straight after the post.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return analyze->isDone(); }, 2000));
    // By the time the page is done, the message has also reached the circuit as a call with the
    // same name and value.
    EXPECT_EQ (circuit->calls.back().name, "vexilprofiler_demo_software");
    EXPECT_EQ (circuit->calls.back().value.toString(), "1");
    EXPECT_TRUE (analyze->getButton ("FINALIZE...").isEnabled());
    click (analyze->getButton ("FINALIZE..."));

    auto* finalize = page<wizard_vexilprofiler_v3_finalize>();
    ASSERT_NE (finalize, nullptr);
    EXPECT_EQ (finalize->getBounds().getWidth(), 730);
    EXPECT_EQ (finalize->getBounds().getHeight(), 400);
    EXPECT_EQ (finalize->getNameEditor().getText(), "Amp Profiler");
    qvtest::pump (30);
    EXPECT_EQ (circuit->attachedPanel.getComponent(), nullptr) << "the analyze page let go of the progress";
    shoot ("profilerwizard_finalize");

    // With false the editor sends no change notice, so the new name reaches the property through
    // DONE.
    finalize->getNameEditor().setText ("Plexi Jump", false);
    click (finalize->getButton ("DONE"));
    EXPECT_FALSE (circuit->isWizardOpen());
    EXPECT_EQ (circuit->wizardEnds, 1);
    ASSERT_EQ (circuit->textColours.size(), 1u);
    EXPECT_EQ (circuit->textColours[0], 0xff000000u) << "the editor's initial colour";
    EXPECT_EQ (circuit->moduleProperties["MODULE_FRIENDLY_NAME"].toString(), "Plexi Jump");
    // The wizard counts as closed as soon as DONE is clicked, but its dialogs are looked for only
    // after the loop has had time to remove them.
    qvtest::pump (50);
    EXPECT_TRUE (qvtest::openDialogs<wizardComponentAdvanced> (*editor).empty());

    // It opens again at the start page, now showing the stored type.
    ASSERT_TRUE (circuit->startWizard (editor.get(), false));
    ASSERT_NE (page<wizard_vexilprofiler_v3_start>(), nullptr);
    // Position 0 now comes from the stored 3. The unknown 9 gave the same position, so only the
    // property write checked earlier tells the two apart.
    EXPECT_EQ ((int) page<wizard_vexilprofiler_v3_start>()->getSelector().getMappedValue ("POSITION"), 0);
    click (page<wizard_vexilprofiler_v3_start>()->getCancelButton());
    EXPECT_FALSE (circuit->isWizardOpen());
    // Cancelling counts as an end just as DONE does, hence 2.
    EXPECT_EQ (circuit->wizardEnds, 2);
}

TEST_F (ProfilerWizard, TheSelectorWritesTheTypeItPointsAt)
{
    circuit->moduleProperties["CHARACTER"] = 1;   // crunch
    ASSERT_TRUE (circuit->startWizard (editor.get(), false));
    auto* start = page<wizard_vexilprofiler_v3_start>();
    ASSERT_NE (start, nullptr);
    EXPECT_EQ ((int) start->getSelector().getMappedValue ("POSITION"), 2);

    // What the filmstrip says when it is moved, position by position.
    for (int position = 0; position < 6; ++position)
    {
        // Position 3, for example, has to store character 2. The value is set first and then sent,
        // as the control would report a move.
        start->getSelector().broadcastValue ("POSITION", position);
        start->getSelector().findControl ("POSITION")->sendValue (false, 0);
        EXPECT_EQ ((int) circuit->moduleProperties["CHARACTER"], qv::characterForPosition (position));
    }
    click (start->getCancelButton());
    EXPECT_FALSE (circuit->isWizardOpen());
}

TEST_F (ProfilerWizard, TheAnalyzePageFollowsTheRunAndItsProgress)
{
    circuit->moduleProperties["CHARACTER"] = 0;
    circuit->answerTrueFor.add ("getFilesAndProcess");
    circuit->response = { -12.0f, -6.0f, -3.0f, 0.0f, -1.0f, -4.0f, -9.0f, -20.0f };
    ASSERT_TRUE (circuit->startWizard (editor.get(), false));
    click (page<wizard_vexilprofiler_v3_start>()->getContinueButton());
    auto* analyze = page<wizard_vexilprofiler_v3_analyze>();
    ASSERT_NE (analyze, nullptr);
    EXPECT_TRUE (analyze->getButton ("GUITAR").isEnabled());
    EXPECT_FALSE (analyze->getButton ("BASS").isEnabled());

    // A test-tone clip is written and the player told what comes next.
    qvtest::AlertRecorder alerts;
    // The recorder is already in place, so the notice raised by this click is caught.
    click (analyze->getButton ("GUITAR"));
    EXPECT_EQ (circuit->calls.back().name, "createAndSaveLiveWavefileGuitar");
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].contains ("\"LOAD CLIP\""));

    // Processing starts, and the profiler says it runs: every button waits
    // across the page's ticks, and the graph follows the target.
    circuit->running = true;
    // The running flag is set before the click because a tick that finds the circuit idle ends the
    // busy state, as the early end further down shows.
    click (analyze->getButton ("LOAD CLIP"));
    EXPECT_EQ (circuit->calls.back().name, "getFilesAndProcess");
    qvtest::pump (250);
    EXPECT_TRUE (analyze->isBusy());
    for (auto* text : { "CANCEL", "LOAD CLIP", "GUITAR", "BASS", "BACK", "FINALIZE..." })
        EXPECT_FALSE (analyze->getButton (text).isEnabled()) << text;
    const int fetches = circuit->targetFetches;
    // Calling the tick directly makes the fetch count comparable without waiting for the timer.
    analyze->tick();
    EXPECT_GT (circuit->targetFetches, fetches);
    auto* graph = dynamic_cast<jGraph*> (analyze->getGraph().findControl ("RESPONSE"));
    ASSERT_NE (graph, nullptr);
    graph->renderImage();
    // One point for each of the eight response values set at the start.
    EXPECT_EQ (graph->getTrace (0).count, 8);

    // The circuit's progress: begun, ranged and reported.
    circuit->beginProgress ("analysis", "Analysis", "Analyzing the clip...", "", "", "");
    circuit->setProgress ("analysis", "", 0.0, 1.0, "%");
    circuit->updateProgress ("analysis", 37.5, 1);
    // In percent the fraction is dropped, not rounded: 37.5 reads "37%". With "s" as the unit the
    // same value keeps its decimal.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return analyze->progressText() == "37%"; }, 2000));
    shoot ("profilerwizard_analyze_busy");
    circuit->setProgress ("analysis", "", 0.0, 1.0, "s");
    circuit->updateProgress ("analysis", 37.5, 1);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return analyze->progressText() == "37.5 s"; }, 2000));
    // A value of zero clears the text instead of showing "0 s".
    circuit->updateProgress ("analysis", 0.0, 1);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return analyze->progressText().isEmpty(); }, 2000));

    // A run that ends early gives the buttons back, without finalizing.
    circuit->running = false;
    // The tick sees that the circuit has stopped. No finishing message came, so the page is idle
    // but not done, and FINALIZE... stays locked.
    analyze->tick();
    EXPECT_FALSE (analyze->isBusy());
    EXPECT_TRUE (analyze->getButton ("LOAD CLIP").isEnabled());
    EXPECT_FALSE (analyze->getButton ("FINALIZE...").isEnabled());

    // The profiler may also just say it runs (its command answers false).
    circuit->answerTrueFor.clear();
    // The command now answers false and the circuit is not running yet, so the click alone leaves
    // the page idle. The next tick picks up the running flag.
    click (analyze->getButton ("LOAD CLIP"));
    EXPECT_FALSE (analyze->isBusy());
    circuit->running = true;
    analyze->tick();
    EXPECT_TRUE (analyze->isBusy());
    circuit->postGuiMessage ("vexilprofiler_demo_software", "1");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return analyze->isDone(); }, 2000));
    // The running flag is still true here, so being done outranks it and frees the buttons.
    for (auto* text : { "CANCEL", "LOAD CLIP", "GUITAR", "BACK", "FINALIZE..." })
        EXPECT_TRUE (analyze->getButton (text).isEnabled()) << text;
    EXPECT_FALSE (analyze->getButton ("BASS").isEnabled()) << "a guitar target offers the guitar clip only";

    // Back from the finalize page: a fresh analyze page, not finalized yet.
    circuit->running = false;   // the run is over
    click (analyze->getButton ("FINALIZE..."));
    auto* finalize = page<wizard_vexilprofiler_v3_finalize>();
    ASSERT_NE (finalize, nullptr);
    click (finalize->getButton ("KNOB GRAPHICS..."));
    click (finalize->getButton ("BROWSE..."));
    // The order follows the clicks: KNOB GRAPHICS... asks for "knobs", BROWSE... for "background".
    EXPECT_EQ (circuit->customized, juce::StringArray ("knobs", "background"));
    click (finalize->getButton ("BACK"));
    auto* again = page<wizard_vexilprofiler_v3_analyze>();
    ASSERT_NE (again, nullptr);
    EXPECT_FALSE (again->isDone()) << "nothing is carried from the last visit";
    EXPECT_FALSE (again->getButton ("FINALIZE...").isEnabled());

    // The demonstration setting is the player's.
    const bool demo = again->getDemoToggle().getToggleState();
    click (again->getDemoToggle());
    EXPECT_EQ (readSharedSettingBool ("TG_demo", ! demo), ! demo);
    click (again->getButton ("CANCEL"));
    EXPECT_FALSE (circuit->isWizardOpen());
    EXPECT_TRUE (circuit->textColours.empty()) << "only DONE applies the colour";
}

TEST_F (ProfilerWizard, APageOfACircuitThatGoesClosesAndDropsWhatWasPostedToIt)
{
    for (bool throughTheEditor : { true, false })
    {
        SCOPED_TRACE (throughTheEditor ? "the editor closes it" : "the circuit's end closes it");
        // Each pass needs a circuit of its own, since the pass ends by destroying it.
        circuit = std::make_unique<Probe> (editor.get(), archives.product.get());
        circuit->running = true;
        ASSERT_TRUE (circuit->startWizard (editor.get(), false));
        click (page<wizard_vexilprofiler_v3_start>()->getContinueButton());
        // A safe pointer turns null when the page is deleted, so it can still be asked after the
        // circuit has gone.
        juce::Component::SafePointer<juce::Component> analyze (page<wizard_vexilprofiler_v3_analyze>());
        ASSERT_NE (analyze.getComponent(), nullptr);

        // Commands on their way to the page when the circuit goes.
        circuit->updateProgress ("analysis", 12.0, 1);
        // Nothing is pumped between these posts and the circuit's end, so they are still on their
        // way when their sender goes.
        circuit->postGuiMessage ("vexilprofiler_demo_software", "1");
        // The first pass closes the page while the circuit is alive; the second leaves that to the
        // circuit's destruction alone.
        if (throughTheEditor)
            jEngineGUI::closeWizardOf (circuit.get());
        circuit.reset();

        ASSERT_TRUE (qvtest::pumpUntil ([&] { return analyze.getComponent() == nullptr; }, 2000));
        qvtest::pump (150);   // the timer would have fired
        EXPECT_TRUE (qvtest::openDialogs<wizardComponentAdvanced> (*editor).empty());
    }
}

TEST_F (ProfilerWizard, AnEditorThatGoesTakesThePagesAndTheWizardCountsAsClosed)
{
    ASSERT_TRUE (circuit->startWizard (editor.get(), false));
    ASSERT_NE (page<wizard_vexilprofiler_v3_start>(), nullptr);
    // Only the circuit is left after this. It must report no current page, not a pointer to a
    // deleted one, and TearDown's later resets find these two already null.
    window.reset();
    editor.reset();
    qvtest::pump (50);
    EXPECT_FALSE (circuit->isWizardOpen());
    EXPECT_EQ (circuit->getCurrentPage(), nullptr);
}

TEST_F (ProfilerWizard, MessageModeShowsTheTextsAsButtons)
{
    class Asking final : public circuitwizardcallback
    {
    public:
        // Returning true asks for a message page built from the title and texts set here.
        // Returning false for a name means there is no such page.
        bool prepareMessagePage (const juce::String& name) override
        {
            asked.add (name);
            if (name != "start")
                return false;
            messageTitle = "Profiler";
            messageTexts = { "Record", "Load" };
            return true;
        }
        void onWizardClosed() override { ++ends; }
        juce::StringArray asked;
        int ends = 0;
    } asking;

    ASSERT_TRUE (asking.startWizard (editor.get(), true));
    auto* dialog = dynamic_cast<circuitwizardmessagepage*> (asking.getCurrentPage());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getWidth(), 300);
    EXPECT_EQ (dialog->getHeight(), 100);
    ASSERT_EQ (dialog->getButtonBar()->getNumButtons(), 2);
    shoot ("profilerwizard_message");
    // Button 1 carries the second text, "Load", and that text is the next page name asked for. The
    // callback declines it, so the wizard closes and onWizardClosed runs once.
    click (*dialog->getButtonBar()->getButton (1));
    EXPECT_EQ (asking.asked, juce::StringArray ("start", "Load"));
    EXPECT_EQ (asking.ends, 1);
    // The callback is a local object, so the dialog gets time to finish closing before it goes out
    // of scope.
    qvtest::pump (30);
}
} // namespace
} // namespace profilerwizard_tests
