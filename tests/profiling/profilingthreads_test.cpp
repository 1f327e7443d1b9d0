// The profiling circuits with a real audio thread beside the message thread:
// what the panel asks and commands while blocks run. Built to run under
// ThreadSanitizer (filter ProfilingThreads.*).

#include "profiling/fftanalyzer.h"
#include "profiling/vexilprofilerv2.h"

#include "profiling/frequencymatcher.h"
#include "tests/profiling/eqmatchfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace profilingthreads_tests
{
namespace
{
constexpr double rate = 48000.0;

// Plays blocks through the module's mono routine on a thread of its own the
// way the engine does: a block starts only while no edit holds the busy
// counter and the processing lock can be had at once, else it is silent.
class AudioThread
{
public:
    AudioThread (eqmatchtest::FakeModule& m, II_circuit& c, float* input, std::function<float (long)> s)
        : module (m), circuit (c), in (input), signal (std::move (s)), worker ([this] { run(); })
    {
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }

    std::atomic<long> blocks { 0 };
    std::atomic<long> silentBlocks { 0 };
    std::atomic<bool> allFinite { true };

private:
    void run()
    {
        const float* out = circuit.getOutputValuePtr (0);
        long at = 0;
        while (running)
        {
            if (module.engine.busy.load() > 0 || ! module.processingLock.tryEnter())
            {
                ++silentBlocks;
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < 256; ++i)
            {
                in[0] = in[1] = signal (at++);
                module.mono();
                if (! std::isfinite (out[0]))
                    allFinite = false;
            }
            module.processingLock.exit();
            ++blocks;
        }
    }

    eqmatchtest::FakeModule& module;
    II_circuit& circuit;
    float* in;
    std::function<float (long)> signal;
    std::atomic<bool> running { true };
    std::thread worker;
};

std::vector<float> floatsOf (const juce::var& value)
{
    const auto* block = value.getBinaryData();
    std::vector<float> v (block != nullptr ? block->getSize() / sizeof (float) : 0);
    if (! v.empty())
        std::memcpy (v.data(), block->getData(), v.size() * sizeof (float));
    return v;
}

// The panel reads the spectrum while frames are written, and the size is
// changed under it: every answer is a whole spectrum of one of the sizes.
TEST (ProfilingThreads, FftFetchWhileTheAudioThreadWrites)
{
    eqmatchtest::FakeEngine engine;
    eqmatchtest::FakeModule module (engine);
    fft_analyzer<float> fft ("fft_analyzer", 1, juce::ValueTree ("circuit"), nullptr, &module);
    fft.declareParameters();
    fft.addParameter ("iFFTSIZE", 256, true);
    float in[2] {};
    fft.getInputPin (0)->value = in;
    fft.sampleRate = rate;
    fft.reset();
    module.attach (&fft);

    AudioThread audio (module, fft, in, [] (long i) { return float (0.5 * std::sin (0.3 * double (i))); });
    int fetches = 0, nonEmpty = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (800);
    while (std::chrono::steady_clock::now() < end || audio.blocks < 200)
    {
        const auto s = floatsOf (fft.getStoredValue ("FETCH_FFT"));
        ASSERT_TRUE (s.size() == 128 || s.size() == 512) << s.size();
        for (float v : s)
            ASSERT_TRUE (std::isfinite (v) && v >= -192.0f && v < 200.0f) << v;
        nonEmpty += s[0] != 0.0f ? 1 : 0;
        if (++fetches % 64 == 0)
        {
            fft.addParameter ("iFFTSIZE", (fetches / 64) % 2 == 0 ? 256 : 1024, true);
            fft.setParameter ("iFFTSIZE", {});
        }
        if (fetches % 97 == 0)
        {
            fft.addParameter ("iAccumulate", (fetches / 97) % 2, true);
            fft.setParameter ("iAccumulate", {});
        }
    }
    audio.stop();
    EXPECT_GT (fetches, 100);
    EXPECT_GT (nonEmpty, 10);
    EXPECT_TRUE (audio.allFinite);
}

// EQ matching driven by the panel while the audio thread plays: recordings
// started, polled and ended, curves fetched, the match switched on and
// cleared, with the blocks running between the commands.
TEST (ProfilingThreads, EqMatchCommandsWhileTheAudioThreadRecords)
{
    eqmatchtest::SharedFolder shared;
    qvtest::AlertRecorder alerts;
    eqmatchtest::FakeEngine engine;
    eqmatchtest::FakeModule module (engine);
    vexil_profiler_v2<float> eq ("vexil_profiler_v2", 2, juce::ValueTree ("circuit"), nullptr, &module);
    eq.declareParameters();
    float in[2] {};
    eq.getInputPin (0)->value = in;
    eq.sampleRate = rate;
    eq.updateModel();
    eq.reset();
    module.attach (&eq);

    const auto noise = eqmatchtest::whiteNoise (1 << 16, 21);
    AudioThread audio (module, eq, in, [&noise] (long i) { return noise[size_t (i) & 0xffff]; });

    auto recordUntilDone = [&] (const char* command) {
        eq.addParameter (command, 1, true);
        eq.setParameter (command, 1);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        while (eq.getMode() != 1 && std::chrono::steady_clock::now() < limit)
        {
            eq.getStoredValue ("fProfilingProgress");
            eq.getStoredValue ("iProfilingVolumeRejected");
            eq.getStoredValue ("FETCH_SOURCE");
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return eq.getMode() == 1;
    };

    ASSERT_TRUE (recordUntilDone ("iModeSource"));
    ASSERT_TRUE (recordUntilDone ("iModeTarget"));
    EXPECT_EQ (eq.getStoredValue ("iHasBothProfiles"), juce::var (1));
    EXPECT_FALSE (floatsOf (eq.getStoredValue ("FETCH_TRANSFORM")).empty());

    for (int round = 0; round < 20; ++round)
    {
        eq.addParameter ("iIsTransformEnabled", 1, true);
        eq.setParameter ("iIsTransformEnabled", 1);
        eq.addParameter ("fAmountLin01", 0.5 + 0.02 * round, true);
        eq.setParameter ("fAmountLin01", 0.5 + 0.02 * round);
        eq.getStoredValue ("FETCH_TRANSFORM");
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    eq.setParameter ("iClearTransform", 1);
    const long before = audio.blocks;
    while (audio.blocks < before + 20)
        std::this_thread::yield();
    audio.stop();
    EXPECT_TRUE (audio.allFinite);
    EXPECT_EQ (eq.getStoredValue ("iHasTransform"), juce::var (0));
}
} // namespace
} // namespace profilingthreads_tests
