#include "models/effects/modulation/stonephaser.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>

namespace stonephaserresponse_tests
{
namespace
{

// The phaser engine with its LFO held at one phase is a fixed linear
// filter: its coefficient follows from the sweep law by hand, and its
// response is the closed form of the chain (dry plus wet times the all-pass
// product, the feedback loop around it), whose notches sit where the
// stages turn by odd multiples of 180 degrees.
namespace
{
using fxresponse::cplx;
constexpr double kPi = 3.141592653589793;

// The engine at one LFO phase, with feedback and mix at rest on their
// values, after the block that ramps the coefficient in.
template <typename T>
struct FrozenPhaser
{
    using sample_type = T;

    FrozenPhaser (double fs, uint8_t mode, double depth, double feedback, double mix, double phase)
    {
        settings.sampleRate.set (T (fs));
        settings.colourMode.set (mode);
        settings.lfoRate.set (T (0));
        settings.depth.set (T (depth));
        settings.feedback.set (T (feedback));
        settings.feedback.current = T (feedback);
        settings.mix.set (T (mix));
        settings.mix.current = T (mix);
        settings.spread.set (T (0.5));
        engine.update (settings, 1);
        engine.phaseLeft = T (phase);
        for (int i = 0; i < StonePhaserEngine<T>::kBlockLength; ++i)
        {
            T l = 0, r = 0;
            engine.process (l, r);
        }
    }

    void processMono (T& x)
    {
        T l = x, r = x;
        engine.process (l, r);
        x = (l + r) * T (0.5);
    }

    StonePhaserEngine<T> engine;
    StonePhaserSettings<T> settings;
};

cplx allpass (double a, double w)
{
    const cplx z1 = std::polar (1.0, -w);
    return (a + z1) / (1.0 + a * z1);
}

struct Gains
{
    double dry, wet;
};

Gains mixGains (double m)
{
    const double c = 1.0 + 0.414 * (1.0 - std::abs (2.0 * m - 1.0));
    return { c * (1.0 - m), c * m };
}

// Four stages, feedback k from the last stage's output into the third.
cplx fourStage (double a, double fb, double m, double w)
{
    const double k = -0.9 * (2.0 * fb - fb * fb);
    const cplx A2 = std::pow (allpass (a, w), 2);
    const cplx wet = A2 * A2 / (1.0 - k * std::polar (1.0, -w) * A2);
    const auto g = mixGains (m);
    return g.dry + g.wet * wet;
}

// Six stages, feedback k through the one-pole high-pass (low-pass
// coefficient c) into the first.
cplx sixStage (double a, double fb, double m, double c, double w)
{
    const double k = 0.4 * (fb * fb + fb);
    const cplx z1 = std::polar (1.0, -w);
    const cplx A6 = std::pow (allpass (a, w), 6);
    const cplx hp = (1.0 - z1) / (1.0 - (1.0 - c) * z1);
    const cplx wet = A6 / (1.0 - k * z1 * hp * A6);
    const auto g = mixGains (m);
    return g.dry + g.wet * wet;
}

// The frequency at which a first-order all-pass of coefficient a turns by
// `phase` radians.
double turnsBy (double a, double phase, double fs)
{
    return 2.0 * std::atan (std::tan (phase / 2.0) * (1.0 + a) / (1.0 - a)) * fs / (2.0 * kPi);
}
} // namespace

// The sweep law at held phases: phase 0 is the top, e^(4.605 (1 + hi)) Hz,
// phase 1 the bottom, e^(4.605 (1 + lo)) Hz, and the coefficient 2 pi f / fs
// - 1 (four-stage hi = 0.34 + 0.58 d, lo = 0.34 - 0.34 d; six-stage
// hi = 0.77 + 0.14 (2d - d^2), lo = 0.77 - 0.56 d).
TEST (StonePhaserResponse, CoefficientFollowsTheSweepLaw)
{
    struct Case
    {
        uint8_t mode;
        double depth, phase, hz;
    };
    const Case cases[] = {
        { 1, 0.4, 0, 1392.7841 },  { 1, 0.4, 1, 255.80617 }, { 1, 0.4, -1, 255.80617 },
        { 1, 0, 0.6, 478.52095 },  { 1, 1, 0, 6916.0495 },   { 1, 1, 1, 99.982983 },
        { 1, 0.4, 0.5, 663.58370 }, // s = 2 p^2 - p^4 = 0.4375
        { 3, 0, 0.3, 3466.3242 },  { 3, 0.4, 0, 5236.7586 }, { 3, 1, -1, 262.97264 },
        { 3, 0.4, 0.5, 2848.6875 }, // s = 0.5 + 0.3136 (0.25 - 0.5) = 0.4216
    };
    for (const double fs : { 48000.0, 44100.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, mode " << int (c.mode) << ", depth " << c.depth << ", phase "
                                             << c.phase);
            FrozenPhaser<double> d (fs, c.mode, c.depth, 0, 0.5, c.phase);
            FrozenPhaser<float> f (fs, c.mode, c.depth, 0, 0.5, c.phase);
            const double expected = 2.0 * kPi * c.hz / fs - 1.0;
            EXPECT_NEAR (d.engine.left.coef, expected, 1e-6);
            EXPECT_NEAR (d.engine.right.coef, expected, 1e-6);
            EXPECT_NEAR (f.engine.left.coef, expected, 2e-5);
        }
}

// The held chain plays its closed-form response, with and without
// feedback; without feedback at mix 0.5 its notches are complete, at the
// frequencies where each of four stages turns by 45 and 135 degrees (634.4
// and 3629.9 Hz at the defaults' top), and feedback fills them.
TEST (StonePhaserResponse, HeldChainsPlayTheirClosedForm)
{
    constexpr double fs = 48000.0;
    const double top = 2.0 * kPi * 1392.7841 / fs - 1.0; // depth 0.4, phase 0
    EXPECT_NEAR (turnsBy (top, kPi / 4, fs), 634.40970, 1e-3);
    EXPECT_NEAR (turnsBy (top, 3 * kPi / 4, fs), 3629.8676, 1e-3);

    for (const double fb : { 0.0, 0.5, 1.0 })
        for (const double mix : { 0.5, 0.8 })
        {
            SCOPED_TRACE (testing::Message() << "feedback " << fb << ", mix " << mix);
            FrozenPhaser<double> four (fs, 1, 0.4, fb, mix, 0);
            for (const double hz : { 100.0, 634.40970, 1500.0, 3629.8676, 9000.0 })
            {
                SCOPED_TRACE (hz);
                const cplx expected = fourStage (top, fb, mix, 2.0 * kPi * hz / fs);
                const cplx measured = fxresponse::measure (four, fs, hz, 0.25, 0.2, 1.0);
                EXPECT_LT (std::abs (measured - expected), 2e-3 * std::max (1.0, std::abs (expected)));
            }

            const double low = 2.0 * kPi * 1235.6223 / fs - 1.0; // six stages, depth 0.4, phase 1
            FrozenPhaser<double> six (fs, 3, 0.4, fb, mix, 1);
            for (const double hz : { 60.0, 400.0, 1235.6223, 2500.0, 8000.0 })
            {
                SCOPED_TRACE (hz);
                const cplx expected = sixStage (low, fb, mix, 750.0 / fs, 2.0 * kPi * hz / fs);
                const cplx measured = fxresponse::measure (six, fs, hz, 0.25, 0.2, 1.0);
                EXPECT_LT (std::abs (measured - expected), 2e-3 * std::max (1.0, std::abs (expected)));
            }
        }

    // Feedback 0: a complete notch; feedback 1 leaves 0.707 |1 + A^4 / (1 + 0.9 z^-1 A^2)|.
    for (const double hz : { 634.40970, 3629.8676 })
    {
        SCOPED_TRACE (hz);
        FrozenPhaser<double> open (fs, 1, 0.4, 0, 0.5, 0), fed (fs, 1, 0.4, 1, 0.5, 0);
        EXPECT_LT (std::abs (fxresponse::measure (open, fs, hz, 0.25, 0.2, 1.0)), 2e-3);
        const double filled = std::abs (fourStage (top, 1, 0.5, 2.0 * kPi * hz / fs));
        EXPECT_GT (filled, 0.2);
        EXPECT_NEAR (std::abs (fxresponse::measure (fed, fs, hz, 0.25, 0.2, 1.0)), filled, 2e-3);
    }
}

// The float core of the circuit against the double one: one sound.
TEST (StonePhaserResponse, FloatAndDoubleAgree)
{
    std::vector<double> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / 48000.0) + 0.1 * std::sin (2.0 * kPi * 1717.0 * double (i) / 48000.0);
    EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_SmallStonePhaser> (
                   48000.0, { { "fFeedback", 0.8 }, { "fDepth", 0.9 }, { "fMix", 0.6 }, { "iStereo", 1 } }, x),
               1e-3);
}
} // namespace
} // namespace stonephaserresponse_tests
