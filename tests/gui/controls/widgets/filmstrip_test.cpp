// The knob and switch drawn from a filmstrip, built by the panel's reader
// from small strips of flat-coloured frames and driven through a real window.

#include "gui/controls/widgets/jcontrolfilmstrip.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace filmstrip_tests
{
namespace
{

namespace
{
using qvtest::filmstripEntry;
using qvtest::makeStrip;
using qvtest::near;

const juce::Colour red { 0xffc80000u }, green { 0xff00c800u }, blue { 0xff0000c8u }, yellow { 0xffc8c800u },
    white { 0xffc8c8c8u };
const std::vector<juce::Colour> five { red, green, blue, yellow, white };

std::string describe (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

// What the knob's velocity filter adds up to while the button stays held:
// 0.41 h per tick, decaying by 0.621 every tick after.
constexpr double heldGain = 0.41 / (1.0 - 0.9 * 0.69);

class FilmstripTest : public qvtest::archivePanelTest<>
{
protected:
    void SetUp() override
    {
        archivePanelTest::SetUp();
        if (HasFatalFailure())
            return;
        files.write ("knob_E.r.filmstrip", filmstripEntry (makeStrip (40, 40, five, 6), 40, 40, 5));
        files.write ("wide_E.r.filmstrip", filmstripEntry (makeStrip (60, 20, five), 60, 20, 5));
        files.write ("switch_E.r.filmstrip", filmstripEntry (makeStrip (40, 40, { red, green, blue, yellow }), 40, 40, 4));
        files.write ("one_E.r.filmstrip", filmstripEntry (makeStrip (40, 40, { green }), 40, 40, 1));
        files.write ("knob_A.r.filmstrip", filmstripEntry (makeStrip (40, 40, { yellow, yellow }), 40, 40, 2));
        files.write ("shape.png", qvtest::png (qvtest::solid (100, 60, juce::Colours::white)));
        makePanel (400, 200);
    }

    // Keeps the element while the test runs.
    jControlFilmstrip* make (const juce::String& xml)
    {
        element = juce::parseXML (xml);
        if (element == nullptr)
            return nullptr;
        return dynamic_cast<jControlFilmstrip*> (panel->createControl (element->getTagName(), archive.get(), element.get()));
    }

    juce::Colour shown (jControlFilmstrip& knob, int x = 20, int y = 20)
    {
        return qvtest::pixel (qvtest::snapshot (knob), x, y);
    }

    double value (jControl& c) { return (double) c.bindings[0].value; }

    std::unique_ptr<juce::XmlElement> element;
};

const char* floatKnob = R"(<jControlFilmstrip x="20" y="20" filmstrip_p="knob" MapName="Gain" fMin="0" fMax="1" fInitialValue="0.5"/>)";
const char* switchKnob = R"(<jControlFilmstrip x="20" y="20" filmstrip_p="switch" MapName="Mode" iMin="0" iMax="3" iInitialValue="0"/>)";
} // namespace

TEST_F (FilmstripTest, FrameShownFollowsValueWithCrossFades)
{
    auto* knob = make (floatKnob);
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getWidth(), 40);
    EXPECT_EQ (knob->frameCount, 5);

    // Five frames: d = 4 x value; a value a sixteenth of the way shows frame
    // 0 at weight 0.75 over frame 1 at 0.25.
    const auto mix = juce::Colour::fromRGB (150, 50, 0);
    struct row { double value; bool reversed; juce::Colour expected; int frame; };
    const row rows[] = {
        { 0.0, false, red, 0 },      { 1.0, false, white, 4 },   { 0.5, false, blue, 2 },
        { 0.0625, false, mix, 0 },   { 0.0, true, white, 4 },    { 1.0, true, red, 0 },
        { 0.9375, true, mix, 0 },
    };
    for (const auto& r : rows)
    {
        knob->setReversed (r.reversed);
        knob->updateValue ("gain", r.value);   // names compare ignoring case
        const auto c = shown (*knob);
        EXPECT_TRUE (near (c, r.expected)) << r.value << (r.reversed ? " reversed: " : ": ") << describe (c);
        EXPECT_EQ (knob->currentFrame, r.frame) << r.value;
    }

    // A one-frame strip shows its frame whatever the value.
    auto* single = make (R"(<jControlFilmstrip filmstrip_p="one" MapName="Other" fMin="0" fMax="1" fInitialValue="0.9"/>)");
    ASSERT_NE (single, nullptr);
    EXPECT_TRUE (near (shown (*single), green));

    qvtest::TestWindow window (*panel);
    knob->updateValue ("Gain", 0.5);
    qvtest::pump (50);
    qvtest::savePng (qvtest::snapshot (*panel), qvtest::screenshotFile ("filmstrip_knob"));
}

TEST_F (FilmstripTest, DragTurnsByStepAndSensitivity)
{
    // 100 pixels are the whole travel at sensitivity 1; the velocity filter
    // delivers heldGain of it while the button stays down.
    struct row { const char* extra; bool wide; int pixels; juce::ModifierKeys mods; double expected; };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const row rows[] = {
        { "", false, 20, left, 0.5 + heldGain * 0.20 },
        { R"(fSensitivity="2")", false, 20, left, 0.5 + heldGain * 0.40 },
        { R"(fSensitivity="2" fMovedOnScreenCoeff="0.5")", false, 20, left, 0.5 + heldGain * 0.20 },
        { "", false, 20, shift, 0.5 + heldGain * 0.01 },
        { "", false, -30, left, 0.5 - heldGain * 0.30 },
        { R"(bUseInfo3="1")", false, 20, left, 0.5 - heldGain * 0.20 },
        { "", true, 20, left, 0.5 + heldGain * 0.20 },   // wider than high: dragged sideways
        { "", false, 200, left, 1.0 },                    // clamped at the end
    };

    for (const auto& r : rows)
    {
        panel = std::make_unique<qvtest::recordingPanel> (archive.get());
        panel->setSize (400, 200);
        auto* knob = make (juce::String ("<jControlFilmstrip x=\"150\" y=\"80\" filmstrip_p=\"") + (r.wide ? "wide" : "knob")
                           + "\" MapName=\"Gain\" fMin=\"0\" fMax=\"1\" fInitialValue=\"0.5\" " + r.extra + "/>");
        ASSERT_NE (knob, nullptr);
        qvtest::TestWindow window (*panel);

        const juce::Point<float> start (30.0f, 10.0f);
        const auto step = r.wide ? juce::Point<float> ((float) r.pixels / 4.0f, 0.0f)
                                 : juce::Point<float> (0.0f, -(float) r.pixels / 4.0f);   // up raises
        qvtest::mouseDown (*knob, start, r.mods);
        for (int i = 1; i <= 4; ++i)
            qvtest::mouseDrag (*knob, start + step * (float) i, r.mods);
        qvtest::pump (400);   // held: the filter settles
        qvtest::mouseUp (*knob, start + step * 4.0f, r.mods);
        qvtest::pump (150);

        EXPECT_NEAR (value (*knob), r.expected, 0.004) << r.extra << " " << r.pixels;
        ASSERT_FALSE (panel->said.empty());
        EXPECT_EQ (panel->said.back().first, "Gain");
        EXPECT_NEAR ((double) panel->said.back().second, value (*knob), 1e-9);
        // The knob keeps sending on every tick while held, moving or not.
        EXPECT_GT (panel->said.size(), 10u);
    }
}

TEST_F (FilmstripTest, SwitchMovesByDetents)
{
    auto* sw = make (switchKnob);
    ASSERT_NE (sw, nullptr);
    EXPECT_EQ (sw->getValueKind(), jControl::valueKindStepped);
    EXPECT_TRUE (sw->followsSiblingChanges (sw));
    qvtest::TestWindow window (*panel);

    // Twenty pixels per detent at sensitivity 1; the value is sent only when
    // its detent changes. Each move is given a tick of its own.
    qvtest::mouseDown (*sw, { 20.0f, 30.0f });
    for (int i = 1; i <= 2; ++i)
    {
        qvtest::mouseDrag (*sw, { 20.0f, 30.0f - 20.0f * (float) i });
        qvtest::pump (40);
    }
    qvtest::pump (60);
    qvtest::mouseUp (*sw, { 20.0f, -10.0f });
    qvtest::pump (100);

    EXPECT_EQ ((int) sw->bindings[0].value, 2);
    ASSERT_EQ (panel->said.size(), 2u);
    EXPECT_TRUE (panel->said[0].second.isInt());
    EXPECT_EQ ((int) panel->said[0].second, 1);
    EXPECT_EQ ((int) panel->said[1].second, 2);
    // At rest the picture sits on the detent.
    EXPECT_DOUBLE_EQ (sw->switchPosition, 2.0);
    EXPECT_TRUE (near (shown (*sw), blue));

    // Between detents the picture leans a third of the way:
    // a = (1/3)(2.4/3) + (2/3)(2/3); d = 3a = 2.133, so frame 2 at 0.867.
    sw->switchPosition = 2.4;
    sw->refresh();
    const auto lean = shown (*sw);
    EXPECT_EQ (sw->currentFrame, 2);
    EXPECT_NEAR (lean.getBlue(), 0.8667 * 200, 3);
    EXPECT_NEAR (lean.getRed(), 0.1333 * 200, 3);
    EXPECT_NEAR (lean.getGreen(), 0.1333 * 200, 3);

    // A value from elsewhere moves the picture to its detent.
    sw->updateValue ("Mode", 3);
    EXPECT_TRUE (near (shown (*sw), yellow));
    sw->updateValue ("Mode", 1);
    EXPECT_TRUE (near (shown (*sw), green));
}

TEST_F (FilmstripTest, ActivateOnReleaseCommitsOnlyAChangedDetent)
{
    auto* sw = make (R"(<jControlFilmstrip x="20" y="20" filmstrip_p="switch" MapName="Mode" iMin="0" iMax="3" bActivateOnRelease="1"/>)");
    ASSERT_NE (sw, nullptr);
    qvtest::TestWindow window (*panel);

    qvtest::mouseDown (*sw, { 20.0f, 30.0f });
    for (int i = 1; i <= 6; ++i)
        qvtest::mouseDrag (*sw, { 20.0f, 30.0f - 7.0f * (float) i });
    qvtest::pump (100);
    EXPECT_TRUE (panel->said.empty());
    qvtest::mouseUp (*sw, { 20.0f, -12.0f });
    qvtest::pump (50);
    ASSERT_EQ (panel->said.size(), 1u);
    EXPECT_EQ ((int) panel->said[0].second, 2);

    // Up to where the next detent would commit, and back again: nothing to
    // commit at release.
    panel->said.clear();
    qvtest::mouseDown (*sw, { 20.0f, 30.0f });
    for (int i = 1; i <= 2; ++i)
        qvtest::mouseDrag (*sw, { 20.0f, 30.0f - 7.0f * (float) i });
    qvtest::pump (50);
    EXPECT_EQ (sw->pendingValue.value_or (-1), 3);
    for (int i = 1; i >= 0; --i)
        qvtest::mouseDrag (*sw, { 20.0f, 30.0f - 7.0f * (float) i });
    qvtest::pump (50);
    qvtest::mouseUp (*sw, { 20.0f, 30.0f });
    qvtest::pump (50);
    EXPECT_TRUE (panel->said.empty());
    EXPECT_EQ ((int) sw->bindings[0].value, 2);
}

TEST_F (FilmstripTest, DoubleClickWheelAndClickToActivate)
{
    auto* tapered = make (R"(<jControlFilmstrip x="20" y="20" filmstrip_p="knob" MapName="Drive" fMin="0" fMax="1" fInitialValue="0.9" fLog="3"/>)");
    auto* linear = make (R"(<jControlFilmstrip x="80" y="20" filmstrip_p="knob" MapName="Gain" fMin="0" fMax="1" fInitialValue="0.5"/>)");
    auto* sw = make (R"(<jControlFilmstrip x="140" y="20" filmstrip_p="switch" MapName="Mode" iMin="0" iMax="3" iInitialValue="1"/>)");
    auto* clicker = make (R"(<jControlFilmstrip x="200" y="20" filmstrip_p="switch" MapName="Chan" iMin="0" iMax="3" iInitialValue="3" bClickToActivate="1"/>)");
    auto* backwards = make (R"(<jControlFilmstrip x="260" y="20" filmstrip_p="knob" MapName="Tone" fMin="0" fMax="1" fInitialValue="0.5" bUseInfo3="1"/>)");
    ASSERT_TRUE (tapered && linear && sw && clicker && backwards);
    qvtest::TestWindow window (*panel);

    // The middle of a tapered knob's travel: (e^1.5 - 1) / (e^3 - 1).
    qvtest::doubleClick (*tapered, { 30.0f, 20.0f });
    qvtest::pump (50);
    EXPECT_NEAR (value (*tapered), (std::exp (1.5) - 1.0) / (std::exp (3.0) - 1.0), 1e-6);
    EXPECT_NEAR (value (*tapered), 0.182, 0.001);

    // Double-click leaves a switch alone.
    qvtest::doubleClick (*sw, { 30.0f, 20.0f });
    qvtest::pump (50);
    EXPECT_EQ ((int) sw->bindings[0].value, 1);

    // The wheel: a third of the travel per unit of delta, one detent per
    // notch on a switch, inverted on a reversed knob.
    qvtest::wheel (*linear, { 30.0f, 20.0f }, 0.0f, 0.3f);
    EXPECT_NEAR (value (*linear), 0.5 + 0.3 * 0.33, 1e-4);
    ASSERT_FALSE (panel->said.empty());
    EXPECT_EQ (panel->said.back().first, "Gain");
    qvtest::wheel (*sw, { 30.0f, 20.0f }, 0.0f, -0.1f);
    EXPECT_EQ ((int) sw->bindings[0].value, 0);
    qvtest::wheel (*backwards, { 30.0f, 20.0f }, 0.0f, 0.3f);
    EXPECT_NEAR (value (*backwards), 0.5 - 0.3 * 0.33, 1e-4);

    // Click-to-activate steps a switch and wraps from iMax to iMin; it does
    // not drag.
    panel->said.clear();
    qvtest::mouseDown (*clicker, { 30.0f, 20.0f });
    qvtest::mouseDrag (*clicker, { 30.0f, -20.0f });
    qvtest::pump (60);
    qvtest::mouseUp (*clicker, { 30.0f, -20.0f });
    qvtest::pump (30);
    EXPECT_EQ ((int) clicker->bindings[0].value, 0);
    ASSERT_EQ (panel->said.size(), 1u);
    EXPECT_EQ (panel->said[0].first, "Chan");
    qvtest::click (*clicker, { 30.0f, 20.0f });
    EXPECT_EQ ((int) clicker->bindings[0].value, 1);
}

// A flick released before the knob's next tick (a hand quicker than the
// tick, or a message thread too busy to run it) still turns the knob, and it
// glides on from there; a switch flicked so moves by its detents.
TEST_F (FilmstripTest, AFlickReleasedBeforeTheNextTickStillTurns)
{
    auto* knob = make (floatKnob);
    auto* selector = make (R"(<jControlFilmstrip x="100" y="20" filmstrip_p="switch" MapName="Mode" iMin="0" iMax="3" iInitialValue="0"/>)");
    ASSERT_TRUE (knob && selector);
    qvtest::TestWindow window (*panel);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> start (20.0f, 30.0f), end (20.0f, 10.0f);

    // Press, a 20-pixel move up and the release, with no message handled
    // in between.
    const auto flick = [&] (jControlFilmstrip& c) {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const auto event = [&] (juce::Point<float> p, juce::ModifierKeys mods) {
            return juce::MouseEvent (source, p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, start, now, 1, p != start);
        };
        c.mouseDown (event (start, left));
        c.mouseDrag (event (end, left));
        c.mouseUp (event (end, {}));
        qvtest::pump (300);
    };
    flick (*knob);
    EXPECT_GT (value (*knob), 0.5 + 0.5 * heldGain * 0.20);
    EXPECT_LT (value (*knob), 0.5 + heldGain * 0.20);
    EXPECT_NEAR ((double) panel->said.back().second, value (*knob), 1e-9);

    flick (*selector);
    EXPECT_GT (selector->getIntValue(), 0);
}

TEST_F (FilmstripTest, OnlyPaintedPixelsTakeClicksUnlessEmphasised)
{
    auto* knob = make (floatKnob);
    auto* glowing = make (R"(<jControlFilmstrip x="100" y="20" filmstrip_p="knob" MapName="Gain2" fMin="0" fMax="1" fHoverEmphasis="0.5"/>)");
    ASSERT_TRUE (knob && glowing);
    qvtest::snapshot (*knob);   // renders: the hit test reads the frame shown
    EXPECT_FALSE (knob->hitTest (2, 20));   // the strip's transparent columns
    EXPECT_TRUE (knob->hitTest (20, 20));
    EXPECT_TRUE (glowing->hitTest (2, 20));

    // A click on the transparent part goes to what lies behind.
    qvtest::TestWindow window (*panel);
    qvtest::mouseDown (*knob, { 2.0f, 20.0f });
    qvtest::mouseDrag (*knob, { 2.0f, -20.0f });
    qvtest::pump (80);
    qvtest::mouseUp (*knob, { 2.0f, -20.0f });
    qvtest::pump (30);
    EXPECT_DOUBLE_EQ (value (*knob), 0.5);
    EXPECT_TRUE (panel->said.empty());
}

TEST_F (FilmstripTest, TipsAndValuesFromTheListener)
{
    auto* sw = make (R"(<jControlFilmstrip x="20" y="20" filmstrip_p="switch" MapName="Mode" iMin="0" iMax="3" iInitialValue="2" tipformat_integer="Clean"/>)");
    auto* knob = make (R"(<jControlFilmstrip x="80" y="20" filmstrip_p="knob" MapName="Gain" fMin="0" fMax="1" fInitialValue="0.5" fTipMin="-20" fTipMax="20" tipformat="Gain %.1f dB" iTimer="30"/>)");
    ASSERT_TRUE (sw && knob);

    // One tip line serves every value of a switch; a float shows in its
    // displayed range.
    EXPECT_EQ (sw->makeTipText(), "Clean");
    EXPECT_EQ (knob->makeTipText(), "Gain 0.0 dB");
    EXPECT_EQ (knob->getTipDelayMs(), 250);

    // Polling: the listener's value moves the knob.
    qvtest::TestWindow window (*panel);
    panel->answers["Gain"] = 1.0;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return value (*knob) == 1.0; }, 2000));
    EXPECT_TRUE (near (shown (*knob), white));
    EXPECT_EQ (knob->makeTipText(), "Gain 20.0 dB");
}

TEST_F (FilmstripTest, ReaderPicksStripsAndAttributes)
{
    // Missing strips drop the control.
    EXPECT_EQ (make (R"(<jControlFilmstrip filmstrip_p="nothing" MapName="A" fMin="0" fMax="1"/>)"), nullptr);
    EXPECT_EQ (make (R"(<jControlFilmstrip MapName="A" fMin="0" fMax="1"/>)"), nullptr);
    EXPECT_TRUE (panel->controls.empty());
    EXPECT_EQ (panel->getNumChildComponents(), 0);

    // Sensitivity is clamped to 0.1 .. 10; bUseInfo1 stands in for a missing
    // bBoldFont; sizes come from the frames unless given.
    auto* k1 = make (R"(<jControlFilmstrip filmstrip_p="knob" MapName="A" fMin="0" fMax="1" fSensitivity="50" bUseInfo1="1"/>)");
    auto* k2 = make (R"(<jControlFilmstrip filmstrip_p="knob" MapName="B" fMin="0" fMax="1" fSensitivity="0" bUseInfo1="1" bBoldFont="0" cx="50" cy="45"/>)");
    ASSERT_TRUE (k1 && k2);
    EXPECT_FLOAT_EQ (k1->sensitivity, 10.0f);
    EXPECT_FLOAT_EQ (k2->sensitivity, 0.1f);
    EXPECT_TRUE (k1->description.bBoldFont);
    EXPECT_TRUE (k1->labelFont.isBold());
    EXPECT_FALSE (k2->description.bBoldFont);
    EXPECT_EQ (k1->getBounds(), juce::Rectangle<int> (0, 0, 40, 40));
    EXPECT_EQ (k2->getBounds(), juce::Rectangle<int> (0, 0, 50, 45));
    EXPECT_EQ (panel->largestFrameHeight, 40);
    EXPECT_EQ (panel->largestFilmstripName, "knob");

    // Perspective: a knob at the right edge of a wide panel takes "_A"; one
    // whose variant is missing falls back to "_E".
    panel->setSize (1000, 200);
    panel->bPanelUsesPerspective = true;
    auto* right = make (R"(<jControlFilmstrip x="930" cx="60" filmstrip_p="knob" MapName="C" fMin="0" fMax="1" fInitialValue="0"/>)");
    auto* left = make (R"(<jControlFilmstrip x="0" cx="60" filmstrip_p="knob" MapName="D" fMin="0" fMax="1" fInitialValue="0"/>)");
    ASSERT_TRUE (right && left);
    EXPECT_EQ (right->frameCount, 2);
    EXPECT_TRUE (near (shown (*right), yellow));
    EXPECT_EQ (left->frameCount, 5);

    // A background of bgscale 50 on a 100 x 60 knob is 50 x 30, centred, in
    // the label colour (here at full alpha).
    panel->bPanelUsesPerspective = false;
    auto* backed = make (R"(<jControlFilmstrip filmstrip_p="one" MapName="E" fMin="0" fMax="1" cx="100" cy="60" bg="shape" bgscale="50" colLabel="ff3060f0"/>)");
    ASSERT_NE (backed, nullptr);
    EXPECT_EQ (backed->backgroundImage.getWidth(), 50);
    EXPECT_EQ (backed->backgroundImage.getHeight(), 30);
    backed->strip = {};   // only the background left to draw
    backed->refresh();
    const auto image = qvtest::snapshot (*backed);
    EXPECT_TRUE (near (qvtest::pixel (image, 25, 15), juce::Colour (0xff3060f0u)));
    EXPECT_TRUE (near (qvtest::pixel (image, 74, 44), juce::Colour (0xff3060f0u)));
    EXPECT_EQ (qvtest::pixel (image, 24, 15).getAlpha(), 0);
    EXPECT_EQ (qvtest::pixel (image, 75, 44).getAlpha(), 0);
}
} // namespace
} // namespace filmstrip_tests
