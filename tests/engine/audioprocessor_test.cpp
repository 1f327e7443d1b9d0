#include "engine/audioprocessor.h"
#include "engine/editorhooks.h"
#include "engine/engine.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace audioprocessor_tests
{
namespace
{

using namespace enginetest;

namespace
{
// A play head that counts how often the processor asks it.
class CountingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        ++asked;
        PositionInfo info;
        if (bpm > 0.0)
            info.setBpm (bpm);
        return info;
    }
    double bpm = 0.0;
    mutable int asked = 0;
};

// Records what the host side of each parameter hears.
class ParameterEcho : public juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterEcho (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterEcho() override { parameter.removeListener (this); }
    // A host that writes every change straight back, as some do.
    void parameterValueChanged (int, float newValue) override
    {
        heard.push_back (newValue);
        parameter.setValue (newValue);
    }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
    juce::AudioProcessorParameter& parameter;
    std::vector<float> heard;
    std::vector<bool> gestures;
};

using qvtest::waitFor;

class AudioProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        moduletest::ensureModuleLibrary();
        owned = std::make_unique<jAudioProcessor>();
    }
    void TearDown() override { owned.reset(); }

    // The offset test module, its fOffset (0..0.5) bound to automation
    // type 4 ("Volume") and CC 20.
    jcModule* addOffset()
    {
        juce::ValueTree state ("module"), automation ("automationmap"), midi ("midimap");
        automation.appendChild (moduletest::mapEntry ({ { "automation_type", 4 }, { "param_map", "fOffset" },
                                                        { "iTargetType", 0 }, { "fMin", 0.0 }, { "fMax", 0.5 } }),
                                nullptr);
        midi.appendChild (moduletest::mapEntry ({ { "bIsCC", 1 }, { "iWhichNoteOrCC", 20 }, { "param_map", "fOffset" },
                                                  { "iTargetType", 0 }, { "fMin", 0.0 }, { "fMax", 0.5 } }),
                          nullptr);
        state.appendChild (automation, nullptr);
        state.appendChild (midi, nullptr);
        auto* m = processor().getEngine()->insertModule (offsetUuid, 0, qv::kStomps, {}, state, {}, -1, false, false);
        EXPECT_NE (m, nullptr);
        return m;
    }
    static double offsetOf (jcModule* m) { return static_cast<double> (m->findCircuit (2)->getStoredValue ("fOffset")); }

    std::unique_ptr<jAudioProcessor> owned;
    jAudioProcessor& processor() { return *owned; }
};
} // namespace

TEST_F (AudioProcessorTest, HostParametersAreTheAutomationTypes)
{
    const auto& parameters = processor().getParameters();
    ASSERT_EQ (parameters.size(), 31);
    const char* expected[] = { "Amp gain", "Bass",     "Mid",      "Treble",   "Volume",   "Stomp gain", "Stomp tone",
                               "Stomp volume", "Eq 1", "Eq 2",     "Eq 3",     "Knob 1",   "Knob 2",     "Knob 3",
                               "Knob 4",   "Knob 5",   "Switch 1", "Switch 2", "Switch 3", "Switch 4",   "Switch 5",
                               "Misc 1",   "Misc 2",   "Misc 3",   "Misc 4",   "Misc 5",   "Enable 1",   "Enable 2",
                               "Enable 3", "Enable 4", "Enable 5" };
    for (int i = 0; i < 31; ++i)
    {
        auto* p = parameters[i];
        EXPECT_EQ (p->getName (4), expected[i]) << "not shortened either";
        EXPECT_EQ (getAutomationTypeName (i), expected[i]);
        EXPECT_EQ (p->getDefaultValue(), 1.0f);
        EXPECT_EQ (p->getValueForText ("7.5 dB"), 0.45f);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isDiscrete() || p->isBoolean() || p->isMetaParameter());
        EXPECT_EQ (p->getValue(), 0.0f) << "no module maps it";
    }
    EXPECT_EQ (getAutomationTypeName (31), "Un-named automation type");
    EXPECT_EQ (getAutomationTypeName (-1), "Un-named automation type");
    EXPECT_EQ (getAutomationTypeCount(), 31);
    EXPECT_EQ (processor().getName(), "Quorvane");
    EXPECT_EQ (processor().getNumPrograms(), 0);
    EXPECT_TRUE (processor().acceptsMidi());
    EXPECT_FALSE (processor().producesMidi());
    EXPECT_EQ (processor().getTailLengthSeconds(), 0.0);
}

TEST_F (AudioProcessorTest, OnlyMatchingMonoOrStereoBuses)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },       { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor().checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (AudioProcessorTest, PrepareKeepsTheFirstRateUntilReleased)
{
    processor().prepareToPlay (44100.0, 256);
    EXPECT_TRUE (processor().isPrepared());
    EXPECT_TRUE (processor().getEngine()->isAudioPrepared());
    processor().prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor().getEngine()->getSampleRate(), 44100.0f);
    processor().releaseResources();
    EXPECT_FALSE (processor().getEngine()->isAudioPrepared());
    processor().prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor().getEngine()->getSampleRate(), 96000.0f);
    processor().releaseResources();
}

// Mono and stereo blocks are processed through the two channel pointers the
// processor hands the engine; a mono buffer runs the engine in mono.
TEST_F (AudioProcessorTest, ProcessesMonoAndStereoBuffers)
{
    processor().prepareToPlay (48000.0, 64);
    auto* m = addOffset();
    processor().getEngine()->setAutomationValue (4, 1.0f);
    ASSERT_TRUE (waitFor ([&] { return offsetOf (m) == 0.5; }));

    for (int channels : { 1, 2 })
    {
        juce::AudioBuffer<float> buffer (channels, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor().processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            EXPECT_FLOAT_EQ (buffer.getSample (c, 63), 0.5f) << channels << " channels, channel " << c;
    }
    processor().releaseResources();
}

// Host parameters: the value a module holds, writes that land on the module
// from any thread, gestures passed to the host, and no feedback when the
// host answers the engine's own notification by writing the value back.
TEST_F (AudioProcessorTest, HostParametersReachTheModulesMaps)
{
    processor().prepareToPlay (48000.0, 64);
    auto* m = addOffset();
    auto* volume = processor().getParameters()[4];
    EXPECT_FLOAT_EQ (volume->getValue(), 0.0f);

    std::thread host ([&] { volume->setValue (0.5f); });
    host.join();
    EXPECT_TRUE (waitFor ([&] { return offsetOf (m) == 0.25; }));
    EXPECT_FLOAT_EQ (volume->getValue(), 0.5f);

    // A MIDI controller reaches the module through the processor's block.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    processor().processBlock (buffer, midi);
    EXPECT_TRUE (waitFor ([&] { return offsetOf (m) == 0.5; }));

    ParameterEcho echo (*volume);
    auto* engine = processor().getEngine();
    engine->beginAutomationGesture (4);
    engine->automationValueChanged (4, 0.2f);
    engine->endAutomationGesture (4);
    ASSERT_EQ (echo.heard, std::vector<float> { 0.2f });
    EXPECT_EQ (echo.gestures, (std::vector<bool> { true, false }));
    EXPECT_TRUE (processor().isHostParametersEnabled());
    juce::Thread::sleep (50);
    engine->runParameterWork();
    EXPECT_EQ (offsetOf (m), 0.5) << "the echoed value must not come back to the module";
    processor().releaseResources();
}

// Asks for the tempo as a module does while a block plays.
class TempoProbe : public jAudioProcessor
{
public:
    float tempoInBlock()
    {
        const BlockScope block (*this);
        return getHostTempo();
    }
};

TEST (AudioProcessorTempo, PolledInsideBlocksAtMostEveryTenthSecond)
{
    moduletest::ensureModuleLibrary();
    TempoProbe processor;
    CountingPlayHead head;
    head.bpm = 97.0;
    EXPECT_EQ (processor.tempoInBlock(), 120.0f) << "no play head yet";
    processor.setPlayHead (&head);

    // Outside a block the play head is never asked.
    EXPECT_EQ (processor.getHostTempo(), 120.0f);
    EXPECT_EQ (head.asked, 0);

    juce::Thread::sleep (120);
    EXPECT_EQ (processor.tempoInBlock(), 97.0f);
    EXPECT_EQ (processor.tempoInBlock(), 97.0f);
    EXPECT_EQ (head.asked, 1) << "twice within 100 ms reads the host once";
    EXPECT_EQ (processor.getEngine()->getHostTempo(), 97.0f) << "the engine answers its modules with it";

    head.bpm = 0.0; // a host that reports no tempo
    juce::Thread::sleep (120);
    EXPECT_EQ (processor.tempoInBlock(), 120.0f);
    EXPECT_EQ (head.asked, 2);

    head.bpm = 140.0;
    processor.setPlayHead (nullptr);
    juce::Thread::sleep (120);
    EXPECT_EQ (processor.tempoInBlock(), 120.0f) << "without a play head the value stays";
    processor.setPlayHead (&head);
    juce::Thread::sleep (120);
    EXPECT_EQ (processor.tempoInBlock(), 140.0f);
    processor.setPlayHead (nullptr);
}

TEST_F (AudioProcessorTest, StateRoundTripsThroughTheHostCalls)
{
    processor().prepareToPlay (48000.0, 64);
    auto* m = addOffset();
    processor().getParameters()[4]->setValue (0.5f);
    ASSERT_TRUE (waitFor ([&] { return offsetOf (m) == 0.25; }));
    juce::MemoryBlock state;
    processor().getStateInformation (state);
    ASSERT_GT (state.getSize(), 156u);

    jAudioProcessor second;
    // Restored on a thread that is not the message thread, as Linux hosts do
    // before an editor opens.
    std::thread host ([&] { second.setStateInformation (state.getData(), static_cast<int> (state.getSize())); });
    host.join();
    auto* restored = second.getEngine()->getModule (0, qv::kStomps, 0);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (offsetOf (restored), 0.25);
    juce::MemoryBlock again;
    second.getStateInformation (again);
    EXPECT_EQ (again, state);

    // Bytes that are no preset stream change nothing.
    const char junk[] = "not a preset";
    second.setStateInformation (junk, sizeof (junk));
    second.setStateInformation (nullptr, 0);
    EXPECT_NE (second.getEngine()->getModule (0, qv::kStomps, 0), nullptr);
    processor().releaseResources();
}

// A validator's sequence, each call on a thread of its own as hosts spread
// them: every parameter written, the state taken at once (the parameter
// thread may not have run), the parameters written again, the state
// restored. Right after the restore every parameter answers exactly what it
// answered when the state was taken, the mapped one (Volume) and the 30 no
// module maps alike, and the writes made before the restore never reach the
// restored module later.
TEST_F (AudioProcessorTest, HostStateRestoresWhatTheHostReadOnEveryThread)
{
    processor().prepareToPlay (48000.0, 64);
    addOffset();
    const auto& parameters = processor().getParameters();
    juce::Random random (7);
    auto onThread = [] (auto&& f) {
        std::thread t (f);
        t.join();
    };
    auto writeAll = [&] {
        for (auto* p : parameters)
            p->setValue (random.nextFloat());
    };

    for (int round = 0; round < 8; ++round)
    {
        onThread (writeAll);
        juce::MemoryBlock state;
        onThread ([&] { processor().getStateInformation (state); });
        std::vector<float> saved;
        for (auto* p : parameters)
            saved.push_back (p->getValue());

        onThread (writeAll);
        onThread ([&] { processor().setStateInformation (state.getData(), static_cast<int> (state.getSize())); });
        auto* restored = processor().getEngine()->getModule (0, qv::kStomps, 0);
        ASSERT_NE (restored, nullptr);
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_EQ (parameters[i]->getValue(), saved[static_cast<size_t> (i)])
                << "round " << round << ", " << parameters[i]->getName (64);
        EXPECT_NEAR (offsetOf (restored), 0.5 * saved[4], 1e-6) << "the state held the write before it";

        // Nothing written before the restore arrives afterwards.
        juce::Thread::sleep (20);
        processor().getEngine()->runParameterWork();
        EXPECT_EQ (parameters[4]->getValue(), saved[4]) << "round " << round;
        EXPECT_NEAR (offsetOf (restored), 0.5 * saved[4], 1e-6) << "round " << round;

        // A new instance restored from the state answers the same and saves
        // the same bytes.
        if (round == 0)
        {
            jAudioProcessor second;
            second.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            for (int i = 0; i < parameters.size(); ++i)
                EXPECT_EQ (second.getParameters()[i]->getValue(), saved[static_cast<size_t> (i)]) << i;
            juce::MemoryBlock again;
            second.getStateInformation (again);
            EXPECT_EQ (again, state);
        }
    }
    processor().releaseResources();
}

// A state saved before the values were kept (a plain preset stream): the
// types it maps answer their modules, the others start from 0 again.
TEST_F (AudioProcessorTest, OlderStateRestoresTheTypesItMaps)
{
    addOffset();
    juce::MemoryBlock plain;
    bool failed = false;
    ASSERT_TRUE (processor().getEngine()->getPresetFromEngine (plain, failed));
    const auto& parameters = processor().getParameters();
    parameters[4]->setValue (0.8f);
    parameters[9]->setValue (0.3f);
    EXPECT_EQ (parameters[9]->getValue(), 0.3f) << "a type no module maps keeps what the host wrote";
    processor().setStateInformation (plain.getData(), static_cast<int> (plain.getSize()));
    EXPECT_EQ (parameters[4]->getValue(), 0.0f) << "the module's own value";
    EXPECT_EQ (parameters[9]->getValue(), 0.0f);
    juce::Thread::sleep (20);
    processor().getEngine()->runParameterWork();
    EXPECT_EQ (parameters[4]->getValue(), 0.0f);
}

// Until the program's own editor exists the host gets JUCE's generic one,
// made without a display (it is shown only when the host opens it).
TEST_F (AudioProcessorTest, GivesTheGenericEditorUntilItsOwnExists)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // A GUI library that brings only its look-and-feel: the engine installs
    // it before the first window, and without an editor of the library's
    // the host gets JUCE's generic one.
    const auto before = qv::getEditorViewFactory();
    int installs = 0;
    qv::EditorViewFactory lookOnly;
    lookOnly.installLookAndFeel = [&installs] {
        ++installs;
        qv::installQuorvaneLookAndFeel();
    };
    qv::setEditorViewFactory (lookOnly);

    ASSERT_TRUE (processor().hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (installs, 1);
    EXPECT_NE (dynamic_cast<lookAndFeelQuorvane*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (processor().getActiveEditor(), editor.get());
    editor.reset();
    EXPECT_EQ (processor().getActiveEditor(), nullptr);
    qv::setEditorViewFactory (before);
}
} // namespace
} // namespace audioprocessor_tests
