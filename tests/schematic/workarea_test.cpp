/*
 * Exercises the schematic page from wire geometry up to the life of its editors. The canvas tests
 * work on a bare canvas. The page tests build a small network of probe circuits, open a page on
 * some of them and check panels, wires, panning and size. Circuits belong to the module while page
 * and editors only refer to them, so the last test destroys the module first and expects both to
 * let go. Closing finishes on the message loop, so results are read after pumping it.
 */
#include "presets/simplearchive.h"
#include "schematic/editors/tweakeditor.h"
#include "schematic/schematicinit.h"
#include "schematic/schematicworkarea.h"
#include "schematic/tweakui.h"
#include "tests/schematic/schematicfixture.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace workarea_tests
{
namespace
{
using schematictest::SchematicFixture;

// The control points of a wire's cubic.
struct Cubic
{
    juce::Point<float> p0, p1, p2, p3;
};

// Reads the points back from the finished path. A later segment overwrites an earlier one, so this
// suits a wire made of one cubic; without any cubic, p1 to p3 stay at the origin.
Cubic cubicOf (const SchematicWire& wire)
{
    Cubic c;
    juce::Path::Iterator it (wire.curve);
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            c.p0 = { it.x1, it.y1 };
        else if (it.elementType == juce::Path::Iterator::cubicTo)
        {
            c.p1 = { it.x1, it.y1 };
            c.p2 = { it.x2, it.y2 };
            c.p3 = { it.x3, it.y3 };
        }
    }
    return c;
}

// The stub is an offset from the pin, not a second position: a positive one leaves to the right, a
// negative one to the left.
PinAnchor anchor (int x, int y, int stub)
{
    return { { x, y }, { stub, 0 } };
}

TEST (SchematicCanvas, WiresBowBackwardsStretchWhenLongAndFadeWithLength)
{
    hugeschematicbackground canvas;
    canvas.setScale (1.0f); // screen and canvas units agree for a canvas at the origin

    canvas.addWire (anchor (100, 50, 25), anchor (60, 0, -25)); // backward: F = 0.1, shift 45
    canvas.addWire (anchor (0, 0, 25), anchor (250, 0, -25));   // 250 long: G = 0.5
    canvas.addWire (anchor (0, 0, 25), anchor (150, 0, -25));   // 150 long: G = 1
    canvas.addWire (anchor (0, 0, 25), anchor (90, 0, -25));    // short
    ASSERT_EQ (canvas.getWires().size(), 4u);

    const auto back = cubicOf (canvas.getWires()[0]);
    EXPECT_EQ (back.p0, juce::Point<float> (100, 50));
    // The stubs end at (125, 50) and (35, 0). The shift of 45 moves these control points past each
    // other in height, to y = 5 and y = 45, so a wire running backwards bows instead of folding
    // onto itself.
    EXPECT_EQ (back.p1, juce::Point<float> (125, 5));
    EXPECT_EQ (back.p2, juce::Point<float> (35, 45));
    EXPECT_EQ (back.p3, juce::Point<float> (60, 0));
    // Only the wire of length 250 is stretched: its control point moves from the stub's end at 25
    // to 175. The two shorter wires keep theirs at 25.
    EXPECT_EQ (cubicOf (canvas.getWires()[1]).p1, juce::Point<float> (25 + 150, 0));
    EXPECT_EQ (cubicOf (canvas.getWires()[2]).p1, juce::Point<float> (25, 0));
    EXPECT_EQ (cubicOf (canvas.getWires()[3]).p1, juce::Point<float> (25, 0));

    EXPECT_FLOAT_EQ (hugeschematicbackground::wireAlpha (400.0f), 1.0f);
    // Opacity is still full at 400, has dropped to 1/e (about 0.37) at 1000, and ends at a floor
    // of 0.075, so even a very long wire remains visible.
    EXPECT_NEAR (hugeschematicbackground::wireAlpha (1000.0f), std::exp (-1.0f), 1e-4f);
    EXPECT_FLOAT_EQ (hugeschematicbackground::wireAlpha (1.0e6f), 0.075f);
}

TEST (SchematicCanvas, ZoomStaysBetweenAnEighthAndFullSize)
{
    hugeschematicbackground canvas;
    EXPECT_FLOAT_EQ (canvas.getScale(), 0.25f);
    canvas.zoomBy (1.0f, false);
    EXPECT_FLOAT_EQ (canvas.getScale(), 0.3f);
    // The second argument reverses the direction, so the same amount leads from 0.3 back to the
    // starting 0.25.
    canvas.zoomBy (1.0f, true);
    EXPECT_FLOAT_EQ (canvas.getScale(), 0.25f);
    // Thirty steps are far more than the range needs, so the scale must stop at the limit and not
    // run past it.
    for (int i = 0; i < 30; ++i)
        canvas.zoomBy (1.0f, false);
    EXPECT_FLOAT_EQ (canvas.getScale(), 1.0f);
    for (int i = 0; i < 30; ++i)
        canvas.zoomBy (-1.0f, false);
    EXPECT_FLOAT_EQ (canvas.getScale(), 0.125f);
}

// Adds a real window and an open page to the shared folder and module of the base fixture.
class SchematicPage : public SchematicFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        // The base creates the circuits folder and the res symbol, so it must run before the
        // drawing below is written.
        SchematicFixture::SetUp();
        schematic::initialise();
        // The probes' drawing: an input pin at the left, the output at the
        // right, a resistor between.
        writeDrawing ("qvtest probe", "RECTANGLE Normal 0 0 200 100\n"
                                      "FLAG 0 50 In\nIOPIN 0 50 In\n"
                                      "FLAG 200 50 Out\nIOPIN 200 50 Out\n"
                                      "WIRE 0 50 60 50\nSYMBOL res 60 40 R270\nSYMATTR InstName R1\nWIRE 120 50 200 50\n");
        host.setSize (1000, 700);
        window = std::make_unique<qvtest::TestWindow> (host);
    }

    void TearDown() override
    {
        // The page refers to circuits owned by the module, so it is closed and the loop pumped
        // before the base destroys them. The pointer is already null if the page was never opened
        // or has closed itself.
        if (page != nullptr)
            page->close ({});
        qvtest::pump (50);
        window.reset();
        SchematicFixture::TearDown();
    }

    // a -> b on In; a -> c on InB (which the drawing lacks); an outside
    // probe -> b on vpp (the outside one gets no panel).
    void buildNetwork()
    {
        // The module owns the probes; these pointers dangle once it is reset.
        a = &addProbe (1);
        b = &addProbe (2);
        c = &addProbe (3);
        outside = &addProbe (4);
        a->setPinLabel ("Out", "n1");
        b->setPinLabel ("In", "n1");
        c->setPinLabel ("InB", "n1");
        outside->setPinLabel ("Out", "n2");
        b->setPinLabel ("vpp", "n2");
        // Comes after the labels, so that the connection step sees the vpp label of b.
        module->connectPowerRails();
        a->setSchematicPosition (0.0f, 0.0f);
        // The fractions are deliberate: the panel is expected at (600, 10), which rounding would
        // turn into (601, 10).
        b->setSchematicPosition (600.7f, 10.2f);
        c->setSchematicPosition (600.0f, 400.0f);
    }

    void openPage (std::vector<II_circuit*> circuits, jSimpleArchive* archive = nullptr)
    {
        page = schematic::openTweakPage (&host, nullptr, archive, std::move (circuits));
        qvtest::pump (20);
    }

    juce::Component host;
    std::unique_ptr<qvtest::TestWindow> window;
    // Does not own the page; it turns null when the page is deleted, which the tests use to see
    // that it has gone.
    juce::Component::SafePointer<TweakUI> page;
    qvtest::probe<float>* a = nullptr;
    qvtest::probe<float>* b = nullptr;
    qvtest::probe<float>* c = nullptr;
    qvtest::probe<float>* outside = nullptr;
};

TEST_F (SchematicPage, PanelsSitWhereTheNetworkPutsThemAndWiresJoinTheirPins)
{
    buildNetwork();
    openPage ({ a, b, c });
    ASSERT_NE (page, nullptr);
    auto* area = page->getWorkArea();
    ASSERT_NE (area, nullptr);
    ASSERT_EQ (area->getPanels().size(), 3u);
    EXPECT_EQ (area->getPanels()[1].second->getPosition(), juce::Point<int> (600, 10)) << "positions truncated";
    // The drawing is 200 wide and the panel adds 3 on either side. The same margin shows up in the
    // wire ends below.
    EXPECT_EQ (area->getPanels()[0].second->getWidth(), 206);

    auto* canvas = area->getCanvas();
    ASSERT_NE (canvas, nullptr);
    // Only a -> b: c's pin InB is not drawn, the outside probe has no panel.
    ASSERT_EQ (canvas->getWires().size(), 1u);
    const auto& wire = canvas->getWires()[0];
    // Anchors travel as whole screen pixels: at the canvas's quarter scale
    // that is within 4 canvas units.
    EXPECT_NEAR (wire.start.x, 203.0f, 4.0f);
    EXPECT_NEAR (wire.start.y, 53.0f, 4.0f);
    EXPECT_NEAR (wire.end.x, 603.0f, 4.0f);
    EXPECT_NEAR (wire.end.y, 63.0f, 4.0f);
    EXPECT_EQ (area->getSymbolCache().size(), 1) << "one resistor symbol for three panels";
    EXPECT_EQ (area->getDesignatorCounters()[1], 3) << "R1, R2, R3 across the panels";
    // Each panel draws the same file, where the resistor is called R1. The shared counters
    // renumber it in panel order, so c, the third, shows R3.
    EXPECT_EQ (area->getPanels()[2].second->getElements()[4].label, "R3");

    // The canvas covers the visible area in canvas units, and every panel.
    EXPECT_GE (canvas->getWidth(), static_cast<int> (area->getWidth() / canvas->getScale()));
    // The lowest panel starts at y = 400 and is 106 high: 100 for the drawing plus 3 above and
    // below.
    EXPECT_GE (canvas->getHeight(), 400 + 106);

    qvtest::pump (50);
    EXPECT_TRUE (qvtest::savePng (host.createComponentSnapshot (host.getLocalBounds()),
                                  qvtest::screenshotFile ("schematic_probe_page")));
}

TEST_F (SchematicPage, DraggingAPanelOrTheCanvasPansTheView)
{
    buildNetwork();
    openPage ({ a, b, c });
    ASSERT_NE (page, nullptr);
    auto* area = page->getWorkArea();
    area->getCanvas()->setScale (1.0f); // the canvas is now larger than the view
    qvtest::pump (20);
    auto* panel = area->getPanels()[0].second;
    ASSERT_EQ (area->getViewPosition(), juce::Point<int> ());

    // Empty panel space: no editor opens, the view follows the hand.
    qvtest::mouseDown (*panel, { 150.0f, 90.0f });
    qvtest::mouseDrag (*panel, { 100.0f, 60.0f });
    qvtest::mouseUp (*panel, { 100.0f, 60.0f });
    EXPECT_EQ (area->getViewPosition(), juce::Point<int> (50, 30));

    auto* canvas = area->getCanvas();
    // Panel b ends at y = 116 and c begins at 400, so this point hits the bare canvas.
    const juce::Point<float> onCanvas (700.0f, 300.0f); // between the panels
    qvtest::mouseDown (*canvas, onCanvas);
    qvtest::mouseDrag (*canvas, onCanvas - juce::Point<float> (20.0f, 10.0f));
    qvtest::mouseUp (*canvas, onCanvas - juce::Point<float> (20.0f, 10.0f));
    // The second pan adds to the first: (50, 30) plus (20, 10).
    EXPECT_EQ (area->getViewPosition(), juce::Point<int> (70, 40));
}

TEST_F (SchematicPage, PageSizeFollowsTheParentAndTheArchiveScaleItsFallback)
{
    host.setSize (1000, 101);
    jSimpleArchive own;
    auto* fallback = new jSimpleArchive();
    fallback->setScale (2.0);
    // The archive given to the page has no scale set here, so the 2.0 expected below can only come
    // from its fallback.
    own.setFallback (fallback, true);
    openPage ({}, &own);
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->getWidth(), 980);
    EXPECT_EQ (page->getHeight(), 75);
    EXPECT_FLOAT_EQ (page->getWorkArea()->getGuiScale(), 2.0f);
    // An empty circuit list still yields a page with a work area and a canvas, just without panels
    // or wires.
    EXPECT_TRUE (page->getWorkArea()->getPanels().empty());
    EXPECT_TRUE (page->getWorkArea()->getCanvas()->getWires().empty());
}

// An editor that records what it would write.
class RecordingEditor final : public tweakeditor
{
public:
    // The count is kept by reference in the test, because the editor is deleted after closing and
    // could not be asked then. The counter must outlive the editor.
    RecordingEditor (II_circuit* circuit, juce::Component* host, genericlistener* panel, int& writes)
        : tweakeditor (circuit, "R1", host, panel), writeCount (writes)
    {
    }
    void writeBack (II_circuit& target) override
    {
        ++writeCount;
        target.storeAndApplyParameter ("R1", juce::var ((juce::int64) 42), false, false);
    }
    // This name becomes the message sent to the listener, with the parameter name as its first
    // value: "tweak_resistor:R1".
    juce::String getReportName() const override { return "tweak_resistor"; }

private:
    int& writeCount;
};

struct Ear final : genericlistener
{
    juce::StringArray heard;
    void say (const juce::String& m, const juce::var& v1, const juce::var&, const juce::var&) override
    {
        // Keeps just the message and its first value; the other two are ignored.
        heard.add (m + ":" + v1.toString());
    }
};

TEST_F (SchematicPage, EditorsWriteBackOnCloseAndReportToThePanel)
{
    buildNetwork();
    int writes = 0;
    Ear ear;
    // The editor deletes itself after closing, so the test holds it through a pointer that turns
    // null and never deletes it.
    juce::Component::SafePointer<RecordingEditor> editor (new RecordingEditor (a, &host, &ear, writes));
    qvtest::pump (20);
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isVisible());
    editor->closeWithDone();
    qvtest::pump (50);
    EXPECT_EQ (editor, nullptr);
    EXPECT_EQ (writes, 1);
    // Shows that the write reached the circuit itself and not just the counter.
    EXPECT_EQ ((juce::int64) a->getStoredValue ("R1"), 42);
    EXPECT_EQ (ear.heard, juce::StringArray ("tweak_resistor:R1"));
}

TEST_F (SchematicPage, RemovingTheModuleClosesItsPageAndEditorsWithoutTouchingIt)
{
    buildNetwork();
    openPage ({ a, b, c });
    int writes = 0;
    Ear ear;
    juce::Component::SafePointer<RecordingEditor> editor (new RecordingEditor (b, &host, &ear, writes));
    qvtest::pump (20);
    ASSERT_NE (page, nullptr);
    ASSERT_NE (editor, nullptr);

    // Hover and paint once more the moment the circuits have gone: the
    // page's panels must not reach into them.
    module.reset();
    // Checked before the loop runs again: the editor has to lose its circuit at once, not on a
    // later message.
    EXPECT_EQ (editor->getCircuit(), nullptr);
    // This only marks the area as dirty; the painting itself comes with the message loop, when the
    // circuits no longer exist.
    host.repaint();
    editor->closeWithDone(); // the close button pressed at that moment: nothing written, nobody told
    qvtest::pump (100);
    EXPECT_EQ (page, nullptr) << "the page closed itself";
    EXPECT_EQ (editor, nullptr);
    EXPECT_EQ (writes, 0);
    EXPECT_TRUE (ear.heard.isEmpty());
    // The count takes in everything placed on the host, so it also catches a leftover that neither
    // pointer tracks.
    EXPECT_EQ (host.getNumChildComponents(), 0) << "no overlay is left behind";
}
} // namespace
} // namespace workarea_tests
