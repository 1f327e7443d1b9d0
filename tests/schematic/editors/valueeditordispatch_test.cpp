/*
 * Clicks value symbols in a drawing whose panel has no host, so the editors open in windows of
 * their own and are searched for across the whole desktop. The main path follows one edit from the
 * dialog to the circuit's parameter map, the module's prepare count and the panel's drawn
 * elements. The filter and transformation symbols are then opened in turn, each dialog being
 * closed before the next click.
 */
#include "schematic/editors/exposedvalueeditor.h"
#include "schematic/editors/filtereditor.h"
#include "schematic/editors/transformationeditors.h"

#include "schematic/editordispatch.h"
#include "tests/schematic/schematicfixture.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

namespace valueeditordispatch_tests
{
namespace
{
using Kind = SchematicElement::Kind;

// The dialog of that type in any window (without a host the editors open
// windows of their own), or null.
template <typename Dialog>
Dialog* findOpenDialog()
{
    // The lambda is held in a std::function so that it can call itself by name. It goes depth
    // first and passes over dialogs that are already closing, so a filter dialog closed just
    // before is not mistaken for the new one.
    std::function<Dialog* (juce::Component&)> search = [&] (juce::Component& c) -> Dialog* {
        if (auto* d = dynamic_cast<Dialog*> (&c); d != nullptr && ! d->isClosing())
            return d;
        for (auto* child : c.getChildren())
            if (auto* found = search (*child))
                return found;
        return nullptr;
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = search (*desktop.getComponent (i)))
            return found;
    return nullptr;
}

class ValueEditorDispatch : public schematictest::SchematicFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        schematictest::SchematicFixture::SetUp();
        schematic::restoreEditorOpeners();
    }
    void TearDown() override
    {
        // Closed dialogs get time to finish before the fixture takes down the circuit they were
        // opened on.
        qvtest::pump (30);
        schematictest::SchematicFixture::TearDown();
    }
};

// A click on a value element of a drawing opens its editor, and the
// editor's report reaches the panel, which prepares the module again.
TEST_F (ValueEditorDispatch, ValueKindsOpenTheirEditorsFromTheDrawing)
{
    auto& probe = addProbe (1);
    module->prepare (48000.0, 64);
    probe.addParameter ("fGain", 0.5, true);
    probe.setTransformation ("fTone", "x * 2", true);
    // The pictures are not there: each symbol is one pixel at its anchor.
    auto panel = makePanel (probe, "RECTANGLE Normal 0 0 400 400\n"
                                   "SYMBOL exposed_float 100 100 R0\nSYMATTR InstName fGain\n"
                                   "SYMBOL tweak_genfilter_2nd 200 100 R0\nSYMATTR InstName filter_00\n"
                                   "SYMBOL tweak_genfilter_1st 250 100 R0\nSYMATTR InstName filter_01\n"
                                   "SYMBOL tweak_parameter_transform 300 100 R0\nSYMATTR InstName fTone\n");

    // The click is the anchor plus 3.5 on both axes, 100 + 3.5 = 103.5, and the later clicks use
    // the same offset.
    ASSERT_TRUE (panel->openEditorAt ({ 103.5f, 103.5f }));
    auto* exposed = findOpenDialog<exposedvalue_popup_expanded>();
    ASSERT_NE (exposed, nullptr);
    EXPECT_EQ (exposed->getParameterName(), "fGain");
    EXPECT_EQ (exposed->getValueType(), (int) exposedvalue_popup_expanded::floatValue);
    exposed->getGlobalNameEditor().setText ("fLevel");
    // The count is read just before the close, so the expected rise of one belongs to this edit
    // and not to the prepare at the start.
    const int prepares = module->getPrepareCount();
    exposed->closeWithDone();
    EXPECT_EQ (probe.findParameterMapEntry ("fGain"), "fLevel");
    EXPECT_EQ (module->getPrepareCount(), prepares + 1);
    // Counting the matches keeps the loop from passing when no element is named fGain, and also
    // shows that the symbol is listed once.
    int shown = 0;
    for (const auto& element : panel->getElements())
    {
        if (element.name != "fGain")
            continue;
        EXPECT_EQ (element.globalName, "fLevel");
        ++shown;
    }
    EXPECT_EQ (shown, 1);
    qvtest::pump (20);

    ASSERT_TRUE (panel->openEditorAt ({ 203.5f, 103.5f }));
    auto* second = findOpenDialog<tweak_genfilter>();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getVariant(), 2);
    second->closeWithDone();
    // The first filter dialog has the same type as the next one, so it is given time to go before
    // the second is searched for.
    qvtest::pump (20);

    ASSERT_TRUE (panel->openEditorAt ({ 253.5f, 103.5f }));
    auto* first = findOpenDialog<tweak_genfilter>();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getVariant(), 1);
    first->closeWithDone();
    qvtest::pump (20);

    ASSERT_TRUE (panel->openEditorAt ({ 303.5f, 103.5f }));
    auto* transformation = findOpenDialog<tweak_parameter_transformation>();
    ASSERT_NE (transformation, nullptr);
    EXPECT_EQ (transformation->getStatementEditor().getText(), "x * 2");
    transformation->closeWithDone();
}
} // namespace
} // namespace valueeditordispatch_tests
