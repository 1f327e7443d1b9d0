/*
 * Feeds single samples through a compander and a limiter and compares output, envelope and stored
 * readings with values computed here by formula. The compander takes its level from a separate
 * control input (`aux`) and its gain follows at once, so one sample per check is enough. The
 * limiter derives its level from its own input through an envelope that carries over between
 * samples, so its tests run it until it settles. Tests set parameters, call `prepare`, then feed
 * samples; later `set` calls are expected to act without another `prepare`.
 */
#include "circuits/effects/compander.h"
#include "tests/circuits/effects/modulationtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dynamics_compander_tests
{
namespace
{

// The compander's and the limiter's gains against the hard-knee closed form
// in program dB: linear = exp(dB / 8.656).
namespace
{
using qvtest::modulation::rig;

double programGain (double dB)
{
    return std::exp (dB * 0.1155268022181146);
}

// Inverse of `programGain`; needs a positive argument, since the logarithm of 0 is minus infinity.
double programDb (double linear)
{
    return 8.656 * std::log (linear);
}

template <typename T>
void companderGains()
{
    struct gainCase
    {
        // `overDb` counts from the threshold after it is held in range. The expected change is (1
        // / ratio - 1) * overDb with the held ratio: ratio 4 at 12 dB over gives -0.75 * 12 = -9.
        double thresholdDb, ratio, overDb, expectedChangeDb;
    };
    const gainCase cases[] = {
        { -20.0, 2.0, 10.0, -5.0 },     // 0.561225
        { -20.0, 0.5, 10.0, 10.0 },     // an expander lifts above the threshold
        { -20.0, 1.0, 15.0, 0.0 },
        { -40.0, 4.0, 12.0, -9.0 },
        { -40.0, 1000.0, 20.0, -19.8 }, // ratio held to 100
        { -40.0, 0.001, 1.0, 99.0 },    // ratio held to 0.01
        { -300.0, 2.0, 10.0, -5.0 },    // threshold held to -128
        { -20.0, 2.0, -3.0, 0.0 },      // below: untouched
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.thresholdDb << " dB, ratio " << c.ratio << ", " << c.overDb << " dB over");
        rig<compander<T>> r;
        r.set ("fThresholdDB", c.thresholdDb);
        r.set ("fRatio", c.ratio);
        r.prepare();
        // Mirrors the circuit's lower limit so the control lands where intended: for -300 it sits
        // at -118 dB, 10 over. Measured from -300 it would be 182 over and the change -91 instead
        // of -5.
        const double threshold = std::max (c.thresholdDb, -128.0);
        for (double sign : { 1.0, -1.0 }) // the control's magnitude counts
        {
            r.aux[0] = static_cast<float> (sign * programGain (threshold + c.overDb));
            const double expected = 0.3 * programGain (c.expectedChangeDb);
            // The tolerance scales with the result because the cases run from about 0.03 to about
            // 27800.
            EXPECT_NEAR (r.mono (0.3f), expected, 2e-5 * expected);
        }
        const double reported = static_cast<double> (r.circuit.getStoredValue ("fCurrentCompansionDb"));
        // In the case below the threshold nothing has ever been over it, so the reading is still
        // its initial 0.
        EXPECT_NEAR (reported, c.overDb > 0 ? c.expectedChangeDb : 0.0, 1e-4);
    }
}

template <typename T>
void limiterSettles()
{
    struct settleCase
    {
        double level, thresholdDb, ratio, rate, attackHz, releaseHz;
    };
    const settleCase cases[] = {
        { 0.5, -20.0, 100.0, 44100.0, 5000.0, 1.0 },
        { 0.9, -6.0, 4.0, 48000.0, 5000.0, 1.0 },
        { 0.2, -20.0, 5000.0, 96000.0, 2000.0, 10.0 }, // ratio held to 1000
        { 0.05, -20.0, 100.0, 44100.0, 5000.0, 1.0 },  // below the threshold
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.level << " at " << c.thresholdDb << " dB, ratio " << c.ratio);
        rig<limiter<T>> r (c.rate);
        r.set ("fThresholdDb", c.thresholdDb);
        r.set ("fRatio", c.ratio);
        r.set ("fAttackHz", c.attackHz);
        r.set ("fReleaseHz", c.releaseHz);
        r.prepare();
        // Both coefficients are per-sample factors that halve a distance in rate / Hz samples:
        // 5000 Hz at 44100 gives a half-life of 8.82 samples.
        const double a = std::pow (0.5, c.attackHz / c.rate);
        const double rel = std::pow (0.5, c.releaseHz / c.rate);
        // The fixed point of e = rel * (a * e + (1 - a) * level): an attack step followed by a
        // release step on the same sample. It lies slightly below the level.
        const double envelope = c.level * rel * (1.0 - a) / (1.0 - rel * a);
        const double ratio = std::min (c.ratio, 1000.0);
        // The gain is computed from the envelope but applied to the sample, hence `envelope` here
        // and `c.level` in the next formula.
        const double over = programDb (envelope) - c.thresholdDb;
        const double expected = over > 0 ? c.level * programGain ((1.0 / ratio - 1.0) * over) : c.level;

        float y = 0;
        // The slowest attack, 2000 Hz at 96000, has a half-life of 48 samples, so 2000 samples
        // give over 41 halvings.
        for (int i = 0; i < 2000; ++i)
            y = r.mono (static_cast<float> (c.level));
        EXPECT_NEAR (r.circuit.getEnvelope (0), envelope, 3e-6 * envelope);
        EXPECT_NEAR (y, expected, 2e-5 * expected);
        EXPECT_EQ (static_cast<int> (r.circuit.getStoredValue ("iIsLimiting")), over > 0 ? 1 : 0);
    }
}
} // namespace

TEST (DynamicsCompander, GainsFollowTheHardKneeInBothPrecisions)
{
    companderGains<float>();
    companderGains<double>();

    // The textbook value: ratio 2, 10 dB over: -5 dB.
    EXPECT_NEAR (programGain (-5.0), 0.561225, 1e-6);
}

TEST (DynamicsCompander, ControlAtTheThresholdPassesAndTheReadingHolds)
{
    rig<compander<double>> r;
    r.set ("fThresholdDB", 0.0);
    r.prepare();
    r.aux[0] = 1.0f; // exactly the linear threshold: the comparison is strict
    EXPECT_EQ (r.mono (0.7f), 0.7f);
    EXPECT_EQ (static_cast<double> (r.circuit.getStoredValue ("fCurrentCompansionDb")), 0.0);

    r.aux[0] = static_cast<float> (programGain (10.0));
    r.mono (0.7f);
    EXPECT_NEAR (static_cast<double> (r.circuit.getStoredValue ("fCurrentCompansionDb")), -5.0, 1e-5);
    r.aux[0] = 0.0f; // falls below: the last value stays
    EXPECT_EQ (r.mono (0.7f), 0.7f);
    EXPECT_NEAR (static_cast<double> (r.circuit.getStoredValue ("fCurrentCompansionDb")), -5.0, 1e-5);

    // Stereo: channels are gained apart; only the left reports.
    r.aux[0] = 0.0f;
    // 20 dB over at ratio 2 would report -10; the reading staying at -5 shows that the right
    // channel doesn't write it.
    r.aux[1] = static_cast<float> (programGain (20.0));
    const auto [l, rr] = r.stereo (0.5f, 0.5f);
    EXPECT_EQ (l, 0.5f);
    EXPECT_NEAR (rr, 0.5 * programGain (-10.0), 1e-6);
    EXPECT_NEAR (static_cast<double> (r.circuit.getStoredValue ("fCurrentCompansionDb")), -5.0, 1e-5);

    // Any parameter change zeroes it.
    r.set ("fRatio", 2.0);
    EXPECT_EQ (static_cast<double> (r.circuit.getStoredValue ("fCurrentCompansionDb")), 0.0);
}

TEST (DynamicsLimiter, SteadyEnvelopeAndGainMatchTheClosedForm)
{
    limiterSettles<float>();
    limiterSettles<double>();

    // The defaults at 44100 Hz settle just below the level.
    const double a = std::pow (0.5, 5000.0 / 44100.0), rel = std::pow (0.5, 1.0 / 44100.0);
    EXPECT_NEAR (rel * (1.0 - a) / (1.0 - rel * a), 0.99979, 1e-5);
}

TEST (DynamicsLimiter, ReleaseHalvesInOneOverItsRate)
{
    for (double releaseHz : { 1.0, 10.0, 100.0 })
    {
        SCOPED_TRACE (releaseHz);
        rig<limiter<double>> r (48000.0);
        r.set ("fReleaseHz", releaseHz);
        r.prepare();
        for (int i = 0; i < 500; ++i)
            r.mono (0.8f);
        const double peak = r.circuit.getEnvelope (0);
        int n = 0;
        // With silence in, only the release factor may act, giving 48000, 4800 and 480 samples. An
        // attack step towards 0 would shorten the count greatly. The cap ends the loop if the
        // envelope never falls.
        while (r.circuit.getEnvelope (0) > 0.5 * peak && n < 1000000)
        {
            r.mono (0.0f);
            ++n;
        }
        EXPECT_NEAR (n, 48000.0 / releaseHz, 1.0);
    }
}

TEST (DynamicsLimiter, ChannelsApartAndSwitchedOff)
{
    rig<limiter<float>> r;
    r.prepare();
    for (int i = 0; i < 1000; ++i)
        r.stereo (0.9f, 0.01f);
    EXPECT_LT (r.stereo (0.9f, 0.01f).first, 0.9f * 0.2f);
    EXPECT_EQ (r.stereo (0.9f, 0.01f).second, 0.01f); // its own envelope, below
    EXPECT_EQ (static_cast<int> (r.circuit.getStoredValue ("iIsLimiting")), 1);

    r.set ("iEnable", 0);
    // Switching off clears the envelope and the flag immediately, before another sample runs.
    EXPECT_EQ (r.circuit.getEnvelope (0), 0.0f);
    EXPECT_EQ (static_cast<int> (r.circuit.getStoredValue ("iIsLimiting")), 0);
    EXPECT_EQ (r.mono (0.95f), 0.95f);
    EXPECT_EQ (r.stereo (-0.9f, 2.0f), std::make_pair (-0.9f, 2.0f));
    EXPECT_EQ (r.circuit.getEnvelope (0), 0.0f);

    // A rate of 0: the envelope never rises.
    r.set ("iEnable", 1);
    // An attack of 0 Hz makes the coefficient 0.5^0 = 1, so the input's share, 1 - 1, is nothing.
    r.set ("fAttackHz", 0.0);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (r.mono (0.9f), 0.9f);
    // The threshold is held to -128 dB.
    r.set ("fThresholdDb", -300.0);
    // -128 dB is about 3.8e-7, far above the tolerance; an unheld -300 would give less than 1e-15
    // and fail.
    EXPECT_NEAR (r.circuit.getLinearThreshold(), programGain (-128.0), 1e-12);
}
} // namespace
} // namespace dynamics_compander_tests
