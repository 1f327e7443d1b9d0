/*
 * Opens the tweak page of a bundled amplifier in the real editor and checks its schematic:
 * drawing, hover text, editing a resistor, and closing when the module goes away. The fixture
 * assembles the chain from processor through engine and editor to module and module view, and each
 * step needs the one before it. Tests call openPage() first and then work on the circuit panels of
 * the page's work area. The tests need the built shared data, and some of them save screenshots
 * along the way.
 */
#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/modulecontextmenu.h"
#include "gui/editor/moduleview.h"
#include "presets/sharedfolder.h"
#include "schematic/circuitpanel.h"
#include "schematic/editors/tweakresistor.h"
#include "schematic/tweakui.h"
#include "schematic/valuetexts.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace tweakpage_tests
{
namespace
{
constexpr const char* ampUuid = "d7767d4b-610b-4562-b325-9952b6757da9"; // British Crunch Amp

// The bundled amplifier in the real editor, its tweak page opened from the
// module's context menu as a player opens it.
class TweakPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (qvtest::builtShared ("gui/circuits.sa").existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        // The shared folder and the editor views are set up before the processor, so that the
        // engine and the module's view are created with both in place.
        shared.set (qvtest::builtShared());
        qv::installEditorViews();
        processor = std::make_unique<jAudioProcessor>();
        engine = processor->getEngine();
        // The fixture takes ownership of the editor the engine returns. If it is of another type
        // the cast gives null and the next line ends the set-up.
        editor.reset (dynamic_cast<jEngineGUI*> (engine->createEditor (*processor)));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<qvtest::TestWindow> (*editor);
        module = engine->insertModule (ampUuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false);
        ASSERT_NE (module, nullptr);
        // The module's view is fetched after the message loop has run, which gives the editor time
        // to build it.
        qvtest::pump (50);
        view = dynamic_cast<jModuleGUI*> (module->getGUI());
        ASSERT_NE (view, nullptr);
    }

    void TearDown() override
    {
        // The page may already be gone, closed along with its module; the safe pointer is null
        // then and nothing is called.
        if (page != nullptr)
            page->close ({});
        qvtest::pump (30);
        window.reset();
        // The editor works on the engine obtained from the processor, so it is destroyed before
        // the processor.
        editor.reset();
        processor.reset();
        shared.restore();
        lookAndFeel.remove();
    }

    // For tests that declare a local variable named editor: in its own initialiser that name
    // already means the new variable and hides the member.
    jEngineGUI* editor_() { return editor.get(); }

    // Runs the context menu's action directly, without showing a menu, then looks the page up in
    // the editor. Returns null if none opened, so callers check the result.
    TweakUI* openPage()
    {
        moduleContextMenu::handleResult (*view, moduleContextMenu::tweakSchematic);
        qvtest::pump (50);
        page = qvtest::findInside<TweakUI> (*editor);
        return page;
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::scopedSharedFolder shared;
    std::unique_ptr<jAudioProcessor> processor;
    jcEngine* engine = nullptr;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> window;
    jcModule* module = nullptr;
    jModuleGUI* view = nullptr;
    // Becomes null by itself when the page is deleted, which TearDown and the removal test rely
    // on.
    juce::Component::SafePointer<TweakUI> page;
};

TEST_F (TweakPageTest, ShowsEveryCircuitOfTheModuleDrawnAndWired)
{
    ASSERT_NE (openPage(), nullptr);
    auto* area = page->getWorkArea();
    const auto circuits = module->getCircuits();
    // There is one panel for each circuit, including those without a netlist, which the loop below
    // skips.
    ASSERT_EQ (area->getPanels().size(), circuits.size());

    // Every netlist stage has its drawing, its parts named after the
    // circuit's parameters and showing their values.
    int drawn = 0, valued = 0;
    for (const auto& [circuit, panel] : area->getPanels())
    {
        if (! circuit->isSpiceCircuit())
            continue;
        EXPECT_FALSE (panel->getElements().empty()) << circuit->getName();
        ++drawn;
        for (const auto& e : panel->getElements())
            if (e.kind == SchematicElement::res && e.valueText.endsWith ("Ohm"))
                ++valued;
    }
    // Lower bounds, not exact counts: they guard against an empty or unlabelled drawing without
    // tying the test to each part of the amplifier.
    EXPECT_GE (drawn, 4);
    EXPECT_GT (valued, 10);
    EXPECT_FALSE (area->getCanvas()->getWires().empty());

    qvtest::pump (100);
    EXPECT_TRUE (qvtest::savePng (editor->createComponentSnapshot (editor->getLocalBounds()),
                                  qvtest::screenshotFile ("schematic_tweakpage_british")));

    // Zoomed in on the first stage, as a player looks at it.
    area->getCanvas()->setScale (1.0f);
    // Sets the view to the top left corner, so that the picture shows the same part each time.
    area->setViewPosition (0, 0);
    qvtest::pump (100);
    EXPECT_TRUE (qvtest::savePng (editor->createComponentSnapshot (editor->getLocalBounds()),
                                  qvtest::screenshotFile ("schematic_tweakpage_british_zoomed")));
}

TEST_F (TweakPageTest, HoveringAResistorNamesItAndItsValue)
{
    ASSERT_NE (openPage(), nullptr);
    for (const auto& [circuit, panel] : page->getWorkArea()->getPanels())
    {
        for (const auto& e : panel->getElements())
        {
            if (e.kind != SchematicElement::res || e.valueText.isEmpty())
                continue;
            // Passes the hover position straight to the panel; no mouse event or window focus is
            // involved. The first resistor with a value is enough, so the test returns after it.
            panel->updateHover (e.bounds.getCentre(), false);
            EXPECT_EQ (panel->getHoverText(), e.label + " (" + e.valueText + ")");
            return;
        }
    }
    FAIL() << "no resistor with a value";
}

TEST_F (TweakPageTest, AClickOnADrawnResistorOpensItsEditorAndTheEditIsKept)
{
    ASSERT_NE (openPage(), nullptr);
    auto* area = page->getWorkArea();
    area->getCanvas()->setScale (1.0f);
    qvtest::pump (50);

    // The first resistor with a value, brought into view.
    circuitpanel* panel = nullptr;
    const SchematicElement* resistor = nullptr;
    for (const auto& [circuit, p] : area->getPanels())
    {
        for (const auto& e : p->getElements())
            if (e.kind == SchematicElement::res && e.valueText.endsWith ("Ohm"))
            {
                panel = p;
                resistor = &e;
                break;
            }
        // The inner break leaves only the loop over the elements; this one stops the search
        // through the panels.
        if (resistor != nullptr)
            break;
    }
    ASSERT_NE (resistor, nullptr);
    // Copies, since the edit may rebuild the panel's elements and leave the resistor pointer
    // invalid. The part is found again by name afterwards.
    const auto name = resistor->name;
    const auto before = resistor->valueText;
    // Scrolls the part to about 100 pixels from the top left of the view. With the panel at x =
    // 300 and the resistor at 50 in it, the view starts at 250. This adds up because the canvas
    // scale is 1.
    area->setViewPosition (panel->getX() + static_cast<int> (resistor->bounds.getX()) - 100,
                           panel->getY() + static_cast<int> (resistor->bounds.getY()) - 100);
    qvtest::pump (50);

    const auto at = resistor->bounds.getCentre();
    qvtest::mouseMove (*panel, at);
    EXPECT_TRUE (panel->getHoverText().startsWith (resistor->label + " (")) << panel->getHoverText();
    // Held still, the pointer brings up the part's tooltip.
    ASSERT_NE (page->getTooltipWindow(), nullptr);
    // Polls for up to two seconds, as the tooltip appears after a delay.
    qvtest::pumpUntil ([&] { return page->getTooltipWindow()->isVisible(); }, 2000);
    EXPECT_TRUE (qvtest::savePng (editor_()->createComponentSnapshot (editor_()->getLocalBounds()),
                                  qvtest::screenshotFile ("schematic_tweakpage_british_hover")));
    qvtest::click (*panel, at);
    qvtest::pump (50);
    auto* editor = qvtest::findInside<tweak_resistor> (*editor_());
    ASSERT_NE (editor, nullptr) << "the click opened the resistor editor";
    EXPECT_TRUE (qvtest::savePng (editor_()->createComponentSnapshot (editor_()->getLocalBounds()),
                                  qvtest::screenshotFile ("schematic_tweakpage_british_resistor")));

    // Another decade, closed: the circuit holds the new code and the panel
    // shows it.
    auto& decades = editor->getDecadeList();
    const int current = decades.getSelectedItemIndex();
    // Picks a neighbour that is sure to differ: index 3 goes to 2, index 0 to 1. The synchronous
    // notification lets the editor take in the change before it is closed on the next line.
    decades.setSelectedItemIndex (current > 0 ? current - 1 : current + 1, juce::sendNotificationSync);
    editor->closeWithDone();
    qvtest::pump (100);
    // The element's name is also the circuit's parameter name, so the stored value can be read
    // back and formatted for comparison with the drawn text.
    const auto stored = componentcode::fromVar (panel->getCircuit()->getStoredValue (name));
    const SchematicElement* after = nullptr;
    for (const auto& e : panel->getElements())
        if (e.name == name)
            after = &e;
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->valueText, schematic::formatResistance (stored));
    // Without this, an edit that changed nothing would pass, since stored value and text would
    // still agree.
    EXPECT_NE (after->valueText, before);
}

TEST_F (TweakPageTest, RemovingTheModuleWithThePageOpenClosesThePage)
{
    ASSERT_NE (openPage(), nullptr);
    engine->deleteModule (module, true);
    // The engine has deleted the module, so the fixture's pointer is cleared. The page may close a
    // little later, hence the wait below.
    module = nullptr;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return page == nullptr; }, 2000));
}
} // namespace
} // namespace tweakpage_tests
