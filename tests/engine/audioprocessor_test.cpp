#include "engine/audioprocessor.h"
#include "engine/editorhooks.h"
#include "engine/engine.h"
#include "engine/hostinputs.h"
#include "engine/renderpace.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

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

// Mono in and out, stereo in and out, and mono in with stereo out (how a
// guitar plug-in sits on a mono track).
TEST_F (AudioProcessorTest, TheBusLayoutsAGuitarPlugInIsUsedIn)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },        { Set::stereo(), Set::mono(), false },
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

// What hosts pass for a bus against the layout the plug-in holds: the
// channels reach the processor as the layout has them, whatever the host's
// name. Ardour 7 sets a mono input and still passes the two channels it
// counted (the second its silent buffer); others pass what they set.
TEST (AudioProcessorInputs, TheChannelsAHostPassesAreFittedToTheLayout)
{
    float a[4] {}, b[4] {}, c[4] {};
    float* given[3] { a, b, c };
    float* withNull[2] { a, nullptr };
    struct Case
    {
        const char* host;
        float* const* channels;
        int count, wanted;
        std::vector<float*> fitted; // empty: passed as given
    };
    const Case cases[] = {
        { "two inputs into a mono layout (Ardour 7 on a mono track)", given, 2, 1, { a } },
        { "as many as the layout", given, 2, 2, { a, b } },
        { "one input into a stereo layout", given, 1, 2, { a, a } },
        { "three into stereo", given, 3, 2, { a, b } },
        { "one output for a mono layout", given, 1, 1, { a } },
        { "no channels", given, 0, 2, {} },
        { "a null channel", withNull, 2, 1, {} },
        { "no layout", given, 2, 0, {} },
        { "more than a bus holds", given, 2, qv::kMaxFittedChannels + 1, {} },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.host);
        float* fitted[qv::kMaxFittedChannels + 1] {};
        const int n = qv::fitHostChannels (k.channels, k.count, k.wanted, fitted);
        ASSERT_EQ (n, static_cast<int> (k.fitted.size()));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (fitted[i], k.fitted[static_cast<size_t> (i)]) << "channel " << i;
    }
}

// Bypassed, a source the host feeds on one input of a stereo bus plays on
// both sides, as it does processed: the dry guitar of a mono track is not
// left on one side.
TEST (AudioProcessorInputs, BypassedAMonoSourcePlaysOnBothSides)
{
    moduletest::ensureModuleLibrary();
    const auto di = qvtest::guitarDi (1);
    const int length = static_cast<int> (std::min<size_t> (di.size(), 96000));
    for (const int fed : { 0, 1 })
    {
        SCOPED_TRACE (fed == 0 ? "the first input" : "the second input");
        jAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        double worst = 0.0, energy = 0.0;
        for (int start = 0; start < length; start += 512)
        {
            const int n = std::min (512, length - start);
            block.setSize (2, n, false, false, true);
            block.clear();
            for (int i = 0; i < n; ++i)
                block.setSample (fed, i, di[static_cast<size_t> (start + i)]);
            processor.processBlockBypassed (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const double x = di[static_cast<size_t> (start + i)];
                    worst = std::max (worst, std::abs (block.getSample (c, i) - x));
                    energy += x * x;
                }
        }
        processor.releaseResources();
        EXPECT_GT (energy, 1.0);
        EXPECT_EQ (worst, 0.0);
    }
}

// One guitar DI through every layout the processor takes, and through a
// stereo input of which the host wired only one side (the other silent, as a
// DAW leaves an input it has nothing for): the engine hears the guitar at
// its own level every time, on both sides of a stereo output.
TEST (AudioProcessorInputs, AMonoSourcePlaysAtItsOwnLevelHoweverItIsWired)
{
    moduletest::ensureModuleLibrary();
    const auto di = qvtest::guitarDi (1);
    ASSERT_GT (di.size(), 48000u);
    const int length = static_cast<int> (di.size());
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        Set in, out;
        bool left, right; // which inputs carry the DI
    };
    const Case cases[] = {
        { "mono in, mono out", Set::mono(), Set::mono(), true, false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), true, false },
        { "stereo, both inputs", Set::stereo(), Set::stereo(), true, true },
        { "stereo, the first input only", Set::stereo(), Set::stereo(), true, false },
        { "stereo, the second input only", Set::stereo(), Set::stereo(), false, true },
    };
    double reference = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        jAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.setNonRealtime (true);
        processor.prepareToPlay (48000.0, 512);
        const int channels = c.out.size();
        juce::AudioBuffer<float> out (channels, length);
        juce::AudioBuffer<float> block (channels, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += 512)
        {
            const int n = std::min (512, length - start);
            block.setSize (channels, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                const float x = di[static_cast<size_t> (start + i)];
                block.setSample (0, i, c.left ? x : 0.0f);
                // A stereo output's second channel holds what the host's
                // buffer held before, not an input.
                if (channels == 2)
                    block.setSample (1, i, c.in == Set::mono() ? 0.7f : (c.right ? x : 0.0f));
            }
            processor.processBlock (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }
        processor.releaseResources();
        for (int ch = 0; ch < channels; ++ch)
        {
            const double db = juce::Decibels::gainToDecibels (static_cast<double> (out.getRMSLevel (ch, 0, length)));
            if (reference == 0.0)
                reference = db;
            EXPECT_NEAR (db, reference, 0.05) << "channel " << ch;
        }
    }
    EXPECT_LT (reference, -10.0);
    EXPECT_GT (reference, -40.0);
}

TEST_F (AudioProcessorTest, APrepareWithoutAReleaseMovesToItsRate)
{
    processor().prepareToPlay (44100.0, 256);
    EXPECT_TRUE (processor().isPrepared());
    EXPECT_TRUE (processor().getEngine()->isAudioPrepared());
    processor().prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor().getEngine()->getSampleRate(), 96000.0f);
    EXPECT_TRUE (processor().getEngine()->isAudioPrepared());
    processor().releaseResources();
    EXPECT_FALSE (processor().getEngine()->isAudioPrepared());
    processor().prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor().getEngine()->getSampleRate(), 96000.0f);
    processor().releaseResources();
}

namespace
{
// One prepare of a sequence, and whether the host releases after it.
struct Prepare
{
    double rate;
    bool release;
};

// A steady guitar-like tone through `processor` at `rate` in blocks of 256:
// a second, of which the last half is returned (both sides, end to end).
std::vector<float> playTone (jAudioProcessor& processor, double rate)
{
    const int block = 256, length = static_cast<int> (rate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int start = 0; start < length; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = (start + i) / rate;
            const auto x = static_cast<float> (0.1 * std::sin (2.0 * 3.141592653589793 * 196.0 * t)
                                               + 0.03 * std::sin (2.0 * 3.141592653589793 * 1234.0 * t));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
        if (start >= length / 2)
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < 2; ++c)
                    out.push_back (buffer.getSample (c, i));
    }
    return out;
}

// Residual of `played` against `reference`, in dB of the reference.
double residualDb (const std::vector<float>& played, const std::vector<float>& reference)
{
    double e = 0.0, r = 0.0;
    for (size_t i = 0; i < std::min (played.size(), reference.size()); ++i)
    {
        e += std::pow (static_cast<double> (played[i]) - reference[i], 2.0);
        r += std::pow (static_cast<double> (reference[i]), 2.0);
    }
    return 10.0 * std::log10 ((e + 1e-30) / (r + 1e-30));
}
} // namespace

// Whatever a host prepares and releases before, at whatever rates, an
// instance plays as a fresh one prepared once at the last rate: every kind
// of module analyses and designs for the rate it plays at (two prepares at
// one rate and a third at another kept the first rate's filters in the
// netlist stages of the pedals and effects).
TEST (AudioProcessorRates, PlaysAsAFreshInstanceAfterAnySequenceOfPrepares)
{
    moduletest::ensureModuleLibrary();
    juce::MemoryBlock demo;
    ASSERT_TRUE (juce::File (qvtest::sourcePath()).getChildFile ("data/examples/green_into_crunch.preset").loadFileAsData (demo));
    struct Setup
    {
        const char* what;
        const char* uuid; // a module alone, or the demo preset's state
        int subChain;
        bool realtime;
    };
    const Setup setups[] = {
        { "amp", "d7767d4b-610b-4562-b325-9952b6757da9", qv::kAmps, false },
        { "cabinet and mic", "241a1f58bd2e875fa6ae034d39e41034", qv::kEffects, false },
        { "stomp", "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9", qv::kStomps, false },
        { "rack effect", "f13194bd-9604-4b37-bb5f-5df717c86603", qv::kEffects, false },
        { "clone player", "40728c91-3bc7-4116-9af5-129ea82c44f4", qv::kAmps, false },
        { "demo preset, offline", nullptr, 0, false },
        { "demo preset, in real time", nullptr, 0, true },
    };
    const std::vector<std::vector<Prepare>> sequences = {
        { { 48000, true }, { 48000, true }, { 96000, false } },
        { { 96000, true }, { 44100, false } },
        { { 44100, true }, { 48000, true }, { 44100, false } },
        { { 44100, true }, { 44100, true }, { 88200, false } },
        { { 48000, false }, { 96000, false } },
        { { 44100, false }, { 44100, false }, { 48000, false } },
    };
    for (const auto& setup : setups)
    {
        auto made = [&] {
            auto p = std::make_unique<jAudioProcessor>();
            p->setNonRealtime (! setup.realtime);
            if (setup.uuid == nullptr)
                p->setStateInformation (demo.getData(), static_cast<int> (demo.getSize()));
            else
                EXPECT_NE (p->getEngine()->insertModule (setup.uuid, qv::kChainA, setup.subChain, {}, {}, {}, -1, false, false),
                           nullptr);
            return p;
        };
        for (const auto& sequence : sequences)
        {
            juce::String named;
            for (const auto& step : sequence)
                named << step.rate << (step.release ? ", release, " : ", ");
            SCOPED_TRACE (juce::String (setup.what) + ": " + named.dropLastCharacters (2));
            const double last = sequence.back().rate;
            auto fresh = made();
            fresh->prepareToPlay (last, 256);
            // In real time the parameter thread delivers what a prepare
            // started when it gets to it; on a loaded machine that is past
            // the tone's first half. Both instances are settled first.
            if (setup.realtime)
                fresh->getEngine()->runParameterWork();
            const auto reference = playTone (*fresh, last);
            auto driven = made();
            for (const auto& step : sequence)
            {
                driven->prepareToPlay (step.rate, 256);
                if (step.release)
                    driven->releaseResources();
            }
            if (setup.realtime)
                driven->getEngine()->runParameterWork();
            // In real time the parameter thread delivers what it delivers
            // when it gets to it, a few samples apart from one run to the
            // next; offline both play the same samples.
            EXPECT_LT (residualDb (playTone (*driven, last), reference), setup.realtime ? -60.0 : -120.0);
        }
    }
}

// A host that sends more than it announced (prepared for 256, given 1024)
// hears what four blocks of 256 play, the bypass's fade included.
TEST (AudioProcessorBlocks, ABlockLargerThanAnnouncedPlaysAsPiecesOfTheAnnouncedSize)
{
    moduletest::ensureModuleLibrary();
    auto played = [] (int given) {
        jAudioProcessor processor;
        processor.setNonRealtime (true);
        EXPECT_NE (processor.getEngine()->insertModule ("22eb5fc0-3cfe-4c78-89f4-05e06620dbc9", qv::kChainA, qv::kStomps, {},
                                                        {}, {}, -1, false, false),
                   nullptr);
        processor.prepareToPlay (48000.0, 256);
        const int length = 8192;
        juce::AudioBuffer<float> block (2, given);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int start = 0; start < length; start += given)
        {
            for (int i = 0; i < given; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, static_cast<float> (0.2 * std::sin (0.05 * (start + i))));
            // Bypassed for two stretches: the fades run across the pieces.
            if ((start >= 2048 && start < 3072) || (start >= 6144 && start < 7168))
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
            for (int i = 0; i < given; ++i)
                for (int c = 0; c < 2; ++c)
                    out.push_back (block.getSample (c, i));
        }
        processor.releaseResources();
        return out;
    };
    const auto pieces = played (256);
    const auto whole = played (1024);
    ASSERT_EQ (whole.size(), pieces.size());
    EXPECT_LT (residualDb (whole, pieces), -120.0);
}

// Mono and stereo blocks are processed through the two channel pointers the
// processor hands the engine; a mono buffer runs the engine in mono.
TEST_F (AudioProcessorTest, ProcessesMonoAndStereoBuffers)
{
    processor().prepareToPlay (48000.0, 64);
    jcEngineTestAccess::setOutputHighPass (*processor().getEngine(), false);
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

// Runs the message loop until the condition holds (at most two seconds).
bool pumpUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 200 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

// A knob a mapped MIDI controller moves inside a block tells the host, on
// the message thread, as a gesture of its own, so the host's value and its
// automation follow. The host's own writes and the states it restores are
// not told back to it.
TEST_F (AudioProcessorTest, AKnobAControllerMovesTellsTheHost)
{
    processor().prepareToPlay (48000.0, 64);
    auto* m = addOffset();
    auto* volume = processor().getParameters()[4];
    volume->setValue (0.2f);
    ASSERT_TRUE (waitFor ([&] { return std::abs (offsetOf (m) - 0.1) < 1e-6; }));
    ParameterEcho ear (*volume);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    processor().processBlock (buffer, midi);
    ASSERT_TRUE (waitFor ([&] { return offsetOf (m) == 0.5; }));
    EXPECT_TRUE (pumpUntil ([&] { return ! ear.heard.empty(); }));
    EXPECT_EQ (ear.heard, std::vector<float> { 1.0f });
    EXPECT_EQ (ear.gestures, (std::vector<bool> { true, false }));
    EXPECT_FLOAT_EQ (volume->getValue(), 1.0f);

    // The host's own write, and a state it restores, are its own news.
    juce::MemoryBlock state;
    processor().getStateInformation (state);
    volume->setValue (0.6f);
    ASSERT_TRUE (waitFor ([&] { return std::abs (offsetOf (m) - 0.3) < 1e-6; }));
    processor().setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    pumpUntil ([] { return false; });
    EXPECT_EQ (ear.heard.size(), 1u);
    EXPECT_FLOAT_EQ (volume->getValue(), 1.0f);

    // A preset the player loads in the editor is the plug-in's own change.
    volume->setValue (0.2f);
    ASSERT_TRUE (waitFor ([&] {
        auto* restored = processor().getEngine()->getModule (0, qv::kStomps, 0);
        return restored != nullptr && std::abs (offsetOf (restored) - 0.1) < 1e-6;
    }));
    ASSERT_TRUE (processor().getEngine()->setPresetToEngine (state, false, {}, {}));
    EXPECT_TRUE (pumpUntil ([&] { return ear.heard.size() == 2; }));
    EXPECT_EQ (ear.heard, (std::vector<float> { 1.0f, 1.0f }));
    EXPECT_FLOAT_EQ (volume->getValue(), 1.0f);
    processor().releaseResources();
}

// A refresh of the automation cache on the message thread after the
// parameter thread took a host's write but before the module has it read
// the module's old value: the host's write must still never come back to
// it as the plug-in's own gesture.
TEST_F (AudioProcessorTest, AHostsWriteIsNeverEchoedWhateverRefreshesBeforeItArrives)
{
    processor().prepareToPlay (48000.0, 64);
    auto* m = addOffset();
    auto* volume = processor().getParameters()[4];
    auto& engine = *processor().getEngine();
    ParameterEcho ear (*volume);
    {
        const juce::ScopedLock edit (jcEngineTestAccess::editLock (engine));
        volume->setValue (0.6f);
        // Taken off the slot, the write waits for this lock to reach the
        // module.
        ASSERT_TRUE (waitFor ([&] { return ! jcEngineTestAccess::automationPending (engine, 4); }));
        jcEngineTestAccess::refreshAutomationCache (engine);
        EXPECT_FLOAT_EQ (volume->getValue(), 0.6f);
    }
    ASSERT_TRUE (waitFor ([&] { return std::abs (offsetOf (m) - 0.3) < 1e-6; }));
    engine.runParameterWork();
    pumpUntil ([] { return false; });
    EXPECT_TRUE (ear.heard.empty()) << ear.heard.size() << " values told, the first " << ear.heard.front();
    EXPECT_TRUE (ear.gestures.empty());
    EXPECT_FLOAT_EQ (volume->getValue(), 0.6f);
    processor().releaseResources();
}

// The host's bypass on a 1 kHz sine through a module that adds 0.25: each
// switch fades over the same few milliseconds both ways, so the output never
// steps by more than the sine itself does; once faded, the bypassed output
// is the input sample for sample (no latency either way) and the engine's
// output comes back likewise. A first block after prepare lands at once.
TEST_F (AudioProcessorTest, TheHostsBypassFadesWithoutAStep)
{
    processor().prepareToPlay (48000.0, 256);
    jcEngineTestAccess::setOutputHighPass (*processor().getEngine(), false);
    auto* m = addOffset();
    processor().getEngine()->setAutomationValue (4, 0.5f);
    ASSERT_TRUE (waitFor ([&] { return offsetOf (m) == 0.25; }));

    const auto sine = [] (juce::int64 i) {
        return static_cast<float> (0.3 * std::sin (2.0 * 3.141592653589793 * 1000.0 * static_cast<double> (i) / 48000.0));
    };
    float ownStep = 0.0f;
    for (int i = 1; i < 48; ++i)
        ownStep = std::max (ownStep, std::abs (sine (i) - sine (i - 1)));

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::int64 at = 0;
    float last = 0.0f, worstStep = 0.0f;
    // Bypassed from the start, then four switches, 40 blocks (0.2 s) apart.
    for (int phase = 0; phase < 5; ++phase)
    {
        const bool bypassed = phase % 2 == 0;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, sine (at + i));
            if (bypassed)
            {
                processor().processBlockBypassed (buffer, midi);
            }
            else
            {
                processor().processBlock (buffer, midi);
            }
            for (int i = 0; i < 256; ++i)
            {
                const float y = buffer.getSample (0, i);
                if (at + i > 0)
                    worstStep = std::max (worstStep, std::abs (y - last));
                last = y;
                // From 20 ms after the switch (and from the very first
                // block) the output is one side alone.
                if ((phase == 0 || b >= 4) && i % 17 == 0)
                {
                    for (int c = 0; c < 2; ++c)
                        EXPECT_NEAR (buffer.getSample (c, i), sine (at + i) + (bypassed ? 0.0f : 0.25f), 1e-5f)
                            << "phase " << phase << " block " << b << " sample " << i << " channel " << c;
                }
            }
            at += 256;
        }
    }
    EXPECT_LT (worstStep, ownStep + 0.005f) << "the sine's own largest step is " << ownStep;
    processor().releaseResources();
}

// The host's bypass of a Pitch Bender (the guitar held back 404 samples at
// 48 kHz) keeps the latency the plug-in reports. A 220 Hz sine on one input,
// processed, bypassed, processed, bypassed: bypassed, both sides play the
// input exactly that late; the fade into the bypass mixes the modules'
// output with the input just as late (a comb, 404 samples apart, where the
// input was undelayed); no fade steps more than the input or the modules'
// output do (the way back used to, where the rested module's delay still
// held what it had when the bypass began). A state without latency restored
// while bypassed takes the delay down over the fade, after which the input
// passes sample for sample.
TEST (AudioProcessorBypass, APitchBenderBypassedKeepsTheLatencyItReports)
{
    moduletest::ensureModuleLibrary();
    constexpr int block = 256, fade = 480;
    constexpr int blocks = 260;
    auto make = [] {
        auto p = std::make_unique<jAudioProcessor>();
        p->setNonRealtime (true);
        EXPECT_NE (p->getEngine()->insertModule ("53cd20da-ec88-4eb6-b11c-18c4c4be24ac", qv::kChainA, qv::kStomps, {}, {},
                                                 {}, -1, false, false),
                   nullptr);
        p->prepareToPlay (48000.0, block);
        return p;
    };
    auto driven = make(), reference = make();
    ASSERT_TRUE (pumpUntil ([&] { return driven->getLatencySamples() > 0 && reference->getLatencySamples() > 0; }));
    const int latency = driven->getLatencySamples();
    EXPECT_GT (latency, 300);
    EXPECT_EQ (reference->getLatencySamples(), latency);

    juce::MemoryBlock noModules;
    {
        jAudioProcessor empty;
        empty.getStateInformation (noModules);
    }

    // Switched at these blocks; the state without latency restored at the
    // last.
    const int intoBypass[] = { 40, 160 }, outOfBypass = 100, restored = 200;
    const auto bypassedAt = [&] (int b) { return (b >= intoBypass[0] && b < outOfBypass) || b >= intoBypass[1]; };
    const auto x = [] (int n) {
        return n >= 0 ? static_cast<float> (0.5 * std::sin (2.0 * 3.141592653589793 * 220.0 * n / 48000.0)) : 0.0f;
    };

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::array<std::vector<float>, 2> out, ref;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == restored)
        {
            driven->setStateInformation (noModules.getData(), static_cast<int> (noModules.getSize()));
            ASSERT_TRUE (pumpUntil ([&] { return driven->getLatencySamples() == 0; }));
        }
        for (auto* p : { driven.get(), reference.get() })
        {
            buffer.clear();
            for (int i = 0; i < block; ++i)
                buffer.setSample (0, i, x (b * block + i));
            if (p == driven.get() && bypassedAt (b))
                p->processBlockBypassed (buffer, midi);
            else
                p->processBlock (buffer, midi);
            auto& into = p == driven.get() ? out : ref;
            for (int c = 0; c < 2; ++c)
                into[static_cast<size_t> (c)].insert (into[static_cast<size_t> (c)].end(), buffer.getReadPointer (c),
                                                      buffer.getReadPointer (c) + block);
        }
    }
    driven->releaseResources();
    reference->releaseResources();

    const int into0 = intoBypass[0] * block;
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE ("channel " + juce::String (c));
        const auto& y = out[static_cast<size_t> (c)];
        const auto& r = ref[static_cast<size_t> (c)];
        // Both play the same until the first switch.
        float apart = 0.0f;
        for (int n = 0; n < into0; ++n)
            apart = std::max (apart, std::abs (y[static_cast<size_t> (n)] - r[static_cast<size_t> (n)]));
        ASSERT_EQ (apart, 0.0f);

        // The fade into the bypass: the engine's output and the input as
        // late as it.
        float mixOff = 0.0f;
        for (int k = 0; k < fade; ++k)
        {
            const int n = into0 + k;
            const float share = 1.0f - static_cast<float> (k + 1) / fade;
            const float dry = x (n - latency);
            mixOff = std::max (mixOff, std::abs (y[static_cast<size_t> (n)] - (dry + share * (r[static_cast<size_t> (n)] - dry))));
        }
        EXPECT_LT (mixOff, 1e-4f);

        // Faded, the input exactly as late as reported, with the latency
        // and then without.
        float late = 0.0f, undelayed = 0.0f;
        for (int n = 0; n < blocks * block; ++n)
        {
            const int b = n / block;
            if (! bypassedAt (b))
                continue;
            const bool settled = n >= into0 + fade && (n < outOfBypass * block || n >= intoBypass[1] * block + fade);
            if (b < restored && settled)
                late = std::max (late, std::abs (y[static_cast<size_t> (n)] - x (n - latency)));
            else if (n >= restored * block + fade)
                undelayed = std::max (undelayed, std::abs (y[static_cast<size_t> (n)] - x (n)));
        }
        EXPECT_EQ (late, 0.0f);
        EXPECT_EQ (undelayed, 0.0f);

        // No step larger than the input's or the modules' own.
        float own = 0.0f, worst = 0.0f;
        int worstAt = 0;
        for (size_t n = 1; n < y.size(); ++n)
        {
            own = std::max ({ own, std::abs (x (static_cast<int> (n)) - x (static_cast<int> (n) - 1)),
                              std::abs (r[n] - r[n - 1]) });
            if (std::abs (y[n] - y[n - 1]) > worst)
            {
                worst = std::abs (y[n] - y[n - 1]);
                worstAt = static_cast<int> (n);
            }
        }
        EXPECT_LE (worst, own * 1.05f) << "at sample " << worstAt;
    }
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

// What a host writes past 0..1 (a validator's fuzz, a broken automation
// lane) plays as the end it reaches, and one that is no number changes
// nothing: the module's knob, the value the host reads and the state saved
// are those of the same write held to 0..1, for a mapped type and for one
// no module maps. Before, the state kept the value as written (NaN, 2.0)
// and the knob past its end.
TEST_F (AudioProcessorTest, HostWritesOutsideTheRangeAreKeptAsTheEndTheyReach)
{
    processor().prepareToPlay (48000.0, 64);
    auto* m = addOffset();
    auto* volume = processor().getParameters()[4];
    auto* unmapped = processor().getParameters()[9];
    auto stateAfter = [&] (float value) {
        for (auto* p : { volume, unmapped })
            p->setValue (value);
        processor().getEngine()->runParameterWork();
        juce::MemoryBlock state;
        processor().getStateInformation (state);
        return state;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float written, heldTo;
    };
    const Case cases[] = { { 2.0f, 1.0f }, { -1.0f, 0.0f }, { 1.0e30f, 1.0f }, { -inf, 0.0f }, { inf, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        const auto held = stateAfter (c.heldTo);
        const double offset = offsetOf (m);
        stateAfter (0.5f);
        const auto written = stateAfter (c.written);
        EXPECT_EQ (written, held);
        EXPECT_EQ (offsetOf (m), offset);
        EXPECT_EQ (volume->getValue(), c.heldTo);
        EXPECT_EQ (unmapped->getValue(), c.heldTo);
        EXPECT_EQ (volume->getText (c.written, 16), juce::String (c.heldTo, 2));
    }

    const auto before = stateAfter (0.25f);
    EXPECT_EQ (stateAfter (nan), before) << "a NaN leaves every value as it was";
    EXPECT_EQ (offsetOf (m), 0.125);
    EXPECT_EQ (volume->getValue(), 0.25f);
    EXPECT_EQ (unmapped->getValue(), 0.25f);
    EXPECT_EQ (volume->getText (nan, 16), "0.25");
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
// How the blocks of hosts come, on a clock of the test's own: only a render
// that runs well ahead of real time for a while counts as faster.
TEST (AudioProcessorPace, ARenderFasterThanRealTimeIsToldFromTheBlocksOfRealTimeHosts)
{
    constexpr double block = 512.0 / 48000.0;
    struct Phase
    {
        double seconds;  // of audio
        double interval; // wall time between block starts, in blocks
        double took;     // the plug-in's own time per block, in blocks
        int burst;       // blocks that come back to back at the start of each interval (1: none)
    };
    struct Case
    {
        const char* host;
        std::vector<Phase> phases;
        bool fastAtEnd;
        double fastWithin; // seconds of audio, 0: never fast
    };
    const Case cases[] = {
        { "real time", { { 3.0, 1.0, 0.2, 1 } }, false, 0.0 },
        { "real time, heavily loaded", { { 3.0, 1.0, 0.95, 1 } }, false, 0.0 },
        { "real time, a period of 16 blocks at once", { { 3.0, 16.0, 0.05, 16 } }, false, 0.0 },
        { "real time, 0.2 s rendered ahead at the start", { { 0.2, 0.05, 0.05, 1 }, { 3.0, 1.0, 0.2, 1 } }, false, 0.0 },
        { "a render ten times real time", { { 3.0, 0.1, 0.05, 1 } }, true, 0.35 },
        { "a render twice real time", { { 3.0, 0.45, 0.2, 1 } }, true, 0.35 },
        { "a render that waits for a helper now and then",
          { { 0.5, 0.1, 0.05, 1 }, { block, 30.0, 30.0, 1 }, { 0.5, 0.1, 0.05, 1 }, { block, 30.0, 30.0, 1 },
            { 0.5, 0.1, 0.05, 1 } },
          true, 0.35 },
        { "a render, then real time", { { 2.0, 0.1, 0.05, 1 }, { 0.25, 1.0, 0.2, 1 } }, false, 0.35 },
        { "a render, a pause of two seconds, real time", { { 2.0, 0.1, 0.05, 1 }, { block, 2.0 / block, 0.2, 1 }, { 0.12, 1.0, 0.2, 1 } },
          false, 0.35 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        qv::renderpace pace;
        double clock = 100.0, audio = 0.0, firstFast = -1.0;
        bool fast = false;
        for (const auto& p : c.phases)
        {
            const int blocks = std::max (1, static_cast<int> (std::lround (p.seconds / block)));
            double burstStart = clock;
            for (int b = 0; b < blocks; ++b)
            {
                fast = pace.blockStarts (clock, block);
                if (fast && firstFast < 0.0)
                    firstFast = audio;
                pace.blockEnds (clock + p.took * block);
                audio += block;
                // The blocks of one burst come one after the other.
                if ((b + 1) % p.burst == 0)
                    clock = burstStart += p.interval * block;
                else
                    clock += p.took * block;
            }
        }
        EXPECT_EQ (fast, c.fastAtEnd);
        if (c.fastWithin > 0.0)
        {
            EXPECT_GE (firstFast, 0.0);
            EXPECT_LT (firstFast, c.fastWithin);
        }
        else
        {
            EXPECT_LT (firstFast, 0.0) << "taken for a render at " << firstFast << " s";
        }
    }
}

// Through the processor: blocks handed over as fast as a test loop runs are a
// render faster than real time, and the engine's C programs are then waited
// for as in a bounce; the same blocks at real-time pace are real time, and
// a prepare starts in real time.
TEST_F (AudioProcessorTest, BlocksFasterThanRealTimeAreABounceForTheEngine)
{
    processor().prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto* engine = processor().getEngine();
    buffer.clear();
    for (int b = 0; b < 94 && ! engine->isFasterThanRealTime(); ++b)
        processor().processBlock (buffer, midi);
    EXPECT_TRUE (engine->isFasterThanRealTime());
    EXPECT_FALSE (processor().isNonRealtime());

    processor().releaseResources();
    processor().prepareToPlay (48000.0, 512);
    EXPECT_FALSE (engine->isFasterThanRealTime());
    auto next = std::chrono::steady_clock::now();
    bool everFast = false;
    for (int b = 0; b < 60; ++b)
    {
        std::this_thread::sleep_until (next);
        next += std::chrono::microseconds (10667);
        processor().processBlock (buffer, midi);
        everFast = everFast || engine->isFasterThanRealTime();
    }
    EXPECT_FALSE (everFast);
    processor().releaseResources();
}

} // namespace
} // namespace audioprocessor_tests
