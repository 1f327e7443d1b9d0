// Filmstrip buttons, text buttons, image buttons, decorations and text
// labels, built by the panel's readers from small test art and clicked in a
// real window.

#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/controls/widgets/jcontroltextlabel.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <map>

namespace buttons_tests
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

// The four colours are far enough apart that one sampled pixel tells which frame, variant or state
// was drawn.
const juce::Colour red { 0xffc80000u }, green { 0xff00c800u }, blue { 0xff0000c8u }, grey { 0xff969696u };

// Writes all art into the archive before each test and then makes an empty panel. The tests build
// their own controls from XML through make, click them in a TestWindow and read what was sent from
// panel->said.
class ButtonsTest : public qvtest::archivePanelTest<>
{
protected:
    void SetUp() override
    {
        archivePanelTest::SetUp();
        // A fatal assertion inside the base SetUp returns only from that function, so the failure
        // has to be asked for here before files is used.
        if (HasFatalFailure())
            return;
        // In a two-frame strip the first frame is the off look and the second the on look, so red
        // means 0 and green means 1.
        files.write ("btn_E.b.filmstrip", filmstripEntry (makeStrip (30, 20, { red, green }), 30, 20, 2));
        // With three frames the hover look sits in the middle: off, hover, on.
        files.write ("btn3_E.b.filmstrip", filmstripEntry (makeStrip (30, 20, { red, blue, green }), 30, 20, 3));
        // Both frames of each of these strips share one colour, so the pixel tells which variant
        // was loaded whatever state the button is in.
        files.write ("pb_B.b.filmstrip", filmstripEntry (makeStrip (30, 20, { blue, blue }), 30, 20, 2));
        files.write ("pb_E.b.filmstrip", filmstripEntry (makeStrip (30, 20, { red, red }), 30, 20, 2));
        files.write ("normal.png", png (solid (20, 20, red)));
        files.write ("hover.png", png (solid (20, 20, blue)));
        files.write ("down.png", png (solid (20, 20, green)));
        juce::Image deco (juce::Image::ARGB, 30, 30, true);
        // The image starts out transparent and only x 15 to 29 is painted, which leaves the left
        // half for the hit tests by alpha.
        deco.clear ({ 15, 0, 15, 30 }, grey);
        files.write ("deco.png", png (deco));
        files.writeText ("icon.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">)"
                                     R"(<rect x="0" y="0" width="20" height="20" fill="#000000"/></svg>)");
        files.writeText ("notsvg.svg", "<html/>");
        makePanel (400, 200);
    }

    // Renders the control afresh and reads one pixel in the control's own coordinates. The default
    // of 10, 10 lies inside both the 30 x 20 strips and the 20 x 20 pictures.
    static juce::Colour shown (jControl& c, int x = 10, int y = 10) { return qvtest::pixel (qvtest::snapshot (c), x, y); }
};
} // namespace

// Checks how cTopLabel, bToggle and bUseInfo3 together settle the value kind and the polling
// interval, one fresh button for each row.
TEST_F (ButtonsTest, ModeTextPicksTheBehaviour)
{
    // kind is the expected getValueKind() and poll the expected iTimer, where 0 stands for a
    // button that does not poll.
    struct row { const char* attributes; int kind; int poll; };
    const row rows[] = {
        { "", jControl::valueKindToggle, 0 },                                   // bToggle defaults to true
        { R"(cTopLabel="toggle")", jControl::valueKindToggle, 0 },              // compared ignoring case
        { R"(bToggle="0")", jControl::valueKindMomentary, 0 },
        { R"(bToggle="0" bUseInfo3="1")", jControl::valueKindMomentary, 250 },  // group button
        { R"(cTopLabel="State reflection")", jControl::valueKindNotMappable, 125 },
        { R"(cTopLabel="Bypass")", jControl::valueKindNotMappable, 0 },
    };
    for (const auto& r : rows)
    {
        auto* b = make<jControlButton> (juce::String (R"(<jControlButton filmstrip_p="btn" MapName="B" )") + r.attributes + "/>");
        ASSERT_NE (b, nullptr) << r.attributes;
        EXPECT_EQ (b->getValueKind(), r.kind) << r.attributes;
        EXPECT_EQ (b->iTimer, r.poll) << r.attributes;
        // No x, y, cx or cy is given, so the button sits at the origin and takes the size of one
        // frame, not of the whole strip.
        EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (0, 0, 30, 20));
        EXPECT_TRUE (b->bindings[0].isInteger);
        EXPECT_EQ (b->bindings[0].iMin, -1000);
        EXPECT_EQ (b->bindings[0].iMax, 1000);
        EXPECT_TRUE (b->bindings[0].value.isInt());
    }
    // A strip that cannot be found and a strip that is not named both yield no control at all, so
    // callers of the reader have to expect null.
    EXPECT_EQ (make (R"(<jControlButton filmstrip_p="missing" MapName="B"/>)"), nullptr);
    EXPECT_EQ (make (R"(<jControlButton MapName="B"/>)"), nullptr);
}

// Follows a two-frame and a three-frame button through clicks, hover and a value set from outside,
// comparing the frame drawn with the values sent.
TEST_F (ButtonsTest, ToggleAndHoverFrames)
{
    auto* two = make<jControlButton> (R"(<jControlButton x="10" y="10" filmstrip_p="btn" MapName="Boost"/>)");
    auto* three = make<jControlButton> (R"(<jControlButton x="60" y="10" filmstrip_p="btn3" MapName="Other"/>)");
    ASSERT_TRUE (two && three);
    qvtest::TestWindow window (*panel);

    qvtest::click (*two, { 10.0f, 10.0f });
    // values() lists everything sent so far, oldest first, so the later checks in this test
    // include the earlier clicks.
    EXPECT_EQ (panel->values(), juce::StringArray ({ "1" }));
    EXPECT_EQ (panel->said[0].first, "Boost");
    EXPECT_TRUE (near (shown (*two), green));
    qvtest::click (*two, { 10.0f, 10.0f });
    EXPECT_EQ (panel->values(), juce::StringArray ({ "1", "0" }));
    EXPECT_TRUE (near (shown (*two), red));   // hovered, but two frames have no hover look

    qvtest::mouseMove (*three, { 10.0f, 10.0f });
    EXPECT_TRUE (near (shown (*three), blue));
    // This point lies clear of both buttons, so the move ends the hover and the off frame has to
    // come back.
    qvtest::mouseMove (*panel, { 300.0f, 150.0f });
    EXPECT_TRUE (near (shown (*three), red));

    // A value from elsewhere lights the button.
    three->updateValue ("OTHER", 1);
    // The button was made with MapName "Other", so the name is matched ignoring case. The mouse is
    // away from it, and the third frame shows the value alone.
    EXPECT_TRUE (near (shown (*three), green));
    qvtest::savePng (qvtest::snapshot (*panel), qvtest::screenshotFile ("buttons_filmstrip"));
}

// A momentary button sends its value after the click and later drops back to 0 by itself. A group
// button has no such single pulse to wait for.
TEST_F (ButtonsTest, MomentarySendsItsValueOnceThenFallsBack)
{
    auto* b = make<jControlButton> (R"(<jControlButton x="10" y="10" filmstrip_p="btn" MapName="Tap" bToggle="0" iMomentaryButtonValue="7"/>)");
    auto* group = make<jControlButton> (R"(<jControlButton x="60" y="10" filmstrip_p="btn" MapName="Ch1" bToggle="0" bUseInfo3="1"/>)");
    ASSERT_TRUE (b && group);
    qvtest::TestWindow window (*panel);

    qvtest::click (*b, { 10.0f, 10.0f });
    // The value is not expected at once, so the message loop runs until it arrives or the limit of
    // 1000 is reached.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! panel->said.empty(); }, 1000));
    EXPECT_EQ (panel->values(), juce::StringArray ({ "7" }));
    // This has to be read before more messages are pumped, because the fall-back to 0 comes from
    // the message loop too.
    EXPECT_EQ ((int) b->bindings[0].value, 7);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return (int) b->bindings[0].value == 0; }, 1000));
    // The extra time would let a wrongly sent 0 arrive; without it the next check could pass too
    // early.
    qvtest::pump (200);
    EXPECT_EQ (panel->values(), juce::StringArray ({ "7" }));   // the fall-back is not sent
    EXPECT_TRUE (near (shown (*b), red));

    // A group button sends 1 on every click, also when it already shows 1.
    panel->said.clear();
    qvtest::click (*group, { 10.0f, 10.0f });
    qvtest::click (*group, { 10.0f, 10.0f });
    EXPECT_EQ (panel->values(), juce::StringArray ({ "1", "1" }));
}

// Covers the image button's order of events: pressed look first, then the new value, then the look
// for that value. It also covers unnamed buttons and recoloured SVG art.
TEST_F (ButtonsTest, ImageButtonsToggleAfterTheirPressedLook)
{
    auto* b = make<jControlImageButton> (R"(<jControlImageButton x="10" y="10" bg="normal.png" bgHover="hover.png" bgFocused="down.png" MapName="View" bToggle="1"/>)");
    auto* mute = make<jControlImageButton> (R"(<jControlImageButton x="60" y="10" bg="normal.png" bgHover="hover.png" bgFocused="down.png"/>)");
    // The colours are dealt out differently from the PNG buttons: here green is normal, blue is
    // hover and red is focus.
    auto* svg = make<jControlImageButton> (R"(<jControlImageButton x="110" y="10" bg="icon.svg" cx="20" cy="20" MapName="Icon" svgNormalColour="ff00c800" svgHoverColour="ff0000c8" svgFocusColour="ffc80000"/>)");
    ASSERT_TRUE (b && mute && svg);
    // Without cx and cy the button takes the 20 x 20 size of its normal picture.
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (10, 10, 20, 20));
    qvtest::TestWindow window (*panel);

    qvtest::click (*b, { 10.0f, 10.0f });
    EXPECT_TRUE (panel->said.empty());   // the pressed look shows first
    EXPECT_TRUE (near (shown (*b), green));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! panel->said.empty(); }, 1000));
    // Image buttons send a bool, where the filmstrip buttons above send numbers, so the type is
    // checked before the value.
    ASSERT_TRUE (panel->said[0].second.isBool());
    EXPECT_TRUE ((bool) panel->said[0].second);
    EXPECT_TRUE (near (shown (*b), green));   // on, in toggle mode
    qvtest::click (*b, { 10.0f, 10.0f });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return panel->said.size() == 2; }, 1000));
    EXPECT_FALSE ((bool) panel->said[1].second);
    EXPECT_TRUE (near (shown (*b), blue));    // off and hovered

    // Lit by its owner: shown, not sent.
    b->setValueAndNotify (1);
    // The mouse was last over this button, yet green is shown: the on look wins over the hover
    // look.
    EXPECT_TRUE (near (shown (*b), green));
    EXPECT_EQ (panel->said.size(), 2u);
    // The hover from the last click is still in force, and an off button would show blue as it did
    // above. Clearing it first lets the normal red appear.
    b->clearHighlight();
    b->setValueAndNotify (0);
    EXPECT_TRUE (near (shown (*b), red));

    // Without a parameter name hover and clicks are ignored.
    qvtest::mouseMove (*mute, { 10.0f, 10.0f });
    qvtest::click (*mute, { 10.0f, 10.0f });
    // Image buttons send late, so an immediate check would prove nothing; the wait gives an
    // unwanted message time to turn up.
    qvtest::pump (350);
    EXPECT_TRUE (near (shown (*mute), red));
    EXPECT_EQ (panel->said.size(), 2u);

    // SVG art is drawn in black and recoloured per state.
    EXPECT_TRUE (near (shown (*svg), green));
    qvtest::mouseMove (*svg, { 10.0f, 10.0f });
    EXPECT_TRUE (near (shown (*svg), blue));
    // The text is well-formed XML but its root is not an svg element, and setSvg reports that by
    // returning false.
    EXPECT_FALSE (jControlImageButton().setSvg ("<html/>", green, blue, red, 10, 10));
}

// Decorations brighten while pressed or hovered and send only after the release. bUseInfo1 decides
// whether their transparent parts can be hit.
TEST_F (ButtonsTest, DecorationsSendAfterThePressAndHitByAlpha)
{
    auto* d = make<jControlDecoration> (R"(<jControlDecoration x="10" y="10" bg="deco.png" MapName="Logo" iMomentaryButtonValue="3"/>)");
    auto* shaped = make<jControlDecoration> (R"(<jControlDecoration x="60" y="10" bg="deco.png" MapName="Shape" bUseInfo1="0"/>)");
    auto* plain = make<jControlDecoration> (R"(<jControlDecoration x="110" y="10" bg="deco.png"/>)");
    ASSERT_TRUE (d && shaped && plain);
    EXPECT_EQ (d->getBounds(), juce::Rectangle<int> (10, 10, 30, 30));
    // The point 2, 2 is in the transparent left half. Without bUseInfo1 the whole rectangle counts
    // as a hit, while bUseInfo1="0" leaves only the painted half, which 20, 2 falls in.
    EXPECT_TRUE (d->hitTest (2, 2));
    EXPECT_FALSE (shaped->hitTest (2, 2));
    EXPECT_TRUE (shaped->hitTest (20, 2));
    qvtest::TestWindow window (*panel);

    qvtest::mouseDown (*d, { 20.0f, 10.0f });
    // Pressed: every channel times 1.5.
    EXPECT_TRUE (near (shown (*d, 20, 10), juce::Colour (0xffe1e1e1u)));
    qvtest::mouseUp (*d, { 20.0f, 10.0f });
    // The release alone has not sent anything yet; the value follows from the message loop.
    EXPECT_TRUE (panel->said.empty());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! panel->said.empty(); }, 1000));
    EXPECT_EQ (panel->said[0].first, "Logo");
    EXPECT_EQ ((int) panel->said[0].second, 3);
    // Hovered: times 1.25; an unnamed decoration never brightens.
    EXPECT_TRUE (near (shown (*d, 20, 10), juce::Colour (0xffbbbbbbu)));
    qvtest::mouseMove (*plain, { 20.0f, 10.0f });
    EXPECT_TRUE (near (shown (*plain, 20, 10), grey));
}

// Checks the drawn outline and its hover look, then that a disabled button lets the mouse through
// instead of just ignoring the click.
TEST_F (ButtonsTest, TextButtonsDrawTheirLooksAndPassClicksWhenDisabled)
{
    auto* t = make<jControlButtonText> (R"(<jControlButtonText x="10" y="10" cx="80" cy="24" cBottomLabel="Save" colLabel="ff808080" MapName="Save" bToggle="0" iMomentaryButtonValue="1"/>)");
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->getBounds(), juce::Rectangle<int> (10, 10, 80, 24));
    EXPECT_EQ (t->text, "Save");
    EXPECT_EQ (t->getValueKind(), jControl::valueKindMomentary);
    qvtest::TestWindow window (*panel);

    // The outline is drawn in the text colour; hovered it is brighter.
    const auto outline = shown (*t, 40, 1);
    EXPECT_GT (outline.getAlpha(), 200);
    // The small margins for alpha and red leave room for smoothing at the edge while still tying
    // the outline to colLabel.
    EXPECT_NEAR (outline.getRed(), 0x80, 4);
    qvtest::mouseMove (*t, { 40.0f, 12.0f });
    // 0x80 is a brightness of about 0.5, so the hovered outline has to reach more than about 0.6.
    EXPECT_GT (shown (*t, 40, 1).getBrightness(), outline.getBrightness() + 0.1f);

    qvtest::click (*t, { 40.0f, 12.0f });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! panel->said.empty(); }, 1000));
    EXPECT_EQ (panel->values(), juce::StringArray ({ "1" }));

    t->setEnabled (false);
    // A failed hit test makes JUCE look for another component under the mouse, which is how the
    // click gets past the button.
    EXPECT_FALSE (t->hitTest (40, 12));
    qvtest::click (*t, { 40.0f, 12.0f });
    qvtest::pump (300);
    // The single entry is the one sent before the button was disabled.
    EXPECT_EQ (panel->said.size(), 1u);
}

// Compares a label with fixed text, one with a fixed width and one that polls, with regard to
// size, caching and the text shown.
TEST_F (ButtonsTest, TextLabelsShowFixedTextOrThePolledValue)
{
    auto* fixed = make<jControlTextLabel> (R"(<jControlTextLabel x="10" y="10" cTopLabel="Drive" fLabelSize="14" colLabel="ffffffff"/>)");
    auto* wide = make<jControlTextLabel> (R"(<jControlTextLabel x="10" y="40" cx="80" cTopLabel="Drive" fLabelSize="14"/>)");
    auto* live = make<jControlTextLabel> (R"(<jControlTextLabel x="10" y="70" cx="120" cy="20" fLabelSize="14" MapName="Status" iTimer="30" colLabel="ffffffff"/>)");
    ASSERT_TRUE (fixed && wide && live);

    // Measured from the text unless a size is given.
    EXPECT_EQ (fixed->getPosition(), juce::Point<int> (10, 10));
    // The width is rounded up, since cutting off the fraction would leave the box narrower than
    // its text.
    EXPECT_EQ (fixed->getWidth(), (int) std::ceil (juce::Font (14.0f).getStringWidthFloat ("Drive")));
    EXPECT_EQ (fixed->getHeight(), (int) std::ceil (juce::Font (14.0f).getHeight()));
    EXPECT_EQ (wide->getWidth(), 80);
    // Fixed text can be drawn once and kept as an image; a label bound to a value can change at
    // any poll and is drawn without it.
    EXPECT_TRUE (fixed->useCachedImage);
    EXPECT_FALSE (live->useCachedImage);
    EXPECT_EQ (live->tipformat, "%s");
    EXPECT_FALSE (fixed->hitTest (2, 2));
    EXPECT_TRUE (fixed->isDisplayOnly());

    const auto image = qvtest::snapshot (*fixed);
    // Adds up the alpha of all pixels, so the check for visible text does not depend on where the
    // font puts its strokes. The limit equals 20 fully opaque pixels.
    float ink = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += qvtest::pixel (image, x, y).getFloatAlpha();
    EXPECT_GT (ink, 20.0f);
    EXPECT_EQ (fixed->cachedText, "Drive");

    // A polled label shows its value up to the first "^".
    qvtest::TestWindow window (*panel);
    // The panel hands out this answer when the label's timer next asks for "Status".
    panel->answers["Status"] = "Tuned^and ready";
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return live->getShownText() == "Tuned"; }, 2000));
    // cx was given, so the new text leaves the width alone.
    EXPECT_EQ (live->getWidth(), 120);
    // The tip keeps the whole value, including the part after "^" that the label leaves out.
    EXPECT_EQ (live->makeTipText(), "Tuned^and ready");

    // Without a fixed size the label measures each new value's text.
    auto* grows = make<jControlTextLabel> (R"(<jControlTextLabel x="10" y="100" fLabelSize="14" MapName="Note" iTimer="1000"/>)");
    ASSERT_NE (grows, nullptr);
    // The value is handed over directly, so the check does not wait for the label's own slow
    // timer.
    grows->updateValue ("Note", "A rather longer text");
    EXPECT_EQ (grows->text, "A rather longer text");
    EXPECT_EQ (grows->getWidth(), (int) std::ceil (juce::Font (14.0f).getStringWidthFloat ("A rather longer text")));
}

// Checks how the reader picks a filmstrip variant from the control's position on the panel, using
// a strip that exists only as "_B" and "_E".
TEST_F (ButtonsTest, ButtonReaderTakesTheFirstExistingPerspectiveVariant)
{
    // x 720 + cx 40 / 2 = 740 on a 1000-pixel panel: the "_C" variant, which
    // is missing; "_B" is the first of "_A" .. "_I" that exists.
    panel->setSize (1000, 200);
    // The flag is set before the button is built, because the variant is chosen while the reader
    // runs.
    panel->bPanelUsesPerspective = true;
    auto* b = make<jControlButton> (R"(<jControlButton x="720" cx="40" filmstrip_p="pb" MapName="P"/>)");
    ASSERT_NE (b, nullptr);
    // Blue is the "_B" strip; red would mean that the reader had gone straight to "_E".
    EXPECT_TRUE (near (shown (*b), blue));

    // Not using perspective: "_E".
    panel->bPanelUsesPerspective = false;
    // The position is the same as before, so only the flag can account for the different strip.
    auto* e = make<jControlButton> (R"(<jControlButton x="720" cx="40" filmstrip_p="pb" MapName="Q"/>)");
    ASSERT_NE (e, nullptr);
    EXPECT_TRUE (near (shown (*e), red));
}
} // namespace
} // namespace buttons_tests
