/*
 * Drives the exposed value, filter and transformation editors directly on circuits of loaded
 * modules and checks what they show, what they store and what they report. The fixture sets up the
 * art, circuit registry and engine before any module is added, and hosts the dialogs in a real
 * window. Edits go in through the editors' own controls, results are read back from the circuit,
 * and a recording listener stands in for the circuit panel. Value editors write on close, while
 * the filter editor writes each change at once, so the tests look at different moments.
 */
#include "schematic/editors/exposedvalueeditor.h"
#include "schematic/editors/filtereditor.h"
#include "schematic/editors/transformationeditors.h"

#include "circuits/digital/iirchains.h"
#include "circuits/framework/circuit.h"
#include "engine/circuitregistryfill.h"
#include "engine/module.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/moduletestengine.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace valueeditors_tests
{
namespace
{
using namespace qvtest;

// What the circuit panel would hear.
struct Recorder : genericlistener
{
    struct Message
    {
        juce::String name;
        juce::var value1, value2;
    };
    // Messages are kept in the order they arrive. Tests that count them rely on a fresh fixture
    // for each test, or clear the list first.
    std::vector<Message> heard;
    void say (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var&) override
    {
        heard.push_back ({ message, v1, v2 });
    }
};

// Opens the editors over a host component in a real window, on circuits of
// real modules: the bundled "keyharmony" (a harmoniser whose parameters are
// mapped to its knobs, every one through a transformation) and a module
// packed here holding one second-order and one first-order filter.
class ValueEditors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, so
        // TearDown has to cope with a half-built fixture such as an empty module list.
        ASSERT_TRUE (ensureGui());
        ASSERT_TRUE (builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        ASSERT_TRUE (guiArchives.install());
        fillCircuitRegistry();
        engine.setSampleRate (48000.0f);
        engine.setAudioPrepared (true);
        host.setSize (640, 480);
        window = std::make_unique<TestWindow> (host);
    }

    void TearDown() override
    {
        // Closing dialogs get time to finish while their circuits still exist. Each module is then
        // taken out of the engine before it is destroyed, since the engine was handed a plain
        // pointer to it. The art and look are put back in the reverse of the order in which they
        // were installed.
        pump (30);
        for (auto& m : modules)
            engine.removeModule (m.get());
        modules.clear();
        pump (30);
        window.reset();
        guiArchives.restore();
        lookAndFeel.remove();
    }

    jcModule& addModule (jSimpleArchive* archive)
    {
        // The fallback is set before the module is built on the archive, so pictures that the
        // module's own archive lacks can be found from the start.
        archive->setFallback (guiArchive, false);
        modules.push_back (std::make_unique<jcModule> (&engine, archive, juce::ValueTree ("module"),
                                                       juce::MemoryBlock(), "uuid", 0, 0, false));
        engine.addModule (modules.back().get());
        modules.back()->prepare (true, true, true);
        // The vector holds pointers, so this reference stays good when later modules make the
        // vector grow.
        return *modules.back();
    }

    // The harmoniser circuit of the bundled module.
    II_circuit& harmoniser()
    {
        const auto file = builtShared ("modules/keyharmony.sa");
        EXPECT_TRUE (file.existsAsFile());
        auto* circuit = addModule (new jSimpleArchive (file.getFullPathName())).findCircuit (2);
        EXPECT_NE (circuit, nullptr);
        return *circuit;
    }

    // SUID 2: one biquad; SUID 3: one first-order section whose frequency
    // the module drives through a transformation.
    jcModule& filterModule()
    {
        // The signal runs a to b through the second-order filter and b to c through the
        // first-order one. On SUID 3 the module's fTone drives the frequency by 100 + x * 100, so
        // an fTone of 2 means 300 Hz. The gain has a transformation entry with an empty statement,
        // which tests that an entry alone does not count as a transformation.
        const juce::String network =
            "<circuitnetwork>"
            "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
            "<circuit stockname=\"s_filter_2nd_1\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
            "<circuit stockname=\"s_filter_1st_1\" SUID=\"3\"><nodemap In=\"b\" Out=\"c\"/>"
            "<parametermap filter_00-freq=\"fTone\"/>"
            "<parametertransformation filter_00-freq=\"100 + x * 100\" filter_00-db=\"\"/></circuit>"
            "<circuit stockname=\"moduleoutput\" SUID=\"4\"><nodemap MODULEOUTPUT=\"c\"/></circuit>"
            "</circuitnetwork>";
        const auto file = temp.file ("filters.sa");
        {
            // The block ends the writer's life before the file is opened below. Nothing else asks
            // it to write its queue, so reading the archive inside the block would come too early.
            jSimpleArchiveCreate writer (file.getFullPathName());
            writer.getQueue().push_back (
                { "circuitnetwork.xml", juce::MemoryBlock (network.toRawUTF8(), network.getNumBytesAsUTF8()) });
        }
        return addModule (new jSimpleArchive (file.getFullPathName()));
    }

    void screenshot (const juce::String& name)
    {
        // Pending layout and repaint messages run first, so the picture shows the dialog in its
        // settled state.
        pump (60);
        EXPECT_TRUE (savePng (snapshot (host), screenshotFile (name)));
    }

    template <typename Dialog>
    static bool isOpen (const juce::Component::SafePointer<Dialog>& dialog)
    {
        // closeWithDone() marks a dialog as closing and the deletion may follow later, so both a
        // null pointer and a closing dialog count as not open.
        return dialog != nullptr && ! dialog->isClosing();
    }

    scopedLookAndFeel lookAndFeel;
    scopedGuiArchives guiArchives;
    // Members are destroyed in reverse order, so the modules go before the engine they were built
    // on, and the window before the host component it shows.
    qv::ModuleTestEngine engine;
    TempFolder temp;
    std::vector<std::unique_ptr<jcModule>> modules;
    juce::Component host;
    std::unique_ptr<TestWindow> window;
    Recorder panel;
};

//==============================================================================
TEST (ExposedValueParse, IntegersAreReadAsAtolDoesAndClampedToInt32)
{
    struct Row
    {
        const char* text;
        int expected;
    };
    // Reading skips leading spaces, takes one sign and stops at the first character that is not a
    // digit, so "12-3" gives 12 and text without digits gives 0. The rows around 2147483647 and
    // -2147483648 test both sides of each limit. The longest numbers do not fit in 64 bits either,
    // so a parser that wrapped there before clamping would fail. The last row shows that the size
    // of the number decides, not the count of digits.
    const Row rows[] = {
        { "12-3", 12 },
        { "  -42x", -42 },
        { "", 0 },
        { "-", 0 },
        { "abc", 0 },
        { "2147483647", INT_MAX },
        { "2147483648", INT_MAX },
        { "-2147483648", INT_MIN },
        { "-2147483649", INT_MIN },
        { "99999999999999999999", INT_MAX },  // twenty digits: the field's limit
        { "-9999999999999999999", INT_MIN },
        { "00000000000000000007", 7 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (qv::schematic::parseClampedInteger (row.text), row.expected) << row.text;
}

TEST_F (ValueEditors, IntegerValueShowsItsMapAndWritesNameAndClampedValueOnClose)
{
    auto& circuit = harmoniser();
    // The map entry starts out equal to the parameter's own name, so the rename further down is a
    // visible change.
    ASSERT_EQ (circuit.findParameterMapEntry ("iKey"), "iKey");
    circuit.addParameter ("iKey", 3, true);

    juce::Component::SafePointer<exposedvalue_popup_expanded> editor (
        new exposedvalue_popup_expanded (&circuit, "iKey", &host, &panel, 0, "Tweak integer value"));
    EXPECT_EQ (editor->getTitleBar()->getTitle(), "Parameters");
    EXPECT_EQ (editor->getNameLabel().getText(), "iKey");
    EXPECT_EQ (editor->getGlobalNameEditor().getText(), "iKey");
    EXPECT_EQ (editor->getDefaultValueEditor().getText(), "3");
    EXPECT_TRUE (editor->getDescriptionLabel().getText().startsWith ("The parameter is of an \"integer\" type"));
    EXPECT_FALSE (editor->getNotApplicableLabel().isVisible());
    ASSERT_NE (editor->getTransformationButton(), nullptr);
    EXPECT_TRUE (editor->getTransformationButton()->isVisible());
    // The type's picture and the transformation mark come from the module's
    // archive (through its fallback to the program's art).
    EXPECT_EQ (editor->getThumbnail().image.getWidth(), 48);
    // An opaque pixel in the middle shows that the picture was really loaded, which its width
    // alone would not prove.
    EXPECT_GT (editor->getThumbnail().image.getPixelAt (24, 24).getAlpha(), 200);
    EXPECT_TRUE (editor->getTransformationButton()->getIcon().isValid());
    // Fitted around its children: the type group's bottom right plus the margin.
    EXPECT_EQ (editor->getWidth(), 7 + 367);
    EXPECT_EQ (editor->getHeight(), 7 + 222);
    screenshot ("schematic_exposed_integer");

    // Typed as a player types: the letters do not get in.
    auto& value = editor->getDefaultValueEditor();
    // Selecting everything makes the insert replace the old "3". insertTextAtCaret() passes
    // through the field's input filter as typing does, which drops "ab" and keeps the digits and
    // the minus sign.
    value.selectAll();
    value.insertTextAtCaret ("12ab-3");
    EXPECT_EQ (value.getText(), "12-3");
    editor->getGlobalNameEditor().setText ("fTranspose");

    editor->closeWithDone();
    // The close is synchronous in its effects: name, value and report can all be checked without
    // pumping messages.
    EXPECT_FALSE (isOpen (editor));
    EXPECT_EQ (circuit.findParameterMapEntry ("iKey"), "fTranspose");
    // The field still reads "12-3", and the parse on close stops at the second minus, so 12 is
    // stored, as an integer and not as text.
    const auto stored = circuit.getStoredValue ("iKey");
    EXPECT_TRUE (stored.isInt());
    EXPECT_EQ ((int) stored, 12);
    ASSERT_EQ (panel.heard.size(), 1u);
    EXPECT_EQ (panel.heard[0].name, "tweak_exposed_value");
    EXPECT_EQ (panel.heard[0].value1.toString(), "iKey");
    EXPECT_EQ (panel.heard[0].value2.toString(), "fTranspose");

    // Twenty digits are stored as the largest 32-bit integer, not wrapped.
    editor = new exposedvalue_popup_expanded (&circuit, "iKey", &host, &panel, 0);
    // setText() replaces the whole content at once. The number is far above INT_MAX, so the clamp
    // on close decides what is stored.
    editor->getDefaultValueEditor().setText ("99999999999999999999");
    editor->closeWithDone();
    EXPECT_EQ ((int) circuit.getStoredValue ("iKey"), INT_MAX);
}

TEST_F (ValueEditors, ClearingTheGlobalNameUnpairsTheModuleControl)
{
    auto& circuit = harmoniser();
    // A known stored value of 2 lets the end of the test tell whether the module's 9 got through.
    circuit.addParameter ("iScale", 2, true);
    ASSERT_EQ (circuit.findParameterMapEntry ("iScale"), "iScale");

    auto* editor = new exposedvalue_popup_expanded (&circuit, "iScale", &host, &panel, 0);
    editor->getGlobalNameEditor().clear();
    editor->closeWithDone();

    EXPECT_EQ (circuit.findParameterMapEntry ("iScale"), "");
    // Only the edited entry is removed; the neighbouring mapping has to survive.
    EXPECT_EQ (circuit.findParameterMapEntry ("iKey"), "iKey");
    // The module's knob no longer reaches the parameter.
    circuit.moduleParameterChanged ("iScale", 9);
    // The module sent 9 under the old global name, and with the pairing gone the stored 2 stays.
    EXPECT_EQ ((int) circuit.getStoredValue ("iScale"), 2);
}

TEST_F (ValueEditors, EachValueTypeShowsAndWritesItsOwnWay)
{
    auto& circuit = harmoniser();

    // Floating point: the text's leading number.
    auto* editor = new exposedvalue_popup_expanded (&circuit, "fMix", &host, &panel, 1, "Tweak decimal value");
    auto& value = editor->getDefaultValueEditor();
    // The decimal filter lets digits and points through, even a second point, and drops the "e".
    // On close only the leading number of "1.5.2" counts, so 1.5 is stored, as a double.
    value.selectAll();
    value.insertTextAtCaret ("1.5.2e");
    EXPECT_EQ (value.getText(), "1.5.2");
    editor->closeWithDone();
    EXPECT_TRUE (circuit.getStoredValue ("fMix").isDouble());
    EXPECT_DOUBLE_EQ ((double) circuit.getStoredValue ("fMix"), 1.5);

    // Text: anything goes in; no transformation can apply.
    circuit.addParameter ("cVoiceName", "lead", true);
    editor = new exposedvalue_popup_expanded (&circuit, "cVoiceName", &host, &panel, 2, "Tweak text value");
    EXPECT_TRUE (editor->getNotApplicableLabel().isVisible());
    EXPECT_FALSE (editor->getTransformationButton()->isVisible());
    EXPECT_EQ (editor->getDefaultValueEditor().getText(), "lead");
    // The same way of typing as in the number fields, but here letters, spaces and the # must all
    // survive.
    editor->getDefaultValueEditor().selectAll();
    editor->getDefaultValueEditor().insertTextAtCaret ("Lead voice #2");
    screenshot ("schematic_exposed_text");
    editor->closeWithDone();
    EXPECT_EQ (circuit.getStoredValue ("cVoiceName").toString(), "Lead voice #2");

    // MemoryBlock: read-only, so only the global name changes.
    juce::MemoryBlock block ("\x01\x02\x03", 3);
    circuit.addParameter ("mbSpectrum", block, true);
    editor = new exposedvalue_popup_expanded (&circuit, "mbSpectrum", &host, &panel, 3, "Tweak MemoryBlock map");
    // With the value field hidden there is nothing to type a value into, so the closing editor may
    // write the global name only. The stored bytes are compared by content at the end to prove it.
    EXPECT_FALSE (editor->getDefaultValueEditor().isVisible());
    EXPECT_TRUE (editor->getNotApplicableLabel().isVisible());
    editor->getGlobalNameEditor().setText ("mbAnalyser");
    screenshot ("schematic_exposed_memoryblock");
    editor->closeWithDone();
    EXPECT_EQ (circuit.findParameterMapEntry ("mbSpectrum"), "mbAnalyser");
    ASSERT_NE (circuit.getStoredValue ("mbSpectrum").getBinaryData(), nullptr);
    EXPECT_EQ (*circuit.getStoredValue ("mbSpectrum").getBinaryData(), block);

    // A code no editor knows keeps its placeholder and writes only the name.
    circuit.addParameter ("iOdd", 4, true);
    // Type 7 lies outside the known codes 0 to 3. Closing must not convert or overwrite the stored
    // 4.
    editor = new exposedvalue_popup_expanded (&circuit, "iOdd", &host, &panel, 7);
    EXPECT_EQ (editor->getDescriptionLabel().getText(), "Unknown value type.");
    editor->closeWithDone();
    EXPECT_EQ ((int) circuit.getStoredValue ("iOdd"), 4);
}

TEST_F (ValueEditors, GlobalNameButtonOpensTheEditorForTheStoredKind)
{
    auto& circuit = harmoniser();
    circuit.addParameter ("bFlag", true, true);
    circuit.addParameter ("cLabel", "x", true);

    struct Row
    {
        const char* parameter;
        int expectedType;
    };
    // The editor type comes from the kind of value stored, not from the letter the name starts
    // with: a bool opens as integer (0), a number with decimals as 1 and a string as 2. A
    // parameter for which nothing was stored falls back to integer.
    const Row rows[] = { { "bFlag", 0 }, { "fMix", 1 }, { "cLabel", 2 }, { "iKey", 0 }, { "nothingStored", 0 } };
    for (const auto& row : rows)
    {
        parametermap_popup_button button (&circuit, row.parameter, &host, &panel, juce::Image());
        EXPECT_EQ (button.getWidth(), 24);
        EXPECT_TRUE (button.getTooltip().startsWith ("This parameter can optionally be controlled at the front GUI."));
        juce::Component::SafePointer<exposedvalue_popup_expanded> editor (button.openEditor());
        ASSERT_NE (editor, nullptr) << row.parameter;
        EXPECT_EQ (editor->getValueType(), row.expectedType) << row.parameter;
        // The editor is closed and pumped away while the button that opened it is still in scope,
        // and before the next row opens another.
        editor->closeWithDone();
        pump (20);
    }
}

TEST_F (ValueEditors, EditorsCloseWhenTheirModuleGoes)
{
    auto& circuit = harmoniser();
    // Open dialogs are counted relative to this number, so the test does not depend on the count
    // being zero.
    const int before = getOpenDialogCount();
    juce::Component::SafePointer<exposedvalue_popup_expanded> exposed (
        new exposedvalue_popup_expanded (&circuit, "iKey", &host, &panel, 0));
    juce::Component::SafePointer<tweak_parameter_transformation> transformation (
        new tweak_parameter_transformation (&circuit, "fMix", &host, &panel));
    ASSERT_EQ (getOpenDialogCount(), before + 2);

    // This follows the order in TearDown: out of the engine first, then destroyed. Removing the
    // module from the list also keeps TearDown from handling it a second time.
    engine.removeModule (modules.back().get());
    modules.pop_back();
    // The editor still exists at this point but has already let go of the circuit. The dialogs
    // themselves disappear only once messages run, hence the wait of up to two seconds below.
    EXPECT_EQ (exposed->getCircuit(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return exposed == nullptr && transformation == nullptr; }, 2000));
    EXPECT_EQ (getOpenDialogCount(), before);
    // A dialog closed because its module went away reports nothing, so the panel is not asked to
    // act on a circuit that is gone.
    EXPECT_TRUE (panel.heard.empty());
}

//==============================================================================
TEST_F (ValueEditors, SecondOrderFilterOffersTwelveTypesAndPlaysEachChangeAtOnce)
{
    auto& module = filterModule();
    // The concrete filter type is needed to reach its running chain, which the general circuit
    // interface does not give the test.
    auto* filter = dynamic_cast<s_filter_2nd<float, 1>*> (module.findCircuit (2));
    ASSERT_NE (filter, nullptr);
    // Stored by hand as a display name in capitals.
    filter->addParameter ("filter_00-cType", "LOW SHELF", true);
    filter->addParameter ("filter_00-freq", 200.0, true);

    juce::Component::SafePointer<tweak_genfilter> editor (
        new tweak_genfilter (filter, "filter_00", &host, &panel, 2, juce::Image(), "Tweak 2nd order filter"));
    auto& box = editor->getTypeBox();
    // Item indexes start at 0 but ids at 1: "None" is item 0 with id 1, so id 3 is "Low Shelf" and
    // id 5 "Low Pass". The stored "LOW SHELF" still selects its item, so the match ignores case.
    ASSERT_EQ (box.getNumItems(), 12);
    EXPECT_EQ (box.getItemText (0), "None");
    EXPECT_EQ (box.getItemText (1), "Equalizer");
    EXPECT_EQ (box.getText(), "Low Shelf");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (editor->getGlobalNameButton (i).isVisible()) << i;
    for (auto s : { tweak_genfilter::frequencySlider, tweak_genfilter::filterGainSlider, tweak_genfilter::qSlider,
                    tweak_genfilter::overallGainSlider })
        EXPECT_TRUE (editor->getSlider (s).isEnabled()) << s;
    EXPECT_EQ (editor->getCaption (tweak_genfilter::frequencySlider).getText(), "Frequency: 200.00 Hz.");
    EXPECT_EQ (editor->getCaption (tweak_genfilter::qSlider).getText().upToFirstOccurrenceOf (":", true, false), "Q-value:");
    screenshot ("schematic_filter_2nd");

    // Picking the item stores the code, and the running filter takes it.
    box.setSelectedId (5, juce::sendNotificationSync); // "Low Pass"
    // The synchronous notification runs the change handler before setSelectedId() returns, so both
    // the stored code and the running filter can be checked without pumping.
    EXPECT_EQ (filter->getStoredValue ("filter_00-cType").toString(), "lp");
    EXPECT_EQ (filter->chain.filters[0].type, "lp");

    // A drag of the frequency fader moves the running filter with it.
    auto& frequency = editor->getSlider (tweak_genfilter::frequencySlider);
    // The drag begins at half height, half a frame right of the thumb offset, and goes 80 pixels
    // to the right. From the stored 200 Hz this has to end above 400 Hz.
    const float y = (float) frequency.getHeight() * 0.5f;
    const float x = (float) frequency.getThumbOffset() + (float) frequency.frameWidth * 0.5f;
    drag (frequency, { x, y }, { x + 80.0f, y });
    const double dragged = (double) filter->getStoredValue ("filter_00-freq");
    EXPECT_GT (dragged, 400.0);
    // The running filter must hold the full stored frequency, while the caption below shows it
    // rounded to two decimals.
    EXPECT_NEAR (filter->chain.filters[0].frequency, dragged, 1e-6);
    EXPECT_EQ (editor->getCaption (tweak_genfilter::frequencySlider).getText(),
               "Frequency: " + juce::String (dragged, 2) + " Hz.");
    // The type and the frequency have both changed by now, yet the panel has heard nothing: the
    // filter editor applies its edits to the circuit itself.
    EXPECT_TRUE (panel.heard.empty());

    // The frequency's global name button opens the exposed value editor for
    // it; the name given there pairs it with a module parameter.
    const int open = getOpenDialogCount();
    // Button 1 belongs to the frequency, as the parameter name checked below confirms.
    click (editor->getGlobalNameButton (1), { 12.0f, 12.0f });
    ASSERT_EQ (getOpenDialogCount(), open + 1);
    exposedvalue_popup_expanded* exposed = nullptr;
    // The filter editor is still open next to the new dialog, so the search goes by type through
    // the overlays that the host holds.
    for (auto* child : host.getChildren())
        if (auto* overlay = dynamic_cast<jInvisibleComponent*> (child))
            if (auto* e = dynamic_cast<exposedvalue_popup_expanded*> (overlay->getDialog()))
                exposed = e;
    ASSERT_NE (exposed, nullptr);
    EXPECT_EQ (exposed->getParameterName(), "filter_00-freq");
    EXPECT_EQ (exposed->getValueType(), (int) exposedvalue_popup_expanded::floatValue);
    exposed->getGlobalNameEditor().setText ("fCutoff");
    exposed->closeWithDone();
    EXPECT_EQ (filter->findParameterMapEntry ("filter_00-freq"), "fCutoff");
    // This editor writes the value as well as the name on close. The untouched value must come
    // back unchanged from its text form, which a field rounded to the caption's two decimals would
    // not manage.
    EXPECT_NEAR ((double) filter->getStoredValue ("filter_00-freq"), dragged, 1e-9);
    // The exposed value editor's own report is dropped here, so that the count at the end covers
    // only the filter editor's close.
    panel.heard.clear();

    // None passes the signal: nothing left to set.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (filter->getStoredValue ("filter_00-cType").toString(), "none");
    for (auto s : { tweak_genfilter::frequencySlider, tweak_genfilter::filterGainSlider, tweak_genfilter::qSlider,
                    tweak_genfilter::overallGainSlider })
    {
        EXPECT_FALSE (editor->getSlider (s).isEnabled()) << s;
        EXPECT_EQ (editor->getCaption (s).getText(), "...") << s;
    }
    box.setSelectedId (3, juce::sendNotificationSync); // "Low Shelf"
    EXPECT_EQ (filter->getStoredValue ("filter_00-cType").toString(), "ls");
    // Leaving "None" has to give the sliders back, not just store the new code.
    EXPECT_TRUE (editor->getSlider (tweak_genfilter::qSlider).isEnabled());

    // Closing writes nothing more and tells the panel the base's close.
    const auto before = filter->getStoredValue ("filter_00-freq");
    editor->closeWithDone();
    EXPECT_FALSE (isOpen (editor));
    EXPECT_EQ (filter->getStoredValue ("filter_00-freq"), before);
    ASSERT_EQ (panel.heard.size(), 1u);
    EXPECT_EQ (panel.heard[0].name, "Done");
}

TEST_F (ValueEditors, FirstOrderFilterHasNoQAndTransformedValuesCannotBeSet)
{
    auto& module = filterModule();
    auto* filter = module.findCircuit (3);
    ASSERT_NE (filter, nullptr);
    // A type code that the first-order list does not offer is stored on purpose, to see how the
    // box shows it.
    filter->addParameter ("filter_00-cType", "hsm3", true);

    auto* editor = new tweak_genfilter (filter, "filter_00", &host, &panel, 1, juce::Image());
    auto& box = editor->getTypeBox();
    ASSERT_EQ (box.getNumItems(), 9);
    for (int i = 0; i < box.getNumItems(); ++i)
        for (const char* secondOrderOnly : { "Equalizer", "Band Pass", "Notch", "High Shelf v3" })
            EXPECT_NE (box.getItemText (i), secondOrderOnly);
    // Not offered, still named.
    EXPECT_EQ (box.getText(), "High Shelf v3");

    // Q has no effect to set here, so its slider is disabled, its caption shows a fixed 0.5 and
    // its global name button (number 3) is hidden.
    auto& q = editor->getSlider (tweak_genfilter::qSlider);
    EXPECT_FALSE (q.isEnabled());
    EXPECT_EQ (editor->getCaption (tweak_genfilter::qSlider).getText(), "Q-value: 0.5");
    EXPECT_FALSE (editor->getGlobalNameButton (3).isVisible());

    // The module drives the frequency; an empty statement counts as none.
    auto& frequency = editor->getSlider (tweak_genfilter::frequencySlider);
    // The frequency is the one parameter here with a real statement, 100 + x * 100, so its fader
    // is locked and the caption says why. The gain's empty statement leaves its fader usable.
    EXPECT_FALSE (frequency.isEnabled());
    EXPECT_EQ (editor->getCaption (tweak_genfilter::frequencySlider).getText(), tweak_genfilter::transformedNotice);
    EXPECT_TRUE (editor->getSlider (tweak_genfilter::filterGainSlider).isEnabled());
    EXPECT_TRUE (editor->getSlider (tweak_genfilter::overallGainSlider).isEnabled());
    screenshot ("schematic_filter_1st_transformed");
    editor->closeWithDone();
    // Although the type is missing from the list, closing must not replace it with an offered one.
    EXPECT_EQ (filter->getStoredValue ("filter_00-cType").toString(), "hsm3");
}

TEST_F (ValueEditors, UnknownStoredFilterTypeIsNamedAndLeftAlone)
{
    auto* filter = filterModule().findCircuit (2);
    filter->addParameter ("filter_00-cType", "bogus", true);
    auto* editor = new tweak_genfilter (filter, "filter_00", &host, &panel, 2, juce::Image());
    EXPECT_EQ (editor->getTypeBox().getText(), "Unknown filter type \"bogus\"");
    // An id of 0 is how a combo box says that no item is selected. The text is shown without being
    // a choice, so closing has nothing to write and the stored "bogus" stays.
    EXPECT_EQ (editor->getTypeBox().getSelectedId(), 0);
    editor->closeWithDone();
    EXPECT_EQ (filter->getStoredValue ("filter_00-cType").toString(), "bogus");
}

//==============================================================================
TEST_F (ValueEditors, TransformationDialogShowsTheCircuitsStatementReadOnly)
{
    auto& circuit = harmoniser();
    qv::NamePairs before;
    circuit.getTransformations (before);
    // Were the list empty, the comparison after the close would pass without proving anything.
    ASSERT_FALSE (before.empty());

    juce::Component::SafePointer<tweak_parameter_transformation> dialog (
        new tweak_parameter_transformation (&circuit, "fMix", &host, &panel, "Define an internal parameter transform"));
    auto& output = dialog->getOutputNameEditor();
    auto& statement = dialog->getStatementEditor();
    EXPECT_EQ (output.getText(), "fMix");
    // The statement appears exactly as the circuit holds it, not evaluated. It limits x before
    // flut gets it: 12 becomes 10 and -3 becomes 0.
    EXPECT_EQ (statement.getText(), "flut(max(0, min(x, 10)), 0, 0, 5, 0.4, 10, 1)");
    EXPECT_TRUE (output.isReadOnly());
    EXPECT_TRUE (statement.isReadOnly());
    EXPECT_TRUE (dialog->getNoteLabel().getText().contains ("module-building tool"));
    screenshot ("schematic_transformation");

    // Keys a player presses in the fields change nothing.
    statement.grabKeyboardFocus();
    // The keys go straight to the field, one that would add a character and one that would delete
    // one, so both ways of editing are shown to be refused.
    statement.keyPressed (juce::KeyPress ('z', {}, 'z'));
    statement.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (statement.getText(), "flut(max(0, min(x, 10)), 0, 0, 5, 0.4, 10, 1)");
    dialog->closeWithDone();
    EXPECT_FALSE (isOpen (dialog));
    qv::NamePairs after;
    circuit.getTransformations (after);
    // All of the circuit's transformations are compared, not just the one shown, so a stray write
    // to another parameter would be noticed too.
    EXPECT_EQ (after, before);
    ASSERT_EQ (panel.heard.size(), 1u);
    EXPECT_EQ (panel.heard[0].name, "Done");

    // A parameter without one shows an empty statement.
    dialog = new tweak_parameter_transformation (&circuit, "fUnmapped", &host, &panel);
    // A missing statement gives empty text and the dialog still opens.
    EXPECT_EQ (dialog->getStatementEditor().getText(), "");
    dialog->closeWithDone();
}

TEST_F (ValueEditors, TransformationButtonOnlyHints)
{
    auto& circuit = harmoniser();
    auto* editor = new exposedvalue_popup_expanded (&circuit, "fMix", &host, &panel, 1);
    auto* button = editor->getTransformationButton();
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getTooltip(), "Internal value transformations can only be programmed from Rigsmith.");
    EXPECT_EQ (button->getWidth(), 24);
    // The count is taken after the editor itself has opened, so any dialog opened by the click
    // would raise it.
    const int open = getOpenDialogCount();
    click (*button, { 12.0f, 12.0f });
    EXPECT_EQ (getOpenDialogCount(), open);
    editor->closeWithDone();
}
} // namespace
} // namespace valueeditors_tests
