// The audio thread never allocates or frees memory: blocks through bundled
// netlist modules and test modules, with MIDI, host automation written and
// read between the blocks, while another thread toggles modules and writes
// parameters.
//
// Allocations are counted by tests/support/alloccount.h (QV_ALLOC_TRACE=1
// shows where one happened).

#include "engine/audioprocessor.h"
#include "tests/support/alloccount.h"
#include "tests/engine/enginefixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>
#include <utility>

namespace enginealloc_tests
{
namespace
{


using namespace enginetest;

namespace
{

class EngineAllocationTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
    }

    // One block of a 220 Hz sine at 0.2 in both channels.
    void fill (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const float v = 0.2f * static_cast<float> (std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
            left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] = v;
        }
    }

    bool block (int count)
    {
        fill (count);
        float* ch[2] = { left.data(), right.data() };
        engine->processBlock (ch, ch, count);
        for (int i = 0; i < count; ++i)
            if (left[static_cast<size_t> (i)] != 0.0f)
                return true;
        return false;
    }

    std::vector<float> left = std::vector<float> (512), right = std::vector<float> (512);
    double phase = 0.0;
};
} // namespace

TEST_F (EngineAllocationTest, AudioThreadNeitherAllocatesNorFreesWithMidiAutomationAndEdits)
{
    ASSERT_NE (add (overdriveUuid, qv::kChainA, qv::kStomps), nullptr);
    ASSERT_NE (add (ampUuid, qv::kChainA, qv::kAmps), nullptr);
    auto* gain = add (gainUuid, qv::kChainB, qv::kStomps);
    ASSERT_NE (gain, nullptr);
    auto* mapped = engine->insertModule (gainUuid, qv::kChainB, qv::kStomps, {}, mappedGainState(), {}, -1, false, false);
    ASSERT_NE (mapped, nullptr);
    ASSERT_EQ (mapped->getMidiMap().size(), 3u);
    ASSERT_EQ (mapped->getAutomationMap().size(), 1u);

    engine->setSampleRate (48000.0f);
    ASSERT_TRUE (engine->prepare());

    // The MIDI buffers are built before counting: only the engine's side of
    // receiveMidi is under test.
    std::vector<juce::MidiBuffer> midi (8);
    midi[0].addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    midi[0].addEvent (juce::MidiMessage::controllerEvent (1, 7, 20), 200);
    midi[1].addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);
    midi[1].addEvent (juce::MidiMessage::noteOff (1, 60), 300);
    midi[2].addEvent (juce::MidiMessage::pitchWheel (1, 12000), 5);
    midi[3].addEvent (juce::MidiMessage::controllerEvent (1, 11, 64), 0); // unmapped
    midi[4].addEvent (juce::MidiMessage::pitchWheel (1, 2000), 100);
    midi[4].addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 101);
    // The bundled modules' own maps: the amplifier's gain (CC 20) and the
    // overdrive's drive (CC 25), both netlist parameters.
    midi[5].addEvent (juce::MidiMessage::controllerEvent (1, 20, 90), 0);
    midi[6].addEvent (juce::MidiMessage::controllerEvent (1, 25, 40), 64);
    midi[7].addEvent (juce::MidiMessage::controllerEvent (1, 20, 30), 7);
    midi[7].addEvent (juce::MidiMessage::controllerEvent (1, 25, 100), 8);
    juce::MidiBuffer programChange;
    programChange.addEvent (juce::MidiMessage::programChange (1, 3), 0);

    // Warm-up: the buffers grow to the largest block, the modules wake, the
    // automation cache fills.
    for (int i = 0; i < 6; ++i)
        block (i % 2 == 0 ? 256 : 512);
    engine->receiveMidi (midi[0]);
    engine->setAutomationValue (3, 0.5f);
    engine->getAutomationValue (3);
    for (int i = 0; i < 4; ++i)
        block (512);
    settleParamThread();

    // Another thread meanwhile: module toggles and parameter writes through
    // the engine's delivery path (the one the parameter thread uses).
    std::atomic<bool> stop { false };
    std::atomic<long> edits { 0 };
    jcModule* extra = nullptr;
    std::thread editor ([&] {
        for (int k = 0; ! stop.load(); ++k)
        {
            {
                // The flag is a plain member the block reads under this lock.
                const juce::ScopedLock lock (engine->getProcessingLock());
                gain->setEnabled (k % 2 == 0);
            }
            engine->deliverMessage (gain, "fGainDB", -0.5 * (k % 7), false);
            engine->deliverMessage (mapped, "fGainDB", -0.25 * (k % 5), false);
            // A module that joins while the audio runs: its first blocks
            // must not build anything on the audio thread either.
            if (k % 20 == 3)
                extra = engine->insertModule (offsetUuid, qv::kChainB, qv::kEffects, {}, {}, {}, -1, false, false);
            if (k % 20 == 13 && extra != nullptr)
                engine->deleteModule (std::exchange (extra, nullptr), true);
            if (k % 10 == 7)
                engine->setGlobalSetting ("bEnableAmpsA", (k / 10) % 2, true, true);
            edits.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        if (extra != nullptr)
            engine->deleteModule (extra, true);
        engine->setGlobalSetting ("bEnableAmpsA", 1, true, true);
        const juce::ScopedLock lock (engine->getProcessingLock());
        gain->setEnabled (true);
    });
    while (edits.load() == 0)
        std::this_thread::yield();

    // At least 240 blocks, and on until the editor went through a whole
    // insert and delete of a module (20 of its steps) meanwhile.
    const long editsBefore = edits.load();
    int played = 0, blocks = 0;
    {
        const qvtest::AllocationCount counting;
        for (int i = 0; (i < 240 || edits.load() < editsBefore + 21) && i < 20000; ++i, ++blocks)
        {
            if (block (512))
                ++played;
            engine->receiveMidi (midi[static_cast<size_t> (i % 8)]);
            if (i == 120)
                engine->receiveMidi (programChange);
            // Type 3: the mapped gain and the amplifier's treble; 0 and 5:
            // the amplifier's gain and the overdrive's drive; 26 switches
            // both bundled modules.
            engine->setAutomationValue (3, static_cast<float> (i % 16) / 16.0f);
            engine->setAutomationValue (i % 2 == 0 ? 0 : 5, static_cast<float> (i % 10) / 10.0f);
            if (i % 60 == 59)
                engine->setAutomationValue (26, (i / 60) % 2 == 0 ? 0.0f : 1.0f);
            engine->getAutomationValue (3);
            engine->getAutomationValue (5);
            engine->getAutomationValue (7); // a type nothing maps
            // Room for the editor between blocks, as a host's period leaves.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
    stop = true;
    editor.join();
    settleParamThread();

    // Under a sanitizer nothing is counted; the run still checks the two
    // threads for races.
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0) << "allocations on the audio thread (QV_ALLOC_TRACE=1 shows where)";
    EXPECT_EQ (qvtest::AllocationCount::frees(), 0) << "frees on the audio thread (QV_ALLOC_TRACE=1 shows where)";
    // Not a run of silent blocks: the chains did run.
    EXPECT_GT (played, 0);
    EXPECT_GE (edits.load(), editsBefore + 21) << "the editor fell behind " << blocks << " blocks";
}

// An offline render runs the parameter thread's work after every block, on
// its own thread. That work used to copy the module lists after every block
// to look for a loop's notice (an allocation and a free each time, and most
// of the cost of blocks of one sample); nothing is copied now while nothing
// waits. A module whose output turns to NaN, silenced until it is started
// again, allocates nothing on the audio thread either.
TEST_F (EngineAllocationTest, AnOfflineBlockAndItsParameterWorkAllocateNothing)
{
    ASSERT_NE (add (overdriveUuid, qv::kChainA, qv::kStomps), nullptr);
    ASSERT_NE (add (ampUuid, qv::kChainA, qv::kAmps), nullptr);
    auto* offset = add (offsetUuid, qv::kChainB, qv::kStomps);
    ASSERT_NE (offset, nullptr);
    engine->setOfflineRendering (true);
    ASSERT_TRUE (engine->prepare());
    engine->runParameterWork();
    for (int i = 0; i < 8; ++i)
    {
        block (512);
        engine->runParameterWork();
    }
    {
        const qvtest::AllocationCount counting;
        for (int i = 0; i < 400; ++i)
        {
            block (i % 2 == 0 ? 1 : 64);
            engine->runParameterWork();
        }
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0) << "QV_ALLOC_TRACE=1 shows where";
    EXPECT_EQ (qvtest::AllocationCount::frees(), 0);

    offset->say ("fOffset", std::numeric_limits<double>::quiet_NaN(), false);
    engine->runParameterWork();
    {
        const qvtest::AllocationCount counting;
        for (int i = 0; i < 4; ++i)
            block (64);
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0) << "QV_ALLOC_TRACE=1 shows where";
    EXPECT_EQ (qvtest::AllocationCount::frees(), 0);
    for (auto v : left)
        ASSERT_TRUE (std::isfinite (v));
    engine->setOfflineRendering (false);
}

// The host's side: the plug-in processor's blocks and its host parameters,
// read and written on the audio thread as a VST3 host does inside its
// process call (before the first block too).
TEST (ProcessorAllocation, BlocksAndHostParametersNeitherAllocateNorFree)
{
    moduletest::ensureModuleLibrary();
    jAudioProcessor processor;
    auto& parameters = processor.getParameters();
    auto* engine = processor.getEngine();
    ASSERT_NE (engine->insertModule (overdriveUuid, qv::kChainA, qv::kStomps, {}, {}, {}, -1, false, false), nullptr);
    ASSERT_NE (engine->insertModule (ampUuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false), nullptr);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<juce::MidiBuffer> midi (3);
    midi[0].addEvent (juce::MidiMessage::controllerEvent (1, 20, 90), 0);
    midi[1].addEvent (juce::MidiMessage::controllerEvent (1, 25, 40), 64);
    juce::MidiBuffer none;
    none.ensureSize (256);
    for (auto& m : midi)
        m.ensureSize (256);

    double phase = 0.0;
    auto play = [&] (juce::MidiBuffer& m, bool bypassed = false) {
        for (int i = 0; i < 512; ++i)
        {
            const float v = 0.2f * static_cast<float> (std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        if (bypassed)
            processor.processBlockBypassed (buffer, m);
        else
            processor.processBlock (buffer, m);
        return buffer.getMagnitude (0, 512) > 0.0f;
    };
    for (int i = 0; i < 8; ++i)
        play (none);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    int played = 0;
    float sum = 0.0f;
    {
        const qvtest::AllocationCount counting;
        for (int i = 0; i < 200; ++i)
        {
            // A VST3 wrapper reads, then writes, each changed parameter.
            for (int type : { 0, 5, 26 })
            {
                sum += parameters[type]->getValue();
                parameters[type]->setValue (type == 26 ? 1.0f : static_cast<float> (i % 10) / 10.0f);
            }
            // The host's bypass too, its fades and its held-back input.
            if (play (midi[static_cast<size_t> (i % 3)], (i / 25) % 2 == 1))
                ++played;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_EQ (counting.allocations(), 0) << "allocations on the audio thread (QV_ALLOC_TRACE=1 shows where)";
        EXPECT_EQ (counting.frees(), 0) << "frees on the audio thread (QV_ALLOC_TRACE=1 shows where)";
    }
    EXPECT_GT (played, 100);
    EXPECT_GT (sum, 0.0f);
    processor.releaseResources();
}
} // namespace
} // namespace enginealloc_tests
