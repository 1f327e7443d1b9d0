#include "circuits/digital/tcccircuit.h"
#include "circuits/digital/tccsession.h"
#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "engine/presetstore.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/modulecontextmenu.h"
#include "gui/editor/moduleview.h"
#include "presets/sharedfolder.h"
#include "presets/store/presetmanager.h"
#include "schematic/circuitpanel.h"
#include "schematic/editors/tweakresistor.h"
#include "schematic/editors/tweaksourcecode.h"
#include "schematic/tweakui.h"
#include "schematic/valuetexts.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tweakpageflows_tests
{
namespace
{
constexpr const char* britishUuid = "d7767d4b-610b-4562-b325-9952b6757da9"; // British Crunch Amp
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// The real editor over a prepared processor whose engine saves and loads
// presets through the program's own store, kept in a folder of the test's.
class TweakPageFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (qvtest::builtShared ("gui/circuits.sa").existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        shared.set (qvtest::builtShared());
        qv::installEditorViews();
        presetFolder.file ("presets").createDirectory();
        presetFolder.file ("presets_packed").createDirectory();
        store = std::make_unique<jPresetManager> (presetFolder.folder(), [] (const juce::String&) { return true; });
        store->createBank (bank, "Tinkering");
        ASSERT_TRUE (bank.isNotEmpty());
        qv::setProcessPresetStore (store.get());
        processor = std::make_unique<jAudioProcessor>();
        engine = processor->getEngine();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        editor.reset (dynamic_cast<jEngineGUI*> (engine->createEditor (*processor)));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<qvtest::TestWindow> (*editor);
    }

    void TearDown() override
    {
        if (page != nullptr)
            page->close ({});
        qvtest::pump (30);
        window.reset();
        editor.reset();
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
        qv::setProcessPresetStore (nullptr);
        store.reset();
        shared.restore();
        lookAndFeel.remove();
    }

    jcModule* amp() { return engine->getModule (qv::kChainA, qv::kAmps, 0); }

    TweakUI* openPage (jcModule& module)
    {
        auto* view = dynamic_cast<jModuleGUI*> (module.getGUI());
        if (view == nullptr)
            return nullptr;
        moduleContextMenu::handleResult (*view, moduleContextMenu::tweakSchematic);
        qvtest::pump (50);
        page = qvtest::findInside<TweakUI> (*editor);
        return page;
    }

    // The level (dB RMS, left) of a 220 Hz sine of the given amplitude played
    // through the engine for a second, the first half let settle.
    double levelDb (float amplitude = 0.05f)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const int total = static_cast<int> (rate);
        double sum = 0.0;
        int counted = 0;
        for (int at = 0; at < total; at += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto v = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0
                                                                         * (at + i) / rate));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor->processBlock (buffer, midi);
            if (at >= total / 2)
            {
                for (int i = 0; i < blockSize; ++i)
                    sum += static_cast<double> (buffer.getSample (0, i)) * buffer.getSample (0, i);
                counted += blockSize;
            }
        }
        return 10.0 * std::log10 (std::max (1.0e-30, sum / counted));
    }

    // Plays until two seconds in a row agree: an edit re-analyses its stage
    // off the audio thread, and the new sound arrives a little later.
    double settledLevelDb()
    {
        double last = levelDb();
        for (int i = 0; i < 20; ++i)
        {
            qvtest::pump (50);
            const double next = levelDb();
            if (std::abs (next - last) < 0.01)
                return next;
            last = next;
        }
        return last;
    }

    II_circuit* circuitNamed (jcModule& module, const juce::String& name)
    {
        for (auto* c : module.getCircuits())
            if (c->getName() == name)
                return c;
        return nullptr;
    }

    void shoot (const juce::String& name)
    {
        qvtest::pump (100);
        EXPECT_TRUE (qvtest::savePng (editor->createComponentSnapshot (editor->getLocalBounds()),
                                      qvtest::screenshotFile (name)));
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::scopedSharedFolder shared;
    qvtest::TempFolder presetFolder;
    std::unique_ptr<jPresetManager> store;
    juce::String bank;
    std::unique_ptr<jAudioProcessor> processor;
    jcEngine* engine = nullptr;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> window;
    juce::Component::SafePointer<TweakUI> page;
};

// The player changes a resistor of the amp on its tweak page, hears the
// change, saves the preset, goes to another preset and back: the stage holds
// the edited value again and the amp sounds as edited.
TEST_F (TweakPageFlowTest, AResistorEditIsHeardSavedWithThePresetAndRestored)
{
    ASSERT_NE (engine->insertModule (britishUuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false), nullptr);
    qvtest::pump (50);
    const double plain = settledLevelDb();
    const auto plainPreset = engine->savePreset (bank, "Plain crunch", true);
    ASSERT_TRUE (plainPreset.isNotEmpty());

    ASSERT_NE (openPage (*amp()), nullptr);
    auto* area = page->getWorkArea();
    area->getCanvas()->setScale (1.0f);
    qvtest::pump (50);

    // The plate load of the first triode stage (R4): the stage's gain
    // follows it.
    circuitpanel* panel = nullptr;
    const SchematicElement* resistor = nullptr;
    for (const auto& [circuit, p] : area->getPanels())
    {
        if (circuit->getName() != "tubecircuit_standard_01")
            continue;
        for (const auto& e : p->getElements())
            if (e.kind == SchematicElement::res && e.name == "R4")
            {
                panel = p;
                resistor = &e;
                break;
            }
        if (resistor != nullptr)
            break;
    }
    ASSERT_NE (resistor, nullptr) << "a plate resistor is drawn";
    const auto circuitName = panel->getCircuit()->getName();
    const auto name = resistor->name;
    const auto original = componentcode::fromVar (panel->getCircuit()->getStoredValue (name));
    area->setViewPosition (panel->getX() + static_cast<int> (resistor->bounds.getX()) - 100,
                           panel->getY() + static_cast<int> (resistor->bounds.getY()) - 100);
    qvtest::pump (50);
    qvtest::click (*panel, resistor->bounds.getCentre());
    qvtest::pump (50);
    auto* resistorEditor = qvtest::findInside<tweak_resistor> (*editor);
    ASSERT_NE (resistorEditor, nullptr);

    // A decade down: a tenth of the plate load.
    auto& decades = resistorEditor->getDecadeList();
    const int current = decades.getSelectedItemIndex();
    ASSERT_GT (current, 0);
    decades.setSelectedItemIndex (current - 1, juce::sendNotificationSync);
    shoot ("schematic_flow_resistor_edit");
    resistorEditor->closeWithDone();
    qvtest::pump (100);
    ASSERT_NE (circuitNamed (*amp(), circuitName), nullptr);
    const auto edited = componentcode::fromVar (circuitNamed (*amp(), circuitName)->getStoredValue (name));
    ASSERT_NE (edited.toBits(), original.toBits());
    page->close ({});
    qvtest::pump (50);

    // A tenth of the plate load takes the stage's gain down by up to 20 dB
    // (less where the tube's own plate resistance is in parallel with it,
    // and the stages after it no longer clip as hard).
    const double tweaked = settledLevelDb();
    EXPECT_LT (tweaked, plain - 1.0) << "plain " << plain << " dB, tweaked " << tweaked << " dB";
    EXPECT_GT (tweaked, plain - 20.5);

    const auto tweakedPreset = engine->savePreset (bank, "Tweaked crunch", true);
    ASSERT_TRUE (tweakedPreset.isNotEmpty());

    ASSERT_TRUE (engine->loadPreset (bank, plainPreset));
    qvtest::pump (50);
    ASSERT_NE (amp(), nullptr);
    EXPECT_EQ (componentcode::fromVar (circuitNamed (*amp(), circuitName)->getStoredValue (name)).toBits(),
               original.toBits());
    EXPECT_NEAR (settledLevelDb(), plain, 0.1);

    ASSERT_TRUE (engine->loadPreset (bank, tweakedPreset));
    qvtest::pump (50);
    ASSERT_NE (amp(), nullptr);
    EXPECT_EQ (componentcode::fromVar (circuitNamed (*amp(), circuitName)->getStoredValue (name)).toBits(),
               edited.toBits());
    EXPECT_NEAR (settledLevelDb(), tweaked, 0.1);

    // The page of the restored module shows the edited value.
    ASSERT_NE (openPage (*amp()), nullptr);
    auto* restoredArea = page->getWorkArea();
    restoredArea->getCanvas()->setScale (1.0f);
    qvtest::pump (50);
    bool shown = false;
    for (const auto& [circuit, p] : restoredArea->getPanels())
        for (const auto& e : p->getElements())
            if (circuit->getName() == circuitName && e.name == name)
            {
                shown = e.valueText == schematic::formatResistance (edited);
                restoredArea->setViewPosition (p->getX() + static_cast<int> (e.bounds.getX()) - 300,
                                               p->getY() + static_cast<int> (e.bounds.getY()) - 200);
                qvtest::pump (50);
                qvtest::mouseMove (*p, e.bounds.getCentre());
            }
    EXPECT_TRUE (shown);
    shoot ("schematic_flow_resistor_restored");
}

// The editor tests' module folder holds a module a player made, its C
// program in a file beside its network (qvtest::writeTinkerGainModule).
class UserProgramModuleTest : public TweakPageFlowTest
{
protected:
    void SetUp() override
    {
        const auto* entry = jKnownPluginList::findModule (qvtest::tinkerGainUuid);
        if (entry == nullptr)
            GTEST_SKIP() << "the module library was filled from a folder without the editor tests' own modules ";
        moduleFolder = juce::File (entry->archivePath);
        ASSERT_TRUE (moduleFolder.isDirectory());
        writeProgram (qvtest::tinkerGainProgram ("2.0"));
        // The flows are judged here, not the program's real-time deadline: the
        // audio thread waits for every block, so a worker held up by the rest
        // of a test run costs time, never a silent block in a level.
        previousBounds = qv::tccBounds();
        qv::tccSetBounds ({ 30.0, 1.0, 5.0 });
        TweakPageFlowTest::SetUp();
    }

    void TearDown() override
    {
        TweakPageFlowTest::TearDown();
        qv::tccSetBounds (previousBounds);
        if (moduleFolder.isDirectory())
            writeProgram (qvtest::tinkerGainProgram ("2.0"));
    }

    // What the player's own editor does: the file in the module's folder
    // replaced by the new text.
    void writeProgram (const juce::String& text)
    {
        ASSERT_TRUE (moduleFolder.getChildFile ("gain.c").replaceWithText (text));
    }

    jcModule* tinker() { return engine->getModule (qv::kChainA, qv::kAmps, 0); }

    // "Compile..." pressed: the report the message dialog shows, the dialog
    // then closed with its button.
    juce::String compile (tweak_sourcecode& sourceEditor, const juce::String& shot)
    {
        const auto before = qvtest::openDialogs<mindlessMessageDialog> (*editor).size();
        qvtest::click (sourceEditor.getCompileButton(), sourceEditor.getCompileButton().getLocalBounds().toFloat().getCentre());
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return qvtest::openDialogs<mindlessMessageDialog> (*editor).size() > before; },
                                        30000));
        auto shown = qvtest::openDialogs<mindlessMessageDialog> (*editor);
        if (shown.empty())
            return {};
        const auto report = shown.back()->getMessage();
        shoot (shot);
        shown.back()->closeWithDone();
        qvtest::pump (50);
        return report;
    }

    // The host stops and starts the audio: every module prepares again, and
    // its C programs are built and swapped in off the engine's lock.
    void restartAudio()
    {
        processor->releaseResources();
        processor->prepareToPlay (rate, blockSize);
        EXPECT_TRUE (qv::tccAwaitPrograms (30.0));
        qvtest::pump (50);
    }

    // The level relative to dry once the program plays: a program starting
    // in its worker skips the blocks it is not ready for (silence), longer
    // on a busy machine (a sandboxed worker can take seconds to start while
    // every core is taken).
    double playingLevelDb (double dry, double expected)
    {
        double level = levelDb (0.1f) - dry;
        for (int i = 0; i < 150 && std::abs (level - expected) > 0.05; ++i)
        {
            qvtest::pump (100);
            level = levelDb (0.1f) - dry;
        }
        return level;
    }

    juce::File moduleFolder;
    qv::tccbounds previousBounds;
};

TEST_F (UserProgramModuleTest, APlayersCProgramCompilesPlaysAndPlaysEachEditItCompiles)
{
    const double dry = levelDb (0.1f);
    ASSERT_NE (engine->insertModule (qvtest::tinkerGainUuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false), nullptr);
    qvtest::pump (50);
    ASSERT_NE (tinker(), nullptr);
    // A gain of 2 on the dry signal: +6.02 dB.
    EXPECT_NEAR (playingLevelDb (dry, 20.0 * std::log10 (2.0)), 20.0 * std::log10 (2.0), 0.05);

    // On the tweak page, a click on the drawn program opens its editor.
    ASSERT_NE (openPage (*tinker()), nullptr);
    page->getWorkArea()->getCanvas()->setScale (1.0f);
    page->getWorkArea()->setViewPosition (0, 0);
    qvtest::pump (50);
    circuitpanel* panel = nullptr;
    const SchematicElement* source = nullptr;
    for (const auto& [circuit, p] : page->getWorkArea()->getPanels())
        for (const auto& e : p->getElements())
            if (e.kind == SchematicElement::Kind::tweakSourceCode)
            {
                panel = p;
                source = &e;
            }
    ASSERT_NE (source, nullptr) << "the C-program circuit is drawn with its source symbol";
    shoot ("schematic_flow_cprogram_page");
    qvtest::click (*panel, source->bounds.getCentre());
    qvtest::pump (50);
    juce::Component::SafePointer<tweak_sourcecode> sourceEditor (qvtest::findInside<tweak_sourcecode> (*editor));
    ASSERT_NE (sourceEditor.getComponent(), nullptr);
    EXPECT_EQ (sourceEditor->getFileText(), "Source code file: gain.c");
    shoot ("schematic_flow_cprogram_editor");
    EXPECT_EQ (compile (*sourceEditor, "schematic_flow_cprogram_compiled"), "Compilation successful!");

    // The player writes a new program and compiles it: the module prepares
    // again and plays it (a gain of 0.5: -6.02 dB).
    writeProgram (qvtest::tinkerGainProgram ("0.5"));
    EXPECT_EQ (compile (*sourceEditor, "schematic_flow_cprogram_recompiled"), "Compilation successful!");
    EXPECT_NEAR (playingLevelDb (dry, 20.0 * std::log10 (0.5)), 20.0 * std::log10 (0.5), 0.05);

    // A broken edit: the report names the line and the running program plays
    // on; at the next prepare the circuit is silent and the module says why,
    // while the host plays on.
    writeProgram ("void processMono (int n) { undeclared = n; }\n");
    const auto report = compile (*sourceEditor, "schematic_flow_cprogram_broken");
    EXPECT_TRUE (report.startsWith ("Compilation failed!\n\nError: Line 1: ")) << report;
    EXPECT_NEAR (levelDb (0.1f) - dry, 20.0 * std::log10 (0.5), 0.05) << "a failed compile leaves the program playing";
    (void) engine->takeNotifications();
    restartAudio();
    EXPECT_LT (levelDb (0.1f), -120.0);
    juce::StringArray said;
    for (const auto& n : engine->takeNotifications())
        said.add (n.message);
    EXPECT_TRUE (said.joinIntoString ("\n").contains ("The C program gain.c did not compile: line 1:"))
        << said.joinIntoString ("\n");

    // Mended and compiled, it plays again.
    writeProgram (qvtest::tinkerGainProgram ("0.5"));
    ASSERT_NE (sourceEditor.getComponent(), nullptr);
    // The player first closes the notice of the failed program.
    for (auto* notice : qvtest::openDialogs<mindlessMessageDialog> (*editor))
        notice->closeWithDone();
    qvtest::pump (50);
    EXPECT_EQ (compile (*sourceEditor, "schematic_flow_cprogram_mended"), "Compilation successful!");
    EXPECT_NEAR (playingLevelDb (dry, 20.0 * std::log10 (0.5)), 20.0 * std::log10 (0.5), 0.05);
}
} // namespace
} // namespace tweakpageflows_tests
