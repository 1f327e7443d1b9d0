#include "tests/engine/modulefixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace moduletestsignal_tests
{
namespace
{

using namespace moduletest;

namespace
{
// List order (the circuit indices of the test signal): 0 main input (net a),
// 1 offset (a -> b, + "offset"), 2 sum (a + "weight" x b -> o), 3 main
// output (o), 4 a second offset on a whose output nothing reads, so it is
// not in the processing order.
const char* const network =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
    "<circuit stockname=\"qvtest source\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/>"
    "<parametermap fOffset=\"offset\"/></circuit>"
    "<circuit stockname=\"qvtest sum\" SUID=\"3\"><nodemap InA=\"a\" InB=\"b\" Out=\"o\"/>"
    "<parametermap fWeight=\"weight\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"4\"><nodemap MODULEOUTPUT=\"o\"/></circuit>"
    "<circuit stockname=\"qvtest source\" SUID=\"5\"><nodemap In=\"a\" Out=\"z\"/></circuit>"
    "</circuitnetwork>";

constexpr int inputIndex = 0, offsetIndex = 1, sumIndex = 2, danglingIndex = 4;
constexpr float offset = 0.25f, weight = 0.5f;

// The exponential sine sweep in closed form: the phase step grows by the
// same ratio every sample, from the start frequency to Nyquist over length
// samples, then the sweep starts again.
double sweepAt (int k, double amplitude, int length, double startFrequency, double rate)
{
    k %= length;
    const double step = startFrequency * 2.0 * juce::MathConstants<double>::pi / rate;
    const double m = std::pow (juce::MathConstants<double>::pi / step, 1.0 / length);
    const double phase = step * (std::pow (m, k) - 1.0) / (m - 1.0);
    return std::sin (phase) * amplitude;
}

class ModuleTestSignalTest : public ModuleTest
{
protected:
    madeModule networkModule()
    {
        auto module = make (archive (network));
        module->reset();
        module->say ("offset", offset, false);
        module->say ("weight", weight, false);
        return module;
    }
};
} // namespace

TEST_F (ModuleTestSignalTest, SweepReachesTheProbesDownstreamAsTheClosedFormGives)
{
    auto module = networkModule();
    const double amplitude = 0.5, start = 200.0, rate = 48000.0;
    const int length = 64, block = 32;

    probecollector atOffset (block), atSum (block), atDangling (block);
    module->addProbe (offsetIndex, 0, &atOffset);
    module->addProbe (sumIndex, 0, &atSum);
    module->addProbe (danglingIndex, 0, &atDangling);

    // A sweep set on the offset circuit first is switched off again when the
    // input gets it.
    module->setTestSweep (offsetIndex, 0, 1.0, length, start, rate);
    module->setTestSweep (inputIndex, 0, amplitude, length, start, rate);

    // Two blocks, then a third that starts where the sweep starts again.
    module->runTestSignal (2 * block, false);
    ASSERT_EQ (atSum.completedBlocks, 2);
    ASSERT_EQ (atSum.result.getSize(), block);
    for (int k = 0; k < block; ++k)
    {
        const double x = sweepAt (block + k, amplitude, length, start, rate);
        EXPECT_NEAR (atOffset.result[k], x + offset, 1e-6) << k;
        EXPECT_NEAR (atSum.result[k], x + weight * (x + offset), 1e-6) << k;
    }
    module->runTestSignal (block + 5, false);
    EXPECT_EQ (atSum.completedBlocks, 3);
    EXPECT_EQ (atSum.fillCount, 5);
    for (int k = 0; k < block; ++k)
    {
        const double x = sweepAt (k, amplitude, length, start, rate);
        EXPECT_NEAR (atSum.result[k], x + weight * (x + offset), 1e-6) << k;
    }

    // Not in the processing order: nothing collected.
    EXPECT_EQ (atDangling.completedBlocks, 0);
    EXPECT_EQ (atDangling.fillCount, 0);
    EXPECT_EQ (atDangling.result.getSize(), 0);

    // Cleared probes collect no more.
    module->clearProbes();
    module->runTestSignal (2 * block, false);
    EXPECT_EQ (atSum.completedBlocks, 3);
    release (module);
}

// A recorded buffer plays once with its gain, then silence.
TEST_F (ModuleTestSignalTest, PlaybackInjectsTheRecordedBufferOnce)
{
    auto module = networkModule();
    juce::AudioBuffer<float> recording (1, 40);
    for (int i = 0; i < recording.getNumSamples(); ++i)
        recording.setSample (0, i, 0.01f * static_cast<float> (i) - 0.2f);

    probecollector atOffset (48);
    module->addProbe (offsetIndex, 0, &atOffset);
    module->setTestPlayback (inputIndex, 0, &recording, 2.0);
    module->runTestSignal (48, true);

    ASSERT_EQ (atOffset.completedBlocks, 1);
    for (int k = 0; k < 48; ++k)
    {
        const float x = k < 40 ? static_cast<float> (recording.getSample (0, k) * 2.0) : 0.0f;
        EXPECT_FLOAT_EQ (static_cast<float> (atOffset.result[k]), x + offset) << k;
    }
    release (module);
}

TEST_F (ModuleTestSignalTest, BadIndicesDoNothingAndAudioRunsAsBeforeAfterARun)
{
    auto module = networkModule();
    probecollector collector (16), ignored (16);
    for (int circuit : { -1, 5, 99 })
    {
        module->setTestSweep (circuit, 0, 1.0, 64, 100.0, 48000.0);
        module->setTestPlayback (circuit, 0, nullptr, 1.0);
        module->addProbe (circuit, 0, &ignored);
    }
    for (int pin : { -1, 8, 1000 })
    {
        module->setTestSweep (inputIndex, pin, 1.0, 64, 100.0, 48000.0);
        module->addProbe (offsetIndex, pin, &ignored);
    }
    module->addProbe (offsetIndex, 0, nullptr);
    module->addProbe (offsetIndex, 0, &collector);

    // No test signal was set: the circuits run on the silent input.
    module->runTestSignal (16, false);
    module->runTestSignal (0, false);
    module->runTestSignal (-3, true);
    ASSERT_EQ (collector.completedBlocks, 1);
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ (static_cast<float> (collector.result[k]), offset);
    EXPECT_EQ (ignored.completedBlocks, 0);
    EXPECT_EQ (ignored.fillCount, 0);

    // A sweep run, then a block: the block is what the network makes of its
    // input, with no trace of the sweep.
    module->setTestSweep (inputIndex, 0, 1.0, 64, 100.0, 48000.0);
    module->runTestSignal (100, false);
    Block block (64, 0.1f);
    module->wake();
    module->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 64, 1, false);
    for (int k = 0; k < 64; ++k)
        EXPECT_FLOAT_EQ (block.left()[k], 0.1f + weight * (0.1f + offset)) << k;
    release (module);
}

// The run drives the circuits the audio thread drives, so it waits for the
// processing lock.
TEST_F (ModuleTestSignalTest, RunWaitsForTheProcessingLock)
{
    auto module = networkModule();
    std::atomic<bool> finished { false };
    std::thread runner;
    {
        const juce::ScopedLock hold (engine.getProcessingLock());
        runner = std::thread ([&] {
            module->runTestSignal (64, false);
            finished = true;
        });
        juce::Thread::sleep (50);
        EXPECT_FALSE (finished.load());
    }
    runner.join();
    EXPECT_TRUE (finished.load());
    release (module);
}
} // namespace
} // namespace moduletestsignal_tests
