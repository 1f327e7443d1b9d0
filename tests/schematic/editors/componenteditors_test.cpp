/*
 * Opens the resistor and capacitor editors on circuits from the registry and checks what they
 * show, how they edit and what they store. A stored juce::var is turned into a componentcode, the
 * controls change that copy, and closing writes it to the circuit and reports the name to the
 * fixture's recorder. In the series, value and decade or unit lists the id is the stored number
 * plus one. An editor goes away by itself after closing, so raw pointers are not used after
 * clickClose.
 */
#include "circuits/netlist/componentcode.h"
#include "schematic/editors/tweakcapacitor.h"
#include "schematic/editors/transformationeditors.h"
#include "schematic/editors/tweakresistor.h"
#include "tests/schematic/editors/editorfixture.h"

#include <limits>
#include <set>

namespace componenteditors_tests
{
namespace
{
using editortest::EditorTest;

// Packs plain numbers into a code, starting from all bits zero so that a field left unset cannot
// hold a stray value. The numbers are positions, not ohms: series 2 (E24), index 17 (5.1) and
// decade 3 (1k) make 5.1 kOhm. The deviation counts hundredths of the series' tolerance, from -100
// to 100.
componentcode resistorCode (int series, int index, int decade, int deviation = 0, int taper = 0)
{
    componentcode c = componentcode::fromBits (0);
    c.series = (std::uint8_t) series;
    c.index = (std::uint8_t) index;
    c.decade = (std::uint8_t) decade;
    c.deviation = (std::int8_t) deviation;
    c.taper = taper;
    return c;
}

using ResistorEditor = EditorTest;

// The stage's own table: R24 is the 100k plate load, RPOT_RYTHM a 1M pot
// of taper 7 whose wiper the module's fGain moves.
TEST_F (ResistorEditor, OpensOnTheStoredValueOfARealStage)
{
    auto stage = make ("amp_7410_v1b");
    ASSERT_TRUE (stage->getStoredValue ("R24").isInt64());

    // SafePointer turns null when the component is deleted, which lets the test see that the
    // editor is gone after Close without touching freed memory.
    juce::Component::SafePointer<tweak_resistor> fixed (new tweak_resistor (stage.get(), "R24", &host, &recorder));
    EXPECT_EQ (fixed->getTitleBar()->getTitle(), "Parameters");
    EXPECT_EQ (fixed->getResultText(), "100.00 kOhm");
    EXPECT_EQ (fixed->getToleranceList().getText(), "5% (EIA 24)");
    EXPECT_EQ (fixed->getValueList().getText(), "1.00");
    EXPECT_EQ (fixed->getDecadeList().getText(), "100k");
    EXPECT_EQ (fixed->getValueList().getNumItems(), 24);
    EXPECT_FALSE (fixed->isPotentiometer());
    EXPECT_FALSE (fixed->getTaperGroup().isVisible());
    EXPECT_FALSE (fixed->getGlobalNameField().isVisible());
    EXPECT_FALSE (fixed->getTransformationButton().isVisible());
    // Fitted around the visible controls: the right and bottom margins are the left and top ones.
    EXPECT_EQ (fixed->getWidth(), 10 + 234);
    EXPECT_EQ (fixed->getHeight(), 8 + 234);
    screenshot ("tweak_resistor_fixed");
    clickClose (*fixed);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return fixed == nullptr; }, 2000));

    juce::Component::SafePointer<tweak_resistor> pot (new tweak_resistor (stage.get(), "RPOT_RYTHM", &host, &recorder));
    EXPECT_TRUE (pot->isPotentiometer());
    EXPECT_EQ (pot->getResultText(), "1.00 MOhm");
    EXPECT_TRUE (pot->getTaperGroup().isVisible());
    EXPECT_EQ (pot->getTaperList().getNumItems(), 32);
    // The taper list uses the taper number itself as id, with no offset: taper 7 is id 7, just as
    // choosing id 12 in a later test stores taper 12.
    EXPECT_EQ (pot->getTaperList().getSelectedId(), 7);
    EXPECT_EQ (pot->getTaperList().getText(), "Audio HV = 15%");
    EXPECT_EQ (pot->getGlobalNameField().getText(), "");
    EXPECT_DOUBLE_EQ (pot->getPositionSlider().getValue(), 0.5);
    EXPECT_TRUE (pot->getTransformationButton().isVisible());
    EXPECT_EQ (pot->getTransformationButton().getParameterName(), "POSITION_RPOT_RYTHM");
    EXPECT_EQ (pot->getTransformationButton().getBounds(), juce::Rectangle<int> (193, 550, 24, 24));
    // The preview shows the taper's curve: white on black.
    const juce::Image curve = pot->getTaperPreview().getNormalImage();
    ASSERT_TRUE (curve.isValid());
    EXPECT_EQ (curve.getWidth(), 150);
    EXPECT_EQ (pot->getHeight(), 8 + 592);
    screenshot ("tweak_resistor_pot");
}

TEST_F (ResistorEditor, StoredValuesOfEveryFormOpenAsACode)
{
    auto stage = make ("amp_7410_v1b");
    struct Case
    {
        juce::var stored;
        const char* result;
        const char* tolerance;
        const char* valueText; // "" for no selection
        const char* decade;
    };
    // A double is split into a decade and a table entry. 9500.0 gives 9.5 in the 1k decade and is
    // expected to go up to 10.0, though 9.1 is nearer; that entry has no row in the 24-row list,
    // hence the empty text. Deviation scales with the series: -100 at 20% turns 1k into 800 Ohm,
    // +100 at 2% turns 1M into 1.02 MOhm. The casts to juce::int64 matter, because a 32-bit
    // integer such as 47000 is not read as a code and opens as 1 kOhm.
    const Case cases[] = {
        { 4700.0, "4.70 kOhm", "5% (EIA 24)", "4.70", "1k" },
        { 9500.0, "10.00 kOhm", "5% (EIA 24)", "", "1k" }, // the closing 10.0: nothing selected
        { juce::var ((juce::int64) resistorCode (0, 0, 3, -100).toBits()), "800.00 Ohm", "20% (EIA 6)", "1.00", "1k" },
        { juce::var ((juce::int64) resistorCode (3, 0, 6, 100).toBits()), "1.02 MOhm", "2% (EIA 48)", "1.00", "1Meg" },
        { juce::var ((juce::int64) resistorCode (9, 3, 2).toBits()), "1.00 Ohm", "", "", "100" }, // unknown series
        // What no code can hold, a 32-bit integer, a text, nothing: 1 kOhm, at once.
        { std::numeric_limits<double>::quiet_NaN(), "1.00 kOhm", "5% (EIA 24)", "1.00", "1k" },
        { std::numeric_limits<double>::infinity(), "1.00 kOhm", "5% (EIA 24)", "1.00", "1k" },
        { -std::numeric_limits<double>::infinity(), "1.00 kOhm", "5% (EIA 24)", "1.00", "1k" },
        { 47000, "1.00 kOhm", "5% (EIA 24)", "1.00", "1k" },
        { "47k", "1.00 kOhm", "5% (EIA 24)", "1.00", "1k" },
        { juce::var(), "1.00 kOhm", "5% (EIA 24)", "1.00", "1k" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result + juce::String (" from ") + c.stored.toString());
        storeRaw (*stage, "R24", c.stored);
        auto* editor = new tweak_resistor (stage.get(), "R24", &host, &recorder);
        EXPECT_EQ (editor->getResultText(), c.result);
        EXPECT_EQ (editor->getToleranceList().getText(), c.tolerance);
        EXPECT_EQ (editor->getValueList().getText(), c.valueText);
        EXPECT_EQ (editor->getDecadeList().getText(), c.decade);
        EXPECT_FALSE (editor->isPotentiometer());
        delete editor;
    }
}

TEST_F (ResistorEditor, ControlsEditTheWorkingCopy)
{
    auto stage = make ("amp_7410_v1b");
    storeRaw (*stage, "R24", juce::var ((juce::int64) resistorCode (2, 17, 3).toBits())); // 5.1k
    auto* editor = new tweak_resistor (stage.get(), "R24", &host, &recorder);

    // Across series the nearest entry: 5.1 becomes 4.7 in E6 (nearer than
    // 6.8), and 4.7 stays 4.7 back in E24; the deviation is kept.
    editor->getDeviationSlider().setValue (-40.0, juce::sendNotificationSync);
    // choose notifies synchronously, so the list's handler has run by the next line. Going to E6
    // has to find a new index as well as a new series: 4.7 is index 4 in E6 and index 16 in E24.
    choose (editor->getToleranceList(), 1);
    EXPECT_EQ (editor->getValueList().getNumItems(), 6);
    EXPECT_EQ (editor->getValueList().getText(), "4.70");
    EXPECT_EQ (editor->getValue().deviation, -40);
    // The deviation is a share of the tolerance, so the same -40 means 40% of 20% here and 40% of
    // 2% once E48 is chosen: 4.7k x 0.92 = 4.324k, later 1M x 0.992 = 992k.
    EXPECT_EQ (editor->getResultText(), "4.32 kOhm"); // 4.7k - 8 %
    choose (editor->getToleranceList(), 3);
    EXPECT_EQ (editor->getValueList().getText(), "4.70");
    EXPECT_EQ (editor->getValue().index, 16);
    choose (editor->getToleranceList(), 4);
    EXPECT_EQ (editor->getValueList().getText(), "4.64");

    choose (editor->getValueList(), 1);
    choose (editor->getDecadeList(), 7);
    EXPECT_EQ (editor->getResultText(), "992.00 kOhm"); // 1M - 0.8 %
    qvtest::click (editor->getZeroButton(), { 5.0f, 5.0f });
    EXPECT_EQ (editor->getValue().deviation, 0);
    EXPECT_EQ (editor->getDeviationSlider().getValue(), 0.0);
    EXPECT_EQ (editor->getResultText(), "1.00 MOhm");

    // "!?" draws from -100..99 only; +100 is there by hand.
    std::set<int> seen;
    // 400 draws over 200 possible values give about 170 different ones if they are evenly spread,
    // so asking for more than 100 leaves room for chance while still catching a generator stuck in
    // a narrow range.
    for (int i = 0; i < 400; ++i)
    {
        // triggerClick posts a message rather than clicking at once, so the pump must come before
        // the deviation is read.
        editor->getRandomButton().triggerClick();
        qvtest::pump (1);
        seen.insert (editor->getValue().deviation);
        ASSERT_EQ (editor->getDeviationSlider().getValue(), (double) editor->getValue().deviation);
    }
    EXPECT_GE (*seen.begin(), -100);
    EXPECT_LE (*seen.rbegin(), 99);
    EXPECT_GT (seen.size(), 100u);
    editor->getDeviationSlider().setValue (100.0, juce::sendNotificationSync);
    EXPECT_EQ (editor->getValue().deviation, 100);
    EXPECT_EQ (editor->getResultText(), "1.02 MOhm");
    delete editor;
}

// Closing writes the encoded value through the circuit's setter and reports
// to the panel; a fixed resistor writes nothing else.
TEST_F (ResistorEditor, ClosingWritesTheCodeAndReports)
{
    auto stage = make ("amp_7410_v1b");
    const juce::var positionBefore = stage->getStoredValue ("POSITION_R24");

    auto* fixed = new tweak_resistor (stage.get(), "R24", &host, &recorder);
    choose (fixed->getValueList(), 9); // 2.2
    choose (fixed->getDecadeList(), 5); // 10k
    fixed->getDeviationSlider().setValue (-20.0, juce::sendNotificationSync);
    clickClose (*fixed);

    ASSERT_EQ (recorder.reports.size(), 1u);
    EXPECT_EQ (recorder.reports[0].message, "tweak_resistor");
    EXPECT_EQ (recorder.reports[0].value1.toString(), "R24");
    const juce::var stored = stage->getStoredValue ("R24");
    ASSERT_TRUE (stored.isInt64());
    // Ids 9 and 5 become index 8 and decade 4, and the series stays at 2, as stored. Comparing
    // whole bit patterns also catches a change in a field that no control was meant to touch, such
    // as the taper.
    EXPECT_EQ ((juce::int64) stored, resistorCode (2, 8, 4, -20).toBits());
    EXPECT_EQ (stage->getStoredValue ("POSITION_R24"), positionBefore);

    // A potentiometer also writes its wiper's module parameter and default
    // position; an empty name removes the mapping.
    stage->setParameterMapEntry ("POSITION_RPOT_LEAD", "fGain", true);
    auto* pot = new tweak_resistor (stage.get(), "RPOT_LEAD", &host, &recorder);
    EXPECT_EQ (pot->getGlobalNameField().getText(), "fGain");
    choose (pot->getTaperList(), 12);
    pot->getPositionSlider().setValue (0.25, juce::sendNotificationSync);
    // The false suppresses the change message, so the editor has to take the name from the field
    // when it closes.
    pot->getGlobalNameField().setText ({}, false);
    clickClose (*pot);

    EXPECT_EQ (componentcode::fromVar (stage->getStoredValue ("RPOT_LEAD")).taper, 12);
    EXPECT_DOUBLE_EQ ((double) stage->getStoredValue ("POSITION_RPOT_LEAD"), 0.25);
    EXPECT_EQ (stage->findParameterMapEntry ("POSITION_RPOT_LEAD"), "");
    ASSERT_EQ (recorder.reports.size(), 2u);
    EXPECT_EQ (recorder.reports[1].value1.toString(), "RPOT_LEAD");

    auto* named = new tweak_resistor (stage.get(), "RPOT_LEAD", &host, &recorder);
    named->getGlobalNameField().setText ("fDrive", false);
    clickClose (*named);
    EXPECT_EQ (stage->findParameterMapEntry ("POSITION_RPOT_LEAD"), "fDrive");
}

// A deleted module takes its circuits with it: an open editor closes without
// writing into freed memory or telling the panel that went too.
TEST_F (ResistorEditor, ClosesWhenItsCircuitGoes)
{
    auto stage = make ("amp_7410_v1b");
    juce::Component::SafePointer<tweak_resistor> editor (new tweak_resistor (stage.get(), "R24", &host, &recorder));
    juce::Component::SafePointer<tweak_capacitor> other (new tweak_capacitor (stage.get(), "C5", &host, &recorder));
    // The circuit dies while both editors are still open on it. Pumping gives them the chance to
    // close from the message loop, and the reports are looked at once both safe pointers are null,
    // when no late report can follow.
    stage.reset();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return editor == nullptr && other == nullptr; }, 2000));
    EXPECT_TRUE (recorder.reports.empty());
    EXPECT_EQ (getOpenDialogCount(), 0);
}

using CapacitorEditor = EditorTest;

TEST_F (CapacitorEditor, StoredValuesOpenAsACode)
{
    auto stage = make ("amp_7410_v1b");
    // The lowest value the code can express: decade 0 is pF and -100 the full tolerance down. The
    // expected 0.95 pF shows that a capacitor takes 5% even with the series bits at 0, which a
    // resistor reads as 20%.
    componentcode small = componentcode::fromBits (0);
    small.decade = 0;
    small.deviation = -100;
    struct Case
    {
        juce::var stored;
        const char* result;
        const char* valueText;
        const char* unit;
    };
    // Doubles are farads. 0.5e-6 is 5.0 in the 100 nF decade and goes to the entry 5.1, hence 510
    // nF. Capacitor codes are stored as 32-bit integers, the reverse of resistors, so here the
    // juce::int64 5 is the value that is not a code and opens as 1 nF.
    const Case cases[] = {
        { 4.7e-9, "4.70 nFarad", "4.70", "nF" },
        { 0.5e-6, "510.00 nFarad", "5.10", "nF X 100" },
        { 9.5e-9, "10.00 nFarad", "", "nF" },
        { 22e-12, "22.00 pFarad", "2.20", "pF x 10" },
        { 1e-4, "100.00 uFarad", "1.00", "uF X 100" },
        { small.toCapacitorVar(), "0.95 pFarad", "1.00", "pF" }, // not "0.00 Farad"
        { std::numeric_limits<double>::quiet_NaN(), "1.00 nFarad", "1.00", "nF" },
        { std::numeric_limits<double>::infinity(), "1.00 nFarad", "1.00", "nF" },
        { juce::var ((juce::int64) 5), "1.00 nFarad", "1.00", "nF" },
        { "4n7", "1.00 nFarad", "1.00", "nF" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result + juce::String (" from ") + c.stored.toString());
        storeRaw (*stage, "C5", c.stored);
        auto* editor = new tweak_capacitor (stage.get(), "C5", &host, &recorder);
        EXPECT_EQ (editor->getResultText(), c.result);
        EXPECT_EQ (editor->getValueList().getText(), c.valueText);
        EXPECT_EQ (editor->getUnitList().getText(), c.unit);
        delete editor;
    }
}

TEST_F (CapacitorEditor, EditsAndWritesTheCodeOnClose)
{
    auto stage = make ("amp_7410_v1b");
    // C5 is the stage's 22 nF coupling capacitor.
    auto* editor = new tweak_capacitor (stage.get(), "C5", &host, &recorder);
    EXPECT_EQ (editor->getResultText(), "22.00 nFarad");
    EXPECT_EQ (editor->getUnitList().getNumItems(), 9);
    EXPECT_EQ (editor->getValueList().getNumItems(), 24);
    EXPECT_EQ (tweak_capacitor::unitText (1), "pF x 10");
    EXPECT_EQ (tweak_capacitor::unitText (2), "pF X 100");
    EXPECT_EQ (editor->getWidth(), 16 + 240);
    EXPECT_EQ (editor->getHeight(), 16 + 200);
    screenshot ("tweak_capacitor");

    choose (editor->getValueList(), 17); // 4.7
    choose (editor->getUnitList(), 3);   // pF X 100
    editor->getDeviationSlider().setValue (60.0, juce::sendNotificationSync);
    // 60 is 60% of the fixed 5%, so 3%: 470 pF x 1.03 = 484.1 pF.
    EXPECT_EQ (editor->getResultText(), "484.10 pFarad");
    for (int i = 0; i < 200; ++i)
    {
        editor->getRandomButton().triggerClick();
        qvtest::pump (1);
        ASSERT_LE (editor->getCode().deviation, 99);
        ASSERT_GE (editor->getCode().deviation, -100);
    }
    qvtest::click (editor->getZeroButton(), { 5.0f, 5.0f });
    EXPECT_EQ (editor->getResultText(), "470.00 pFarad");
    clickClose (*editor);

    const juce::var stored = stage->getStoredValue ("C5");
    ASSERT_TRUE (stored.isInt());
    // Going through int keeps the bit pattern, so a code with its top bit set survives as a
    // negative number and comes back unchanged as uint32.
    const componentcode written = componentcode::fromBits ((std::uint32_t) (int) stored);
    EXPECT_EQ (written.index, 16);
    EXPECT_EQ (written.decade, 2);
    EXPECT_EQ (written.deviation, 0);
    ASSERT_EQ (recorder.reports.size(), 1u);
    EXPECT_EQ (recorder.reports[0].message, "tweak_capacitor");
    EXPECT_EQ (recorder.reports[0].value1.toString(), "C5");
}
} // namespace
} // namespace componenteditors_tests
