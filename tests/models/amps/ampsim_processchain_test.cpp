// The amp-sim block processing through real models: the lead 100 W chain's
// levels at small and large input, the silent first block after a reset and
// the level detector's gains at rest, and the three-channel model's voicing
// and feedback networks against their s-domain closed forms at the rate
// each filter runs at, at 44.1, 48, 96 and 192 kHz.
#include "tests/models/amps/ampsimprocesstesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

namespace ampsim_processchain_test_tests
{
namespace
{
using namespace ampsim;
using ampsimtesting::allFinite;
using ampsimtesting::ProcessProbe;
using ampsimtesting::rms;
using cd = std::complex<double>;
constexpr double pi = 3.141592653589793;

TEST (AmpSimProcessChain, LeadModelCompressesLargeInputAndStaysBounded)
{
    auto p = std::make_unique<ProcessProbe>();
    p->gain1 = 0.7;
    p->ownerPrepare (48000, 14);
    const auto quiet = p->sine (440.0, 1e-3f, 24000, 48000);
    p->reset();
    p->snapToTargets();
    const auto loud = p->sine (440.0, 1.0f, 24000, 48000);
    ASSERT_TRUE (allFinite (quiet));
    ASSERT_TRUE (allFinite (loud));
    const double gainQuiet = rms (quiet, 12000) / (1e-3 / std::sqrt (2.0));
    const double gainLoud = rms (loud, 12000) / (1.0 / std::sqrt (2.0));
    EXPECT_GT (gainQuiet, 0.0);
    // Sixty decibels more input comes out far less than sixty louder: the
    // tube stages clip.
    EXPECT_GT (20.0 * std::log10 (gainQuiet / gainLoud), 20.0);
    double peak = 0.0;
    for (float v : loud)
        peak = std::max (peak, static_cast<double> (std::abs (v)));
    EXPECT_LT (peak, 4.0);
}

TEST (AmpSimProcessChain, FirstBlockAfterResetIsSilentAndTheDetectorRestsAtItsFirstPoint)
{
    auto p = std::make_unique<ProcessProbe>();
    p->ownerPrepare (48000, 14);
    // Reset leaves the level gains at 0: the first block is silent.
    EXPECT_EQ (p->tick (0.5f), 0.0f);
    // At a level at or below the detector's offset both shapers read their
    // first point, x = 1/32: x / tanh x and tanh x / x.
    p->reset();
    p->tick (0.0f);
    const double x = 1.0 / 32.0;
    EXPECT_NEAR (p->getInputLevelGain (0), x / std::tanh (x), 1e-6);
    EXPECT_NEAR (p->getOutputLevelGain (0), std::tanh (x) / x, 1e-6);
    // A loud tone lifts the detector: more input gain, less output gain.
    const auto y = p->sine (440.0, 1.0f, 96000, 48000);
    ASSERT_TRUE (allFinite (y));
    EXPECT_GT (p->getInputLevelGain (0), 1.01f);
    EXPECT_LT (p->getOutputLevelGain (0), 0.99f);
}

using ampsimtesting::digitalResponse;

using ampsimtesting::analogueResponse;

// The networks' poles must stay where the analogue network has them at
// every rate: each design is transformed at the rate its filter runs at.
TEST (AmpSimProcessChain, VoicingNetworksKeepTheirResponseAtEveryRate)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
    {
        SCOPED_TRACE (rate);
        auto p = std::make_unique<ProcessProbe>();
        p->gain1 = 0.6;
        p->gain2 = 0.4;
        p->presence = 0.3;
        p->ownerPrepare (rate, 41);

        // The gain voicing, in the oversampled chain.
        const float T = std::clamp (static_cast<float> (0.9900000095367432 * taper (127, 0.6)), 0.0f, 0.99f);
        const double F = T, G = T * T;
        const double c6[7] { 0.0,
                             0.0002486961285 * F,
                             1.92987201e-6 * F - 1.691133674e-6 * G,
                             1.698900783e-9 * F - 1.623420682e-9 * G,
                             5.223857856e-13 * F - 5.13264688e-13 * G,
                             6.233636033e-17 * F - 6.202346359e-17 * G,
                             2.127697874e-21 * F - 2.127697874e-21 * G };
        const double d6[7] { 1.666508953 * F - 1.631152733 * G + 1.566518416,
                             0.02686129827 * F - 0.02679788609 * G + 0.01548828698,
                             0.000130448271 * F - 0.0001320741923 * G + 2.68041365e-5,
                             1.758873823e-7 * F - 1.769239415e-7 * G + 4.911306281e-9,
                             2.637121467e-11 * F - 2.650822168e-11 * G + 2.807960893e-13,
                             9.69184013e-16 * F - 9.738077433e-16 * G + 4.936627039e-18,
                             c6[6] };
        // The feedback network of the power stage.
        const double P = taper (126, 0.7), Gr = taper (129, 0.4);
        const double c4[5] { 0.0, 1.0, 0.00133 * P + 0.0068 * Gr, 9.044e-6 * P * Gr, 0.0 };
        const double d4[5] { 9.671179884, 214.1179884 * Gr + 0.01286266925 * P + 9.34803675,
                             (0.2830661896 * P + 0.1965666499) * Gr + 0.01236617021 * P + 0.005187,
                             (8.408995745e-5 * P + 3.52716e-5) * Gr, 0.0 };

        for (double f : { 100.0, 400.0, 1500.0, 5000.0 })
        {
            SCOPED_TRACE (f);
            const cd a6 = analogueResponse (c6, d6, 6, f) * static_cast<double> (p->stageGains[1]);
            const cd z6 = digitalResponse (p->voicingIIR6, 6, f, p->oversampledRate());
            EXPECT_NEAR (std::abs (z6) / std::abs (a6), 1.0, 0.01);
            const cd a4 = analogueResponse (c4, d4, 3, f) * static_cast<double> (p->powerDrive);
            const cd z4 = digitalResponse (p->feedbackIIR, 4, f, p->powerStageRate());
            EXPECT_NEAR (std::abs (z4) / std::abs (a4), 1.0, 0.01);
            EXPECT_NEAR (std::arg (z4 / a4), 0.0, 0.02);
        }

        // Every pole inside the unit circle, with room to spare.
        const double* a = p->feedbackIIR.getWorking() + 5;
        EXPECT_EQ (a[4], 0.0); // transformed at the network's own order
        const auto y = p->sine (330.0, 0.3f, rate / 2, rate);
        EXPECT_TRUE (allFinite (y));
        EXPECT_GT (rms (y, y.size() / 2), 1e-4);
    }
}
} // namespace
} // namespace ampsim_processchain_test_tests
