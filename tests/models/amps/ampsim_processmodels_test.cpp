// Every model the device-brand amplifiers select, with its stored curves:
// it plays at every rate (finite, audible, bounded) and stays finite at the
// knob corners; and the networks of the 30 W and 11-stage models keep their
// s-domain responses at every rate.
#include "models/amps/ampsim/ampmodelrecord.h"
#include "tests/models/amps/ampsimprocesstesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

namespace ampsim_processmodels_test_tests
{
namespace
{
using namespace ampsim;
using ampsimtesting::allFinite;
using ampsimtesting::ProcessProbe;
using ampsimtesting::rms;
using cd = std::complex<double>;
constexpr double pi = 3.141592653589793;

std::unique_ptr<ProcessProbe> storedModel (int rate, int model)
{
    auto p = std::make_unique<ProcessProbe>();
    p->setModelTable (ampModelTable);
    p->ownerPrepare (rate, model);
    return p;
}

TEST (AmpSimProcessModels, EveryModelPlaysAtEveryRate)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int model = 0; model < 50; ++model)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, model " << model);
            auto p = storedModel (rate, model);
            const auto y = p->sine (220.0, 0.3f, rate / 8, rate);
            ASSERT_TRUE (allFinite (y));
            // Not silent (the quietest records sit some 70 dB under the
            // input at the middle knob positions).
            EXPECT_GT (rms (y, y.size() / 2), 1e-5);
            float peak = 0.0f;
            for (float v : y)
                peak = std::max (peak, std::abs (v));
            EXPECT_LT (peak, 10.0f);
        }
}

TEST (AmpSimProcessModels, KnobCornersStayFinite)
{
    for (int model = 0; model < 50; ++model)
        for (double corner : { 0.0, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "model " << model << " at " << corner);
            auto p = storedModel (48000, model);
            for (double* knob : { &p->gain1, &p->gain2, &p->master, &p->presence, &p->resonance, &p->treble, &p->mid,
                                  &p->bass })
                *knob = corner;
            p->brightSwitch = p->bottomSwitch = p->midBoostSwitch = corner > 0.5;
            p->resendAll();
            for (int id : { 13, 14, 18 })
                p->parameterChanged (id);
            p->snapToTargets();
            EXPECT_TRUE (allFinite (p->sine (110.0, 0.8f, 4800, 48000)));
        }
}

using ampsimtesting::digitalResponse;

cd analogueResponse (std::initializer_list<double> c, std::initializer_list<double> d, double f)
{
    return ampsimtesting::analogueResponse (c.begin(), d.begin(), static_cast<int> (c.size()) - 1, f);
}

TEST (AmpSimProcessModels, ThirtyWattAndElevenStageNetworksKeepTheirResponseAtEveryRate)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
    {
        SCOPED_TRACE (rate);
        auto p = std::make_unique<ProcessProbe>();
        p->setModelTable (ampModelTable);
        p->gain1 = 0.5;
        p->master = 0.4;
        p->ownerPrepare (rate, 44);
        // The interstage network in power stage B, at the power-stage rate.
        const double t = taper (26, 0.4);
        // The gain voicing, in the oversampled chain.
        const double F = 0.5f, G = 0.25f;
        for (double f : { 80.0, 700.0, 3000.0 })
        {
            SCOPED_TRACE (f);
            const cd ai = analogueResponse ({ 0.0, 0.0, 0.1 * t }, { 100.0, 10.0 * t + 11.0, t - t * t + 0.1 }, f);
            const cd zi = digitalResponse (p->interstageIIR, 2, f, p->powerStageRate());
            EXPECT_NEAR (std::abs (zi) / std::abs (ai), 1.0, 0.01);
            const cd ag = analogueResponse ({ 0.0, -868.0555556 * F, 0.02083333333 * G - 0.02083333333 * F },
                                            { -1162515.928, 23.6815301 * G - 33.11932561 * F - 886.5248227,
                                              0.0529822695 * G - 0.0529822695 * F },
                                            f)
                          * static_cast<double> (p->stageGains[1]);
            const cd zg = digitalResponse (p->gainIIR, 2, f, p->oversampledRate());
            EXPECT_NEAR (std::abs (zg) / std::abs (ag), 1.0, 0.01);
        }
        // Its poles, mapped back from z by the transform at the power-stage
        // rate, are the network's own.
        {
            const double* a = p->interstageIIR.getWorking() + 3;
            const cd rootZ = std::sqrt (cd (a[1] * a[1] - 4.0 * a[2]));
            const double k = 2.0 * p->powerStageRate();
            const double A = t - t * t + 0.1, B = 10.0 * t + 11.0;
            const cd rootS = std::sqrt (cd (B * B - 400.0 * A));
            const cd analogue[2] { (-B + rootS) / (2.0 * A), (-B - rootS) / (2.0 * A) };
            for (const cd z : { (-a[1] + rootZ) / 2.0, (-a[1] - rootZ) / 2.0 })
            {
                const cd s = k * (z - 1.0) / (z + 1.0);
                const double nearest = std::min (std::abs (s - analogue[0]) / std::abs (analogue[0]),
                                                 std::abs (s - analogue[1]) / std::abs (analogue[1]));
                EXPECT_LT (nearest, 1e-3) << s;
            }
        }
        // Gain at 0 leaves the voicing's numerator at 0: nothing passes.
        p->gain1 = 0.0;
        p->parameterChanged (6);
        for (int k = 0; k <= 2; ++k)
            EXPECT_EQ (p->gainIIR.activeTarget()[k], 0.0) << k;

        // The fixed network of the 11-stage model, at the oversampled rate,
        // its numerator in single precision times the model's gain.
        auto q = std::make_unique<ProcessProbe>();
        q->setModelTable (ampModelTable);
        q->ownerPrepare (rate, 46);
        for (double f : { 100.0, 1000.0, 4000.0 })
        {
            const cd a = analogueResponse ({ 0.0, 1.124744376, 0.0001247443763, 0.0 },
                                           { 35632.3976, 37.6955537, 0.001066555078, 3.398977505e-9 }, f)
                         * 7.07945784384138;
            const cd z = digitalResponse (q->modelIIR, 4, f, q->oversampledRate());
            EXPECT_NEAR (std::abs (z) / std::abs (a), 1.0, 0.01) << f;
        }
    }
}
} // namespace
} // namespace ampsim_processmodels_test_tests
