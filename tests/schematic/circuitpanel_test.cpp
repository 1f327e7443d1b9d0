/*
 * Feeds schematic drawings, written as short text listings, to a circuit panel and checks what it
 * makes of them: elements, texts, geometry, hover strings, clicks and dimming. A typical test adds
 * a probe circuit with the fixture, stores component values in it, builds a panel from a drawing,
 * then looks elements up by name. The drawing supplies names, kinds and positions, while the value
 * texts come from the parameters stored in the circuit. Values needed at construction are
 * therefore stored before the panel is built, and later changes reach the panel through say().
 * Editor openers are set through free functions and not on a panel, so they are put back after
 * each test.
 */
#include "circuits/netlist/componentcode.h"
#include "schematic/circuitpanel.h"
#include "schematic/editordispatch.h"
#include "tests/schematic/schematicfixture.h"

#include <gtest/gtest.h>

namespace circuitpanel_tests
{
namespace
{
using schematictest::SchematicFixture;
using Kind = SchematicElement::Kind;

// gtest constructs a new fixture object for each test, so only state held outside it, here the
// editor openers, needs undoing by hand.
class CircuitPanel : public SchematicFixture
{
protected:
    void TearDown() override
    {
        // The openers installed below are lambdas that capture locals of a test body by reference.
        // Those locals are gone by now, so an opener left in place would refer to dead variables
        // when a later test clicks. gtest also runs TearDown after a failed ASSERT, so an early
        // exit from a test is covered too.
        schematic::restoreEditorOpeners();
        SchematicFixture::TearDown();
    }

    // Looks an element up by the name the drawing gives it, which is not the label shown on the
    // panel: a capacitor named C7 can be labelled C1. The first match wins, and nullptr means
    // there is none. The result points into the panel's own element list, so it must not outlive
    // the panel.
    static const SchematicElement* find (const circuitpanel& panel, const juce::String& name)
    {
        for (const auto& e : panel.getElements())
            if (e.name == name)
                return &e;
        return nullptr;
    }
};

TEST_F (CircuitPanel, ReadsFlagsPinsAndSymbolsWithTheirTexts)
{
    auto& probe = addProbe (1);
    // Start from all bits zero so that the fields not set below have a known value.
    componentcode r2 = componentcode::fromBits (0);
    r2.series = componentcode::E24;
    r2.index = 16;
    r2.decade = 3; // 4.7k
    probe.addParameter ("R2", r2.toResistorVar(), true);
    // The index sits from bit 8 upwards and the decade from bit 16: 0x400 is 4 << 8 and 0x40000 is
    // 4 << 16. The decade counts powers of ten in picofarads, so 1.5 x 10^4 pF gives 15 nF.
    probe.addParameter ("C1", juce::var (0x00000400 | 0x00040000), true); // index 4 (1.5), decade 4: 15 nF
    probe.addParameter ("D1", "REDLED1", true);

    auto panel = makePanel (probe, "Version 4\n"
                                   "SHEET 1 880 680\n"
                                   "FLAG 64 96 0\n"
                                   "FLAG 0 32 In\n"
                                   "IOPIN 0 32 In\n"
                                   "SYMBOL res 16 96 R90\n"
                                   "SYMATTR InstName R2\n"
                                   "SYMATTR Value 4k7\n"
                                   "SYMBOL voltage 200 200 R0\n"
                                   "SYMATTR InstName V9\n"
                                   "SYMBOL cap 100 0 R0\n"
                                   "SYMATTR InstName C1\n"
                                   "SYMATTR SpiceModel a|b\\nc\n"
                                   "SYMBOL diode 120 0 M90\n"
                                   "SYMATTR InstName D1\n"
                                   "SYMBOL triode 150 0 R0\n"
                                   "SYMATTR InstName V1\n"
                                   "WIRE 0 32 16 96\n");

    const auto& elements = panel->getElements();
    // Seven are left: the ground, the pin In, R2, C1, D1, V1 and the wire. FLAG and IOPIN at the
    // same spot with the same name make one pin, not two elements.
    ASSERT_EQ (elements.size(), 7u) << "the voltage source and its attributes are dropped";

    EXPECT_EQ (elements[0].kind, Kind::ground);
    EXPECT_EQ (elements[0].orientation, SchematicElement::groundPin);
    EXPECT_EQ (elements[0].name, "Gnd");
    EXPECT_EQ (elements[1].kind, Kind::pin);
    EXPECT_EQ (elements[1].orientation, SchematicElement::pinIn);
    EXPECT_EQ (elements[1].name, "In");

    const auto* r = find (*panel, "R2");
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->kind, Kind::res);
    EXPECT_EQ (r->orientation, SchematicElement::r90);
    // The text is formatted from the stored code; the drawing's own "4k7" would read differently.
    EXPECT_EQ (r->valueText, "4.70 kOhm");
    EXPECT_EQ (find (*panel, "V9"), nullptr);

    const auto* c = find (*panel, "C1");
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->valueText, "15.00 nFarad");
    // The C++ literal holds a backslash followed by n, not a line break. Both that pair and the
    // bar become line breaks in the info text.
    EXPECT_EQ (c->infoText, "a\nb\nc");
    EXPECT_EQ (find (*panel, "D1")->valueText, "Red LED");
    EXPECT_EQ (find (*panel, "D1")->orientation, SchematicElement::m90);
    // No parameter was stored for V1, so this is the fallback text for a triode without a value.
    EXPECT_EQ (find (*panel, "V1")->valueText, "Unknown triode");
    EXPECT_EQ (elements.back().kind, Kind::wireLine);
}

TEST_F (CircuitPanel, ExtentShiftAndSizeFollowTheDrawingWithinBounds)
{
    struct Case
    {
        const char* drawing;
        int width, height;
        float firstX, firstY; // the first element's anchor after the shift
    };
    // The frame adds 3 pixels on each side. In the first row the smallest x is -32, so everything
    // moves right by 32 + 3 = 35 and the width is 256 + 35 + 3 = 294. A positive minimum is not
    // pulled back: in the second row 100 lands on 103 and the width is 200 + 6. In the third row
    // the RECTANGLE alone sets the extent, and the wire reaching beyond it changes nothing. An
    // empty drawing leaves just the frame, 6 x 6.
    const Case cases[] = {
        { "WIRE -32 -16 256 160\n", 294, 182, 3.0f, 3.0f },
        { "WIRE 100 100 200 150\n", 206, 156, 103.0f, 103.0f },
        { "RECTANGLE Normal 0 0 320 240\nWIRE -500 -500 900 900\n", 326, 246, 3.0f, 3.0f },
        { "", 6, 6, 0.0f, 0.0f },
        // Coordinates beyond the drawing range are clamped to +-100000, and
        // no panel grows past 16384 pixels.
        { "WIRE 0 0 99999999999999999999 5\n", circuitpanel::maxPanelSize, 11, 3.0f, 3.0f },
        { "WIRE -2147483649 0 2147483648 1\n", circuitpanel::maxPanelSize, 7, 3.0f, 3.0f },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        auto& probe = addProbe (100 + n++);
        auto panel = makePanel (probe, c.drawing);
        EXPECT_EQ (panel->getWidth(), c.width) << c.drawing;
        EXPECT_EQ (panel->getHeight(), c.height) << c.drawing;
        // The empty drawing has no first element, so the anchor values in its row are never
        // compared.
        if (! panel->getElements().empty())
        {
            EXPECT_EQ (panel->getElements()[0].x1, c.firstX) << c.drawing;
            EXPECT_EQ (panel->getElements()[0].y1, c.firstY) << c.drawing;
        }
    }

    auto& probe = addProbe (99);
    auto panel = makePanel (probe, "WIRE 0 0 99999999999999999999 -99999999999999999999\n");
    // Only the panel's size is capped at 16384, not the coordinates inside it. x2 is clamped to
    // 100000 and moves by 3. y2 is clamped to -100000, so the whole drawing moves down by 100003,
    // which puts y2 at 3 and y1, drawn at 0, at 100003.
    EXPECT_EQ (panel->getElements()[0].x2, 100003.0f);
    EXPECT_EQ (panel->getElements()[0].y2, 3.0f);
    EXPECT_EQ (panel->getElements()[0].y1, 100003.0f);
}

TEST_F (CircuitPanel, SymbolBoundsFollowTheOrientation)
{
    // A resistor drawable of 20 x 60 at (100, 50), shifted by 3 by the frame.
    struct Case { const char* orientation; juce::Rectangle<float> bounds; };
    // The anchor is at (103, 53) in every row, and the orientation decides to which side of it the
    // body extends. R90 swaps the sides to 60 x 20 and extends to the left, so x is 103 - 60 = 43.
    // R180 extends left and up, giving 103 - 20 = 83 and 53 - 60 = -7. An unknown orientation such
    // as X9 yields empty bounds.
    const Case cases[] = {
        { "R0", { 103, 53, 20, 60 } },  { "R90", { 43, 53, 60, 20 } },   { "R180", { 83, -7, 20, 60 } },
        { "R270", { 103, 33, 60, 20 } }, { "M0", { 83, 53, 20, 60 } },   { "M90", { 103, 53, 60, 20 } },
        { "M180", { 103, -7, 20, 60 } }, { "M270", { 43, 33, 60, 20 } }, { "X9", {} },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        auto& probe = addProbe (200 + n++);
        auto panel = makePanel (probe, juce::String ("RECTANGLE Normal 0 0 320 240\nSYMBOL res 100 50 ") + c.orientation
                                           + "\nSYMATTR InstName R1\n");
        EXPECT_EQ (find (*panel, "R1")->bounds, c.bounds) << c.orientation;
    }
    // Checked before the next panel is built, since that one draws other symbols.
    EXPECT_EQ (cache.size(), 1) << "the resistor symbol is parsed once for all panels";

    // Pins are 32 x 32 about their anchor; a ground takes its symbol's size
    // below its anchor; a missing symbol leaves no bounds.
    auto& probe = addProbe (299);
    auto panel = makePanel (probe, "RECTANGLE Normal 0 0 320 240\nFLAG 50 50 Out\nIOPIN 50 50 Out\nFLAG 10 10 0\n"
                                   "FLAG 70 70 net\nSYMBOL triode 10 10 R0\nSYMATTR InstName V1\n");
    // The anchor is 50 + 3 = 53, and half of 32 to the left and above gives 37.
    EXPECT_EQ (find (*panel, "Out")->bounds, juce::Rectangle<float> (37, 37, 32, 32));
    // The anchor is (13, 13) after the shift. The 20 pixel wide symbol is centred on it
    // horizontally, so x is 13 - 10 = 3, and it starts at y 13.
    EXPECT_EQ (find (*panel, "Gnd")->bounds, juce::Rectangle<float> (3, 13, 20, 10));
    // A flag that is neither ground nor matched by an IOPIN is kept as an element but takes up no
    // area.
    EXPECT_TRUE (find (*panel, "net")->bounds.isEmpty());
    EXPECT_TRUE (find (*panel, "V1")->bounds.isEmpty());
}

TEST_F (CircuitPanel, DesignatorsRunAcrossPanelsAndPinAnchorsPointOutwards)
{
    // The caller owns the counters and passes the same array to both panels, which is what lets
    // the numbering go on from one to the next.
    int counters[6] {};
    auto& first = addProbe (1);
    auto a = makePanel (first, "SYMBOL cap 0 0 R0\nSYMATTR InstName C7\nSYMBOL cap 40 0 R0\nSYMATTR InstName C8\n"
                               "SYMBOL npn 0 0 R0\nSYMBOL pnp 0 0 R0\n", counters);
    auto& second = addProbe (2);
    auto b = makePanel (second, "SYMBOL cap 0 0 R0\nSYMATTR InstName C1\nSYMBOL res 9 9 R0\n", counters);
    EXPECT_EQ (a->getElements()[0].label, "C1");
    EXPECT_EQ (a->getElements()[1].label, "C2");
    EXPECT_EQ (a->getElements()[2].label, "NPN1");
    // NPN and PNP transistors share one counter, so the second transistor is number 2 although it
    // is the first PNP.
    EXPECT_EQ (a->getElements()[3].label, "PNP2");
    // The third capacitor over both panels, whatever InstName its own drawing gives it. The
    // resistor below starts at 1 because each kind of part counts separately.
    EXPECT_EQ (b->getElements()[0].label, "C3");
    EXPECT_EQ (b->getElements()[1].label, "R1");

    auto& third = addProbe (3);
    // 94 plus the frame makes the panel 100 wide, so the middle that separates left pins from
    // right ones is at x = 50.
    auto c = makePanel (third, "RECTANGLE Normal 0 0 94 10\nFLAG 7 5 In\nFLAG 57 5 Out\nFLAG 47 5 Mid\n");
    ASSERT_EQ (c->getWidth(), 100);
    PinAnchor anchor;
    ASSERT_TRUE (c->findPinAnchor ("In", anchor)); // x 10
    EXPECT_EQ (anchor.stub, juce::Point<int> (-25, 0));
    // The anchor point is in screen coordinates; (7, 5) in the drawing is (10, 8) in the panel.
    EXPECT_EQ (anchor.point, c->localPointToGlobal (juce::Point<int> (10, 8)));
    ASSERT_TRUE (c->findPinAnchor ("Out", anchor)); // x 60
    EXPECT_EQ (anchor.stub, juce::Point<int> (25, 0));
    // 47 + 3 = 50 is not beyond the middle, so a pin exactly there still points left.
    ASSERT_TRUE (c->findPinAnchor ("Mid", anchor)); // exactly half the width
    EXPECT_EQ (anchor.stub, juce::Point<int> (-25, 0));
    EXPECT_FALSE (c->findPinAnchor ("in", anchor)) << "pin names are exact";
}

TEST_F (CircuitPanel, HoverTextsDescribeWhatIsUnderThePointer)
{
    auto& probe = addProbe (1);
    componentcode r = componentcode::fromBits (0);
    r.series = componentcode::E24;
    r.index = 16;
    r.decade = 3;
    probe.addParameter ("R1", r.toResistorVar(), true);
    probe.addParameter ("textStats", "3 analyses", true);
    auto panel = makePanel (probe, "RECTANGLE Normal 0 0 400 400\n"
                                   "SYMBOL res 100 100 R0\nSYMATTR InstName R1\n"        // 103..123 x 103..163
                                   "SYMBOL cap 200 100 R0\nSYMATTR InstName C1\nSYMATTR Value2 film cap\n"
                                   "FLAG 300 300 Out\nIOPIN 300 300 Out\n");
    struct Case { juce::Point<float> at; const char* text; };
    const Case cases[] = {
        { { 110, 110 }, "R1 (4.70 kOhm)" }, // label (the designator), value in brackets
        { { 210, 110 }, "C1^film cap" },    // no stored value: no brackets; the info text after ^
        { { 303, 303 }, "" },               // pins say nothing
        { { 5, 5 }, "" },
    };
    int counters[6] {};
    juce::ignoreUnused (counters);
    for (const auto& c : cases)
    {
        panel->updateHover (c.at, false);
        EXPECT_EQ (panel->getHoverText(), c.text) << c.at.toString();
        EXPECT_EQ (panel->getTooltip(), c.text);
    }
    panel->updateHover ({ 110, 110 }, false);
    EXPECT_TRUE (find (*panel, "R1")->hovered);
    panel->updateHover ({ 210, 110 }, false);
    // Moving on to another element has to clear the flag on the one left behind.
    EXPECT_FALSE (find (*panel, "R1")->hovered);

    auto& second = addProbe (2);
    second.addParameter ("textStats", "3 analyses", true);
    auto help = makePanel (second, "RECTANGLE Normal 0 0 400 400\n"
                                   "SYMBOL exposed_float 0 0 R0\nSYMATTR InstName FILTER_low\n"
                                   "SYMBOL exposed_textreport 100 0 R0\nSYMATTR InstName textStats\n");
    // The exposed pictures are missing here: 1 x 1 symbols at their anchors.
    help->updateHover ({ 3.5f, 3.5f }, false);
    // For an exposed control the text after ^ is an explanation chosen by its name; nothing in the
    // drawing or the circuit supplies it.
    EXPECT_EQ (help->getHoverText(), "FILTER_low^The frequency for a filter.");
    // A text report shows the circuit's stored parameter of the same name, here textStats.
    help->updateHover ({ 103.5f, 3.5f }, false);
    EXPECT_EQ (help->getHoverText(), "General info: ^3 analyses");
}

TEST_F (CircuitPanel, ClicksOpenTheKindsEditorAndReportsRefreshTheTexts)
{
    auto& probe = addProbe (1);
    module->prepare (48000.0, 64);
    int opened = 0;
    juce::String openedFor;
    schematic::setEditorOpener (Kind::res, [&] (circuitpanel& panel, const SchematicElement& element) {
        ++opened;
        openedFor = element.name;
        EXPECT_EQ (panel.getCircuit(), &probe);
    });
    auto panel = makePanel (probe, "RECTANGLE Normal 0 0 400 400\n"
                                   "SYMBOL res 100 100 R0\nSYMATTR InstName R1\n"
                                   "SYMBOL cap 200 100 R0\nSYMATTR InstName C1\n"
                                   "SYMBOL diode 300 100 R0\nSYMATTR InstName D1\n");
    EXPECT_TRUE (panel->openEditorAt ({ 110, 110 }));
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (openedFor, "R1");
    EXPECT_TRUE (panel->isEditorOpening()) << "the drag after the click does not pan";
    // An empty function removes the editor for this kind.
    schematic::setEditorOpener (Kind::cap, {});
    EXPECT_FALSE (panel->openEditorAt ({ 210, 110 })) << "a kind without an editor opens nothing";
    EXPECT_FALSE (panel->openEditorAt ({ 5, 5 }));
    EXPECT_EQ (opened, 1);

    // The editors' reports refresh the matching texts; the seven named ones
    // prepare the module again.
    const int prepares = module->getPrepareCount();
    probe.addParameter ("D1", "REDLED1", true);
    // The panel was built before D1 had a value, so the new text can only come from say() reading
    // the circuit again.
    panel->say ("tweak_diode", "D1");
    EXPECT_EQ (find (*panel, "D1")->valueText, "Red LED");
    EXPECT_EQ (module->getPrepareCount(), prepares + 1);
    // 0x20000 is 2 << 16: 1.0 x 10^2 pF.
    probe.addParameter ("C1", juce::var (0x00020000), true); // index 0, decade 2: 100 pF
    panel->say ("tweak_capacitor", "C1");
    EXPECT_EQ (find (*panel, "C1")->valueText, "100.00 pFarad");
    panel->say ("something_else", "C1");
    // 0x20000 printed as a plain number. An unlisted report also leaves the module unprepared, so
    // the count stays at two after three reports.
    EXPECT_EQ (find (*panel, "C1")->valueText, "131072") << "other reports show the stored value as it is";
    EXPECT_EQ (module->getPrepareCount(), prepares + 2);
}

TEST_F (CircuitPanel, HiddenCircuitsOpenNothingAndSayWhy)
{
    auto& probe = addProbe (1);
    probe.bObfuscatedUI = true;
    int opened = 0;
    // With a working opener installed, a count of zero shows that the click was stopped before it
    // reached the opener.
    schematic::setEditorOpener (Kind::res, [&] (circuitpanel&, const SchematicElement&) { ++opened; });
    auto panel = makePanel (probe, "RECTANGLE Normal 0 0 400 400\nSYMBOL res 100 100 R0\nSYMATTR InstName R1\n");
    EXPECT_TRUE (panel->isObfuscatedView());
    EXPECT_FALSE (panel->openEditorAt ({ 110, 110 }));
    EXPECT_EQ (opened, 0);
    panel->updateHover ({ 110, 110 }, false);
    EXPECT_TRUE (panel->getHoverText().startsWith ("Component not editable.^"));
}

TEST_F (CircuitPanel, AltDimsTheComponentsTheCircuitDoesNotUse)
{
    module->loadCircuitNetwork (*juce::parseXML (
        "<circuitnetwork><circuit stockname=\"amp_7410_v1a\" SUID=\"2\"/></circuitnetwork>"));
    module->prepare (48000.0, 64); // the circuit knows its names from its analysed deck
    auto* stage = module->findCircuit (2);
    ASSERT_NE (stage, nullptr);
    ASSERT_TRUE (stage->usesParameter ("R4"));
    ASSERT_FALSE (stage->usesParameter ("R999"));
    componentcode r = componentcode::fromBits (0);
    // Storing a value does not make the circuit use it: R999 now has a text to show but still
    // counts as unused.
    stage->addParameter ("R999", r.toResistorVar(), true);
    writeSymbol ("triode", 40, 60);
    writeDrawing ("amp_7410_v1a", "RECTANGLE Normal 0 0 400 400\nSYMBOL res 100 100 R0\nSYMATTR InstName R4\n"
                                  "SYMBOL res 200 100 R0\nSYMATTR InstName R999\nSYMBOL triode 300 100 R0\nSYMATTR InstName V9\n");
    circuitpanel panel ("amp_7410_v1a", stage, nullptr, nullptr, nullptr, -1, nullptr, true, &cache);
    const auto& used = *find (panel, "R4");
    const auto& unused = *find (panel, "R999");
    // Both parts must show a value, so that the difference in opacity below comes from use and not
    // from a missing text.
    ASSERT_FALSE (used.valueText.isEmpty());
    ASSERT_FALSE (unused.valueText.isEmpty());

    // The pointer is over no component, so the dimming depends on the second argument, the Alt
    // state, alone.
    panel.updateHover ({ 1, 1 }, false);
    EXPECT_EQ (panel.dimmingOpacity (unused), 1.0f);
    panel.updateHover ({ 1, 1 }, true);
    EXPECT_EQ (panel.dimmingOpacity (unused), 0.125f);
    EXPECT_EQ (panel.dimmingOpacity (used), 1.0f);
}

TEST_F (CircuitPanel, APanelWhoseCircuitGoesForgetsIt)
{
    auto& probe = addProbe (1);
    int opened = 0;
    schematic::setEditorOpener (Kind::res, [&] (circuitpanel&, const SchematicElement&) { ++opened; });
    auto panel = makePanel (probe, "RECTANGLE Normal 0 0 400 400\nSYMBOL res 100 100 R0\nSYMATTR InstName R1\n");
    // Destroys the module together with its circuits, so probe must not be touched from here on.
    // The panel outlives them and has to have dropped its pointer.
    module.reset();
    EXPECT_EQ (panel->getCircuit(), nullptr);
    EXPECT_FALSE (panel->openEditorAt ({ 110, 110 }));
    panel->say ("tweak_resistor", "R1"); // no circuit to read or prepare
    juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    juce::Graphics g (image);
    // Alt is on because dimming asks the circuit which parts it uses, so hovering and painting go
    // through that path with no circuit present. Reaching the end without a crash is the main
    // result here.
    panel->updateHover ({ 110, 110 }, true);
    panel->paint (g);
    EXPECT_EQ (opened, 0);
}
} // namespace
} // namespace circuitpanel_tests
