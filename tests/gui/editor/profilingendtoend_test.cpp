// A player profiling an amplifier in the editor, from the first click to the
// A/B comparison: the Amp Profiler in chain A, the British amp in chain B as
// the device. The test-tone clip is saved from the profiler's panel, played
// through chain B as a DAW would play it through the amp, and the recording
// imported from the panel; the engine runs the sequence, the A/B offer is
// answered, and the profiled module is saved as a module preset that the
// preset chooser then lists. Then EQ Match takes a guitar toward a reference,
// and the title bar opens its three mixers. Clicks go through the windows'
// peers onto the real controls, alerts and file dialogs.
// The process's shared folder (bundled modules, stimuli, GUI archives) is the
// one the environment of enginegui_test.cpp prepares before any test runs.

#include "gui/editor/enginegui.h"

#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/widgets/jcontrolcombo.h"
#include "gui/controls/widgets/rtguidialog.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/moduleview.h"
#include "gui/editor/modulepresetsview.h"
#include "gui/editor/options.h"
#include "gui/editor/profiledialogs.h"
#include "gui/editor/profilingprogress.h"
#include "gui/editor/titlebar.h"
#include "engine/modulelibrary.h"
#include "presets/browser/mixerio.h"
#include "presets/hostservices.h"
#include "profiling/vexilprofiler.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/bandlevels.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace profilingendtoend_tests
{
namespace
{
constexpr const char* profilerUuid = "116621fd-1770-4066-8abf-a7a3aaa9d731";
constexpr const char* eqMatchUuid = "7db4bcfe-7b2e-43ab-aca1-1bc81ae91b70";
constexpr const char* britishUuid = "d7767d4b-610b-4562-b325-9952b6757da9";
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

using qvtest::bandLevels;
using qvtest::shapeError;

// The shown components of a kind in every window on the desktop.
template <typename T>
std::vector<T*> shownOnDesktop()
{
    std::vector<T*> out;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* top = desktop.getComponent (i))
            for (auto* c : qvtest::findAll<T> (*top))
                if (c->isShowing())
                    out.push_back (c);
    return out;
}

// A shown button by its text, in the component or in the button bar of the
// program's dialog it is.
juce::TextButton* buttonIn (juce::Component& root, const juce::String& text)
{
    for (auto* b : qvtest::findAll<juce::TextButton> (root))
        if (b->getButtonText() == text && b->isShowing())
            return b;
    if (auto* dialog = dynamic_cast<jpseudomodaldialog*> (&root); dialog != nullptr && dialog->getButtonBar() != nullptr)
        for (int i = 0; i < dialog->getButtonBar()->getNumButtons(); ++i)
            if (auto* b = dialog->getButtonBar()->getButton (i); b != nullptr && b->getButtonText() == text && b->isShowing())
                return b;
    return nullptr;
}

void press (juce::Component& c)
{
    qvtest::click (c, c.getLocalBounds().getCentre().toFloat());
}

void shoot (juce::Component& c, const juce::String& name)
{
    qvtest::pump (80);
    qvtest::savePng (qvtest::snapshot (c), qvtest::screenshotFile (name));
}

std::vector<float> readMono (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return { b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples() };
}

bool writeWav (const juce::File& file, const std::vector<float>& x)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    const float* channels[] = { x.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) x.size());
}

vexilprofilercore* coreOf (jcModule& module)
{
    for (auto* c : module.getCircuits())
    {
        if (auto* f = dynamic_cast<vexilprofilercircuit<float>*> (c))
            return &f->getCore();
        if (auto* d = dynamic_cast<vexilprofilercircuit<double>*> (c))
            return &d->getCore();
    }
    return nullptr;
}

class ProfilingEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        for (auto* uuid : { profilerUuid, eqMatchUuid, britishUuid })
            if (jKnownPluginList::findModule (uuid) == nullptr)
                GTEST_SKIP() << "the module library was filled from a folder without the bundled modules";
        ASSERT_TRUE (juce::File (sharedFolderPath + "/profiles/revexil_templates/test.opus").existsAsFile())
            << "the shared folder holds the profiler's stimuli";
        qv::installQuorvaneLookAndFeel();
        qv::installEditorViews();
        options = qv::optionsFile();
        hadOptions = options.existsAsFile();
        savedOptions = hadOptions ? options.loadFileAsString() : juce::String();
        options.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options gui_scaling=\"1.0\"/>\n");
        qv::keepGuiSettingsFile().deleteFile();
        // The title bar's mixers, as the program installs them at its start.
        savedMakers = qv::getTitleBarDialogMakers();
        qv::installMixers();
        // Notices in the program's own message box, as the standalone shows them.
        qv::setAlertHandler ([this] (const juce::String& title, const juce::String& text) {
            alerts.add (text);
            juce::MessageManager::callAsync ([title, text] {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, text, "OK");
            });
        });
    }

    void TearDown() override
    {
        qv::setAlertHandler ({});
        qv::setTitleBarDialogMakers (savedMakers);
        for (auto* a : shownOnDesktop<juce::AlertWindow>())
            a->exitModalState (0);
        window.reset();
        editor.reset();
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
        qvtest::pump (50);
        // What the run saved in the shared folder that the other editor
        // tests share.
        for (const auto& f : savedInShared)
            f.isDirectory() ? f.deleteRecursively() : f.deleteFile();
        if (options == juce::File())
            return;
        if (hadOptions)
            options.replaceWithText (savedOptions);
        else
            options.deleteFile();
    }

    void open()
    {
        processor = std::make_unique<jAudioProcessor>();
        engine = processor->getEngine();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        auto* made = engine->createEditor (*processor);
        ASSERT_NE (made, nullptr);
        editor.reset (dynamic_cast<jEngineGUI*> (made));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<qvtest::TestWindow> (*editor);
        qvtest::pump (150);
    }

    jModuleGUI* viewOf (int chain, int sub, int index)
    {
        auto* m = engine->getModule (chain, sub, index);
        return m != nullptr && m->getGUI() != nullptr ? dynamic_cast<jModuleGUI*> (&m->getGUI()->getViewComponent())
                                                      : nullptr;
    }

    // A panel control by the name its description maps it to.
    jControl* control (jControlPanel& panel, const juce::String& name)
    {
        std::vector<jControl*> all;
        panel.getControls (all);
        for (auto* c : all)
            if (c->getMapName (0) == name && c->isShowing())
                return c;
        return nullptr;
    }

    // The player reads the program's message box and presses OK.
    void acknowledgeAlert (const juce::String& shot)
    {
        juce::AlertWindow* box = nullptr;
        ASSERT_TRUE (qvtest::pumpUntil ([&] {
            const auto shown = shownOnDesktop<juce::AlertWindow>();
            box = shown.empty() ? nullptr : shown.front();
            return box != nullptr;
        }, 5000)) << "a message box opens";
        shoot (*box, shot);
        juce::Component::SafePointer<juce::AlertWindow> safe (box);
        auto* ok = buttonIn (*box, "OK");
        ASSERT_NE (ok, nullptr);
        press (*ok);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return safe == nullptr || ! safe->isShowing(); }, 5000));
    }

    // The program's file dialog: the player goes to the folder, types the
    // name and presses the dialog's button.
    void answerFileDialog (const juce::File& folder, const juce::String& name, const juce::String& buttonText,
                           const juce::String& shot)
    {
        juce::FileChooserDialogBox* box = nullptr;
        ASSERT_TRUE (qvtest::pumpUntil ([&] {
            const auto shown = shownOnDesktop<juce::FileChooserDialogBox>();
            box = shown.empty() ? nullptr : shown.front();
            return box != nullptr;
        }, 5000)) << "the file dialog opens";
        auto* browser = qvtest::findInside<juce::FileBrowserComponent> (*box);
        ASSERT_NE (browser, nullptr);
        browser->setRoot (folder);
        browser->setFileName (name);
        shoot (*box, shot);
        juce::Component::SafePointer<juce::FileChooserDialogBox> safe (box);
        auto* ok = buttonIn (*box, buttonText);
        ASSERT_NE (ok, nullptr) << buttonText.toStdString();
        press (*ok);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return safe == nullptr || ! safe->isShowing(); }, 5000));
    }

    // Plays a mono signal through the engine as the host's audio thread
    // would, in blocks, while the message loop runs; answers the left output.
    // midway, when given, runs once on the message thread halfway through.
    std::vector<float> play (const std::vector<float>& in, const std::function<void()>& midway = {})
    {
        std::vector<float> out (in.size(), 0.0f);
        std::atomic<bool> done { false };
        std::atomic<size_t> played { 0 };
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (size_t at = 0; at < in.size(); at += blockSize)
            {
                const int n = (int) std::min<size_t> (blockSize, in.size() - at);
                buffer.clear();
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, in.data() + at, n);
                processor->processBlock (buffer, midi);
                std::copy_n (buffer.getReadPointer (0), n, out.data() + at);
                played = at + (size_t) n;
            }
            done = true;
        });
        bool halfway = false;
        while (! done.load())
        {
            qvtest::pump (10);
            if (midway && ! halfway && played.load() >= in.size() / 2)
            {
                halfway = true;
                midway();
            }
        }
        audio.join();
        return out;
    }

    // In the input mixer: SET UP records a new instrument profile while the
    // player plays; at the run's end "Save Vexil profile" asks for a name,
    // and the mixer's profile list then holds the saved profile.
    void recordInstrumentProfile (mixerio_panel& panel)
    {
        auto* profiles = panel.findList ("INPUT_SOURCE_PROFILES");
        ASSERT_NE (profiles, nullptr);
        ASSERT_EQ (profiles->getBox().getText(), mixerio_panel::recordText);
        auto* setUp = control (panel, "INPUT_VEXIL_SETUP");
        ASSERT_NE (setUp, nullptr);
        press (*setUp);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->isProfiling (true); }, 3000)) << "the input run starts";
        vexil_description_entry* entry = nullptr;
        auto saveDialog = [&] {
            for (auto* d : qvtest::findAll<vexil_description_entry> (*editor))
                if (d->isShowing())
                    entry = d;
            return entry != nullptr;
        };
        bool shotProgress = false;
        for (int i = 0; i < 12 && ! saveDialog(); ++i)
        {
            play (qvtest::guitarDi (2), [&] {
                if (! shotProgress && qvtest::findInside<profilingprogress> (*editor) != nullptr)
                {
                    shotProgress = true;
                    shoot (*editor, "e2e_instrument_profile_progress");
                }
            });
            qvtest::pump (100);
        }
        ASSERT_TRUE (qvtest::pumpUntil (saveDialog, 5000)) << "\"Save Vexil profile\" follows the run";
        EXPECT_EQ (entry->getTitleBar()->getTitle(), vexil_description_entry::titleText);
        entry->getNameEditor().setText ("My Strat", true);
        shoot (*editor, "e2e_save_vexil_profile");
        auto* close = buttonIn (*entry, "Close");
        ASSERT_NE (close, nullptr);
        press (*close);
        const auto file = engine->getInputMatcher().profileFileFor ("My Strat");
        savedInShared.push_back (file);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return file.existsAsFile(); }, 5000)) << file.getFullPathName();
        bool listed = false;
        for (const auto& item : profiles->getBox().items)
            listed = listed || item.text == "My Strat";
        EXPECT_TRUE (listed) << "the mixer's instrument profile list holds the saved profile";
        EXPECT_EQ (profiles->getBox().getText(), "My Strat");
        // The player's own profiles are listed from the folder they are saved
        // in, as the list does when it opens.
        jControlComboFolderWildcard* mine = nullptr;
        std::vector<jControl*> all;
        panel.getControls (all);
        for (auto* c : all)
            if (c->getMapName (0) == "user_profile_dropdown")
                mine = dynamic_cast<jControlComboFolderWildcard*> (c);
        ASSERT_NE (mine, nullptr);
        mine->reload();
        bool mineListed = false;
        for (const auto& item : mine->getBox().items)
            mineListed = mineListed || item.text == "My Strat";
        EXPECT_TRUE (mineListed) << "\"My instrument profiles\" lists the saved profile";
        shoot (*editor, "e2e_mixer_input_saved_profile");
    }

    // Only chain A (0) or only chain B (1) to the output.
    void listenTo (int chain) { engine->setGlobalSetting ("chain_mix", chain == 0 ? 0.0 : 1.0, true, true); }

    juce::File options;
    juce::String savedOptions;
    bool hadOptions = false;
    juce::StringArray alerts;
    qv::TitleBarDialogMakers savedMakers;
    std::vector<juce::File> savedInShared;
    qvtest::TempFolder folder;
    std::unique_ptr<jAudioProcessor> processor;
    jcEngine* engine = nullptr;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (ProfilingEndToEnd, ProfileTheBritishAmpABItMatchAGuitarAndOpenTheMixers)
{
    open();
    if (HasFatalFailure())
        return;
    const juce::File takes = folder.file ("takes");
    takes.createDirectory();

    // ---- 1. The preset: the profiler in chain A, the device in chain B ----
    auto* profilerModule = engine->insertModule (profilerUuid, 0, 1, {}, {}, {}, -1, false, true);
    ASSERT_NE (profilerModule, nullptr);
    ASSERT_NE (engine->insertModule (britishUuid, 1, 1, {}, {}, {}, -1, false, true), nullptr);
    editor->refreshModuleViews();
    editor->showView (0, jEngineGUI::ampView);
    qvtest::pump (150);
    auto* core = coreOf (*profilerModule);
    ASSERT_NE (core, nullptr);
    auto* profilerView = viewOf (0, 1, 0);
    ASSERT_NE (profilerView, nullptr);
    shoot (*editor, "e2e_profiler_in_chain_a");

    // The DI guitar through the unprofiled module, for the figure below.
    const auto riff = qvtest::guitarDi (4);
    ASSERT_FALSE (riff.empty());
    listenTo (0);
    const auto beforeA = play (riff);

    // The test-tone clip from the panel: the notice, then the save dialog.
    auto* initiate = control (*profilerView, "iInitiateLiveTest");
    ASSERT_NE (initiate, nullptr);
    press (*initiate);
    acknowledgeAlert ("e2e_test_tone_notice");
    if (HasFatalFailure())
        return;
    answerFileDialog (takes, "test tones", "Save", "e2e_test_tone_save_dialog");
    if (HasFatalFailure())
        return;
    const juce::File clip = takes.getChildFile ("test tones.wav");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return clip.existsAsFile() && clip.getSize() > 0; }, 10000));
    const auto tones = readMono (clip);
    ASSERT_GT (tones.size(), size_t (10 * rate)) << "the clip holds the test sequence";

    // The player's DAW plays the clip through the amp and records it:
    // here the amp is chain B, heard alone. The clip is written at full
    // scale; the player's fader sends it at the level the profiler drives
    // its own amp with, as an interface's output into an amp's input would.
    listenTo (1);
    auto sent = tones;
    for (auto& x : sent)
        x *= vexil::stimulusGain;
    const juce::File recording = takes.getChildFile ("British amp.wav");
    ASSERT_TRUE (writeWav (recording, play (sent)));

    // ---- 2. Import the recording; the engine runs the sequence ----
    // The question is a modal box: the player answers it while it waits.
    juce::String question;
    struct Answerer final : juce::Timer
    {
        std::function<void()> f;
        void timerCallback() override { f(); }
    } answerer;
    answerer.f = [&] {
        for (auto* box : shownOnDesktop<juce::AlertWindow>())
            if (auto* yes = buttonIn (*box, "Yes"))
            {
                answerer.stopTimer();
                question = box->getName();
                qvtest::savePng (qvtest::snapshot (*box), qvtest::screenshotFile ("e2e_import_question"));
                press (*yes);
                return;
            }
    };
    answerer.startTimer (100);
    auto* conclude = control (*profilerView, "iConcludeLiveTest");
    ASSERT_NE (conclude, nullptr);
    press (*conclude);
    qvtest::pumpUntil ([&] { return question.isNotEmpty(); }, 5000);
    answerer.stopTimer();
    EXPECT_TRUE (question.isNotEmpty()) << "the import asks first";
    answerFileDialog (takes, recording.getFileName(), "Open", "e2e_import_load_dialog");
    if (HasFatalFailure())
        return;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return core->isRunning(); }, 5000)) << "the sequence starts";
    EXPECT_EQ (profilerModule->getMessageValue ("MODULE_FRIENDLY_NAME").toString(), "British amp");
    bool shotProgress = false;
    rtgui_generic* offer = nullptr;
    ASSERT_TRUE (qvtest::pumpUntil ([&] {
        for (auto* w : qvtest::findAll<rtgui_generic> (*editor))
        {
            if (! w->isShowing())
                continue;
            if (buttonIn (*w, "Skip") != nullptr)
                offer = w;
            else if (! shotProgress && w->getProgressValue() > 20.0)
            {
                shotProgress = true;
                shoot (*editor, "e2e_profiling_progress");
            }
        }
        return offer != nullptr || ! core->isRunning();
    }, 100000)) << "the sequence reaches the A/B offer";
    ASSERT_NE (offer, nullptr) << "the A/B demo clip is offered";
    const double toOffer = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    EXPECT_TRUE (juce::File (core->getABClipPath()).existsAsFile());
    shoot (*editor, "e2e_ab_offer");
    press (*buttonIn (*offer, "Skip"));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! core->isRunning(); }, 10000));
    ASSERT_TRUE (core->isProfileActive());
    EXPECT_EQ (engine->getBusyCounter(), 0);
    std::cout << "[ figure   ] imported recording to A/B offer in the editor: " << toOffer << " s, "
              << core->getPassCounter() << " dynamics passes\n";

    // The profiled module as a module preset, listed where presets are chosen.
    profilerView->openModulePresetBrowser (true);
    juce::FileChooserDialogBox* presetBox = nullptr;
    ASSERT_TRUE (qvtest::pumpUntil ([&] {
        const auto shown = shownOnDesktop<juce::FileChooserDialogBox>();
        presetBox = shown.empty() ? nullptr : shown.front();
        return presetBox != nullptr;
    }, 5000));
    const auto presetFolder = qvtest::findInside<juce::FileBrowserComponent> (*presetBox)->getRoot();
    savedInShared.push_back (presetFolder);
    answerFileDialog (presetFolder, "British amp profile", "Save", "e2e_save_profile_dialog");
    if (HasFatalFailure())
        return;
    const auto saved = presetFolder.getChildFile (juce::String ("British amp profile") + qv::modulePresetExtension);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return saved.existsAsFile(); }, 5000));
    profilerView->openModulePresetBrowser (false);
    juce::FileListComponent* list = nullptr;
    ASSERT_TRUE (qvtest::pumpUntil ([&] {
        const auto shown = shownOnDesktop<juce::FileListComponent>();
        list = shown.empty() ? nullptr : shown.front();
        return list != nullptr && ! list->directoryContentsList.isStillLoading()
               && list->directoryContentsList.getNumFiles() > 0;
    }, 5000));
    bool listed = false;
    for (int i = 0; i < list->directoryContentsList.getNumFiles(); ++i)
        listed = listed || list->directoryContentsList.getFile (i) == saved;
    EXPECT_TRUE (listed) << "the preset chooser lists the saved profile";
    if (! listed)
        return;
    // Loading it puts a new module in the old one's place: the profile
    // comes back with it.
    answerFileDialog (presetFolder, saved.getFileName(), "Open", "e2e_profile_listed");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (qvtest::pumpUntil ([&] {
        auto* m = engine->getModule (0, 1, 0);
        return m != nullptr && m != profilerModule;
    }, 5000)) << "the preset replaces the module";
    profilerModule = engine->getModule (0, 1, 0);
    core = coreOf (*profilerModule);
    ASSERT_NE (core, nullptr);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return core->isProfileActive(); }, 5000)) << "the saved preset holds the profile";
    qvtest::pump (100);
    shoot (*editor, "e2e_profile_reloaded");

    // ---- 3. A/B: the profiled chain A against the device chain B ----
    listenTo (0);
    const auto profiled = play (riff);
    listenTo (1);
    const auto device = play (riff);
    const auto deviceBands = bandLevels (device, rate);
    const auto [worst, rms] = shapeError (bandLevels (profiled, rate), deviceBands);
    const auto [worstBefore, rmsBefore] = shapeError (bandLevels (beforeA, rate), deviceBands);
    std::cout << "[ figure   ] A/B on the guitar, profiled chain A against the British amp in chain B, 100 Hz .. 8 kHz "
                 "(third octaves): largest "
              << worst << " dB, RMS " << rms << " dB; unprofiled " << worstBefore << " dB, RMS " << rmsBefore << " dB\n";
    EXPECT_LT (rms, rmsBefore);
    EXPECT_LT (worst, 6.0);

    // ---- 4. EQ Match: a guitar toward a reference of another tone ----
    engine->clearModules();
    listenTo (0);
    auto* eqModule = engine->insertModule (eqMatchUuid, 0, 0, {}, {}, {}, -1, false, true);
    ASSERT_NE (eqModule, nullptr);
    editor->refreshModuleViews();
    auto* title = editor->getTitleBar();
    ASSERT_NE (title, nullptr);
    auto* stomps = control (*title, "stomps_a");
    ASSERT_NE (stomps, nullptr);
    press (*stomps);
    // The button shows its pressed look first, then sends.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return editor->isCurrentView (0, jEngineGUI::pedalView); }, 3000));
    qvtest::pump (100);
    auto* eqView = viewOf (0, 0, 0);
    ASSERT_NE (eqView, nullptr);

    // The reference: the same player on a darker, rounder guitar (the DI
    // through a neck-pickup-like low-pass and a low-mid lift).
    auto reference = qvtest::guitarDi (4);
    {
        using Coefficients = juce::dsp::IIR::Coefficients<float>;
        juce::dsp::IIR::Filter<float> lowPass (Coefficients::makeLowPass (rate, 1800.0, 0.8));
        juce::dsp::IIR::Filter<float> body (Coefficients::makePeakFilter (rate, 250.0, 0.9, 2.5f));
        for (auto& x : reference)
            x = body.processSample (lowPass.processSample (x));
    }
    const juce::File referenceFile = takes.getChildFile ("Neck pickup reference.wav");
    ASSERT_TRUE (writeWav (referenceFile, reference));
    const auto dry = play (riff);

    auto* loadTarget = control (*eqView, "iLoadTarget");
    ASSERT_NE (loadTarget, nullptr);
    press (*loadTarget);
    answerFileDialog (takes, referenceFile.getFileName(), "Open", "e2e_eqmatch_load_reference");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return (int) eqModule->queryCircuits ("iHasTargetProfile") == 1; }, 5000));

    // SOURCE listens to the guitar as the player plays it.
    auto* listenSource = control (*eqView, "iModeSource");
    ASSERT_NE (listenSource, nullptr);
    press (*listenSource);
    qvtest::pump (50);
    // The riff has its pauses: the player plays on until the lamp says done.
    for (int i = 0; i < 8 && (int) eqModule->queryCircuits ("isProfilingMode") == 1; ++i)
    {
        play (qvtest::guitarDi (2));
        qvtest::pump (100);
    }
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return (int) eqModule->queryCircuits ("iHasSourceProfile") == 1; }, 5000))
        << "ten seconds of the guitar make the source";
    auto* enable = control (*eqView, "iIsTransformEnabled");
    ASSERT_NE (enable, nullptr);
    press (*enable);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return (int) eqModule->queryCircuits ("iIsTransformEnabled") == 1; }, 2000));
    shoot (*editor, "e2e_eqmatch_matched");
    const auto matched = play (riff);
    const auto referenceBands = bandLevels (reference, rate);
    const auto [eqWorstDry, eqRmsDry] = shapeError (bandLevels (dry, rate), referenceBands);
    const auto [eqWorst, eqRms] = shapeError (bandLevels (matched, rate), referenceBands);
    std::cout << "[ figure   ] EQ Match toward the reference, 100 Hz .. 8 kHz (third octaves): largest " << eqWorst
              << " dB, RMS " << eqRms << " dB; unmatched " << eqWorstDry << " dB, RMS " << eqRmsDry << " dB\n";
    EXPECT_LT (eqRms, 0.5 * eqRmsDry) << "the match moves the guitar toward the reference";

    // ---- 5. The three mixers from the title bar ----
    for (auto [name, shot] : { std::pair { "mixer_in", "e2e_mixer_input" },
                               std::pair { "mixer_out", "e2e_mixer_output" },
                               std::pair { "mixer_instrument_modeler", "e2e_mixer_instrument_modeler" } })
    {
        SCOPED_TRACE (name);
        auto* button = control (*title, name);
        ASSERT_NE (button, nullptr);
        press (*button);
        mixerio_panel* panel = nullptr;
        ASSERT_TRUE (qvtest::pumpUntil ([&] {
            const auto shown = shownOnDesktop<mixerio_panel>();
            panel = shown.empty() ? nullptr : shown.front();
            return panel != nullptr;
        }, 5000));
        shoot (*editor, shot);
        if (juce::String (name) == "mixer_in")
        {
            recordInstrumentProfile (*panel);
            if (HasFatalFailure())
                return;
        }
        juce::Component::SafePointer<juce::Component> shown (panel);
        auto* dialog = panel->findParentComponentOfClass<jpseudomodaldialog>();
        ASSERT_NE (dialog, nullptr);
        dialog->closeAsync ({});
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return shown == nullptr || ! shown->isShowing(); }, 5000));
    }
    EXPECT_TRUE (alerts.size() == 1) << alerts.joinIntoString ("\n");
}
} // namespace
} // namespace profilingendtoend_tests
