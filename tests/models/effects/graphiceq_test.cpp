// The graphic EQ: flat at 0 dB, each band's gain at its centre by hand and
// the whole cascade against JUCE's designs at several rates, the -60 dB
// floor of a band, the glide (length, and only the moving band redesigned),
// the level, the single-precision gains of the double core, the rate change
// at the fourth sample, stereo summing and the registry row.
#include "models/effects/eq/graphiceq.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace graphiceq_tests
{
namespace
{

namespace
{
using namespace fxresponse;

const char* const kBandNames[5] = { "fLoGain", "fLoMidGain", "fMidGain", "fHiMidGain", "fHiGain" };
constexpr double kCentres[5] = { 100, 370, 800, 2000, 3250 };

// The linear gain of a dB value as both cores form it.
double gainOf (double db) { return double (std::pow (10.0f, float (0.05 * db))); }

// JUCE's five sections at Q 1 with the given dB gains.
cplx cascade (double fs, const std::array<double, 5>& db, double hz)
{
    cplx h = lowShelf (fs, kCentres[0], 1.0, gainOf (db[0]), hz);
    for (int k = 1; k < 4; ++k)
        h *= peak (fs, kCentres[k], 1.0, gainOf (db[k]), hz);
    return h * highShelf (fs, kCentres[4], 1.0, gainOf (db[4]), hz);
}

template <typename T>
ZEPH_Graphic_EQ<T> preparedEq (const std::array<double, 5>& db, double level, double fs)
{
    ZEPH_Graphic_EQ<T> eq;
    for (int k = 0; k < 5; ++k)
        eq.setParameter (kBandNames[k], static_cast<T> (db[size_t (k)]));
    eq.setParameter ("fGain", static_cast<T> (level));
    eq.prepare (static_cast<T> (fs));
    return eq;
}

template <typename T>
void run (ZEPH_Graphic_EQ<T>& eq, int samples)
{
    for (int i = 0; i < samples; ++i)
    {
        T x = T (0);
        eq.processMono (x);
    }
}
} // namespace

// Every section is unity at 0 dB: the output is the input up to rounding,
// which in float grows with the low shelf's state (poles near 1).
TEST (GraphicEQ, FlatAtZeroDecibels)
{
    const auto x = fxsignals::sine (997.0, 48000.0, 4800, 0.7);
    ZEPH_Graphic_EQ<double> d;
    d.prepare (48000.0);
    ZEPH_Graphic_EQ<float> f;
    f.prepare (48000.0f);
    const auto yd = fxsignals::runMono (d, x), yf = fxsignals::runMono (f, x);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR (yd[i], x[i], 1e-12) << i;
        ASSERT_NEAR (yf[i], x[i], 1e-4) << i;
    }
}

// A peaking band alone gives exactly its gain at its centre (the cookbook
// peak is G at f0), a shelf alone the square root of it; the cascade of all
// five follows JUCE's sections at the centres and between them, at the
// rates of the three classes of host and at a low one.
TEST (GraphicEQ, BandGainsAtTheirCentresAndTheCascade)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 22050.0 })
    {
        SCOPED_TRACE (fs);
        for (int k = 0; k < 5; ++k)
            for (double db : { 12.0, -9.0 })
            {
                SCOPED_TRACE (testing::Message() << kBandNames[k] << " " << db);
                std::array<double, 5> gains {};
                gains[size_t (k)] = db;
                auto eq = preparedEq<double> (gains, 0.0, fs);
                const double expected = (k == 0 || k == 4) ? std::sqrt (gainOf (db)) : gainOf (db);
                EXPECT_NEAR (std::abs (measure (eq, fs, kCentres[k], 0.25, 0.2, 1.0)), expected, 1e-6 * expected);
            }
        const std::array<double, 5> shape { 6.0, -4.0, 9.0, -12.0, 3.0 };
        auto d = preparedEq<double> (shape, 0.0, fs);
        auto f = preparedEq<float> (shape, 0.0, fs);
        for (double hz : { 50.0, 100.0, 200.0, 370.0, 550.0, 800.0, 1300.0, 2000.0, 3250.0, 5000.0, 9000.0 })
        {
            if (hz >= 0.45 * fs)
                continue;
            SCOPED_TRACE (hz);
            const cplx expected = cascade (fs, shape, hz);
            EXPECT_LT (std::abs (measure (d, fs, hz, 0.25, 0.2, 1.0) - expected), 1e-6 * std::abs (expected));
            EXPECT_LT (std::abs (measure (f, fs, hz, 0.25, 0.2, 1.0) - expected), 2e-3 * std::abs (expected));
        }
    }
}

// A cut so deep that its linear gain underflows to 0 would divide by zero
// in the peaking design; the band stops at -60 dB, and huge boosts at +60 dB.
TEST (GraphicEQ, BandGainsStopAtSixtyDecibels)
{
    for (double db : { -2000.0, -1e30, -60.0 })
    {
        SCOPED_TRACE (db);
        auto f = preparedEq<float> ({ 0, 0, db, 0, 0 }, 0.0, 48000.0);
        EXPECT_EQ (f.getSettings().gains[2].target, db < -100.0 ? 0.0f : float (gainOf (db)));
        const cplx h = measure (f, 48000.0, 800.0, 0.25, 0.2, 1.0);
        EXPECT_TRUE (std::isfinite (h.real()));
        EXPECT_NEAR (std::abs (h), 0.001, 2e-5);
    }
    auto boost = preparedEq<double> ({ 0, 0, 0, 500.0, 0 }, 0.0, 48000.0);
    EXPECT_NEAR (std::abs (measure (boost, 48000.0, 2000.0, 1e-3, 0.2, 1.0)), 1000.0, 1e-3);
}

// A step of one band reaches its target at the ceil (fs 0.125 / 4)-th tick
// (1379 at 44.1 kHz), the section redesigned at every tick between; the
// other sections keep their coefficients. The level glides alike and only
// scales the output.
TEST (GraphicEQ, GlideRedesignsOnlyTheMovingBand)
{
    ZEPH_Graphic_EQ<double> eq;
    eq.prepare (44100.0);
    run (eq, 4);
    const auto before = eq.getChannel().sections;
    eq.setParameter ("fHiMidGain", 10.0);
    eq.setParameter ("fGain", -6.0);
    double lastB0 = before[3].b0;
    for (int tick = 1; tick <= 1379; ++tick)
    {
        run (eq, 4);
        const auto& c = eq.getChannel();
        ASSERT_NE (c.sections[3].b0, lastB0) << tick;
        lastB0 = c.sections[3].b0;
        for (int k : { 0, 1, 2, 4 })
            ASSERT_EQ (c.sections[size_t (k)].b0, before[size_t (k)].b0) << tick;
        if (tick < 1379)
        {
            ASSERT_NE (eq.getSettings().gains[3].current, eq.getSettings().gains[3].target) << tick;
        }
    }
    EXPECT_EQ (eq.getSettings().coeffs.steps, 1379u);
    EXPECT_EQ (eq.getSettings().gains[3].current, gainOf (10.0));
    EXPECT_EQ (eq.getChannel().outputGain, gainOf (-6.0));
    const cplx h = measure (eq, 44100.0, 2000.0, 0.25, 0.1, 1.0);
    EXPECT_NEAR (std::abs (h), gainOf (10.0) * gainOf (-6.0), 1e-6);
    // The double core's gains are the single-precision powers.
    EXPECT_EQ (ZEPH_Graphic_EQ<double>::linearGainOf (6.0), double (std::pow (10.0f, 0.3f)));
}

// A new rate takes effect at the fourth sample: all five sections designed
// anew for it at their current gains, their states cleared; a prepare at the
// same rate only clears the states.
TEST (GraphicEQ, RateChangeAtTheFourthSample)
{
    auto eq = preparedEq<double> ({ 6, 0, 0, 0, -6 }, 0.0, 44100.0);
    run (eq, 8);
    const auto at44 = eq.getChannel().sections;
    eq.prepare (96000.0);
    run (eq, 3);
    EXPECT_EQ (eq.getChannel().sections[0].a1, at44[0].a1);
    run (eq, 1);
    EXPECT_NE (eq.getChannel().sections[0].a1, at44[0].a1);
    EXPECT_NEAR (std::abs (measure (eq, 96000.0, 370.0, 0.25, 0.2, 1.0)), std::abs (cascade (96000.0, { 6, 0, 0, 0, -6 }, 370.0)),
                 1e-6);
}

TEST (GraphicEQ, StereoSumsAndRegistryRow)
{
    const auto l = fxsignals::sine (220.0, 48000.0, 4800, 0.4), r = fxsignals::sine (1330.0, 48000.0, 4800, 0.2);
    auto stereo = preparedEq<float> ({ 3, -3, 6, 0, -6 }, 2.0, 48000.0);
    auto mono = preparedEq<float> ({ 3, -3, 6, 0, -6 }, 2.0, 48000.0);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    ASSERT_GE (fxmodelchecks::expectRegistryRow ("GraphicEQ_circuit", "GraphicEQ_circuit Graphic EQ", "Graphic EQ Circuit",
                                                 "220906"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<GraphicEQ_circuit> ("GraphicEQ_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("GraphicEQ_circuit", { { "fLoGain", 0.0 }, { "fLoMidGain", 0.0 },
                                                                            { "fMidGain", 0.0 }, { "fHiMidGain", 0.0 },
                                                                            { "fHiGain", 0.0 }, { "fGain", 0.0 } });
}
} // namespace
} // namespace graphiceq_tests
