// The nonlinear transfer test against memoryless devices whose sine response
// is known: a tanh and a hard clip (fundamental and THD of every step
// against their Fourier coefficients), the fade-out, the knee and odd
// mirror of the final analysis, the noise-gate rule, and the offline path.

#include "tonegraft/engine/capture/transfertest.h"
#include "tests/tonegraft/engine/capturedevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace capture_transfer_test
{
using kvtTG::StimCap_NLTF;
using kvtTG::StimCapStep;

constexpr double kRate = 48000.0;

std::vector<StimCapStep> steps (std::initializer_list<float> levels, float hz = 200.0f)
{
    std::vector<StimCapStep> plan;
    uint32_t sub = 16;
    for (const float level : levels)
    {
        StimCapStep s;
        s.level = level;
        s.frequency = hz;
        s.testId = 9;
        s.subId = sub++;
        plan.push_back (s);
    }
    return plan;
}

void start (StimCap_NLTF& t, std::vector<StimCapStep> plan)
{
    t.prepare (kRate);
    t.setPlan (std::move (plan));
    t.latencySamples = int32_t (capture_device::deviceDelay);
    ASSERT_TRUE (t.beginTest());
}

struct DeviceCase
{
    const char* name;
    std::function<double (double)> curve;
};

// Each step's fundamental and THD against the curve's Fourier coefficients
// at that amplitude (the harmonics the analyser counts: bins below 2048).
TEST (TransferTest, StepsMatchTheFourierSeriesOfTanhAndHardClip)
{
    const DeviceCase cases[] = {
        { "tanh", [] (double x) { return std::tanh (4.0 * x) / 4.0; } },
        { "hard clip", [] (double x) { return std::clamp (x, -0.3, 0.3); } },
    };
    const auto levels = { -10000.0f, -40.0f, -30.0f, -20.0f, -14.0f, -10.0f, -6.0f, -3.0f, -1.0f };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StimCap_NLTF t;
        start (t, steps (levels));
        const auto r = capture_device::run (t, c.curve, 3000000);
        ASSERT_TRUE (r.finished);
        EXPECT_EQ (r.allocations, 0);
        EXPECT_FALSE (t.noiseGateDetected());
        ASSERT_TRUE (t.takeAnalysisRequest());

        const auto& d = t.getStepData();
        ASSERT_EQ (d.transfer.size(), levels.size());
        EXPECT_EQ (d.quality, 0u);
        const uint32_t bin = d.steps[1].bin;
        EXPECT_EQ (bin, 17u);  // 200 Hz snapped to 199.2 Hz
        const int harmonics = int (2047 / bin);
        for (size_t i = 1; i < d.transfer.size(); ++i)
        {
            const double a = d.transfer[i].inputAmplitude;
            SCOPED_TRACE (20.0 * std::log10 (a));
            const auto b = capture_device::sineCoefficients (c.curve, a, harmonics);
            double h = 0.0;
            for (int n = 2; n <= harmonics; ++n)
                h += b[size_t (n)] * b[size_t (n)];
            const double thd = 100.0 * std::sqrt (h) / std::sqrt (b[1] * b[1] + h);
            EXPECT_NEAR (d.transfer[i].outputMagnitude, b[1], b[1] * 2e-3);
            // Below 0.01 % the float tone's own error dominates.
            EXPECT_NEAR (d.spectra[i].thd, thd, std::max (thd * 0.02, 0.01));
        }
        // The silent step measures next to nothing, once.
        EXPECT_EQ (d.transfer[0].inputAmplitude, 0.0f);
        EXPECT_LT (d.transfer[0].outputMagnitude, 1e-6f);
        EXPECT_EQ (d.statistics[0].extraWindows, 0u);

        // Normalised to the loudest step, knee one step past the first
        // above 0.8, then mirrored into an odd curve.
        auto measured = d.transfer;
        t.finalAnalysis();
        const auto& odd = t.getStepData().transfer;
        const size_t n = measured.size();
        ASSERT_EQ (odd.size(), 2 * n - 1);
        float largest = 0.0f;
        for (const auto& p : measured)
            largest = std::max (largest, p.outputMagnitude);
        size_t knee = 0;
        while (knee < n && measured[knee].outputMagnitude / largest <= 0.8f)
            ++knee;
        ASSERT_LT (knee, n);
        EXPECT_EQ (t.getStepData().kneeIndex, std::min (knee + 1, n - 1));
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_FLOAT_EQ (odd[n - 1 + i].outputMagnitude, measured[i].outputMagnitude / largest);
            EXPECT_EQ (odd[n - 1 + i].inputAmplitude, measured[i].inputAmplitude);
            if (i > 0)
            {
                EXPECT_EQ (odd[n - 1 - i].inputAmplitude, -measured[i].inputAmplitude);
                EXPECT_FLOAT_EQ (odd[n - 1 - i].outputMagnitude, -measured[i].outputMagnitude / largest);
            }
        }
    }
}

// Each step's tone fades in inside its settle, and after the last step the
// tone fades to silence over 2205 samples before the test reports its end.
TEST (TransferTest, TonesFadeInAndTheLastFadesOutBeforeTheEnd)
{
    StimCap_NLTF t;
    start (t, steps ({ -12.0f, -6.0f }));
    const auto r = capture_device::run (t, [] (double x) { return x; }, 400000, true);
    ASSERT_TRUE (r.finished);
    EXPECT_EQ (r.allocations, 0);

    const double a = std::pow (10.0, -12.0 / 20.0);
    float early = 0.0f, settled = 0.0f;
    for (size_t i = 0; i < 200; ++i)
        early = std::max (early, std::abs (r.output[i]));
    for (size_t i = 2300; i < 9000; ++i)
        settled = std::max (settled, std::abs (r.output[i]));
    EXPECT_LT (early, a * 0.1);
    EXPECT_NEAR (settled, a, a * 1e-3);

    // Fade-out: from the block that entered state 4 to the one that left it.
    size_t samplesFrom = 0, samplesTo = 0, total = 0;
    const auto& sizes = capture_device::varyingBlocks;
    for (size_t k = 0; k < r.states.size(); ++k)
    {
        const int32_t before = k > 0 ? r.states[k - 1] : kvtTG::stimCapStateSettling;
        if (r.states[k] == kvtTG::stimCapStateFinishing && before != kvtTG::stimCapStateFinishing)
            samplesFrom = total;
        if (r.states[k] == kvtTG::stimCapStateFinished && before == kvtTG::stimCapStateFinishing)
            samplesTo = total + sizes[k % sizes.size()];
        total += sizes[k % sizes.size()];
    }
    ASSERT_GT (samplesTo, samplesFrom);
    EXPECT_NEAR (double (samplesTo - samplesFrom), 2205.0, 2.0 * 512);
    // The last sounding samples are quiet, and after them only silence.
    size_t lastSound = r.output.size();
    while (lastSound > 0 && r.output[lastSound - 1] == 0.0f)
        --lastSound;
    float tail = 0.0f;
    for (size_t i = lastSound - 50; i < lastSound; ++i)
        tail = std::max (tail, std::abs (r.output[i]));
    EXPECT_LT (tail, 0.03 * std::pow (10.0, -6.0 / 20.0));
    EXPECT_EQ (r.lastStatus, kvtTG::stimCapTestFinished);
}

// A device whose gain jumps between two steps: 1 dB more input with 6 dB
// more output is a steep compressor's knee, with 20 dB more it is a gate
// opening. A step at or below -100 dB is no reference.
TEST (TransferTest, NoiseGateTripsOnlyOnARiseOverThreeTimesTheInputs)
{
    struct Case
    {
        const char* name;
        std::initializer_list<float> levels;
        double quietGain, loudGain;
        bool gate;
    };
    const Case cases[] = {
        { "6 dB for 1 dB", { -41.0f, -40.0f }, 1.0, 2.0, false },
        { "20 dB for 1 dB", { -41.0f, -40.0f }, 1.0, 10.0, true },
        { "from below -100 dB", { -110.0f, -40.0f, -39.0f }, 0.001, 1.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StimCap_NLTF t;
        start (t, steps (c.levels));
        // An envelope follower slow enough to hold its gain through a
        // cycle, switching between -41 and -40 dB.
        double envelope = 0.0;
        const auto device = [&envelope, &c] (double x) {
            envelope = std::max (std::abs (x), envelope * 0.99999);
            return x * (envelope > 0.0095 ? c.loudGain : c.quietGain);
        };
        const auto r = capture_device::run (t, device, 2000000);
        ASSERT_TRUE (r.finished);
        EXPECT_EQ (t.noiseGateDetected(), c.gate);
        const bool reported = std::find (r.statuses.begin(), r.statuses.end(), kvtTG::stimCapNoiseGate) != r.statuses.end();
        EXPECT_EQ (reported, c.gate);
        if (c.gate)
        {
            // Once reported, every block says so until the end.
            const auto first = std::find (r.statuses.begin(), r.statuses.end(), kvtTG::stimCapNoiseGate);
            for (auto it = first; it + 1 != r.statuses.end(); ++it)
                ASSERT_EQ (*it, kvtTG::stimCapNoiseGate);
        }
    }
}

// Offline, the stimulus rendered and the response analysed in turn give the
// spectra the live run measured through the same device.
TEST (TransferTest, OfflineMeasurementMatchesTheLiveRun)
{
    const auto curve = [] (double x) { return std::tanh (3.0 * x) / 3.0; };
    const auto levels = { -30.0f, -12.0f, -3.0f };
    StimCap_NLTF live;
    start (live, steps (levels));
    ASSERT_TRUE (capture_device::run (live, curve, 2000000).finished);

    StimCap_NLTF offline;
    offline.prepare (kRate);
    offline.setPlan (steps (levels));
    EXPECT_FALSE (offline.startTest (123));
    ASSERT_TRUE (offline.startTest (9));
    EXPECT_FALSE (offline.renderStimulus (nullptr, 16));
    EXPECT_FALSE (offline.analyseResponse (nullptr, 16));
    std::vector<float> block (300);
    for (int k = 0; k < 2000 && offline.getState() != kvtTG::stimCapStateFinishing; ++k)
    {
        ASSERT_TRUE (offline.renderStimulus (block.data(), uint32_t (block.size())));
        for (auto& v : block)
            v = float (curve (v));
        ASSERT_TRUE (offline.analyseResponse (block.data(), uint32_t (block.size())));
    }
    ASSERT_EQ (offline.getState(), kvtTG::stimCapStateFinishing);
    const auto& a = live.getStepData();
    const auto& b = offline.getStepData();
    ASSERT_EQ (b.spectra.size(), a.spectra.size());
    for (size_t i = 0; i < a.spectra.size(); ++i)
    {
        const uint32_t bin = a.steps[i].bin;
        EXPECT_EQ (b.steps[i].bin, bin);
        EXPECT_NEAR (b.spectra[i].magnitudeDb[bin], a.spectra[i].magnitudeDb[bin], 0.01f);
        EXPECT_NEAR (b.spectra[i].thd, a.spectra[i].thd, a.spectra[i].thd * 0.01f);
    }
}

TEST (TransferTest, CommandsRestartAndStop)
{
    StimCap_NLTF t;
    start (t, steps ({ -20.0f, -10.0f }));
    auto r = capture_device::run (t, [] (double x) { return x; }, 30000);
    EXPECT_EQ (r.lastStatus, kvtTG::stimCapRunning);
    // Command 1 starts over from the first step, without allocating.
    r = capture_device::run (t, [] (double x) { return x; }, 64, false, -1, 1);
    EXPECT_EQ (r.allocations, 0);
    EXPECT_EQ (t.getState(), kvtTG::stimCapStateSettling);
    r = capture_device::run (t, [] (double x) { return x; }, 1000, true, kvtTG::stimCapIdle, 18);
    ASSERT_TRUE (r.finished);
    for (const float v : r.output)
        ASSERT_EQ (v, 0.0f);
    // Armed again after a reset emptied its plan: it finishes what it holds.
    t.reset();
    t.arm();
    EXPECT_TRUE (capture_device::run (t, [] (double x) { return x; }, 200000).finished);
    t.setPlan ({});
    EXPECT_FALSE (t.beginTest());
    EXPECT_EQ (t.getState(), kvtTG::stimCapStateIdle);
}
} // namespace capture_transfer_test
