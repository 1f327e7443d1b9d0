// The Ross compressor pedal: its knob curves against their decibel points,
// the settings each sustain gives, the small-signal gain against the
// filters' closed forms and the make-up curve, the onset of compression at
// the threshold curve, the flat output above it, the release time, the
// level, the rates of the saturating section, polarity, the stereo sum,
// float against double, the registry row, and a run through qv-netrun.
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/dynamics/rosscomp.h"
#include "models/effects/dynamics/rosscompdefaults.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace rosscomp_tests
{
namespace
{

using namespace fxsignals;
namespace rd = qv::fx::rosscompdefaults;

namespace
{
// A sine that fades in over 50 ms, so that no onset transient reaches the
// detector.
std::vector<double> fadedSine (double hz, double fs, size_t n, double amplitude)
{
    auto x = sine (hz, fs, n, amplitude);
    const auto fade = static_cast<size_t> (0.05 * fs);
    for (size_t i = 0; i < std::min (fade, n); ++i)
        x[i] *= 0.5 - 0.5 * std::cos (kPi * static_cast<double> (i) / static_cast<double> (fade));
    return x;
}

// |H| at f of the first-order sections as the filter designs define them.
double bilinearPole (double f0, double fs)
{
    const double t = std::tan (kPi * f0 / fs);
    return (1.0 - t) / (1.0 + t);
}

std::complex<double> zInverse (double f, double fs)
{
    return std::polar (1.0, -2.0 * kPi * f / fs);
}

double highpassGain (double f0, double f, double fs)
{
    const double p = bilinearPole (f0, fs);
    const auto z1 = zInverse (f, fs);
    return std::abs ((1.0 + p) / 2.0 * (1.0 - z1) / (1.0 - p * z1));
}

double lowShelfGain (double f0, double shelf, double f, double fs)
{
    const double p = bilinearPole (f0, fs);
    const auto z1 = zInverse (f, fs);
    const double b0 = ((shelf + 1.0) - (shelf - 1.0) * p) / 2.0, b1 = ((shelf - 1.0) - (shelf + 1.0) * p) / 2.0;
    return std::abs ((b0 + b1 * z1) / (1.0 - p * z1));
}

double expLowpassGain (double f0, double f, double fs)
{
    const double p = std::exp (-2.0 * kPi * f0 / fs);
    return std::abs ((1.0 - p) / (1.0 - p * zInverse (f, fs)));
}

// The small-signal slopes of the two saturating curves (about 0.999 and
// -25.08 at the offsets they are read at).
constexpr double kSlopeA = 0.999;
constexpr double kSlopeB = 25.08;

// The gain from the input to the detector signal for a small sine at f,
// without the make-up gain: the input high-pass, the saturating section at
// the internal rate r (its hold-and-average banks, both curves' slopes,
// high-pass and emphasis), the 1250 Hz smoothing low-pass.
template <typename T>
double smallSignalGain (const ZEPH_Ross_Comp<T>& comp, double f, double fs, double r)
{
    const auto& rs = comp.getChannel (0).resampler;
    double banks = 0.0;
    for (size_t p = 0; p < rs.phases(); ++p)
        banks += double (rs.upBank.sums[p]) * double (rs.downBank.sums[p]);
    return highpassGain (40.0, f, fs) * banks * kSlopeA * highpassGain (50.0, f, r)
         * lowShelfGain (9000.0, 0.12589254117941673, f, r) * kSlopeB * expLowpassGain (1250.0, f, fs);
}

//==============================================================================

TEST (RossCompRegistry, RowAndParameters)
{
    const int row = fxmodelchecks::expectRegistryRow ("RossComp_circuit", "RossComp_circuit Ross Compressor", "Ross Compressor Circuit", "220509");
    ASSERT_GE (row, 0);
    // Registered right after the harmonist.
    ASSERT_GE (row, 1);
    EXPECT_EQ (circuitRegistry::get (row - 1).typeName, "Harmony_circuit");
    fxmodelchecks::expectCreatesBothPrecisions<RossComp_circuit> ("RossComp_circuit");

    const fxmodelchecks::ParameterDefaults expected = { { "fSustain", 0.6 }, { "fLevel", 0.7 } };
    fxmodelchecks::expectParameters (ZEPH_Ross_Comp<float>().getParameters(), expected, true);
    fxmodelchecks::expectParameters (ZEPH_Ross_Comp<double>().getParameters(), expected, true);
}

//==============================================================================
// Curves.

// The gain curves' points are whole decibels in both precisions (the float
// copies hold their own single-precision values, within a few units of the
// last place of the double points); the time curves are exact.
TEST (RossCompCurves, PointsAreTheirDecibelsInBothPrecisions)
{
    const double makeupDb[] = { -2, 2, 12, 16, 18, 23, 23 };
    const double thresholdDb[] = { -22, -22, -22, -23, -23, -24, -25 };
    const double xs[] = { 0, 0.2, 0.4, 0.5, 0.6, 0.8, 1 };
    const auto& md = rd::rossMakeupCurve<double>().getPoints();
    const auto& mf = rd::rossMakeupCurve<float>().getPoints();
    const auto& td = rd::rossThresholdCurve<double>().getPoints();
    const auto& tf = rd::rossThresholdCurve<float>().getPoints();
    ASSERT_EQ (md.size(), 7u);
    ASSERT_EQ (mf.size(), 7u);
    ASSERT_EQ (td.size(), 7u);
    ASSERT_EQ (tf.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (xs[i]);
        EXPECT_EQ (md[i].first, xs[i]);
        EXPECT_EQ (mf[i].first, float (xs[i]));
        EXPECT_NEAR (toDb (md[i].second), makeupDb[i], 1e-12);
        EXPECT_NEAR (toDb (td[i].second), thresholdDb[i], 1e-12);
        EXPECT_NEAR (mf[i].second, md[i].second, 2e-7 * md[i].second);
        EXPECT_NEAR (tf[i].second, td[i].second, 2e-7 * td[i].second);
        EXPECT_NEAR (toDb (mf[i].second), makeupDb[i], 2e-6);
        EXPECT_NEAR (toDb (tf[i].second), thresholdDb[i], 2e-6);
    }
    const double attack[][2] = { { 0, 400 }, { 0.2, 300 }, { 0.5, 200 }, { 0.8, 200 }, { 1, 140 } };
    const double release[][2] = { { 0, 2600 }, { 0.2, 2200 }, { 0.5, 800 }, { 0.8, 600 }, { 1, 500 } };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (rd::rossAttackCurve<double>().getPoints()[i], std::make_pair (attack[i][0], attack[i][1]));
        EXPECT_EQ (rd::rossReleaseCurve<double>().getPoints()[i], std::make_pair (release[i][0], release[i][1]));
        EXPECT_EQ (rd::rossAttackCurve<float>().getPoints()[i], std::make_pair (float (attack[i][0]), float (attack[i][1])));
        EXPECT_EQ (rd::rossReleaseCurve<float>().getPoints()[i], std::make_pair (float (release[i][0]), float (release[i][1])));
    }
}

// What a sustain setting gives the channel, through the curves: times and
// their detector coefficients at the host rate (0.1 of the way left after
// the time), make-up gain, threshold and detector offset.
template <typename T>
void checkSustainSettings()
{
    const struct
    {
        double sustain, attackMs, releaseMs, makeup, threshold;
    } cases[] = {
        { 0.6, 200, 733.3333333333333, 7.943282347242816, 0.07079457843841377 },
        { 0.0, 400, 2600, 0.7943282347242815, 0.07943282347242814 },
        { 1.0, 140, 500, 14.125375446227547, 0.05623413251903491 },
        { -3.0, 400, 2600, 0.7943282347242815, 0.07943282347242814 },
        { 7.0, 140, 500, 14.125375446227547, 0.05623413251903491 },
        { 0.35, 250, 1500, 0.25 * 1.2589254117941673 + 0.75 * 3.981071705534973, 0.07943282347242814 },
        { 0.9, 170, 550, 14.125375446227547, 0.5 * (0.0630957344480193 + 0.05623413251903491) },
    };
    const double fs = 48000.0;
    const double eps = std::is_same_v<T, float> ? 2e-6 : 1e-13;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sustain);
        ZEPH_Ross_Comp<T> comp;
        comp.setParameter ("fSustain", T (c.sustain));
        comp.prepare (T (fs));
        settle (comp, 8);
        const auto& ch = comp.getChannel (0);
        const auto& times = comp.getSettings().detectorTimes;
        EXPECT_NEAR (times.attackMs.applied, c.attackMs, eps * c.attackMs);
        EXPECT_NEAR (times.releaseMs.applied, c.releaseMs, eps * c.releaseMs);
        EXPECT_NEAR (ch.envelope.attack, std::pow (0.1, 1.0 / (c.attackMs * 0.001 * fs)), eps);
        EXPECT_NEAR (ch.envelope.release, std::pow (0.1, 1.0 / (c.releaseMs * 0.001 * fs)), eps);
        EXPECT_NEAR (ch.makeupGain, c.makeup, eps * c.makeup);
        EXPECT_NEAR (ch.threshold, c.threshold, eps * c.threshold);
        EXPECT_EQ (ch.detectorOffset, ch.threshold * T (0.5));
    }
}

TEST (RossComp, SustainSetsTimesMakeupAndThresholdThroughTheCurves)
{
    checkSustainSettings<float>();
    checkSustainSettings<double>();
}

// A new sustain sets the times at the next tick; the make-up gain and the
// threshold glide to theirs over 0.125 s, as the level does.
TEST (RossComp, TimesFollowAtOnceGainsGlide)
{
    const double fs = 44100.0;
    ZEPH_Ross_Comp<double> comp;
    comp.prepare (fs);
    settle (comp, 64);
    comp.setParameter ("fSustain", 1.0);
    comp.setParameter ("fLevel", 0.2);
    settle (comp, 4);
    const auto& ch = comp.getChannel (0);
    EXPECT_EQ (ch.envelope.attack, std::pow (0.1, 1.0 / (140.0 * 0.001 * fs)));
    EXPECT_LT (ch.makeupGain, 8.0);
    EXPECT_GT (ch.outputGain, 0.69);
    settle (comp, size_t (0.005 * fs));
    EXPECT_GT (ch.makeupGain, 8.0);
    EXPECT_LT (ch.makeupGain, 14.0);
    settle (comp, size_t (0.125 * fs));
    EXPECT_EQ (ch.makeupGain, 14.125375446227547);
    EXPECT_EQ (ch.threshold, 0.05623413251903491);
    EXPECT_EQ (ch.outputGain, 0.2);
    EXPECT_EQ (comp.getSettings().smootherCoeffs.steps, 1378u);
}

//==============================================================================
// The static curve.

// Below the threshold the pedal is linear: the gain at 500 Hz is the
// filters' closed forms times the curves' slopes, the make-up gain and the
// level, at every sustain, and the gain reduction stays exactly 0. The
// oversampled section inverts.
template <typename T>
void checkSmallSignalGain (double fs)
{
    SCOPED_TRACE (fs);
    const double f = 500.0, a = 1e-4;
    for (const double sustain : { 0.0, 0.4, 0.6, 1.0 })
    {
        SCOPED_TRACE (sustain);
        ZEPH_Ross_Comp<T> comp;
        comp.setParameter ("fSustain", T (sustain));
        comp.prepare (T (fs));
        const auto in = fadedSine (f, fs, size_t (0.6 * fs), a);
        const auto out = runMono (comp, in);
        const auto& ch = comp.getChannel (0);
        EXPECT_EQ (ch.gainReduction, T (0));
        const double r = double (RossCompChannel<T>::internalRate (T (fs)));
        const double expected = smallSignalGain (comp, f, fs, r) * double (ch.makeupGain) * highpassGain (50.0, f, fs) * 0.7;
        const size_t from = size_t (0.2 * fs);
        const double measured = rms (out, from, out.size()) * std::sqrt (2.0) / a;
        EXPECT_NEAR (toDb (measured), toDb (expected), 0.1) << measured << " against " << expected;
        // Inverted: the output is the input's negative, a little late.
        double correlation = 0.0;
        for (size_t i = from; i < out.size(); ++i)
            correlation += out[i] * in[i];
        EXPECT_LT (correlation, -0.9 * rms (out, from, out.size()) * rms (in, from, in.size()) * double (in.size() - from));
    }
}

TEST (RossComp, BelowThresholdTheGainIsTheFiltersAndTheMakeup)
{
    checkSmallSignalGain<float> (44100.0);
    checkSmallSignalGain<double> (48000.0);
    checkSmallSignalGain<double> (192000.0);
}

// The detector hears the low-passed signal plus half the threshold, so
// compression sets in where the detector signal's peak reaches half the
// threshold: a sine 15 % below that leaves the gain reduction at 0, one 20 %
// above starts it.
TEST (RossComp, CompressionSetsInAtHalfTheThreshold)
{
    const double fs = 48000.0, f = 500.0;
    for (const double sustain : { 0.0, 0.6, 1.0 })
    {
        SCOPED_TRACE (sustain);
        ZEPH_Ross_Comp<double> probe;
        probe.setParameter ("fSustain", sustain);
        probe.prepare (fs);
        settle (probe, 8);
        const auto& p = probe.getChannel (0);
        const double r = RossCompChannel<double>::internalRate (fs);
        const double onset = 0.5 * p.threshold / (smallSignalGain (probe, f, fs, r) * p.makeupGain);
        for (const double factor : { 0.85, 1.2 })
        {
            ZEPH_Ross_Comp<double> comp;
            comp.setParameter ("fSustain", sustain);
            comp.prepare (fs);
            runMono (comp, fadedSine (f, fs, size_t (0.4 * fs), factor * onset));
            if (factor < 1.0)
            {
                EXPECT_EQ (comp.getChannel (0).gainReduction, 0.0);
            }
            else
            {
                EXPECT_GT (comp.getChannel (0).gainReduction, 0.0);
            }
        }
    }
}

// Above the threshold the output hardly follows the input: 30 dB more in
// gives less than 4 dB more out, and the detector signal's peak settles
// between half the threshold and twice it.
TEST (RossComp, AboveThresholdTheOutputStaysNearlyFlat)
{
    const double fs = 48000.0, f = 330.0;
    for (const double sustain : { 0.2, 0.6, 1.0 })
    {
        SCOPED_TRACE (sustain);
        std::vector<double> levels;
        for (const double a : { 0.015, 0.05, 0.15, 0.5 })
        {
            ZEPH_Ross_Comp<double> comp;
            comp.setParameter ("fSustain", sustain);
            comp.setParameter ("fLevel", 1.0);
            comp.prepare (fs);
            const auto out = runMono (comp, fadedSine (f, fs, size_t (3.0 * fs), a));
            const size_t from = size_t (2.0 * fs);
            levels.push_back (rms (out, from, out.size()));
            double top = 0.0;
            for (size_t i = from; i < out.size(); ++i)
                top = std::max (top, std::abs (out[i]));
            const double threshold = comp.getChannel (0).threshold;
            EXPECT_GT (top, 0.5 * threshold) << a;
            EXPECT_LT (top, 2.0 * threshold) << a;
        }
        EXPECT_LT (toDb (levels.back() / levels.front()), 4.0);
        EXPECT_GT (toDb (levels.back() / levels.front()), 0.0);
    }
}

//==============================================================================
// Times and level.

// After a loud note stops, the detector signal falls silent and the gain
// reduction decays by the release coefficient alone: to a tenth in the
// release time of the curve.
template <typename T>
void checkReleaseTime (double sustain, double releaseMs, double tolerance)
{
    SCOPED_TRACE (sustain);
    const double fs = 48000.0;
    ZEPH_Ross_Comp<T> comp;
    comp.setParameter ("fSustain", T (sustain));
    comp.prepare (T (fs));
    runMono (comp, fadedSine (220.0, fs, size_t (0.5 * fs), 0.5));
    settle (comp, size_t (0.05 * fs));
    const auto& ch = comp.getChannel (0);
    const double before = double (ch.gainReduction);
    ASSERT_GT (before, 1.0);
    const auto samples = size_t (std::lround (releaseMs * 0.001 * fs));
    settle (comp, samples);
    EXPECT_NEAR (double (ch.gainReduction) / before, 0.1, tolerance);
}

TEST (RossComp, GainReductionReleasesToATenthInTheReleaseTime)
{
    checkReleaseTime<double> (0.6, 733.3333333333333, 1e-9);
    checkReleaseTime<double> (0.0, 2600.0, 1e-9);
    checkReleaseTime<double> (1.0, 500.0, 1e-9);
    checkReleaseTime<float> (0.6, 733.3333333333333, 2e-3);
}

// The level scales the output after the detector: any level is the same
// signal scaled, and level 0 is silence (a new rate takes the level at
// once), and a new level glides.
TEST (RossComp, LevelScalesTheOutputOnly)
{
    const double fs = 48000.0;
    const auto in = fadedSine (196.0, fs, size_t (0.5 * fs), 0.3);
    ZEPH_Ross_Comp<double> reference, half, mute;
    half.setParameter ("fLevel", 0.35);
    mute.setParameter ("fLevel", 0.0);
    for (auto* c : { &reference, &half, &mute })
        c->prepare (fs);
    const auto y = runMono (reference, in), yh = runMono (half, in), ym = runMono (mute, in);
    for (size_t i = 8; i < in.size(); ++i)
    {
        ASSERT_NEAR (yh[i], 0.5 * y[i], 1e-15) << i;
        ASSERT_EQ (ym[i], 0.0) << i;
    }
    // A new level glides over 0.125 s.
    half.setParameter ("fLevel", 0.7);
    settle (half, size_t (0.06 * fs));
    EXPECT_GT (half.getChannel (0).outputGain, 0.6);
    EXPECT_LT (half.getChannel (0).outputGain, 0.7);
    settle (half, size_t (0.07 * fs));
    EXPECT_EQ (half.getChannel (0).outputGain, 0.7);
}

//==============================================================================
// Rates.

// The saturating section runs at twice the host rate, halved above 192 kHz
// (176.4 kHz for the 44.1 kHz family), and at the host rate where the
// converter has no banks for the pair (22.05 and 32 kHz), which keeps the
// pedal playing there.
TEST (RossComp, SaturatingSectionRateFollowsTheHostRate)
{
    const struct
    {
        double host, internal;
        size_t phases;
    } cases[] = { { 22050, 22050, 1 },   { 32000, 32000, 1 },   { 44100, 88200, 2 },   { 48000, 96000, 2 },
                  { 88200, 176400, 2 },  { 96000, 192000, 2 },  { 176400, 176400, 1 }, { 192000, 192000, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        EXPECT_EQ (RossCompChannel<double>::internalRate (c.host), c.internal);
        ZEPH_Ross_Comp<float> comp;
        comp.prepare (float (c.host));
        const auto out = runMono (comp, fadedSine (440.0, c.host, size_t (0.3 * c.host), 0.2));
        EXPECT_EQ (comp.getChannel (0).resampler.phases(), c.phases);
        EXPECT_GT (rms (out, out.size() / 2, out.size()), 0.005);
    }
}

//==============================================================================
// Stereo, precisions.

TEST (RossComp, StereoIsTheAverageProcessedOnce)
{
    const double fs = 44100.0;
    const auto l = sine (196.0, fs, 20000, 0.5), r = sine (311.0, fs, 20000, 0.3, 1.0);
    ZEPH_Ross_Comp<float> stereo, mono;
    stereo.prepare (float (fs));
    mono.prepare (float (fs));
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);
}

// The float core is the double core in single precision: on a compressed
// guitar-like note and its release the two stay within a thousandth.
TEST (RossComp, FloatAndDoubleAgree)
{
    const double fs = 48000.0;
    auto in = fadedSine (147.0, fs, size_t (1.5 * fs), 0.4);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] *= std::exp (-2.0 * double (i) / fs);
    for (const double sustain : { 0.1, 0.6, 1.0 })
    {
        SCOPED_TRACE (sustain);
        EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_Ross_Comp> (fs, { { "fSustain", sustain } }, in), 1e-3);
    }
}

//==============================================================================
// In a module, through qv-netrun: by its type name, float and double, mono
// and stereo. A quiet note comes out at the small-signal gain, inverted; a
// loud one is held near the threshold.

class RossCompNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (RossCompNetrun, CompressesInAModule)
{
    constexpr double rate = 48000.0;
    const auto quiet = fadedSine (500.0, rate, size_t (rate), 1e-4);
    const auto loud = fadedSine (500.0, rate, size_t (rate), 0.5);
    juce::AudioBuffer<float> buffer (2, static_cast<int> (quiet.size()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, float (quiet[size_t (i)]));
        buffer.setSample (1, i, float (loud[size_t (i)]));
    }
    const auto file = network ("<circuit stockname=\"RossComp_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>");
    ZEPH_Ross_Comp<double> probe;
    probe.prepare (rate);
    settle (probe, 8);
    const double gain = smallSignalGain (probe, 500.0, rate, 96000.0) * probe.getChannel (0).makeupGain
                      * highpassGain (50.0, 500.0, rate) * 0.7;
    for (const bool is64 : { false, true })
    {
        SCOPED_TRACE (is64 ? "double" : "float");
        // Mono: the quiet note alone.
        writeInput (std::vector<float> (quiet.begin(), quiet.end()), rate);
        juce::StringArray extra { "--mono" };
        if (is64)
            extra.add ("--double");
        auto result = runNetrun (file, extra);
        ASSERT_EQ (result.code, 0) << result.err;
        ASSERT_EQ (result.audio.getNumSamples(), buffer.getNumSamples());
        const float* y = result.audio.getReadPointer (0);
        const std::vector<double> out (y, y + result.audio.getNumSamples());
        EXPECT_NEAR (toDb (rms (out, 12000, out.size()) / rms (quiet, 12000, quiet.size())), toDb (gain), 0.15);

        // Stereo: the average of a quiet and a loud channel, on both outputs.
        extra.set (0, "--stereo");
        writeInput (buffer, rate);
        result = runNetrun (file, extra);
        ASSERT_EQ (result.code, 0) << result.err;
        ASSERT_EQ (result.audio.getNumChannels(), 2);
        const float* l = result.audio.getReadPointer (0);
        const float* r = result.audio.getReadPointer (1);
        double top = 0.0;
        for (int i = 0; i < result.audio.getNumSamples(); ++i)
        {
            ASSERT_EQ (l[i], r[i]) << i;
            if (i > 24000)
                top = std::max (top, double (std::abs (l[i])));
        }
        EXPECT_LT (top, 2.0 * 0.7 * probe.getChannel (0).threshold);
        EXPECT_GT (top, 0.5 * 0.7 * probe.getChannel (0).threshold * highpassGain (50.0, 500.0, rate));
    }
}
} // namespace
} // namespace
} // namespace rosscomp_tests
