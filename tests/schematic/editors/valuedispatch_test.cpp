/*
 * Builds a drawing with seven value, filter and transformation symbols, hit-tests each through a
 * circuit panel, and checks that the matching dialog appears over the host. The fixture owns the
 * host, the window around it and the panel. Each lookup needs a short message pump after the
 * click, and closeAll() clears the dialogs between cases so that one case cannot find the dialog
 * of the one before.
 */
#include "schematic/editordispatch.h"
#include "schematic/editors/exposedvalueeditor.h"
#include "schematic/editors/filtereditor.h"
#include "schematic/editors/transformationeditors.h"
#include "tests/schematic/schematicfixture.h"
#include "tests/support/guitest.h"

namespace valuedispatch_tests
{
namespace
{
// The value, filter and transformation symbols of a drawing open their
// editors over the panel's host, as the kinds ask.
class ValueDispatch : public schematictest::SchematicFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        SchematicFixture::SetUp();
        schematic::restoreEditorOpeners();
        host.setSize (800, 700);
        window = std::make_unique<qvtest::TestWindow> (host);
    }

    void TearDown() override
    {
        // Dialogs are closed while the panel and host still exist. The panel goes next, because it
        // was given pointers to the host, the probe and the cache, and the fixture's own teardown
        // comes last.
        closeAll();
        panel.reset();
        window.reset();
        SchematicFixture::TearDown();
    }

    void closeAll()
    {
        // Dialogs are looked for exactly two levels down, as children of the host's children.
        for (auto* child : host.getChildren())
            for (auto* inner : child->getChildren())
                if (auto* d = dynamic_cast<jpseudomodaldialog*> (inner))
                    d->close ({});
        qvtest::pump (50);
    }

    template <class Editor>
    Editor* openEditor()
    {
        // A closing dialog can stay in the tree until messages have run, so it is skipped rather
        // than returned as the open one.
        for (auto* child : host.getChildren())
            for (auto* inner : child->getChildren())
                if (auto* e = dynamic_cast<Editor*> (inner); e != nullptr && ! e->isClosing())
                    return e;
        return nullptr;
    }

    juce::Component host;
    std::unique_ptr<qvtest::TestWindow> window;
    std::unique_ptr<circuitpanel> panel;
};

TEST_F (ValueDispatch, ValueFilterAndTransformationSymbolsOpenTheirEditors)
{
    auto& probe = addProbe (1);
    probe.addParameter ("iMode", 2, true);
    probe.addParameter ("fLevel", 0.5, true);
    probe.addParameter ("cName", "x", true);
    // Each symbol is a 1 x 1 picture (the circuit has no archive) at its anchor.
    writeDrawing ("qvtest probe", "RECTANGLE Normal 0 0 400 300\n"
                                  "SYMBOL exposed_integer 10 10 R0\nSYMATTR InstName iMode\n"
                                  "SYMBOL exposed_float 20 10 R0\nSYMATTR InstName fLevel\n"
                                  "SYMBOL exposed_string 30 10 R0\nSYMATTR InstName cName\n"
                                  "SYMBOL exposed_memoryblock 40 10 R0\nSYMATTR InstName mBlock\n"
                                  "SYMBOL tweak_genfilter_2nd 50 10 R0\nSYMATTR InstName filter_a\n"
                                  "SYMBOL tweak_genfilter_1st 60 10 R0\nSYMATTR InstName filter_b\n"
                                  "SYMBOL tweak_parameter_transform 70 10 R0\nSYMATTR InstName transform\n");
    panel = std::make_unique<circuitpanel> ("qvtest probe", &probe, &host, nullptr, nullptr, -1, nullptr, true, &cache);

    struct Case { float x; int valueType; };
    // Each click lies 3.5 right of and below an anchor: the symbol at 10, 10 is hit at 13.5, 13.5.
    // The second number is the value type the symbol's kind must select, 0 to 3 from integer to
    // memory block.
    for (const auto& c : { Case { 13.5f, 0 }, Case { 23.5f, 1 }, Case { 33.5f, 2 }, Case { 43.5f, 3 } })
    {
        ASSERT_TRUE (panel->openEditorAt ({ c.x, 13.5f })) << c.x;
        qvtest::pump (20);
        auto* editor = openEditor<exposedvalue_popup_expanded>();
        ASSERT_NE (editor, nullptr) << c.x;
        EXPECT_EQ (editor->getValueType(), c.valueType);
        closeAll();
    }
    // Here valueType holds the expected filter variant, so the 2nd order symbol at 50 must give 2.
    for (const auto& c : { Case { 53.5f, 2 }, Case { 63.5f, 1 } })
    {
        ASSERT_TRUE (panel->openEditorAt ({ c.x, 13.5f }));
        qvtest::pump (20);
        auto* editor = openEditor<tweak_genfilter>();
        ASSERT_NE (editor, nullptr) << c.x;
        EXPECT_EQ (editor->getVariant(), c.valueType);
        closeAll();
    }
    ASSERT_TRUE (panel->openEditorAt ({ 73.5f, 13.5f }));
    qvtest::pump (20);
    EXPECT_NE (openEditor<tweak_parameter_transformation>(), nullptr);
}
} // namespace
} // namespace valuedispatch_tests
