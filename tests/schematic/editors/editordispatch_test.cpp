/*
 * Checks the path from a click on a drawn component to its editor and back. The panel finds the
 * element under the point and opens the editor for its kind over the host; closing stores the
 * value, refreshes the element's text and makes the module prepare once more. The fixture keeps a
 * host window alive around the panel, and the test counts prepares to see that a close costs
 * exactly one.
 */
#include "circuits/netlist/componentcode.h"
#include "schematic/editordispatch.h"
#include "schematic/editors/modelchoosers.h"
#include "schematic/editors/tweakcapacitor.h"
#include "schematic/editors/tweakresistor.h"
#include "tests/schematic/schematicfixture.h"
#include "tests/support/guitest.h"

namespace editordispatch_tests
{
namespace
{
// The stage sits between input and output by sharing net names, guitar and v1a. SUID 2 is the
// number the test later hands to findCircuit.
const char* const network = "<circuitnetwork>"
                            "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
                            "<circuit stockname=\"amp_7410_v1a\" SUID=\"2\"><nodemap InA=\"guitar\" OutA=\"v1a\"/></circuit>"
                            "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"v1a\"/></circuit>"
                            "</circuitnetwork>";

class EditorDispatch : public schematictest::SchematicFixture
{
protected:
    void SetUp() override
    {
        SchematicFixture::SetUp();
        ASSERT_TRUE (qvtest::ensureGui());
        schematic::restoreEditorOpeners();
        host.setSize (800, 700);
        window = std::make_unique<qvtest::TestWindow> (host);
    }

    void TearDown() override
    {
        // Counts down because deleting a component removes it from its parent and shifts the later
        // indices. The panel is skipped since a unique_ptr owns it; deleting it here would destroy
        // it twice.
        for (int i = host.getNumChildComponents(); --i >= 0;)
            if (host.getChildComponent (i) != panel.get())
                delete host.getChildComponent (i);
        qvtest::pump (30);
        panel.reset();
        window.reset();
        SchematicFixture::TearDown();
    }

    // Looks two levels down because an editor is not a direct child of the host but sits inside
    // another component. Returns null if no editor of that type is open.
    template <class Editor>
    Editor* openEditor()
    {
        for (auto* child : host.getChildren())
            for (auto* inner : child->getChildren())
                if (auto* e = dynamic_cast<Editor*> (inner))
                    return e;
        return nullptr;
    }

    const SchematicElement* element (const juce::String& name) const
    {
        for (const auto& e : panel->getElements())
            if (e.name == name)
                return &e;
        return nullptr;
    }

    juce::Component host;
    std::unique_ptr<qvtest::TestWindow> window;
    std::unique_ptr<circuitpanel> panel;
};

// A click on a drawn component of a running stage opens its editor over
// the host; closing it writes the value, the panel shows the new text and
// the module prepares again.
TEST_F (EditorDispatch, AClickOpensTheKindsEditorAndItsCloseRefreshesThePanel)
{
    module->loadCircuitNetwork (*juce::parseXML (network));
    module->prepare (48000.0, 256);
    II_circuit* stage = module->findCircuit (2);
    ASSERT_NE (stage, nullptr);

    writeSymbol ("triode", 40, 60);
    // Written before the panel is built under the same name, so that its elements are there to be
    // found. An InstName such as R4 is also the name under which the circuit stores the value,
    // which ties the drawn symbol to it.
    writeDrawing ("amp_7410_v1a", "RECTANGLE Normal 0 0 400 300\n"
                                  "SYMBOL res 100 100 R0\nSYMATTR InstName R4\n"
                                  "SYMBOL cap 200 100 R0\nSYMATTR InstName C21\n"
                                  "SYMBOL triode 300 100 R0\nSYMATTR InstName V1a\n");
    panel = std::make_unique<circuitpanel> ("amp_7410_v1a", stage, &host, nullptr, nullptr, -1, nullptr, true, &cache);
    host.addAndMakeVisible (*panel);
    ASSERT_NE (element ("R4"), nullptr);
    EXPECT_EQ (element ("R4")->valueText, "110.00 kOhm");
    EXPECT_EQ (element ("C21")->valueText, "680.00 nFarad");

    const int prepares = module->getPrepareCount();
    const auto at = [this] (const juce::String& name) { return element (name)->bounds.getCentre(); };
    EXPECT_TRUE (panel->openEditorAt (at ("R4")));
    auto* resistor = openEditor<tweak_resistor>();
    ASSERT_NE (resistor, nullptr);
    // Id 5 is decade 4, so 1.1 x 100k becomes 1.1 x 10k; the digits and series stay.
    resistor->getDecadeList().setSelectedId (5, juce::sendNotificationSync); // 11k
    resistor->closeWithDone();
    qvtest::pump (30);
    EXPECT_EQ (element ("R4")->valueText, "11.00 kOhm");
    EXPECT_EQ (module->getPrepareCount(), prepares + 1);
    EXPECT_NEAR (componentcode::fromVar (stage->getStoredValue ("R4")).getResistance(), 11000.0, 1e-9);

    EXPECT_TRUE (panel->openEditorAt (at ("C21")));
    auto* capacitor = openEditor<tweak_capacitor>();
    ASSERT_NE (capacitor, nullptr);
    capacitor->getUnitList().setSelectedId (7, juce::sendNotificationSync); // uF
    capacitor->closeWithDone();
    qvtest::pump (30);
    EXPECT_EQ (element ("C21")->valueText, "6.80 uFarad");
    EXPECT_EQ (module->getPrepareCount(), prepares + 2);

    EXPECT_TRUE (panel->openEditorAt (at ("V1a")));
    auto* triode = openEditor<tweak_triode>();
    ASSERT_NE (triode, nullptr);
    // Nothing was changed in this editor, yet the close still reports and the module prepares a
    // third time.
    triode->closeWithDone();
    qvtest::pump (30);
    EXPECT_EQ (element ("V1a")->valueText, "12AX7A_kr");
    EXPECT_EQ (module->getPrepareCount(), prepares + 3);
}
} // namespace
} // namespace editordispatch_tests
