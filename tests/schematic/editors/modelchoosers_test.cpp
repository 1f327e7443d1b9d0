/*
 * Checks the editors that pick a device model by name for diodes, triodes, tetrodes and opamps. An
 * editor looks the stored name up in its list, shows text about the selected row, and on Close
 * writes a name back and reports to the recorder. What the list shows and what is stored can
 * differ: diodes have display names and tetrodes tube types, while the circuit gets the model's
 * own name. Closing without a choice can still change the stored spelling.
 */
#include "circuits/netlist/stockmodels.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "schematic/editors/modelchoosers.h"
#include "tests/schematic/editors/editorfixture.h"

#include <tuple>

namespace modelchoosers_tests
{
namespace
{
using editortest::EditorTest;

using ModelChooser = EditorTest;

// Finds a row by its exact text, so the tests do not depend on the order of the library. 0 is the
// combo box's own id for no selection, so a missing text would clear the list when passed on to
// choose.
int idOfText (juce::ComboBox& list, const juce::String& text)
{
    for (int i = 0; i < list.getNumItems(); ++i)
        if (list.getItemText (i) == text)
            return list.getItemId (i);
    return 0;
}

// The rat pedal's clipping diodes are 1N914s.
TEST_F (ModelChooser, DiodesAreChosenFromTheBuiltInTable)
{
    auto stage = make ("ratdiode");
    ASSERT_EQ (stage->getStoredValue ("D1").toString(), "1N914");

    auto* editor = new tweak_diode (stage.get(), "D1", &host, &recorder);
    EXPECT_EQ (editor->getModelList().getNumItems(), 4);
    EXPECT_EQ (editor->getModelList().getText(), "1N914 / 1N4148");
    EXPECT_EQ (editor->getInfoText(), "label text");
    screenshot ("tweak_diode");
    // Id 2 is the Red LED row. The row's text and the model name REDLED1 are different strings, so
    // the name is checked apart from the list.
    choose (editor->getModelList(), 2);
    EXPECT_EQ (editor->getModelName(), "REDLED1");
    EXPECT_EQ (editor->getInfoText(), "Meta information here...");
    clickClose (*editor);
    EXPECT_EQ (stage->getStoredValue ("D1").toString(), "REDLED1");
    ASSERT_EQ (recorder.reports.size(), 1u);
    EXPECT_EQ (recorder.reports[0].message, "tweak_diode");
    EXPECT_EQ (recorder.reports[0].value1.toString(), "D1");

    // A name in another letter case still selects its row, and goes back in
    // the spelling the netlist engine plays (it would refuse "redled1" and
    // fall back to the stage's declared 1N914); the twin 1N4148, which the
    // engine knows, goes back as it was.
    for (auto [stored, shown, written] : { std::tuple { "redled1", "Red LED", "REDLED1" },
                                           std::tuple { "1n4007", "1N4007", "1N4007" },
                                           std::tuple { "1N4148", "1N914 / 1N4148", "1N4148" } })
    {
        // Nothing is chosen between opening and closing, so whatever ends up in D1 comes from
        // looking up the stored name. The first round has three spellings at work: redled1 stored,
        // Red LED shown, REDLED1 written.
        storeRaw (*stage, "D1", stored);
        editor = new tweak_diode (stage.get(), "D1", &host, &recorder);
        EXPECT_EQ (editor->getModelList().getText(), shown);
        clickClose (*editor);
        EXPECT_EQ (stage->getStoredValue ("D1").toString(), written);
    }

    storeRaw (*stage, "D1", "BAT41");
    editor = new tweak_diode (stage.get(), "D1", &host, &recorder);
    // A name outside the table selects no row, which the combo box reports as id 0, and the prompt
    // takes the place of a model name.
    EXPECT_EQ (editor->getModelList().getSelectedId(), 0);
    EXPECT_EQ (editor->getModelList().getTextWhenNothingSelected(), "Please select a diode!");
    delete editor;
}

// The lead channel's first triode is stored as "12AX7A_KR"; the library
// spells its simulation record "12AX7A_kr".
TEST_F (ModelChooser, TriodesTakeTheLibrarySpellingAndDescribeTheTube)
{
    auto stage = make ("amp_7410_v1b");
    ASSERT_EQ (stage->getStoredValue ("U1").toString(), "12AX7A_KR");

    auto* editor = new tweak_triode (stage.get(), "U1", &host, &recorder);
    // Only the "dc" records of kind triode, in library order.
    juce::StringArray expected;
    // The expected rows come from the library itself, so adding a triode does not break the test.
    // getStockModel returns null past the last record, which ends the loop.
    for (int i = 0; const stockmodel* m = getStockModel (i); ++i)
        if (m->kind == "triode" && m->variant == "dc")
            expected.add (m->name);
    ASSERT_EQ (editor->getModelList().getNumItems(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (editor->getModelList().getItemText (i), expected[i]);

    EXPECT_EQ (editor->getModelList().getText(), "12AX7A_kr");
    EXPECT_EQ (editor->getModelName(), "12AX7A_kr");
    EXPECT_TRUE (editor->getInfoText().startsWith ("The 12AX7 is interchangable with ECC83. It's a very high gain "
                                                   "preamp tube. "))
        << editor->getInfoText();
    EXPECT_EQ (editor->getPicture().getWidth(), 125);
    EXPECT_EQ (editor->getPicture().getHeight(), 200);
    screenshot ("tweak_triode");

    choose (editor->getModelList(), idOfText (editor->getModelList(), "12AU7A_VL"));
    EXPECT_TRUE (editor->getInfoText().startsWith ("The 12AU7 is interchangable with ECC82.")) << editor->getInfoText();
    clickClose (*editor);
    EXPECT_EQ (stage->getStoredValue ("U1").toString(), "12AU7A_VL");
    ASSERT_EQ (recorder.reports.size(), 1u);
    EXPECT_EQ (recorder.reports[0].message, "tweak_triode");

    // Untouched, the stored name goes back in the library's letter case.
    storeRaw (*stage, "U1", "12at7_VL");
    editor = new tweak_triode (stage.get(), "U1", &host, &recorder);
    clickClose (*editor);
    EXPECT_EQ (stage->getStoredValue ("U1").toString(), "12AT7_VL");

    // The prefix is found by a tube number inside the name, in either letter case; ecc83 gives
    // nothing, although the 12AX7 text names it as an equivalent.
    EXPECT_EQ (tweak_triode::descriptionPrefix ("ecc83"), "");
    EXPECT_TRUE (tweak_triode::descriptionPrefix ("my 12ax7 b").startsWith ("The 12AX7"));
}

TEST_F (ModelChooser, TetrodesListTubeTypesAndStoreRecordNames)
{
    auto stage = make ("standard_powerstage_jcm900");
    ASSERT_EQ (stage->getStoredValue ("U1").toString(), "el34_vl");

    auto* editor = new tweak_tetrode (stage.get(), "U1", &host, &recorder);
    EXPECT_EQ (editor->getModelList().getText(), getStockModelAlias ("el34_vl"));
    EXPECT_TRUE (editor->getInfoText().endsWith ("\n Low and high power tubes are generally *not* interchangable."));
    EXPECT_TRUE (editor->getInfoText().startsWith (getStockModelDescription ("el34_vl")));
    screenshot ("tweak_tetrode");

    const stockmodel* other = nullptr;
    // There is no break, so other ends up as the last dc tetrode apart from el34_vl, the one
    // already selected.
    for (int i = 0; const stockmodel* m = getStockModel (i); ++i)
        if (m->kind == "tetrode" && m->variant == "dc" && m->name != "el34_vl")
            other = m;
    ASSERT_NE (other, nullptr);
    choose (editor->getModelList(), idOfText (editor->getModelList(), getStockModelAlias (other->name)));
    // The list holds aliases, so the choice goes from alias to record. The stored name can equal
    // other->name only if that alias leads back to the same record; two records sharing an alias
    // would need a different pick above.
    EXPECT_EQ (editor->getModelName(), findStockModelByAlias (getStockModelAlias (other->name))->name);
    clickClose (*editor);
    EXPECT_EQ (stage->getStoredValue ("U1").toString(), other->name);
    ASSERT_EQ (recorder.reports.size(), 1u);
    EXPECT_EQ (recorder.reports[0].message, "tweak_tetrode");
}

TEST_F (ModelChooser, OpampsShowTheirDescription)
{
    auto stage = make ("ratop");
    ASSERT_EQ (stage->getStoredValue ("U1").toString(), "ideal_opamp");

    auto* editor = new tweak_opamp (stage.get(), "U1", &host, &recorder);
    EXPECT_EQ (editor->getModelList().getText(), "ideal_opamp");
    EXPECT_EQ (editor->getInfoText(), "Nearly ideal opamp with no characteristics");
    EXPECT_EQ (tweak_opamp::opampPicture().getWidth(), 96);
    EXPECT_EQ (tweak_opamp::opampPicture().getHeight(), 93);
    screenshot ("tweak_opamp");

    choose (editor->getModelList(), idOfText (editor->getModelList(), "tl071"));
    EXPECT_EQ (editor->getInfoText(), "Clean opamp with high bandwidth. Can be considered relatively hi-fi.");
    clickClose (*editor);
    EXPECT_EQ (stage->getStoredValue ("U1").toString(), "tl071");
    ASSERT_EQ (recorder.reports.size(), 1u);
    EXPECT_EQ (recorder.reports[0].message, "tweak_opamp");
    EXPECT_EQ (recorder.reports[0].value1.toString(), "U1");
}

TEST_F (ModelChooser, ClosesWhenItsCircuitGoes)
{
    auto stage = make ("ratop");
    juce::Component::SafePointer<tweak_opamp> editor (new tweak_opamp (stage.get(), "U1", &host, &recorder));
    // The editor works on a circuit it does not own. Once that is gone it has to close by itself
    // while messages are pumped, and it must leave no report, since a report stands for a value
    // that was written.
    stage.reset();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return editor == nullptr; }, 2000));
    EXPECT_TRUE (recorder.reports.empty());
}
} // namespace
} // namespace modelchoosers_tests
