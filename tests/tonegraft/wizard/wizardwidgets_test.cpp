/*
 * Checks the wizard's small widgets one by one, through their getters and by sampling pixels of
 * snapshots at points worked out from the layout, then draws them all together for people to look
 * at. The fixture opens two packed archives, chains them and points the global guiArchive at the
 * pair, since typefaces and pictures are looked up through it; TearDown puts the pointer back
 * before the archives go. Meter peaks run on a clock the test moves by hand, while staleness and
 * page fades need the real message loop. The last two tests mainly save PNG files at scales 1 and
 * 2.
 */
#include "presets/sharedfolder.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tonegraft/wizard/wizardframe.h"
#include "tonegraft/wizard/wizardwidgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wizardwidgets_test
{
// The widgets over the GUI resources the build packs: the cloning program's
// archive over the shared one, as tonegraft-app chains them.
class WizardWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        const auto gui = qvtest::binaryDir().getChildFile ("shared/gui");
        ASSERT_TRUE (gui.getChildFile ("TG.sa").existsAsFile()) << "build the qv_shared_data target";
        shared.open (gui.getChildFile ("shared.sa").getFullPathName());
        product.open (gui.getChildFile ("TG.sa").getFullPathName());
        // What TG.sa does not hold is looked for in shared.sa, so product has to be the one
        // guiArchive points at.
        product.setFallback (&shared, false);
        saved = guiArchive;
        guiArchive = &product;
        qv::clearWizardFonts();
    }

    void TearDown() override
    {
        guiArchive = saved;
        qv::clearWizardFonts();
    }

    // shared is declared first so that it is destroyed last, after the product archive that refers
    // to it.
    jSimpleArchive shared, product;
    jSimpleArchive* saved = nullptr;
};

juce::Colour at (const juce::Image& image, int x, int y)
{
    return qvtest::pixel (image, x, y);
}

// Compares red, green and blue one at a time and leaves alpha out. With a tolerance of 12, 0xD8 =
// 216 matches 204 to 228.
bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST_F (WizardWidgetsTest, ProgressIsClampedAndFilledToItsShare)
{
    brimwavyProgress progress;
    // NaN compares false with both limits, so a plain range check could let it through; it has to
    // come out as 0, like negative values.
    const std::pair<float, float> cases[] = {
        { 42.7f, 42.7f }, { 150.0f, 100.0f }, { -3.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 0.0f, 0.0f }, { 100.0f, 100.0f },
    };
    for (const auto& [in, out] : cases)
    {
        progress.setProgress (in);
        EXPECT_EQ (progress.getProgress(), out) << in;
    }
    progress.setSize (200, 24);
    progress.setProgress (25.0f);
    const auto image = qvtest::snapshot (progress);
    // 25 % of 200 is a fill up to x = 50, so one probe lies inside it and the other well past it.
    EXPECT_TRUE (near (at (image, 20, 2), wizardColours::accent));
    EXPECT_TRUE (near (at (image, 100, 2), wizardColours::panel));
}

// Heights are shares of 200 below the top: 0 dB is at 15 %, 10 + 30 = 40, and -6 dB at 35 %, 10 +
// 70 = 80. Between table points the position is interpolated, so 3 dB lies half-way between 10 and
// 40. Levels above +6 and below -60 dB are pinned to the ends.
TEST_F (WizardWidgetsTest, MeterScaleMapsLevelsThroughItsTable)
{
    // Top 10, height 200.
    const std::pair<float, float> cases[] = {
        { 20.0f, 10.0f }, { 6.0f, 10.0f },  { 3.0f, 25.0f },     { 0.0f, 40.0f },   { -6.0f, 80.0f },
        { -9.0f, 100.0f }, { -30.0f, 160.0f }, { -50.0f, 200.0f }, { -60.0f, 210.0f }, { -90.0f, 210.0f },
    };
    for (const auto& [db, y] : cases)
        EXPECT_NEAR (betterLevelIndicator::scalePosition (db, 10.0f, 200.0f), y, 1e-3f) << db;
}

TEST_F (WizardWidgetsTest, MeterLevelsZerosStaleAndPeakHold)
{
    betterLevelIndicator meter;
    double now = 5000.0;
    // This clock times the peak hold only; staleness comes from a real timer, as now stands still
    // while the test waits for it further down.
    meter.setClock ([&] { return now; });
    EXPECT_TRUE (meter.isStale());
    EXPECT_EQ (meter.getLevel(), -100.0f);

    // Zeros show no bar and never start the stale timer.
    meter.setLevel (0.0f, true, false);
    // -128 marks silence and -100 a stale meter, so the two can be told apart: a stale timer
    // running out during the wait would turn this into -100.
    EXPECT_EQ (meter.getLevel(), -128.0f);
    qvtest::pump (650);
    EXPECT_EQ (meter.getLevel(), -128.0f);

    // The program's dB factor.
    meter.setLevel (-0.5f, false, true);
    // The sign is dropped: -0.5 counts as 0.5, and 8.656 x ln 0.5 is about -6.0 dB.
    EXPECT_NEAR (meter.getLevel(), 8.656f * std::log (0.5f), 1e-4f);
    EXPECT_FALSE (meter.isStale());
    EXPECT_FALSE (meter.isShowingScale());
    EXPECT_TRUE (meter.isFramed());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return meter.isStale(); }, 2000));
    EXPECT_EQ (meter.getLevel(), -100.0f);

    // 0 dB: the peak is held a second, then falls a dB per repaint.
    meter.setSize (40, 222);
    meter.setLevel (1.0f, true, false);
    EXPECT_NEAR (meter.getPeak(), 0.0f, 1e-5f);
    now += 900.0;
    qvtest::snapshot (meter);
    EXPECT_NEAR (meter.getPeak(), 0.0f, 1e-5f);
    // Now 1100 ms after the level, past the hold. Painting itself lowers the peak, so the next
    // snapshot takes off another dB though the clock has not moved.
    now += 200.0;
    qvtest::snapshot (meter);
    EXPECT_NEAR (meter.getPeak(), -1.0f, 1e-5f);
    qvtest::snapshot (meter);
    EXPECT_NEAR (meter.getPeak(), -2.0f, 1e-5f);
    // A louder level takes the peak back up and restarts the hold.
    meter.setLevel (2.0f, true, false);
    EXPECT_NEAR (meter.getPeak(), 8.656f * std::log (2.0f), 1e-4f);
}

TEST_F (WizardWidgetsTest, MeterBarTopFollowsTheScale)
{
    betterLevelIndicator meter;
    meter.setSize (40, 222); // with the scale: meter area from 11, 200 high
    const int barX = 26;     // inside w / 2 + 3.5 .. w - 2
    meter.setLevel (1.0f, true, false);
    auto image = qvtest::snapshot (meter);
    // 0 dB at 15 %: y = 41; yellow above -6 dB (y = 81), green below.
    EXPECT_TRUE (near (at (image, barX, 36), wizardColours::panel));
    EXPECT_TRUE (near (at (image, barX, 46), juce::Colour (0xFFD8D808)));
    EXPECT_TRUE (near (at (image, barX, 120), juce::Colour (0xFF08D808)));

    meter.setLevel (4.0f, true, false); // above +6 dB: pinned to the top
    image = qvtest::snapshot (meter);
    EXPECT_TRUE (near (at (image, barX, 13), juce::Colour (0xFFD8D808)));

    // Framed meters without a scale use the accent over the whole width.
    meter.setLevel (0.25f, false, true);
    image = qvtest::snapshot (meter);
    // x = 8 lies left of the half-width bar a meter with a scale draws, so accent here shows that
    // the bar now spans the width.
    EXPECT_TRUE (near (at (image, 8, 150), wizardColours::accent));
}

TEST_F (WizardWidgetsTest, WarningLightsHoldsAndFades)
{
    trivialWarningIndicator warning;
    EXPECT_FALSE (warning.isVisible());
    const float t = 0.7071f;
    warning.setMessage ("Level too hot", t);
    warning.setLevel (t);
    // At the threshold itself the text already lights: with t squared 0.5 and t cubed 0.3536, the
    // opacity is 0.3536 + 1 - 0.5 = 0.8536.
    EXPECT_NEAR (warning.getOpacity(), t * t * t + 1.0f - t * t, 1e-5f);
    EXPECT_NEAR (warning.getOpacity(), 0.8536f, 1e-3f);
    EXPECT_TRUE (warning.isVisible());

    // 49 more quiet calls stay lit (with the fading smoothed level); the
    // 50th starts the fade in steps of 0.1.
    for (int i = 0; i < 49; ++i)
        warning.setLevel (0.0f);
    EXPECT_EQ (warning.getHoldCounter(), 1);
    EXPECT_TRUE (warning.isVisible());
    const float lit = warning.getOpacity();
    // As the smoothed level dies away, its part of the opacity goes with it and 1 - 0.5 = 0.5
    // remains.
    EXPECT_GT (lit, 1.0f - t * t - 1e-4f);
    warning.setLevel (0.0f);
    EXPECT_EQ (warning.getHoldCounter(), 0);
    EXPECT_NEAR (warning.getOpacity(), lit - 0.1f, 1e-5f);
    int calls = 1;
    while (warning.isVisible() && calls < 20)
    {
        warning.setLevel (0.0f);
        ++calls;
    }
    EXPECT_FALSE (warning.isVisible());
    // From just above 0.5: 0.4, 0.3, 0.2, just above 0.1 (still shown), then out.
    EXPECT_EQ (calls, 5);
    for (int i = 0; i < 10; ++i)
        warning.setLevel (0.0f);
    EXPECT_EQ (warning.getOpacity(), 0.0f);

    // A failure text shows at once; a new message goes dark but keeps the
    // smoothed level.
    warning.showMessage ("The device did not answer.");
    EXPECT_TRUE (warning.isVisible());
    EXPECT_EQ (warning.getMessage(), "The device did not answer.");
    warning.setLevel (0.9f);
    warning.setMessage ("Level too hot", 0.95f);
    EXPECT_FALSE (warning.isVisible());
    EXPECT_EQ (warning.getOpacity(), 0.0f);
    // A rise is taken over at once, which is why this is exactly 0.9; a new message starts the
    // hold afresh but leaves this value alone.
    EXPECT_EQ (warning.getSmoothedLevel(), 0.9f);
    EXPECT_EQ (warning.getHoldCounter(), trivialWarningIndicator::holdCalls);
}

class CommandRecorder : public juce::Component
{
public:
    void handleCommandMessage (int id) override { commands.push_back (id); }
    std::vector<int> commands;
};

TEST_F (WizardWidgetsTest, SliderPostsItsCommandAndWritesItsValue)
{
    // -0.04 rounds to zero and must not show as -0.0.
    const std::pair<double, const char*> texts[] = {
        { -0.04, "0.0 dB" }, { 0.0, "0.0 dB" }, { 12.345, "12.3 dB" }, { -3.26, "-3.3 dB" }, { 100.0, "100.0 dB" },
    };
    for (const auto& [value, text] : texts)
        EXPECT_EQ (BrimwaveHorizontalSlider::valueText (value, "dB"), text) << value;

    CommandRecorder parent;
    // The last argument is the command id posted to the parent when the value changes; -1 posts
    // none, so only the 3 arrives below.
    BrimwaveHorizontalSlider refine ("Gain", "dB", 3), match ("Bass", "", -1);
    parent.addAndMakeVisible (refine);
    parent.addAndMakeVisible (match);
    refine.setRange (0.0, 10.0);
    match.setRange (0.0, 100.0);
    refine.setValue (4.0);
    match.setValue (40.0);
    qvtest::pump (50);
    EXPECT_EQ (parent.commands, (std::vector<int> { 3 }));
    EXPECT_EQ (refine.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // The fill reaches (w - 4) x 40 %: teal before it, the track after it.
    refine.setBounds (0, 0, 304, 40);
    const auto image = qvtest::snapshot (refine);
    EXPECT_TRUE (near (at (image, 100, 30), wizardColours::accent));
    EXPECT_TRUE (near (at (image, 160, 30), wizardColours::panel));
    // (304 - 4) x 0.4 = 120 is where the fill ends, and the thumb sits there.
    EXPECT_GT (qvtest::brightness (image, 119, 30), 0.9f); // the thumb
}

TEST_F (WizardWidgetsTest, ButtonsLightWhenOnOrHovered)
{
    genWizardPage::MiscButton next ("Next");
    next.setSize (120, 36);
    auto image = qvtest::snapshot (next);
    EXPECT_TRUE (near (at (image, 20, 18), wizardColours::control));
    next.setToggleState (true, juce::dontSendNotification);
    image = qvtest::snapshot (next);
    EXPECT_TRUE (near (at (image, 20, 18), wizardColours::accent));

    genWizardPage::GetStartedButton start;
    EXPECT_EQ (start.getButtonText(), "Let's get started");
    start.setSize (240, 48);
    image = qvtest::snapshot (start);
    EXPECT_TRUE (near (at (image, 24, 24), wizardColours::accent));

    // Fully transparent, so the probes in the middle read the button's own fill through it.
    juce::Image picture (juce::Image::ARGB, 20, 20, true);
    wizardImageToggleButton a (picture, 7), b (picture, 7);
    // A radio group works among the children of one parent, so both buttons need a common holder.
    juce::Component holder;
    holder.addAndMakeVisible (a);
    holder.addAndMakeVisible (b);
    a.setSize (100, 80);
    b.setSize (100, 80);
    a.setToggleState (true, juce::sendNotification);
    b.setToggleState (true, juce::sendNotification);
    EXPECT_FALSE (a.getToggleState()); // one radio group
    image = qvtest::snapshot (b);
    EXPECT_TRUE (near (at (image, 50, 40), wizardColours::offFill));
    EXPECT_TRUE (near (at (image, 1, 40), wizardColours::accent, 40));
    image = qvtest::snapshot (a);
    EXPECT_TRUE (near (at (image, 50, 40), wizardColours::panel));
}

TEST_F (WizardWidgetsTest, SpinnerTurnsAndDrawsOnlyWhileRunning)
{
    wizardRotatingImage spinner;
    ASSERT_TRUE (spinner.getPicture().isValid()) << "loading-ring.svg is missing from the GUI resources";
    EXPECT_EQ (spinner.getPicture().getWidth(), 185);
    spinner.setSize (120, 80);
    // A negative height selects the widget's own default instead of a size.
    spinner.setText ("12", -1.0f, juce::Colour (0xFF222226));
    EXPECT_FLOAT_EQ (spinner.getTextHeight(), 37.332f);
    spinner.setText ("12", 20.0f, juce::Colour (0xFF222226));
    EXPECT_FLOAT_EQ (spinner.getTextHeight(), 20.0f);

    auto idle = qvtest::snapshot (spinner);
    EXPECT_EQ (at (idle, 57, 38).getAlpha(), 0);
    spinner.startTimer (15);
    // Called by hand so that exactly one step has been made when the angle is read.
    spinner.timerCallback();
    EXPECT_FLOAT_EQ (spinner.getAngle(), wizardRotatingImage::step);
    auto running = qvtest::snapshot (spinner);
    EXPECT_GT (at (running, 57, 38).getAlpha(), 200);
    spinner.stopTimer();
}

// Every widget on one page-coloured panel, drawn at 1x and 2x for people to
// look at.
class WidgetSheet : public juce::Component
{
public:
    WidgetSheet()
    {
        for (auto* c : std::initializer_list<juce::Component*> { &progress, &meter, &framedMeter, &warning, &spinner,
                                                               &gain, &bass, &next, &back, &disabled, &start,
                                                               &stack, &pedal })
            addAndMakeVisible (c);
        progress.setProgress (62.5f);
        meter.setLevel (0.71f, true, false);
        framedMeter.setLevel (0.3f, false, true);
        warning.setMessage ("The return is clipping: turn the device's output down.", 0.7071f);
        warning.setLevel (0.95f);
        spinner.setText ("37 %", 20.0f, juce::Colour (0xFF222226));
        // The spinner draws only while its timer runs. A period of 1000 seconds keeps it running
        // without a tick of its own, and the 40 calls below set an angle that is the same from run
        // to run.
        spinner.startTimer (1000000);
        for (int i = 0; i < 40; ++i)
            spinner.timerCallback();
        gain.setRange (0.0, 10.0);
        gain.setValue (6.3);
        bass.setRange (-12.0, 12.0);
        bass.setValue (-0.04);
        back.setToggleState (true, juce::dontSendNotification);
        disabled.setEnabled (false);
        stack.setToggleState (true, juce::dontSendNotification);

        setSize (520, 380);
        progress.setBounds (20, 20, 300, 22);
        meter.setBounds (340, 20, 40, 222);
        framedMeter.setBounds (400, 20, 24, 222);
        warning.setBounds (20, 60, 300, 60);
        spinner.setBounds (200, 130, 120, 80);
        gain.setBounds (20, 220, 300, 40);
        bass.setBounds (20, 270, 300, 40);
        next.setBounds (20, 140, 80, 30);
        back.setBounds (110, 140, 80, 30);
        disabled.setBounds (110, 180, 80, 30);
        start.setBounds (20, 325, 200, 40);
        stack.setBounds (440, 20, 64, 64);
        pedal.setBounds (440, 100, 64, 64);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF13131C)); }

    // Static because the member initialisers of stack and pedal call it, before the constructor's
    // body runs.
    static juce::Image picture()
    {
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawRoundedRectangle (12.0f, 16.0f, 40.0f, 32.0f, 4.0f, 2.0f);
        g.fillEllipse (26.0f, 26.0f, 12.0f, 12.0f);
        return image;
    }

    // The widgets are plain members: adding them as children does not hand over ownership, and
    // they have to live as long as the sheet.
    brimwavyProgress progress;
    betterLevelIndicator meter, framedMeter;
    trivialWarningIndicator warning;
    wizardRotatingImage spinner;
    BrimwaveHorizontalSlider gain { "Gain", "dB", -1 }, bass { "Bass", "dB", -1 };
    genWizardPage::MiscButton next { "Next" }, back { "Back" }, disabled { "Retry" };
    genWizardPage::GetStartedButton start;
    // Both are in radio group 1, so turning stack on leaves pedal as the example of an unselected
    // button.
    wizardImageToggleButton stack { picture(), 1 }, pedal { picture(), 1 };
};

TEST_F (WizardWidgetsTest, SheetAtOneAndTwoTimes)
{
    WidgetSheet sheet;
    qvtest::TestWindow window (sheet);
    qvtest::pump (100);
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = qvtest::snapshot (sheet, scale);
        ASSERT_EQ (image.getWidth(), (int) (520 * scale));
        EXPECT_TRUE (qvtest::savePng (image, qvtest::screenshotFile ("wizard_widgets_" + juce::String ((int) scale) + "x")));
    }
    sheet.spinner.stopTimer();
}

// The frame with its generated background and a page of widgets, as the
// cloning program shows it.
TEST_F (WizardWidgetsTest, FrameOverItsBackgroundAtOneAndTwoTimes)
{
    class SheetPage : public genWizardPage
    {
    public:
        explicit SheetPage (float scale) : genWizardPage (scale)
        {
            addAndMakeVisible (sheet);
            // Centres the 520 wide sheet in a page 750 wide: (750 - 520) / 2 = 115.
            sheet.setTopLeftPosition (115, 200);
            addAndMakeVisible (next);
            next.setBounds (600, 920, 120, 40);
        }
        void onEnter() override {}
        void onLeave (bool) override {}
        // The page fills no background of its own, so the frame's picture stays visible around the
        // sheet.
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::white);
            g.setFont (getWizardFont ("Roboto bold", 28.0f));
            g.drawText ("Connect your device", 0, 80, getWidth(), 50, juce::Justification::centred);
            g.setFont (getWizardFont ("Roboto Regular", 14.0f));
            g.drawText ("Plug the device's input into output 1 and its output into input 2.", 0, 130, getWidth(),
                        30, juce::Justification::centred);
        }
        WidgetSheet sheet;
        MiscButton next { "Next" };
    };

    for (float scale : { 1.0f, 2.0f })
    {
        // Declared before the frame, which is given a pointer to it and is destroyed first.
        juce::Component editor;
        editor.setSize ((int) (900 * scale), (int) (1000 * scale));
        wizTurquise frame (&editor, 0, 0, editor.getWidth(), editor.getHeight(), scale);
        ASSERT_TRUE (frame.getBackgroundImage().isValid());
        EXPECT_EQ (frame.getBackgroundImage().getWidth(), editor.getWidth());
        frame.addPage ("Welcome", std::make_unique<SheetPage> (scale));
        frame.addPage ("Routing", std::make_unique<SheetPage> (scale));
        frame.setVisible (true);
        qvtest::TestWindow window (editor);
        qvtest::pump (20);
        frame.startWizard();
        // No fake clocks here: the fade runs in real time, so the test waits for the page to
        // become current before asking for the next.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return frame.getCurrentIndex() == 0; }, 3000));
        frame.setTargetIndex (1);
        frame.showRequestedPage();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return frame.getCurrentIndex() == 1; }, 3000));
        qvtest::pump (50);
        // Taken on the second page, where the frame dims its background, rather than at full
        // brightness on the first.
        const auto image = qvtest::snapshot (editor);
        EXPECT_TRUE (qvtest::savePng (image, qvtest::screenshotFile ("wizard_frame_" + juce::String ((int) scale) + "x")));
        // Both spinners have been running since their sheets were built, including the one on the
        // page no longer shown. The casts hold because only SheetPage objects were added.
        static_cast<SheetPage*> (frame.getPage (1))->sheet.spinner.stopTimer();
        static_cast<SheetPage*> (frame.getPage (0))->sheet.spinner.stopTimer();
    }
}
} // namespace wizardwidgets_test
