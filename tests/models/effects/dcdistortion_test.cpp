// The DC distortion: its generated clip curve and stored tables, the drive's
// gains, shelves and level rows by hand from the curves' points, the
// small-signal response of its feedback loop against the closed form, the
// drive's slow glide, converter phases, silence, mono sum, float against
// double and the registry row.
#include "models/effects/drive/dcdistortion.h"
#include "models/effects/drive/dcdistortiondefaults.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dcdistortion_tests
{
namespace
{

namespace
{
using namespace driveresponse;

struct Knobs
{
    double gain, treble, bass, volume;
};

template <typename T>
void settleDc (ZEPH_DC_Distortion<T>& core, double fs, const Knobs& k, double seconds = 0.6)
{
    core.setParameter ("fGain", T (k.gain));
    core.setParameter ("fTreble", T (k.treble));
    core.setParameter ("fBass", T (k.bass));
    core.setParameter ("fVolume", T (k.volume));
    core.prepare (T (fs));
    fxsignals::settle (core, std::size_t (fs * seconds));
}

double clipCurveAt (const std::array<double, 1024>& c, double x)
{
    const double p = (x + 6.0) * 1023.0 / 12.0;
    const auto i = static_cast<std::size_t> (p);
    return c[i] + (p - double (i)) * (c[i + 1] - c[i]);
}
} // namespace

// The clip curve passes every given sample, rises everywhere, has the
// described slopes and value at 0, and the float copy is its rounding;
// the level-index table follows its anchors.
TEST (DcDistortion, GeneratedClipCurveAndStoredTables)
{
    const auto& d = dcDistortionTables<double>();
    const auto& f = dcDistortionTables<float>();
    for (std::size_t k = 0; k < dcClipCurveKnots.size(); ++k)
        EXPECT_EQ (d.clipCurve[std::size_t (dcClipCurveKnots[k])], dcClipCurveValues[k]) << dcClipCurveKnots[k];
    double worstFloat = 0.0;
    for (std::size_t i = 0; i < 1024; ++i)
    {
        if (i > 0)
        {
            EXPECT_GT (d.clipCurve[i], d.clipCurve[i - 1]) << i;
        }
        worstFloat = std::max (worstFloat, std::abs (double (f.clipCurve[i]) - d.clipCurve[i]));
    }
    EXPECT_LT (worstFloat, 6e-8);
    EXPECT_NEAR (clipCurveAt (d.clipCurve, 0.0), 0.1368, 5e-4);
    const double h = 12.0 / 1023.0;
    double steepest = 0.0;
    for (std::size_t i = 426; i < 554; ++i) // |x| < 0.75
        steepest = std::max (steepest, (d.clipCurve[i + 1] - d.clipCurve[i]) / h);
    EXPECT_NEAR (steepest, 0.754, 0.03);
    EXPECT_NEAR ((d.clipCurve[1] - d.clipCurve[0]) / h, 0.08, 0.01);
    EXPECT_NEAR ((d.clipCurve[1023] - d.clipCurve[1022]) / h, 0.08, 0.01);

    const struct
    {
        std::size_t i;
        double value;
    } index[] = { { 0, 0.887784091 }, { 2, 3.51859982 }, { 5, 4.13518951 + 2 * 0.40563344 }, { 6, 5.19375 },
                  { 17, 6.17776639 + 6 * 0.1280737717 }, { 62, 9.008297 }, { 127, 9.99242975 } };
    for (const auto& e : index)
        EXPECT_NEAR (d.levelIndex[e.i], e.value, 1e-8) << e.i;
}

// What the drive sets, by hand: gains, the loop's two shelves, the level
// rows (row 5 alone at 0.5, rows 8 and 9 blended 1e-6 : 0.999999 at 1),
// and the bass corner, which is the drive's base corner times the bass
// knob's factor.
TEST (DcDistortion, DriveSetsGainsShelvesRowsAndBassCorner)
{
    const struct
    {
        Knobs k;
        double inputGain, openLoop, ratio, shelfHz, shelfFactor, bassHz, volume;
    } rows[] = {
        { { 0.5, 0.5, 0.5, 0.5 }, 3.0, 0.95, 0.0825, 220.0, 1.0, 300.0, 0.125 },
        { { 0.5, 0.5, 0.0, 1.0 }, 3.0, 0.95, 0.0825, 220.0, 1.0, 1200.0, 0.5 },
        { { 0.5, 0.5, 1.0, 0.0 }, 3.0, 0.95, 0.0825, 220.0, 1.0, 75.0, 0.0 },
        { { 1.0, 0.5, 0.5, 0.5 }, 16.917, 1.0, 0.93, 320.0, 1.0, 1020.0, 0.125 },
        { { 0.1, 0.5, 0.5, 0.5 }, 2.0, 0.03, 0.007, 40.0, 1.807, 135.0, 0.125 },
        { { 0.05, 0.5, 0.5, 0.5 }, 2.0, 0.023, 0.0055, 30.0, 1.0, 127.5, 0.125 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "gain " << row.k.gain << ", bass " << row.k.bass);
        ZEPH_DC_Distortion<double> core;
        settleDc (core, 48000.0, row.k);
        const auto& ch = core.getChannel();
        const double f = 1.0 / (row.ratio * 2306.2730627306273 + 1.0);
        const double open = row.openLoop * 79432.82347242821;
        EXPECT_NEAR (ch.inputGain, row.inputGain, 1e-12);
        EXPECT_NEAR (ch.openLoopGain / open, 1.0, 1e-12);
        EXPECT_NEAR (ch.loopGain / (open * f), 1.0, 1e-12);
        EXPECT_NEAR (ch.outputGain, row.volume * 0.4597, 1e-12);

        // Low shelf: DC gain loopGain E f, Nyquist gain loopGain.
        const double r = 192000.0, dc = 0.0, nyquist = kPi;
        auto response = [] (const FxOnePoleFilter<double>& s, double w) {
            const Complex z1 = std::polar (1.0, -w);
            return (s.b0 + s.b1 * z1) / (1.0 + s.a1 * z1);
        };
        for (double hz : { 100.0, 1000.0 })
        {
            const double w = 2.0 * kPi * hz / 48000.0;
            EXPECT_LT (std::abs (response (ch.inputHighpass, w) / highpass1 (48000.0, row.bassHz, w) - 1.0), 1e-9);
        }
        for (double w : { dc, 2.0 * kPi * 1000.0 / r, nyquist - 1e-3 })
        {
            EXPECT_LT (std::abs (response (ch.shelf, w) / shelf1 (r, row.shelfHz, open * f, row.shelfFactor * f, w, false) - 1.0), 1e-9);
            const double inverseShelf = row.k.gain > 0.05 ? f : 0.35;
            EXPECT_LT (std::abs (response (ch.shelfInverse, w) * shelf1 (r, 180.0, 1.0, inverseShelf, w, false) - 1.0), 1e-9);
        }
    }

    const auto& t = dcDistortionTables<double>();
    ZEPH_DC_Distortion<double> full, middle;
    settleDc (full, 48000.0, { 1.0, 0.5, 0.5, 0.5 });
    settleDc (middle, 48000.0, { 0.5, 0.5, 0.5, 0.5 });
    const double weight9 = 0.999999;
    for (std::size_t j = 0; j <= 10; ++j)
    {
        SCOPED_TRACE (j);
        const double v = double (j);
        EXPECT_NEAR (full.getChannel().levelTables[0].evaluate (v), (1.0 - weight9) * t.shelfWeight[8][j] + weight9 * t.shelfWeight[9][j], 1e-12);
        EXPECT_NEAR (middle.getChannel().levelTables[0].evaluate (v), t.shelfWeight[5][j], 1e-12);
    }
    EXPECT_NEAR (full.getChannel().levelTables[1].evaluate (3.3), 2.0, 1e-12);
    EXPECT_NEAR (full.getChannel().levelTables[2].evaluate (7.7), 1.0, 1e-12);
    EXPECT_NEAR (middle.getChannel().levelTables[1].evaluate (0.5), 0.7, 1e-12);

    // At rest the envelope decays to 0 and the level index to its first
    // entry: the weights settle to row 5 read there.
    const auto& ch = middle.getChannel();
    const double at = 0.887784091;
    EXPECT_NEAR (ch.weightSmoothers[0].state, t.shelfWeight[5][0] + at * (t.shelfWeight[5][1] - t.shelfWeight[5][0]), 1e-9);
    EXPECT_NEAR (ch.weightSmoothers[1].state, 0.7 * ch.loopGain, 1e-9 * ch.loopGain);
    EXPECT_NEAR (ch.weightSmoothers[2].state, 1.0, 1e-9);
}

// Small signals leave both clippers on the straight pieces of their tables
// at rest (slopes k1 of the clip curve at -0.5 and k2 of stored curve 9 at
// 0.6) and the weights at their resting values a, b, c. The loop is then
//     fb = L (s - a z^-1 fb - b z^-1 S I fb),  fb / s = L / (1 + z^-1 L (a + b S I))
// with L the 2.5 Hz low-pass, S the low shelf and I the inverse low shelf,
// and the model's response the closed form through the converter. At
// 32 kHz (no converter banks) the loop runs at the host rate.
TEST (DcDistortion, SmallSignalResponseIsTheClosedLoop)
{
    const Knobs knobs[] = { { 0.5, 0.5, 0.5, 0.8 }, { 0.0, 1.0, 0.0, 0.8 }, { 1.0, 0.0, 1.0, 0.8 }, { 0.1, 0.3, 0.7, 0.8 } };
    const auto& curves = dcDistortionCurves<double>();
    const auto& tables = dcDistortionTables<double>();
    const double k1 = (clipCurveAt (tables.clipCurve, -0.5 + 1e-7) - clipCurveAt (tables.clipCurve, -0.5 - 1e-7)) / 2e-7;
    const double k2 = curveSlopeAt (FxWaveshaperKind::tanhHard4, 0.6);
    for (double fs : { 44100.0, 96000.0, 32000.0 })
        for (const auto& k : knobs)
            for (double hz : { 100.0, 1000.0, 5000.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, gain " << k.gain << ", treble " << k.treble << ", bass "
                                                 << k.bass << ", " << hz << " Hz");
                ZEPH_DC_Distortion<double> core;
                settleDc (core, fs, k);
                const auto& ch = core.getChannel();
                const auto& converter = ch.resampler;
                const double r = fs * double (converter.phases());
                const double w = 2.0 * kPi * hz / fs;
                const double g = k.gain;
                const double f = 1.0 / (curves.feedbackRatio.evaluate (g) * 2306.2730627306273 + 1.0);
                const double open = curves.openLoop.evaluate (g) * 79432.82347242821;
                const double a = ch.weightSmoothers[1].state, b = ch.weightSmoothers[0].state, c = ch.weightSmoothers[2].state;
                const double bassHz = curves.bassBase.evaluate (g) * curves.bassFactor.evaluate (k.bass);
                const double trebleHz = std::min (curves.trebleCorner.evaluate (k.treble), 0.4999 * r);

                const Complex expected
                    = curves.inputGain.evaluate (g) * highpass1 (fs, bassHz, w) * c * highpass1 (fs, 7.5, w)
                      * highpass1 (fs, 2.125, w) * lowpass1 (fs, 6000.0, w) * curves.volume.evaluate (k.volume) * 0.4597 * 3.136
                      * convertedResponse (converter, w, [&] (double t) {
                            const Complex z1 = std::polar (1.0, -t);
                            const Complex L = lowpass1 (r, 2.5, t);
                            const Complex S = shelf1 (r, curves.shelfCorner.evaluate (g), open * f, curves.shelfFactor.evaluate (g) * f, t, false);
                            const Complex I = 1.0 / shelf1 (r, 180.0, 1.0, g > 0.05 ? f : 0.35, t, false);
                            return L / (1.0 + z1 * L * (a + b * S * I)) * open * k1 * k2 * lowpass1 (r, trebleHz, t);
                        });
                const Complex measured = measure ([&] (double x) { core.processMono (x); return x; }, fs, hz, 1e-9, 1.5);
                EXPECT_LT (std::abs (measured / expected - 1.0), 1e-6)
                    << "measured " << std::abs (measured) << ", expected " << std::abs (expected);
            }
}

// The drive glides over 0.425 s (5100 control ticks at 48 kHz), the other
// knobs over 0.125 s (1500).
TEST (DcDistortion, DriveGlidesSlowerThanTheOtherKnobs)
{
    ZEPH_DC_Distortion<double> core;
    settleDc (core, 48000.0, { 0.5, 0.5, 0.5, 0.5 });
    core.setParameter ("fGain", 1.0);
    core.setParameter ("fVolume", 1.0);
    fxsignals::settle (core, 4 * 1500 + 8);
    const auto& s = core.getSettings();
    EXPECT_EQ (s.volume.current, 1.0);
    EXPECT_GT (s.gain.current, 0.6);
    EXPECT_LT (s.gain.current, 1.0);
    EXPECT_EQ (s.setup.drive.applied, s.gain.current);
    fxsignals::settle (core, 4 * 3600);
    EXPECT_EQ (s.gain.current, 1.0);
    EXPECT_NEAR (core.getChannel().inputGain, 16.917, 1e-12);
}

// Four phases at 44.1 and 48 kHz, two at 88.2 and 96, one at 176.4 and 192;
// rates without banks run the loop once at the host rate and still play.
// Silence in gives silence out (to rounding); volume 0 silences a loud input.
TEST (DcDistortion, ConverterPhasesSilenceAndVolume)
{
    const struct
    {
        double fs;
        std::size_t phases;
    } rows[] = { { 44100.0, 4 }, { 48000.0, 4 }, { 88200.0, 2 }, { 96000.0, 2 }, { 176400.0, 1 },
                 { 192000.0, 1 }, { 32000.0, 1 }, { 22050.0, 1 }, { 64000.0, 1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        ZEPH_DC_Distortion<float> core;
        settleDc (core, row.fs, { 1.0, 1.0, 0.5, 0.5 });
        EXPECT_EQ (core.getChannel().resampler.phases(), row.phases);
        // The clippers' values at rest are taken off to rounding.
        const auto silent = fxsignals::runMono (core, std::vector<double> (4096, 0.0));
        EXPECT_LT (fxsignals::rms (silent, 0, silent.size()), 1e-9);
        const auto y = fxsignals::runMono (core, fxsignals::sine (440.0, row.fs, std::size_t (row.fs * 0.2), 0.3));
        EXPECT_GT (fxsignals::rms (y, y.size() / 2, y.size()), 0.02);
    }
    ZEPH_DC_Distortion<double> muted;
    settleDc (muted, 48000.0, { 1.0, 1.0, 1.0, 0.0 });
    const auto y = fxsignals::runMono (muted, fxsignals::sine (440.0, 48000.0, 4800, 0.9));
    EXPECT_EQ (fxsignals::rms (y, 0, y.size()), 0.0);
}

TEST (DcDistortion, StereoFloatDoubleAndRegistry)
{
    const auto l = fxsignals::sine (220.0, 48000.0, 4800, 0.4), r = fxsignals::sine (330.0, 48000.0, 4800, 0.2);
    ZEPH_DC_Distortion<float> stereo, mono;
    stereo.prepare (48000.0f);
    mono.prepare (48000.0f);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_DC_Distortion> (48000.0, { { "fGain", 0.8 }, { "fTreble", 0.7 } },
                                                                       fxsignals::sine (196.0, 48000.0, 24000, 0.5)),
               1e-3);

    ASSERT_GE (fxmodelchecks::expectRegistryRow ("DcDistortion_circuit", "DcDistortion_circuit DC Distortion",
                                                 "DC Distortion Circuit", "220704"),
               0);
    fxmodelchecks::expectInOutCircuitWithParameters (
        "DcDistortion_circuit", { { "fGain", 0.5 }, { "fTreble", 0.5 }, { "fBass", 0.5 }, { "fVolume", 0.5 } });
}
} // namespace
} // namespace dcdistortion_tests
