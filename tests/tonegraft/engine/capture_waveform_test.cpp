// The waveform capture against devices of known gain and delay: the plain
// capture in time order, the synchronised capture aligned against the delay
// (after the alignment, which runs as a message-thread step), the check and
// its one repeat, and processes that do not allocate.

#include "tonegraft/engine/capture/waveformtest.h"
#include "tests/support/alloccount.h"
#include "tests/support/qvtestfiles.h"
#include "tests/tonegraft/engine/capturedevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace capture_waveform_test
{
using kvtTG::StimCap_Wave;
using kvtTG::StimCapWaveSegment;
using capture_device::DeviceLoop;

StimCapWaveSegment segment (uint32_t mode, uint32_t testId, float levelDb, float durationMs)
{
    StimCapWaveSegment s;
    s.mode = mode;
    s.testId = testId;
    s.level = levelDb;
    s.durationMs = durationMs;
    s.upperFrequency = 8000.0f;
    return s;
}

// The offset k with response[j] == gain * played[k + j] for every j, or -1.
int64_t offsetInPlayed (const std::vector<float>& response, const std::vector<float>& played, float gain)
{
    for (size_t k = 0; k + response.size() <= played.size(); ++k)
    {
        size_t j = 0;
        while (j < response.size() && std::abs (response[j] - gain * played[k + j]) <= 1e-6f)
            ++j;
        if (j == response.size())
            return int64_t (k);
    }
    return -1;
}

// One second of noise at 48 kHz is 48000 samples of the device's return,
// oldest first; the progress reaches one half (divisor 2).
TEST (WaveformTest, PlainCaptureRecordsTheReturnInTimeOrder)
{
    for (const uint32_t mode : { 1u, 3u, 7u })
    {
        SCOPED_TRACE (mode);
        StimCap_Wave wave;
        wave.prepare (48000);
        wave.progressDivisor = 2;
        wave.segments = { segment (mode, 59, -12.0f, 1000.0f) };
        ASSERT_TRUE (wave.beginTest());
        DeviceLoop loop (wave, [] (float x) { return 0.5f * x; }, 300, 256);
        loop.keepOutput = true;
        ASSERT_EQ (loop.runWhileRunning (3 * 48000), kvtTG::stimCapTestFinished);

        const auto& r = wave.result();
        ASSERT_EQ (r.response.size(), 48000u);
        EXPECT_TRUE (r.reference.empty());
        EXPECT_GE (offsetInPlayed (r.response, loop.output, 0.5f), 0);
        EXPECT_NEAR (wave.progress, 0.5f, 256.0f / 96000.0f);
        EXPECT_EQ (r.segment.testId, 59u);
        EXPECT_EQ (r.quality, 0u);
        EXPECT_GT (r.statistics.rms, 0.0f);
        EXPECT_EQ (wave.retryCount, 0u);
    }
}

// Synchronised tests: the burst's rising edge comes back `delay` samples
// late, so the onset is 1024 + delay; the aligned response is the aligned
// stimulus again (both at peak 1, the inverted device's with its sign), and
// the ratio of their peak-to-peak spans is the device's gain. The audio
// thread holds until the message thread has aligned and checked, so the
// first check sees the aligned pair and passes.
TEST (WaveformTest, SynchronisedCaptureAlignsAgainstAKnownDelay)
{
    struct Case
    {
        double rate;
        uint32_t delay;
        float gain;
        uint32_t id;
    };
    for (const Case c : { Case { 48000, 777, 0.5f, 133 }, Case { 44100, 64, -0.8f, 130 }, Case { 96000, 3000, 0.25f, 133 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, delay " << c.delay << ", gain " << c.gain);
        StimCap_Wave wave;
        wave.prepare (c.rate);
        wave.progressDivisor = 2;
        wave.segments = { segment (8, c.id, -20.0f, 500.0f) };
        ASSERT_TRUE (wave.beginTest());
        DeviceLoop loop (wave, [g = c.gain] (float x) { return g * x; }, c.delay, 64);

        // Without the message-thread step the component holds its stimulus.
        ASSERT_EQ (loop.runWhileRunning (uint64_t (3 * c.rate)), kvtTG::stimCapRunning);
        ASSERT_TRUE (wave.analysisRequested());
        EXPECT_TRUE (wave.result().response.empty());
        EXPECT_EQ (loop.step(), kvtTG::stimCapRunning);

        ASSERT_TRUE (wave.serviceAnalysis());
        EXPECT_FALSE (wave.serviceAnalysis());
        ASSERT_EQ (loop.step(), kvtTG::stimCapTestFinished);

        const auto& a = wave.aligner();
        EXPECT_EQ (a.onset, int64_t (1024 + c.delay));
        EXPECT_EQ (a.invertedPolarity, c.gain < 0);
        EXPECT_NEAR (a.peakToPeakRatio, std::abs (c.gain), 1e-4f);
        const auto& r = wave.result();
        const size_t recorded = kvtTG::StimCapAligner::kBurstLength + 1 + size_t (0.5 * c.rate);
        ASSERT_EQ (r.response.size(), recorded - kvtTG::StimCapAligner::kBurstLength - c.delay);
        ASSERT_EQ (r.reference.size(), r.response.size());
        const float sign = c.gain < 0 ? -1.0f : 1.0f;
        float peak = 0;
        for (size_t j = 0; j < r.response.size(); ++j)
        {
            ASSERT_NEAR (r.response[j], sign * r.reference[j], 1e-5f) << j;
            peak = std::max (peak, std::abs (r.reference[j]));
        }
        EXPECT_FLOAT_EQ (peak, 1.0f);
        EXPECT_EQ (wave.maxRetryCount, 0u);
        EXPECT_EQ (r.quality, 0u);
    }
}

// A device as an interface returns it: AC-coupled (a 20 Hz high-pass) with
// a noise floor at -80 dB. The burst's edge still stands out of the quiet
// lead-in, the onset is found to the sample and the aligned response
// follows the stimulus closely.
TEST (WaveformTest, AlignsThroughAnAcCoupledNoisyDevice)
{
    const double rate = 48000;
    const uint32_t delay = 1500;
    StimCap_Wave wave;
    wave.prepare (rate);
    wave.latencySamples = 2048;
    wave.segments = { segment (8, 133, -20.0f, 500.0f) };
    wave.beginTest();
    const double a = 1.0 / (1.0 + 2 * M_PI * 20.0 / rate);
    double x1 = 0, y1 = 0;
    uint32_t seed = 12345;
    DeviceLoop loop (wave, [=] (float x) mutable {
        y1 = a * (y1 + double (x) - x1);
        x1 = double (x);
        seed = seed * 1664525u + 1013904223u;
        return float (0.7 * y1 + 1e-4 * (double (seed >> 8) / double (1u << 24) - 0.5));
    }, delay, 128);
    const auto status = loop.runWhileRunning (uint64_t (3 * rate), [&] { wave.serviceAnalysis(); });
    ASSERT_EQ (status, kvtTG::stimCapTestFinished);
    EXPECT_EQ (wave.aligner().onset, int64_t (1024 + delay));
    EXPECT_FALSE (wave.aligner().invertedPolarity);
    EXPECT_NEAR (wave.aligner().peakToPeakRatio, 0.7f, 0.02f);
    const auto& r = wave.result();
    double error = 0, energy = 0;
    for (size_t j = 0; j < r.response.size(); ++j)
    {
        error += std::pow (double (r.response[j]) - r.reference[j], 2.0);
        energy += std::pow (double (r.reference[j]), 2.0);
    }
    // One sample off would leave about 2 on white noise; the high-pass
    // alone leaves about 1e-3.
    EXPECT_LT (error / energy, 1e-2);
}

// The two threads as they meet in the program: the audio thread runs the
// blocks, a message thread polls the service step. They share only the
// request and the outcome, so the aligned result is whole when the status
// turns to 31.
TEST (WaveformTest, AlignmentOnAnotherThread)
{
    StimCap_Wave wave;
    wave.prepare (48000);
    wave.latencySamples = 1024;
    wave.segments = { segment (8, 130, -20.0f, 200.0f), segment (8, 130, -14.0f, 200.0f) };
    wave.beginTest();
    DeviceLoop loop (wave, [] (float x) { return -0.5f * x; }, 512, 128);

    std::atomic<bool> running { true };
    std::atomic<int> serviced { 0 };
    std::thread messageThread ([&] {
        while (running.load())
        {
            if (wave.serviceAnalysis())
                serviced.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    int32_t status = kvtTG::stimCapRunning;
    for (int b = 0; b < 200000 && status == kvtTG::stimCapRunning; ++b)
    {
        status = loop.step();
        if (wave.analysisRequested())
            std::this_thread::yield();
    }
    running.store (false);
    messageThread.join();
    ASSERT_EQ (status, kvtTG::stimCapTestFinished);
    EXPECT_EQ (serviced.load(), 2);
    EXPECT_EQ (wave.aligner().onset, 1024 + 512);
    EXPECT_TRUE (wave.aligner().invertedPolarity);
    EXPECT_EQ (wave.result().segment.level, -14.0f);
    EXPECT_EQ (wave.result().response.size(), wave.result().reference.size());
}

// A 16-bit mono PCM file of these samples, from the format's table.
juce::MemoryBlock pcm16Wav (const std::vector<int16_t>& samples, uint32_t rate)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = uint32_t (samples.size() * 2);
    out.write ("RIFF", 4);
    out.writeInt (int (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (int (rate));
    out.writeInt (int (rate * 2));
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (int (dataBytes));
    for (const auto v : samples)
        out.writeShort (v);
    return out.getMemoryBlock();
}

// A file segment lasts as long as the file, which is played from its first
// sample when the capture starts (not lost in the settling before it), and
// the capture runs on for the latency wait: the device's whole answer is
// recorded, behind the device's delay.
TEST (WaveformTest, FileSegmentCapturesTheWholeAnswerToTheFile)
{
    const uint32_t rate = 48000, length = 4800, delay = 256;
    std::vector<int16_t> samples (length);
    for (uint32_t i = 0; i < length; ++i)
        samples[i] = int16_t (std::lround (12000.0 * std::sin (0.01 * i * i / 50.0)) + (i % 7) * 300);
    qvtest::TempFolder temp;
    const auto file = temp.write ("sweep.wav", pcm16Wav (samples, rate));

    StimCap_Wave wave;
    wave.prepare (rate);
    wave.latencySamples = 1024;
    auto s = segment (6, 0, 0.0f, 1.0f);
    s.fileName = file.getFullPathName().toStdString();
    wave.segments = { s };
    ASSERT_TRUE (wave.beginTest());
    DeviceLoop loop (wave, [] (float x) { return 0.5f * x; }, delay, 128);
    ASSERT_EQ (loop.runWhileRunning (rate), kvtTG::stimCapTestFinished);

    const auto& r = wave.result();
    EXPECT_FLOAT_EQ (r.segment.durationMs, 100.0f);
    ASSERT_EQ (r.response.size(), size_t (length + 1024));
    for (uint32_t i = 0; i < length; ++i)
        ASSERT_NEAR (r.response[delay + i], 0.5f * float (samples[i]) / 32768.0f, 1e-6f) << i;
    for (uint32_t i = delay + length; i < r.response.size(); ++i)
        ASSERT_EQ (r.response[i], 0.0f) << i;
}

// A silent return fails the check; the capture is repeated once and then
// taken whatever it holds. Three failed checks in a test mark it bad.
TEST (WaveformTest, FailedCheckRepeatsOnceAndCountsInTheQuality)
{
    struct Case
    {
        size_t segments;
        uint32_t quality;
    };
    for (const Case c : { Case { 1, 0 }, Case { 2, 4 } })
    {
        SCOPED_TRACE (c.segments);
        StimCap_Wave wave;
        wave.prepare (44100);
        wave.latencySamples = 256;
        wave.segments.assign (c.segments, segment (1, 8, -6.0f, 100.0f));
        wave.beginTest();
        DeviceLoop loop (wave, [] (float) { return 0.0f; }, 128, 128);
        ASSERT_EQ (loop.runWhileRunning (44100), kvtTG::stimCapTestFinished);
        EXPECT_EQ (wave.maxRetryCount, 2u);
        EXPECT_EQ (wave.result().quality, c.quality);
        // Latency, settling and two captures per segment.
        const double perSegment = 0.2 * 44100 + 2 * 4410;
        EXPECT_NEAR (double (loop.played), 256 + double (c.segments) * perSegment, 3 * 128);
    }
    // A DC offset above 0.5 fails the same check.
    StimCap_Wave wave;
    wave.prepare (44100);
    wave.latencySamples = 256;
    wave.segments = { segment (1, 8, -6.0f, 100.0f) };
    wave.beginTest();
    DeviceLoop loop (wave, [] (float x) { return 0.6f + 0.01f * x; }, 128, 128);
    ASSERT_EQ (loop.runWhileRunning (44100), kvtTG::stimCapTestFinished);
    EXPECT_EQ (wave.maxRetryCount, 2u);
}

TEST (WaveformTest, EmptyPlanStopAndOfflineCapture)
{
    StimCap_Wave wave;
    wave.prepare (48000);
    EXPECT_FALSE (wave.beginTest());
    EXPECT_EQ (wave.getState(), kvtTG::stimCapStateIdle);

    // Offline: the response is what was fed, in order, at the capture gain.
    wave.segments = { segment (3, 39, -10.0f, 10.0f), segment (1, 59, -10.0f, 20.0f) };
    ASSERT_TRUE (wave.beginTest());
    EXPECT_TRUE (wave.startTest (59));
    EXPECT_FALSE (wave.startTest (7));
    wave.captureGain = 2.0f;
    std::vector<float> fed (960);
    for (size_t i = 0; i < fed.size(); ++i)
        fed[i] = float (i) * 1e-4f;
    EXPECT_FALSE (wave.analyseResponse (nullptr, 1));
    ASSERT_TRUE (wave.analyseResponse (fed.data(), uint32_t (fed.size())));
    EXPECT_EQ (wave.getState(), kvtTG::stimCapStateFinishing);
    ASSERT_EQ (wave.result().response.size(), 960u);
    EXPECT_FLOAT_EQ (wave.result().response[959], 2.0f * fed[959]);

    DeviceLoop loop (wave, [] (double x) { return x; }, 64, 64);
    wave.arm();
    EXPECT_EQ (loop.step (18), kvtTG::stimCapIdle);
    for (float v : loop.out)
        EXPECT_EQ (v, 0.0f);
}

// Audio-thread blocks only: the alignment is the message thread's and may
// allocate.
TEST (WaveformTest, ProcessDoesNotAllocate)
{
    for (const uint32_t id : { 59u, 133u })
    {
        SCOPED_TRACE (id);
        StimCap_Wave wave;
        wave.prepare (48000);
        wave.latencySamples = 512;
        wave.segments = { segment (id == 133 ? 8u : 1u, id, -20.0f, 200.0f), segment (id == 133 ? 8u : 3u, id, -20.0f, 300.0f) };
        wave.beginTest();
        DeviceLoop loop (wave, [] (float x) { return x; }, 128, 128);
        // The service runs between blocks, outside the count.
        const auto status = loop.runWhileRunning (2000 * 128, [&] { wave.serviceAnalysis(); });
        EXPECT_EQ (status, kvtTG::stimCapTestFinished);
        if (qvtest::AllocationCount::counting())
        {
            EXPECT_EQ (loop.allocations, 0);
        }
    }
}
} // namespace capture_waveform_test
