// The horizontal, vertical and image faders, built by the panel's readers
// from small test strips and dragged in a real window.

#include "gui/controls/widgets/jcontrolslider.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sliders_tests
{
namespace
{

namespace
{
using qvtest::filmstripEntry;
using qvtest::makeStrip;
using qvtest::near;
using qvtest::png;
using qvtest::solid;

const juce::Colour red { 0xffc80000u }, green { 0xff00c800u }, blue { 0xff0000c8u };

// The tapered position of a normalised value: ln((e^k - 1) v + 1) / k.
double taper (double v, double k)
{
    return std::log ((std::exp (k) - 1.0) * v + 1.0) / k;
}

class SlidersTest : public qvtest::archivePanelTest<>
{
protected:
    void SetUp() override
    {
        archivePanelTest::SetUp();
        if (HasFatalFailure())
            return;
        // Thumbs 20 wide and 30 high (horizontal) or 30 by 20 (vertical),
        // three frames, the first four columns transparent.
        files.write ("fader_E.h.filmstrip", filmstripEntry (makeStrip (20, 30, { red, green, blue }, 4), 20, 30, 3));
        files.write ("fader_E.v.filmstrip", filmstripEntry (makeStrip (30, 20, { red, green, blue }, 4), 30, 20, 3));
        files.write ("horizdefaultfader_E.h.filmstrip", filmstripEntry (makeStrip (10, 16, { green }, 0), 10, 16, 1));
        files.write ("thumb.png", png (solid (10, 16, blue)));
        makePanel (400, 300);
    }

    static double value (jControl& c) { return (double) c.bindings[0].value; }

    // Press at from, move by the steps, hold a moment, release.
    static void dragBy (jControl& c, juce::Point<float> from, juce::Point<float> by,
                        juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        qvtest::mouseDown (c, from, mods);
        for (int i = 1; i <= 5; ++i)
            qvtest::mouseDrag (c, from + by * ((float) i / 5.0f), mods);
        qvtest::mouseUp (c, from + by, mods);
    }
};
} // namespace

TEST_F (SlidersTest, FadersAreAsThickAsTheirThumbs)
{
    auto* h = make<jControlHSlider> (R"(<jControlHSlider x="10" y="10" cx="120" cy="50" filmstrip_p="fader" MapName="Vol" fMin="0" fMax="1"/>)");
    auto* v = make<jControlVSlider> (R"(<jControlVSlider x="200" y="10" cx="50" cy="120" filmstrip_p="fader" MapName="Pan" fMin="0" fMax="1"/>)");
    ASSERT_TRUE (h && v);
    EXPECT_EQ (h->getBounds(), juce::Rectangle<int> (10, 10, 120, 30));
    EXPECT_EQ (v->getBounds(), juce::Rectangle<int> (200, 10, 30, 120));
    EXPECT_EQ (h->travel, 100);
    EXPECT_EQ (v->travel, 100);
    EXPECT_FALSE (v->horizontal);
    EXPECT_EQ (h->getTipDelayMs(), 250);
    EXPECT_TRUE (h->allowsTypedEntry());

    // Without a usable strip the reader drops the fader; there is no "_E"
    // fallback for a missing perspective variant.
    EXPECT_EQ (make (R"(<jControlHSlider filmstrip_p="nothing" MapName="X" fMin="0" fMax="1"/>)"), nullptr);
    panel->setSize (1000, 300);
    panel->bPanelUsesPerspective = true;
    EXPECT_EQ (make (R"(<jControlHSlider x="900" cx="100" filmstrip_p="fader" MapName="X" fMin="0" fMax="1"/>)"), nullptr);
    panel->bPanelUsesPerspective = false;

    // A fader made without a strip takes the archive's default at its first
    // resize.
    auto* plain = new jControlHSlider();
    panel->addAndMakeVisible (plain);
    plain->setBounds (0, 200, 80, 40);
    EXPECT_EQ (plain->frameCount, 1);
    EXPECT_EQ (plain->getHeight(), 16);
    EXPECT_EQ (plain->travel, 70);
}

TEST_F (SlidersTest, ThumbFollowsTheTaperAndCrossFadesFrames)
{
    struct row { double fLog; double value; };
    const row rows[] = { { -1.0, 0.0 }, { -1.0, 0.1 }, { 0.0, 0.5 }, { 3.0, 0.1 }, { 3.0, 1.0 } };
    for (const auto& r : rows)
    {
        panel = std::make_unique<qvtest::recordingPanel> (archive.get());
        auto* h = make<jControlHSlider> (R"(<jControlHSlider cx="120" filmstrip_p="fader" MapName="Vol" fMin="0" fMax="1" fLog=")"
                                         + juce::String (r.fLog) + "\" fInitialValue=\"" + juce::String (r.value) + "\"/>");
        ASSERT_NE (h, nullptr);
        const double p = r.fLog >= 0.01 ? taper (r.value, r.fLog) : r.value;
        EXPECT_NEAR (sliderPosition (*h), p, 1e-9);
        const int offset = (int) (100.0 * p);
        EXPECT_EQ (h->getThumbOffset(), offset) << r.fLog << " " << r.value;

        // Three frames: x = 2p, frame floor(x) at weight 1 - frac(x).
        const auto image = qvtest::snapshot (*h);
        const double x = 2.0 * p;
        const int k = std::min (2, (int) std::floor (x));
        const double w = 1.0 - (x - std::floor (x));
        const juce::Colour frames[] = { red, green, blue, blue };
        const auto expected = juce::Colour::fromRGB ((juce::uint8) (frames[k].getRed() * w + frames[k + 1].getRed() * (1 - w)),
                                                     (juce::uint8) (frames[k].getGreen() * w + frames[k + 1].getGreen() * (1 - w)),
                                                     (juce::uint8) (frames[k].getBlue() * w + frames[k + 1].getBlue() * (1 - w)));
        const auto seen = qvtest::pixel (image, offset + 12, 20);
        EXPECT_TRUE (near (seen, expected)) << r.fLog << " " << r.value << ": " << seen.toDisplayString (true);
        // Before the thumb only the groove line shows.
        if (offset >= 8)
        {
            EXPECT_LT (qvtest::pixel (image, offset - 3, 5).getAlpha(), 10);
        }
    }
    // With fLog 3, a tenth of the range sits at about 0.356 of the travel.
    EXPECT_NEAR (taper (0.1, 3.0), 0.356, 0.001);
}

TEST_F (SlidersTest, DragIsRelativeFineWithShiftAndClamped)
{
    auto* h = make<jControlHSlider> (R"(<jControlHSlider x="10" y="10" cx="120" filmstrip_p="fader" MapName="Vol" fMin="0" fMax="1" fInitialValue="0.5"/>)");
    auto* v = make<jControlVSlider> (R"(<jControlVSlider x="250" y="10" cy="120" filmstrip_p="fader" MapName="Pan" fMin="-1" fMax="1" fInitialValue="0"/>)");
    ASSERT_TRUE (h && v);
    qvtest::TestWindow window (*panel);

    // travel 100: 30 pixels are 0.3 of the range, wherever the drag starts.
    dragBy (*h, { 62.0f, 15.0f }, { 30.0f, 0.0f });
    EXPECT_NEAR (value (*h), 0.8, 1e-9);
    ASSERT_FALSE (panel->said.empty());
    EXPECT_EQ (panel->said.back().first, "Vol");
    EXPECT_NEAR ((double) panel->said.back().second, 0.8, 1e-9);

    // Shift: a twentieth as fast.
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    dragBy (*h, { 90.0f, 15.0f }, { -40.0f, 0.0f }, shift);
    EXPECT_NEAR (value (*h), 0.8 - 0.02, 1e-9);

    // Past the end it clamps; moving back starts from the end at once.
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    qvtest::mouseDown (*h, { 90.0f, 15.0f }, left);
    qvtest::mouseDrag (*h, { 180.0f, 15.0f }, left);
    EXPECT_DOUBLE_EQ (value (*h), 1.0);
    qvtest::mouseDrag (*h, { 170.0f, 15.0f }, left);
    EXPECT_NEAR (value (*h), 0.9, 1e-9);
    qvtest::mouseUp (*h, { 170.0f, 15.0f }, left);

    // Vertical: down raises the value (range -1 .. 1, so 20 pixels are 0.4).
    dragBy (*v, { 15.0f, 60.0f }, { 0.0f, 20.0f });
    EXPECT_NEAR (value (*v), 0.4, 1e-9);
    EXPECT_EQ (panel->said.back().first, "Pan");
    qvtest::savePng (qvtest::snapshot (*panel), qvtest::screenshotFile ("sliders"));
}

TEST_F (SlidersTest, DoubleClickReturnsToMidTravel)
{
    auto* tapered = make<jControlHSlider> (R"(<jControlHSlider x="10" y="10" cx="120" filmstrip_p="fader" MapName="A" fMin="0" fMax="1" fLog="3" fInitialValue="1"/>)");
    auto* linear = make<jControlImageSlider> (R"(<jControlImageSlider x="10" y="60" cx="100" bg="thumb.png" MapName="B" fMin="10" fMax="20" fInitialValue="20"/>)");
    ASSERT_TRUE (tapered && linear);
    qvtest::TestWindow window (*panel);

    qvtest::doubleClick (*tapered, { 112.0f, 15.0f });
    EXPECT_NEAR (value (*tapered), (std::exp (1.5) - 1.0) / (std::exp (3.0) - 1.0), 1e-9);
    qvtest::doubleClick (*linear, { 95.0f, 8.0f });
    EXPECT_NEAR (value (*linear), 15.0, 1e-9);
    EXPECT_EQ (panel->said.back().first, "B");
}

TEST_F (SlidersTest, TransparentThumbPixelsLetClicksThrough)
{
    auto* h = make<jControlHSlider> (R"(<jControlHSlider x="10" y="10" cx="120" filmstrip_p="fader" MapName="Vol" fMin="0" fMax="1" fInitialValue="0.5"/>)");
    ASSERT_NE (h, nullptr);
    qvtest::snapshot (*h);
    // The thumb covers 50 .. 69; its first four columns are transparent.
    EXPECT_FALSE (h->hitTest (51, 15));
    EXPECT_TRUE (h->hitTest (60, 15));
    EXPECT_FALSE (h->hitTest (20, 15));   // the groove
    qvtest::TestWindow window (*panel);
    dragBy (*h, { 51.0f, 15.0f }, { 30.0f, 0.0f });
    EXPECT_DOUBLE_EQ (value (*h), 0.5);
    EXPECT_TRUE (panel->said.empty());
}

TEST_F (SlidersTest, CaptionShowsTheValueWithTwoDecimals)
{
    auto* h = make<jControlHSlider> (R"(<jControlHSlider x="10" y="10" cx="120" filmstrip_p="fader" MapName="Vol" fMin="0" fMax="1" fInitialValue="1" cTopLabel="%1 dB" fLabelSize="12" colLabel="ffffffff"/>)");
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (h->captionBoxHeight, 12);
    const auto image = qvtest::snapshot (*h);

    // The same text drawn the same way, left of the thumb (at 100 .. 119).
    auto reference = [&] (const juce::String& text)
    {
        juce::Image r (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (r);
        g.setFont (juce::Font (12.0f));
        g.setColour (juce::Colours::white);
        g.drawText (text, 0, 0, 120, 12, juce::Justification::bottomLeft, false);
        return r;
    };
    auto differences = [&] (const juce::Image& r)
    {
        int n = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 95; ++x)
                n += qvtest::pixel (image, x, y) != qvtest::pixel (r, x, y) ? 1 : 0;
        return n;
    };
    EXPECT_EQ (differences (reference ("1.00 dB")), 0);
    EXPECT_GT (differences (reference ("1 dB")), 0);
}

TEST_F (SlidersTest, ImageSliderAndIntegerBindings)
{
    auto* placeholder = make<jControlImageSlider> (R"(<jControlImageSlider x="10" y="10" cx="100" MapName="A" fMin="0" fMax="1" fInitialValue="0"/>)");
    auto* image = make<jControlImageSlider> (R"(<jControlImageSlider x="10" y="50" cx="100" bg="thumb.png" MapName="B" fMin="0" fMax="1" fInitialValue="1"/>)");
    auto* stepped = make<jControlHSlider> (R"(<jControlHSlider x="10" y="100" cx="120" filmstrip_p="fader" MapName="Steps" iMin="0" iMax="4" iInitialValue="2"/>)");
    ASSERT_TRUE (placeholder && image && stepped);

    // Sized from the length and the thumb; a missing image is a transparent
    // 20 x 20 thumb that still drags.
    EXPECT_EQ (placeholder->getBounds(), juce::Rectangle<int> (10, 10, 100, 20));
    EXPECT_EQ (image->getBounds(), juce::Rectangle<int> (10, 50, 100, 16));
    const auto picture = qvtest::snapshot (*image);
    EXPECT_TRUE (near (qvtest::pixel (picture, 95, 3), blue));   // at (100 - 10) x 1
    EXPECT_EQ (qvtest::pixel (picture, 85, 3).getAlpha(), 0);
    EXPECT_GT (qvtest::pixel (picture, 40, 7).getAlpha(), 0);      // the groove

    // An integer fader sits at its plain normalised place and sends whole
    // numbers, also when dragged in steps smaller than one value.
    EXPECT_EQ (stepped->getThumbOffset(), 50);
    qvtest::TestWindow window (*panel);
    dragBy (*placeholder, { 5.0f, 10.0f }, { 50.0f, 0.0f });
    EXPECT_NEAR (value (*placeholder), 0.5, 1e-9);

    panel->said.clear();
    qvtest::mouseDown (*stepped, { 60.0f, 15.0f });
    for (int i = 1; i <= 10; ++i)
        qvtest::mouseDrag (*stepped, { 60.0f + 5.0f * (float) i, 15.0f });
    qvtest::mouseUp (*stepped, { 110.0f, 15.0f });
    EXPECT_EQ ((int) stepped->bindings[0].value, 4);
    ASSERT_FALSE (panel->said.empty());
    for (const auto& s : panel->said)
        EXPECT_TRUE (s.second.isInt()) << s.second.toString();

    // A fader without travel ignores drags instead of dividing by zero.
    auto* stuck = make<jControlImageSlider> (R"(<jControlImageSlider x="10" y="150" cx="0" MapName="C" fMin="0" fMax="1" fInitialValue="0.25"/>)");
    ASSERT_NE (stuck, nullptr);
    stuck->setBounds (10, 150, 20, 20);
    dragBy (*stuck, { 10.0f, 10.0f }, { 30.0f, 0.0f });
    EXPECT_DOUBLE_EQ (value (*stuck), 0.25);
}
} // namespace
} // namespace sliders_tests
