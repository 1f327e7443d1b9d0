// The Dist+ distortion: its knob laws by hand from the curves' points, its
// small-signal response against the product of its sections (the clipping
// loop a one-pole filter about the bias), the converter phases at every
// rate, the rest offset removed, mono sum, float against double and the
// registry row.
#include "models/effects/drive/distplus.h"
#include "models/effects/drive/distplusdefaults.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace distplus_tests
{
namespace
{

namespace
{
using namespace driveresponse;

template <typename T>
void settleDistPlus (ZEPH_MXR_DISTPLUS<T>& core, double fs, double level, double drive)
{
    core.setParameter ("fLevel", T (level));
    core.setParameter ("fDrive", T (drive));
    core.prepare (T (fs));
    fxsignals::settle (core, 8);
}

double line (double x, double x0, double y0, double x1, double y1)
{
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}
} // namespace

// The values of the Part's edge cases, and the curves read between points.
TEST (DistPlus, KnobLawsAndCurves)
{
    const struct
    {
        double level, drive, outputGain, driveGain, postGain, bias, corner, tone;
    } rows[] = {
        { 0.0, 0.0, 0.0, -0.5, 0.29, 0.56, 3.65, 1.259 },
        { 0.5, 0.5, 0.15, -4.2195, 0.235, 0.6, 36.58, 1.906 },
        { 1.0, 1.0, 0.6, -35.6, 0.18, 0.82, 374.0, 2.371 },
        { 0.25, 0.65, 0.0375, -8.0, 0.2185, line (0.65, 0.5, 0.6, 0.8, 0.68), line (0.65, 0.6, 57.33, 0.7, 89.85),
          line (0.65, 0.6, 1.995, 0.7, 2.089) },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "level " << row.level << ", drive " << row.drive);
        ZEPH_MXR_DISTPLUS<double> core;
        settleDistPlus (core, 48000.0, row.level, row.drive);
        const auto& ch = core.getChannel();
        const auto& s = core.getSettings();
        EXPECT_NEAR (ch.outputGain, row.outputGain, 1e-7);
        EXPECT_NEAR (ch.driveGain / row.driveGain, 1.0, 2e-3);
        EXPECT_NEAR (ch.postGain, row.postGain, 1e-7);
        EXPECT_NEAR (ch.clipperBias, row.bias, 1e-12);
        EXPECT_NEAR (s.driveHighpassSettings.frequency.applied, row.corner, 1e-9);
        EXPECT_NEAR (s.tonePeakSettings.gain.current, row.tone, 1e-12);
        const double p = std::exp (-2.0 * kPi * 4500.0 / 192000.0);
        EXPECT_NEAR (ch.loopFeedbackCoeff, -p, 1e-15);
        EXPECT_NEAR (ch.loopInputScale, -5.956621435290105 * (1.0 - p), 1e-12);
    }
}

// A knob change glides: halfway through the 0.125 s it is between the two
// values, after it (rounded to whole control ticks) at the new one.
TEST (DistPlus, LevelGlidesOverAnEighthOfASecond)
{
    ZEPH_MXR_DISTPLUS<double> core;
    settleDistPlus (core, 48000.0, 0.0, 0.5);
    core.setParameter ("fLevel", 1.0);
    fxsignals::settle (core, 3000);
    const double halfway = core.getChannel().outputGain;
    EXPECT_GT (halfway, 0.05);
    EXPECT_LT (halfway, 0.59);
    fxsignals::settle (core, 3000 + 8);
    EXPECT_DOUBLE_EQ (core.getChannel().outputGain, double (0.6f));
}

// Small signals keep the clipper's input on the straight piece of its
// table about its operating point: the loop is then s / (1 - s p z^-1) with the curve's
// slope s there, the follower of the excess stays at 0, and the model is a
// linear system at the host rate whose response is the product of its
// sections through the converter. A silent twin takes off the rest offset
// and the DC blocker's settling. At 32 kHz (no converter banks) the stage
// runs at the host rate.
TEST (DistPlus, SmallSignalResponseIsTheProductOfItsSections)
{
    const double level = 0.7;
    for (double fs : { 44100.0, 96000.0, 32000.0 })
        for (double drive : { 0.0, 0.5, 1.0 })
            for (double hz : { 80.0, 1000.0, 6000.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, drive " << drive << ", " << hz << " Hz");
                ZEPH_MXR_DISTPLUS<double> core, silent;
                settleDistPlus (core, fs, level, drive);
                settleDistPlus (silent, fs, level, drive);
                // Past the knobs' glides and the loop's settling at rest.
                fxsignals::settle (core, std::size_t (fs));
                fxsignals::settle (silent, std::size_t (fs));
                const auto& ch = core.getChannel();
                const auto& converter = ch.resampler;
                const double r = fs * double (converter.phases());
                const double w = 2.0 * kPi * hz / fs;
                const auto& curves = distPlusCurves<double>();
                const double bias = curves.clipperBias.evaluate (drive);
                const double corner = curves.driveCorner.evaluate (drive);
                const double tone = curves.toneGain.evaluate (drive);
                const double p = std::exp (-2.0 * kPi * 4500.0 / r);
                // The rest level is read from the other curve, so at rest the
                // loop holds an offset and the clipper sits a little off the
                // bias; the silent twin shows where.
                const double operating = bias - silent.getChannel().loopFeedback;
                const double slope = curveSlopeAt (FxWaveshaperKind::hard2, operating);
                const double t = 1.5514500141143799 * drive - 0.301023006439209 * (1.0 - drive);
                const double driveGain = -std::pow (10.0, t);
                const double postGain = 0.18000000715255737 + 0.10999999940395355 * (1.0 - drive);

                const Complex front = 1.12 * highpass1 (fs, 5.0, w) * highpass1 (fs, corner, w)
                                      * peak (fs, 250.0, 2.0, 1.585, w) * -5.956621435290105 * (1.0 - p) * driveGain;
                const Complex expected = front * level * level * 0.6000000238418579
                                         * convertedResponse (converter, w, [&] (double a) {
                                               return loop (slope, slope * p, a) * postGain * highpass1 (r, 1.0, a)
                                                      * peak (r, 884.0, 0.3, tone, a)
                                                      * shelf1 (r, 3522.0, 1.8, 1.531, a, true);
                                           });

                // A clipper input within 1e-6 of its operating point.
                const double amplitude = 1e-6 * (1.0 - slope * p) / (std::abs (front) * 1.2);
                const Complex measured = measure ([&] (double x) {
                    double rest = 0.0;
                    silent.processMono (rest);
                    core.processMono (x);
                    return x - rest;
                }, fs, hz, amplitude);
                EXPECT_LT (std::abs (measured / expected - 1.0), 1e-6)
                    << "measured " << std::abs (measured) << ", expected " << std::abs (expected);
            }
}

// Four phases at 44.1 and 48 kHz, two at 88.2 and 96, one at 176.4 and 192;
// rates without banks run the stage once at the host rate and still play.
// At rest the output settles to 0 whatever the bias leaves.
TEST (DistPlus, ConverterPhasesAndRest)
{
    const struct
    {
        double fs;
        std::size_t phases;
    } rows[] = { { 44100.0, 4 }, { 48000.0, 4 }, { 88200.0, 2 }, { 96000.0, 2 }, { 176400.0, 1 },
                 { 192000.0, 1 }, { 32000.0, 1 }, { 22050.0, 1 }, { 384000.0, 1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        ZEPH_MXR_DISTPLUS<float> core;
        settleDistPlus (core, row.fs, 0.5, 1.0);
        EXPECT_EQ (core.getChannel().resampler.phases(), row.phases);
        const auto y = fxsignals::runMono (core, fxsignals::sine (440.0, row.fs, std::size_t (row.fs * 0.2), 0.3));
        EXPECT_GT (fxsignals::rms (y, y.size() / 2, y.size()), 0.05);
        const auto rest = fxsignals::runMono (core, std::vector<double> (std::size_t (row.fs * 8.0), 0.0));
        EXPECT_LT (std::abs (rest.back()), 1e-5);
    }
}

TEST (DistPlus, StereoFloatDoubleAndRegistry)
{
    const auto l = fxsignals::sine (220.0, 48000.0, 4800, 0.4), r = fxsignals::sine (330.0, 48000.0, 4800, 0.2);
    ZEPH_MXR_DISTPLUS<float> stereo, mono;
    stereo.prepare (48000.0f);
    mono.prepare (48000.0f);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    // Clipped signal at full drive: float follows double closely.
    EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_MXR_DISTPLUS> (48000.0, { { "fDrive", 1.0 }, { "fLevel", 0.6 } },
                                                                      fxsignals::sine (196.0, 48000.0, 24000, 0.5)),
               1e-3);

    ASSERT_GE (fxmodelchecks::expectRegistryRow ("MXRDistPlus_circuit", "MXRDistPlus_circuit MXR Dist+ Distortion",
                                                 "MXR Dist+ Distortion Circuit", "220704"),
               0);
    fxmodelchecks::expectInOutCircuitWithParameters ("MXRDistPlus_circuit", { { "fLevel", 0.5 }, { "fDrive", 0.5 } });
}
} // namespace
} // namespace distplus_tests
