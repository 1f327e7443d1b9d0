// The DOD envelope filter: the band-pass designs by hand, the quiet path
// through the lower design, the sweep the envelope drives, the upper set's
// restart as a stable band-pass, knobs held to 0..1, corners below Nyquist
// at 22.05 kHz, the mono sum, and the model as registry and qv-netrun see
// it.
#include "models/effects/wah/dodenvfilter.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace dodenvfilter_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.141592653589793;

// The band-pass of a set at hz: b0 (1 - z^-2) / (1 - c1 z^-1 - c3 z^-2).
template <typename Set>
double bandpassGain (const Set& s, double fs, double hz)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * hz / fs);
    const auto z2 = z1 * z1;
    return std::abs (double (s.b0) * (1.0 - z2) / (1.0 - double (s.c1) * z1 - double (s.c3) * z2));
}

template <typename Set>
bool stable (const Set& s)
{
    // Poles of z^2 - c1 z - c3 inside the unit circle.
    return std::abs (double (s.c3)) < 1.0 && std::abs (double (s.c1)) < 1.0 - double (s.c3);
}

template <typename T>
void run (ZEPH_DOD_EnvFilter<T>& core, std::size_t n, double amplitude, double hz, double fs)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        T x = T (amplitude * std::sin (2.0 * kPi * hz * double (i) / fs));
        core.processMono (x);
    }
}
} // namespace

// Each end design peaks where tan (pi f / fs) is the geometric mean of its
// prewarped edges, with its scale as the gain there. A rate other than the
// nominal one makes the rebuild snap the range to the knob.
TEST (DODEnvFilter, EndDesignsByHand)
{
    constexpr double fs = 48000.0;
    const auto peakOf = [&] (double lowerK, double upperK)
    { return std::atan (std::sqrt (std::tan (lowerK / fs) * std::tan (upperK / fs))) * fs / kPi; };
    for (const double range : { 0.0, 1.0 })
    {
        SCOPED_TRACE (range);
        ZEPH_DOD_EnvFilter<double> core;
        core.setParameter ("fRange", range);
        core.prepare (fs);
        run (core, 8, 0.0, 100.0, fs);
        const auto& c = core.getChannel();
        const double upperF0 = range == 0.0 ? peakOf (11317.038596259703, 42732.96513625971)
                                            : peakOf (11528.542687050158, 18911.285423950158);
        const double lowerF0 = range == 0.0 ? peakOf (52.52136560439437, 380.52987936309506)
                                            : peakOf (95.71328001605775, 208.81061556005773);
        // The edges are prewarped one by one, so the peak sits near, not on,
        // the nominal centre.
        EXPECT_NEAR (upperF0, range == 0.0 ? 7000.0 : 4700.0, range == 0.0 ? 700.0 : 200.0);
        EXPECT_NEAR (lowerF0, 45.0, 0.1);
        EXPECT_NEAR (bandpassGain (c.upperTarget, fs, upperF0), 0.3318, 1e-6);
        EXPECT_NEAR (bandpassGain (c.lowerInUse, fs, lowerF0), 0.6018, 1e-6);
        EXPECT_LT (bandpassGain (c.upperTarget, fs, upperF0 / 3.0), 0.3318 * 0.8);
        EXPECT_NEAR (c.outputGain, range == 0.0 ? 4.0 : 14.692, 1e-9);
        EXPECT_NEAR (core.getSettings().peakingCut.gain.current, range == 0.0 ? 1.0 : 0.3055, 1e-9);
    }
}

// A quiet input keeps the envelope shut: the output is the input through
// the highpasses, the 45 Hz band-pass, the cut and the gain. A loud one
// opens it, slowly, and the band-pass moves towards the upper design.
TEST (DODEnvFilter, EnvelopeSweepsTheBandpass)
{
    constexpr double fs = 48000.0;
    ZEPH_DOD_EnvFilter<double> quiet;
    quiet.prepare (fs);
    run (quiet, 48000, 0.001, 1000.0, fs);
    EXPECT_EQ (quiet.getChannel().envelope, 0.0);
    EXPECT_NEAR (quiet.getChannel().inUse.c1, quiet.getChannel().lowerInUse.c1, 1e-15);

    ZEPH_DOD_EnvFilter<double> loud;
    loud.prepare (fs);
    run (loud, 4800, 0.5, 1000.0, fs);
    const double early = loud.getChannel().envelope;
    run (loud, 43200, 0.5, 1000.0, fs);
    const double late = loud.getChannel().envelope;
    EXPECT_GT (early, 0.0);
    EXPECT_GT (late, early); // the 1 Hz rise is still climbing after 0.1 s
    const auto& c = loud.getChannel();
    const double f = std::min (late, 1.0);
    const double sweep = 2.2 * f - 1.2 * f * f;
    EXPECT_NEAR (c.inUse.b0, (1.0 - sweep) * c.lowerInUse.b0 + sweep * c.upperSmoothed.b0, 1e-12);
    // Open, the band-pass leans far more to 5 kHz than shut.
    const auto tilt = [&] (const auto& set) { return bandpassGain (set, fs, 5000.0) / bandpassGain (set, fs, 45.0); };
    EXPECT_GT (tilt (c.inUse), 10.0 * tilt (c.lowerInUse));

    // And falls fast (7 Hz) once the input stops.
    run (loud, 24000, 0.0, 1000.0, fs);
    EXPECT_LT (loud.getChannel().envelope, 1e-6);
}

// The upper set restarts as the 500 Hz band-pass (c1 1.98483, c3
// -0.989875, b0 0.00506271): stable, unit-ish gain at its centre, so the
// first tens of milliseconds after a prepare carry no burst.
TEST (DODEnvFilter, UpperSetRestartsAsAStableBandpass)
{
    ZEPH_DOD_EnvFilter<float> core;
    core.prepare (44100.0f);
    float x = 0.0f;
    for (int i = 0; i < 4; ++i)
        core.processMono (x);
    const auto& u = core.getChannel().upperSmoothed;
    EXPECT_TRUE (stable (u));
    EXPECT_LT (bandpassGain (u, 44100.0, 500.0), 2.0);
    // A loud attack right after the rebuild stays within the gain of the
    // designs.
    ZEPH_DOD_EnvFilter<float> burst;
    burst.prepare (44100.0f);
    float peak = 0.0f;
    for (int i = 0; i < 4410; ++i)
    {
        float y = float (0.9 * std::sin (2.0 * kPi * 500.0 * i / 44100.0));
        burst.processMono (y);
        peak = std::max (peak, std::abs (y));
    }
    EXPECT_LT (peak, 20.0f);
}

// Knobs past 1 or below 0 play as the ends; every design stays stable, and
// at 22.05 kHz the upper edge sits below Nyquist.
TEST (DODEnvFilter, KnobsAndCornersHeldWhereUsed)
{
    for (const double fs : { 22050.0, 44100.0, 192000.0 })
        for (const double knob : { -3.0, 0.0, 1.0, 7.0 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, knob " << knob);
            ZEPH_DOD_EnvFilter<double> core;
            core.setParameter ("fRange", knob);
            core.setParameter ("fSensitivity", knob);
            core.prepare (fs);
            run (core, std::size_t (fs), 0.5, 700.0, fs);
            const auto& c = core.getChannel();
            for (const auto* s : { &c.upperAtRange0, &c.upperAtRange1, &c.lowerAtRange0, &c.lowerAtRange1, &c.upperTarget,
                                   &c.lowerInUse, &c.inUse })
                EXPECT_TRUE (stable (*s));
            EXPECT_LE (c.outputGain, 14.692 + 1e-9);
            EXPECT_GE (c.outputGain, 4.0);
            EXPECT_LE (core.getSettings().detector2.frequency.applied, 159.3);
        }
}

TEST (DODEnvFilter, StereoIsTheMonoOfTheAverageAndPrecisionsAgree)
{
    ZEPH_DOD_EnvFilter<float> core;
    core.prepare (44100.0f);
    for (int i = 0; i < 2048; ++i)
    {
        float l = 1.0f, r = -1.0f;
        core.processStereo (l, r);
        ASSERT_EQ (l, 0.0f);
        ASSERT_EQ (r, 0.0f);
    }
    const auto x = fxsignals::sine (330.0, 48000.0, 24000, 0.4);
    EXPECT_LT ((fxmodelchecks::floatAgainstDouble<ZEPH_DOD_EnvFilter> (48000.0, { { "fRange", 0.7 }, { "fSensitivity", 0.8 } }, x)),
               1e-3);
}

TEST (DODEnvFilter, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("DODEnvFilter_circuit", "DODEnvFilter_circuit DOD EnvFilter", "DOD EnvFilter Circuit",
                                                 "221110"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<DODEnvFilter_circuit> ("DODEnvFilter_circuit");
    fxmodelchecks::expectParameters (ZEPH_DOD_EnvFilter<float>().getParameters(), { { "fRange", 0.5 }, { "fSensitivity", 0.5 } }, true);
}

class DODEnvFilterNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (DODEnvFilterNetrun, PlaysInAModuleAsTheCoreDoes)
{
    constexpr double rate = 44100.0;
    std::vector<float> in (static_cast<size_t> (0.4 * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / rate));
    writeInput (in, rate);
    const auto expectedFloat = fxmodelchecks::coreOutput<ZEPH_DOD_EnvFilter<float>> (in, rate, { { "fRange", 0.8 }, { "fSensitivity", 0.6 } });
    const auto expectedDouble = fxmodelchecks::coreOutput<ZEPH_DOD_EnvFilter<double>> (in, rate, { { "fRange", 0.8 }, { "fSensitivity", 0.6 } });
    expectPlaysAsTheCore (single ("DODEnvFilter_circuit"), { "2:fRange=0.8", "2:fSensitivity=0.6" }, expectedFloat, expectedDouble, 1e-3, 1.0);
}
} // namespace
} // namespace dodenvfilter_tests
