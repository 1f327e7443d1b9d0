// The profiling progress dialog in a real window: what it polls, how the bar
// follows the engine's answers, when it ends the run, and the routing switch
// of an input run.

#include "engine/engine.h"
#include "gui/editor/profilingprogress.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace profilingprogress_tests
{
namespace
{

namespace
{
class editorStandIn : public juce::Component
{
public:
    editorStandIn() { setSize (800, 600); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

struct finishCall
{
    bool input;
    bool showFollowUp;
};

// The bar of a 500 x 200 dialog at scale 1 centred in the 800 x 600 editor:
// the dialog sits at (150, 200); its bar is 400 wide from x 50 and 21 high
// from y 115.
constexpr int barLeft = 150 + 50, barRight = barLeft + 400, barTop = 200 + 115, barHeight = 21;
constexpr int barMiddleY = barTop + barHeight / 2;

// One channel of a colour of the given alpha drawn over an opaque background.
float over (juce::uint8 background, juce::uint8 colour, float alpha)
{
    return (float) background + ((float) colour - (float) background) * alpha;
}

class ProfilingProgress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        window = std::make_unique<qvtest::TestWindow> (editor);
        engine = std::make_unique<jcEngine>();
        profilingprogress::setFinishObserverForTests ([this] (bool input, bool followUp) {
            finishes.push_back ({ input, followUp });
        });
    }

    void TearDown() override
    {
        profilingprogress::setProgressReaderForTests ({});
        for (int i = editor.getNumChildComponents(); --i >= 0;)
            delete editor.getChildComponent (i);
        qvtest::pump (30);
        profilingprogress::setFinishObserverForTests ({});
        window.reset();
        engine.reset();
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        laf.reset();
    }

    // Answers the polled settings from the fixture's values and notes the names.
    void driveProgress()
    {
        profilingprogress::setProgressReaderForTests ([this] (const juce::String& name) -> juce::var {
            asked.addIfNotAlreadyThere (name);
            return name.endsWith ("_status") ? juce::var (status) : juce::var (progress);
        });
    }

    profilingprogress* findDialog()
    {
        for (auto* child : editor.getChildren())
            if (auto* overlay = dynamic_cast<jInvisibleComponent*> (child))
                if (auto* d = dynamic_cast<profilingprogress*> (overlay->getDialog()); d != nullptr && ! d->isClosing())
                    return d;
        return nullptr;
    }

    // Opens an output run's dialog whose ticks the test gives by hand.
    profilingprogress* openManual (bool input = false)
    {
        qv::openProfilingProgress (&editor, *engine, input ? "Profiling sound of guitar..." : "Profiling sound of preset...",
                                   input ? "pickupprofilecancel" : "profilecancel",
                                   input ? "pickupprofileprogress" : "profileprogress", input);
        auto* d = findDialog();
        if (d != nullptr)
            d->stopTimer();
        return d;
    }

    void tick (profilingprogress& d, double p, int s = 2)
    {
        progress = p;
        status = s;
        d.timerCallback();
    }

    std::unique_ptr<lookAndFeelQuorvane> laf;
    editorStandIn editor;
    std::unique_ptr<qvtest::TestWindow> window;
    std::unique_ptr<jcEngine> engine;
    std::vector<finishCall> finishes;
    juce::StringArray asked;
    double progress = 0.0;
    int status = 2;
};
} // namespace

TEST_F (ProfilingProgress, OpensCentredAtItsScaledSizeAndPollsTheEngine)
{
    qv::openProfilingProgress (&editor, *engine, "Profiling sound of preset...", "profilecancel", "profileprogress",
                               false);
    auto* dialog = findDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (150, 200, 500, 200));
    EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Profiling sound of preset...");
    EXPECT_EQ (dialog->getCancelName(), "profilecancel");
    EXPECT_TRUE (dialog->isTimerRunning());
    EXPECT_EQ (dialog->getTimerInterval(), 25);
    EXPECT_DOUBLE_EQ (dialog->getDisplayedProgress(), 0.0);

    // An engine without a sample rate answers a progress of 1: the live
    // timer picks it up, the bar fills, and the run goes on (nothing ends).
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return dialog->getDisplayedProgress() == 1.0; }, 2000));
    qvtest::pump (60);
    EXPECT_EQ (dialog->getPaintedBarText(), "100%");
    EXPECT_FALSE (dialog->isDone());
    EXPECT_TRUE (finishes.empty());
    ASSERT_EQ (findDialog(), dialog);

    // A larger GUI scale makes a larger dialog.
    setGUIScaling (&editor, 1.5);
    qv::openProfilingProgress (&editor, *engine, "Profiling sound of guitar...", "pickupprofilecancel",
                               "pickupprofileprogress", true);
    profilingprogress* scaled = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* overlay = dynamic_cast<jInvisibleComponent*> (child))
            if (auto* d = dynamic_cast<profilingprogress*> (overlay->getDialog()); d != nullptr && d != dialog)
                scaled = d;
    ASSERT_NE (scaled, nullptr);
    EXPECT_EQ (scaled->getBounds(), juce::Rectangle<int> (25, 150, 750, 300));
}

TEST_F (ProfilingProgress, DisplayedProgressRisesAtOnceAndFallsSmoothly)
{
    driveProgress();
    auto* dialog = openManual();
    ASSERT_NE (dialog, nullptr);

    struct step
    {
        double answer, displayed;
    };
    const step steps[] = {
        { 0.8, 0.8 }, { 0.4, 0.7 }, { 0.4, 0.625 }, { 0.4, 0.56875 }, { 0.9, 0.9 },
        // An unreadable answer counts as no progress.
        { std::numeric_limits<double>::quiet_NaN(), 0.675 },
    };
    for (const auto& s : steps)
    {
        tick (*dialog, s.answer);
        EXPECT_NEAR (dialog->getDisplayedProgress(), s.displayed, 1e-12) << "answer " << s.answer;
    }
    EXPECT_TRUE (asked.contains ("profileprogress"));
    EXPECT_TRUE (asked.contains ("profileprogress_status"));
    EXPECT_EQ (asked.size(), 2);
    EXPECT_TRUE (finishes.empty());
}

TEST_F (ProfilingProgress, CompletedRunIsPaintedFullOnceThenEndsWithFollowUpAndCloses)
{
    driveProgress();
    juce::Component::SafePointer<profilingprogress> dialog (openManual());
    ASSERT_NE (dialog, nullptr);

    // Without a paint in between, a completed answer does not close it.
    tick (*dialog, 2.0);
    tick (*dialog, 2.0);
    EXPECT_FALSE (dialog->isDone());
    EXPECT_TRUE (finishes.empty());

    const auto shot = qvtest::snapshot (editor);
    qvtest::savePng (shot, qvtest::screenshotFile ("profilingprogress_complete"));
    EXPECT_TRUE (dialog->isDone());
    EXPECT_EQ (dialog->getPaintedBarText(), " ");
    // Filled from end to end in the full colour.
    const auto left = qvtest::pixel (shot, barLeft + 5, barMiddleY);
    EXPECT_EQ (qvtest::pixel (shot, barRight - 5, barMiddleY), left);
    EXPECT_NE (left, qvtest::pixel (shot, barLeft + 5, barTop - 4));
    // The outline is black.
    EXPECT_EQ (qvtest::pixel (shot, barLeft, barMiddleY), juce::Colours::black);
    EXPECT_EQ (qvtest::pixel (shot, barRight - 1, barTop), juce::Colours::black);

    tick (*dialog, 2.0);
    ASSERT_EQ (finishes.size(), 1u);
    EXPECT_FALSE (finishes[0].input);
    EXPECT_TRUE (finishes[0].showFollowUp);
    EXPECT_FALSE (dialog->isTimerRunning());
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return dialog == nullptr; }, 1000));
    EXPECT_EQ (finishes.size(), 1u);
    EXPECT_FALSE (isAnyDialogOpen());
}

TEST_F (ProfilingProgress, PercentageIsWholePercentsLimitedToTheRange)
{
    struct row
    {
        double displayed;
        const char* text;
    };
    const row rows[] = {
        { -0.125, "0%" }, { 0.0, "0%" }, { 0.5, "50%" }, { 0.999, "99%" }, { 1.0, "100%" }, { 1.2, "100%" },
        { 1e300, "100%" }, { -std::numeric_limits<double>::infinity(), "0%" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (profilingprogress::percentText (r.displayed), r.text) << r.displayed;

    // A negative answer leaves the bar empty and shows 0 %.
    driveProgress();
    auto* dialog = openManual();
    ASSERT_NE (dialog, nullptr);
    tick (*dialog, -0.5);
    EXPECT_LT (dialog->getDisplayedProgress(), 0.0);
    const auto shot = qvtest::snapshot (editor);
    qvtest::savePng (shot, qvtest::screenshotFile ("profilingprogress_negative"));
    EXPECT_EQ (dialog->getPaintedBarText(), "0%");
    EXPECT_EQ (qvtest::pixel (shot, barLeft + 5, barMiddleY), qvtest::pixel (shot, barLeft + 5, barTop - 4));
}

TEST_F (ProfilingProgress, QuietInputDimsTheBarAndWarns)
{
    driveProgress();
    auto* dialog = openManual();
    ASSERT_NE (dialog, nullptr);

    struct row
    {
        int status;
        float alpha; // of the bar colour 0x665577ff
        const char* text;
    };
    const row rows[] = { { 2, 0.4f, "50%" }, { 0, 0.4f, "50%" }, { 1, 0.2f, "Insufficient volume!" } };
    for (const auto& r : rows)
    {
        tick (*dialog, 0.5, r.status);
        const auto shot = qvtest::snapshot (editor);
        if (r.status == 1)
            qvtest::savePng (shot, qvtest::screenshotFile ("profilingprogress_quiet"));
        EXPECT_EQ (dialog->getPaintedBarText(), r.text) << "status " << r.status;

        // The empty half of the bar shows the background the fill is drawn over.
        const auto background = qvtest::pixel (shot, barRight - 5, barMiddleY);
        const auto filled = qvtest::pixel (shot, barLeft + 5, barMiddleY);
        EXPECT_NEAR (filled.getRed(), over (background.getRed(), 0x55, r.alpha), 1.5f) << "status " << r.status;
        EXPECT_NEAR (filled.getGreen(), over (background.getGreen(), 0x77, r.alpha), 1.5f) << "status " << r.status;
        EXPECT_NEAR (filled.getBlue(), over (background.getBlue(), 0xff, r.alpha), 1.5f) << "status " << r.status;
        // The fill ends at half the bar (looked at above the centred text).
        EXPECT_NE (qvtest::pixel (shot, barLeft + 198, barTop + 2), background);
        EXPECT_EQ (qvtest::pixel (shot, barLeft + 202, barTop + 2), background);
    }
    EXPECT_EQ (dialog->getStatusText(), "Insufficient volume!");
    tick (*dialog, 0.5, 2);
    EXPECT_TRUE (dialog->getStatusText().isEmpty());
}

TEST_F (ProfilingProgress, InputRunUsesDirectInputUntilTheDialogGoes)
{
    driveProgress();
    engine->setGlobalSetting ("global_streaming_routing", 1, true, true);

    // The user's close (a click beside the dialog) ends the run without follow-up.
    juce::Component::SafePointer<profilingprogress> dialog (openManual (true));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (engine->getStreamingRouting(), 3);
    EXPECT_EQ (dialog->getSavedRouting(), 1);
    tick (*dialog, 0.3);
    EXPECT_TRUE (asked.contains ("pickupprofileprogress"));
    qvtest::click (editor, { 20.0f, 20.0f });
    ASSERT_EQ (finishes.size(), 1u);
    EXPECT_TRUE (finishes[0].input);
    EXPECT_FALSE (finishes[0].showFollowUp);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return dialog == nullptr; }, 1000));
    EXPECT_EQ (engine->getStreamingRouting(), 1);
    EXPECT_EQ (finishes.size(), 1u);

    // A dialog deleted with its editor's overlay still releases the run.
    engine->setGlobalSetting ("global_streaming_routing", 0, true, true);
    dialog = openManual (true);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (engine->getStreamingRouting(), 3);
    delete dialog->getOverlay();
    EXPECT_EQ (engine->getStreamingRouting(), 0);
    ASSERT_EQ (finishes.size(), 2u);
    EXPECT_FALSE (finishes[1].showFollowUp);

    // An output run leaves the routing alone.
    engine->setGlobalSetting ("global_streaming_routing", 1, true, true);
    dialog = openManual (false);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (engine->getStreamingRouting(), 1);
    dialog->closeWithDone();
    qvtest::pump (30);
    EXPECT_EQ (engine->getStreamingRouting(), 1);
    ASSERT_EQ (finishes.size(), 3u);
    EXPECT_FALSE (finishes[2].input);
}
} // namespace
} // namespace profilingprogress_tests
