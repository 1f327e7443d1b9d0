#include "clones/nonlinearstage.h"

#include "tests/clones/clonetestsignals.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace nonlinearstage_tests
{
namespace
{
using clonetest::toDb;

template <typename T>
class NonlinearTypes : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (NonlinearTypes, SampleTypes);

// The curve in the drive's domain: v = (x - offset) drive.
double curve (double v, double drive, double mix)
{
    return ((1.0 - mix) * std::tanh (v) + mix * std::clamp (v, -1.0, 1.0)) / std::tanh (drive);
}

// The mean of the curve between two arguments: Simpson's rule on each side
// of the hard clip's knees, so that it is exact for the clip's linear pieces.
double meanOfCurve (double a, double b, double drive, double mix)
{
    std::vector<double> ends { a, b };
    for (double knee : { -1.0, 1.0 })
        if ((knee - a) * (knee - b) < 0.0)
            ends.push_back (knee);
    std::sort (ends.begin(), ends.end());
    double integral = 0.0;
    for (std::size_t i = 0; i + 1 < ends.size(); ++i)
    {
        const int n = 2000;
        const double lo = ends[i], h = (ends[i + 1] - lo) / n;
        double sum = curve (lo, drive, mix) + curve (ends[i + 1], drive, mix);
        for (int j = 1; j < n; ++j)
            sum += (j % 2 ? 4.0 : 2.0) * curve (lo + j * h, drive, mix);
        integral += sum * h / 3.0;
    }
    return integral / std::abs (b - a);
}

template <typename T>
struct Distortion
{
    kvtTG::GenericDistortionParameters<T> record;
    kvtTG::GenericDistortion<T> shaper;

    Distortion (T drive, T mix, T bias, bool antiAliased)
    {
        record.drive = drive;
        record.hardClipMix = mix;
        record.bias = bias;
        record.antiAliased = antiAliased;
        shaper.parameters = &record;
        shaper.reset (48000.0);
    }
};

TYPED_TEST (NonlinearTypes, ConstructionValuesHoldUntilARecordIsRead)
{
    using T = TypeParam;
    kvtTG::GenericDistortion<T> g;
    g.tanhState = T (3);
    ASSERT_TRUE (g.reset (44100.0));
    EXPECT_EQ (g.sampleRate, T (44100));
    EXPECT_EQ (g.drive, T (1));
    EXPECT_EQ (g.offset, T (0));
    EXPECT_EQ (g.clipMix, T (0));
    EXPECT_FALSE (g.antiderivative);
    EXPECT_EQ (g.tanhState, T (0));
    // Without a record it is plain tanh, unit at 1.
    EXPECT_EQ (g.processAudioSample (T (1)), T (1));
    EXPECT_NEAR (g.processAudioSample (T (0.5)), T (std::tanh (0.5) / std::tanh (1.0)), T (1e-6));
    // A drive written directly is normalised by its own tanh.
    g.drive = T (3);
    EXPECT_NEAR (g.processAudioSample (T (1)), T (1), T (1e-6));
    EXPECT_NEAR (g.processAudioSample (T (0.2)), T (std::tanh (0.6) / std::tanh (3.0)), T (1e-6));
}

TYPED_TEST (NonlinearTypes, PlainCurveIsTanhBlendedWithAHardClip)
{
    using T = TypeParam;
    const double tolerance = std::is_same_v<T, float> ? 2e-6 : 1e-14;
    struct Case
    {
        double drive, mix, bias;
    };
    for (const Case c : { Case { 1.0, 0.0, 0.0 }, Case { 4.0, 0.0, 0.0 }, Case { 4.0, 0.5, 0.1 }, Case { 0.3, 1.0, -0.2 },
                          Case { 12.0, 0.25, 0.05 } })
    {
        Distortion<T> d (T (c.drive), T (c.mix), T (c.bias), false);
        // A stored curve type other than 2 still runs this curve.
        d.record.curveType = 5;
        d.shaper.updateParameters();
        EXPECT_EQ (d.shaper.curveKind, 2);
        for (double x : { -3.0, -1.0, -0.4, 0.0, 0.2, 0.7, 1.0, 2.5 })
        {
            const double v = (double (T (x)) - double (T (c.bias))) * double (T (c.drive));
            EXPECT_NEAR (d.shaper.processAudioSample (T (x)), curve (v, double (T (c.drive)), double (T (c.mix))),
                         tolerance * std::max (1.0, 1.0 / std::tanh (c.drive)))
                << c.drive << " " << c.mix << " " << x;
        }
        // The plain form leaves the histories alone.
        EXPECT_EQ (d.shaper.tanhState, T (0));
    }
    Distortion<T> unit (T (3), T (0), T (0), false);
    EXPECT_NEAR (unit.shaper.processAudioSample (T (1)), T (1), T (1e-6));
}

// The antiderivative form answers the mean of the curve between the
// previous argument and this one, in both sample types to the type's own
// rounding: no digits go to the difference of the antiderivatives, however
// short the step; equal arguments give the curve there; beyond |u| = 85
// ln cosh is taken as |u| - ln 2.
TYPED_TEST (NonlinearTypes, AntiderivativeFormIsTheCurvesMeanOverEachStep)
{
    using T = TypeParam;
    const bool single = std::is_same_v<T, float>;
    for (double mix : { 0.0, 0.35, 1.0 })
    {
        // A loud swing, then a quiet one whose steps reach down to 1e-7.
        for (double amplitude : { 1.3, 1e-4 })
        {
            Distortion<T> d (T (2.5), T (mix), T (0.1), true);
            const double k = double (d.shaper.drive);
            double previous = 0.0;
            for (int n = 0; n < 400; ++n)
            {
                const T x = T (amplitude * std::sin (0.07 * n));
                const T y = d.shaper.processAudioSample (x);
                const T uT = (x - d.shaper.offset) * d.shaper.drive;
                const double u = double (uT);
                const double expected = u == previous ? curve (u, k, mix) : meanOfCurve (previous, u, k, mix);
                ASSERT_NEAR (double (y), expected, single ? 2e-7 : 1e-9) << mix << " " << amplitude << " " << n;
                EXPECT_EQ (d.shaper.tanhState, uT);
                EXPECT_EQ (d.shaper.clipState, uT);
                previous = u;
            }
        }
    }

    // Short steps across a knee of the hard clip, where the clip's
    // antiderivative has a kink: the mean is still the share of each piece.
    struct Step
    {
        double from, to;
    };
    for (const Step step : { Step { 1.0 - 3e-6, 1.0 + 5e-6 }, Step { -1.0 + 2e-6, -1.0 - 1e-6 }, Step { 0.9999999, 1.0000002 } })
    {
        Distortion<T> knee (T (1), T (1), T (0), true);
        knee.shaper.processAudioSample (T (step.from));
        const double expected = meanOfCurve (double (T (step.from)), double (T (step.to)), 1.0, 1.0);
        EXPECT_NEAR (knee.shaper.processAudioSample (T (step.to)), expected, single ? 2e-7 : 1e-12) << step.from;
    }

    // Two equal arguments: the midpoint forms.
    Distortion<T> same (T (2), T (0.5), T (0), true);
    same.shaper.processAudioSample (T (0.3));
    EXPECT_NEAR (same.shaper.processAudioSample (T (0.3)), T (curve (0.6, 2.0, 0.5)), T (1e-6));

    // Into the large-argument range: both ends use |v| - ln 2, so the tanh
    // term's mean is exactly the slope 1 (over tanh k) on one side of 0, and
    // 0 across a symmetric jump.
    Distortion<T> big (T (1), T (0), T (0), true);
    big.shaper.processAudioSample (T (10));
    EXPECT_NEAR (big.shaper.processAudioSample (T (100)), T (1 / std::tanh (1.0)), T (1e-5));
    EXPECT_EQ (big.shaper.processAudioSample (T (-100)), T (0));

    // clearState forgets both histories.
    big.shaper.clearState();
    EXPECT_EQ (big.shaper.tanhState, T (0));
    EXPECT_EQ (big.shaper.clipState, T (0));
}

TYPED_TEST (NonlinearTypes, MorphInterpolatesDriveInDecibelsAndClipMixLinearly)
{
    using T = TypeParam;
    std::vector<kvtTG::MorphEntry<T>> entries (3);
    entries[0].params.distortionSettings.drive = T (1);
    entries[0].params.distortionSettings.hardClipMix = T (0.2);
    entries[1].params.distortionSettings.drive = T (4);
    entries[1].params.distortionSettings.hardClipMix = T (0.6);
    entries[2].params.distortionSettings.drive = T (9);

    Distortion<T> d (T (7), T (0.9), T (0.05), false);
    d.shaper.attach (&entries, 5);
    ASSERT_TRUE (d.shaper.selectPair (0, 1));
    d.shaper.updateParameters();
    EXPECT_EQ (d.shaper.drive, T (7)); // morphing off: the record's own values
    EXPECT_EQ (d.shaper.clipMix, T (0.9));

    d.shaper.setMorphingEnabled (true);
    for (double t : { 0.0, 0.25, 0.5, 1.0 })
    {
        d.shaper.setPosition (T (t));
        d.shaper.updateParameters();
        EXPECT_NEAR (d.shaper.drive, T (std::pow (1.0, 1.0 - t) * std::pow (4.0, t)), T (1e-5)) << t;
        EXPECT_NEAR (d.shaper.clipMix, T (0.2 + 0.4 * t), T (1e-6)) << t;
        EXPECT_EQ (d.shaper.offset, T (0.05)); // the bias stays the record's
    }
    d.shaper.setPosition (T (0.5));
    d.shaper.updateParameters();
    EXPECT_NEAR (d.shaper.drive, T (2), T (1e-6)); // the geometric mean, not 2.5
    const double v = (0.5 - double (T (0.05))) * double (d.shaper.drive);
    EXPECT_NEAR (d.shaper.processAudioSample (T (0.5)), T (curve (v, double (d.shaper.drive), 0.4)), T (1e-5));

    ASSERT_TRUE (d.shaper.selectPair (1, 2));
    d.shaper.setPosition (T (0.5));
    d.shaper.updateParameters();
    EXPECT_NEAR (d.shaper.drive, T (6), T (1e-5));
}

// A drive of 0 (or NaN) would divide by tanh (0): it is held at a tiny
// positive drive, where the curve is the identity; the curve depends on the
// magnitude of the drive only.
TYPED_TEST (NonlinearTypes, DegenerateDrivesStayFinite)
{
    using T = TypeParam;
    for (bool antiAliased : { false, true })
    {
        for (T drive : { T (0), std::numeric_limits<T>::quiet_NaN() })
        {
            Distortion<T> d (drive, T (0.5), T (0), antiAliased);
            for (int n = 0; n < 50; ++n)
            {
                const T x = T (0.6 * std::sin (0.3 * n));
                const T y = d.shaper.processAudioSample (x);
                ASSERT_TRUE (std::isfinite (y));
                if (! antiAliased)
                {
                    EXPECT_NEAR (y, x, T (1e-4));
                }
            }
        }
        Distortion<T> negative (T (-3), T (0.3), T (0.1), antiAliased);
        Distortion<T> positive (T (3), T (0.3), T (0.1), antiAliased);
        for (int n = 0; n < 50; ++n)
        {
            const T x = T (0.9 * std::sin (0.2 * n));
            EXPECT_EQ (negative.shaper.processAudioSample (x), positive.shaper.processAudioSample (x));
        }
    }
}

template <typename T>
kvtTG::BiasPoint<T> point (T bias, T level)
{
    kvtTG::BiasPoint<T> p;
    p.biasValue = bias;
    p.inputLevel = level;
    return p;
}

TYPED_TEST (NonlinearTypes, BiasFollowerIsATenHertzLowPassOfTheRectifiedInput)
{
    using T = TypeParam;
    kvtTG::BiasCurve<T> curve;
    for (int i = 0; i <= 100; ++i)
        curve.biasTable.push_back (T (2 * i) / T (100));
    kvtTG::DynamicBias<T> bias;
    bias.settings = &curve;
    ASSERT_TRUE (bias.reset (48000.0));
    EXPECT_EQ (bias.envelopeFilter.settings().filterType, 1);
    const double at10 = std::abs (clonetest::toneGain ([&] (double x) { return bias.envelopeFilter.processSample (T (x)); },
                                                       10.0, 48000.0, 48000, 48000));
    EXPECT_NEAR (toDb (at10), -3.0103, 0.01);
    EXPECT_NEAR (toDb (std::abs (clonetest::toneGain ([&] (double x) { return bias.envelopeFilter.processSample (T (x)); },
                                                      40.0, 48000.0, 48000, 48000))),
                 toDb (1.0 / std::sqrt (1.0 + std::pow (std::tan (clonetest::kPi * 40 / 48000) / std::tan (clonetest::kPi * 10 / 48000), 2.0))),
                 0.01);

    // A steady -0.5 settles to a level of 0.5 x 1.55, read from the table.
    bias.clearState();
    T b = T (0);
    for (int n = 0; n < 48000; ++n)
        b = bias.processAudioSample (T (-0.5));
    EXPECT_NEAR (b, T (2 * 0.775), T (3e-4));
    // A loud input clamps the level at 1: the last table value.
    for (int n = 0; n < 48000; ++n)
        b = bias.processAudioSample (T (3));
    EXPECT_NEAR (b, T (2), T (1e-6));

    // Without a curve there is no bias.
    kvtTG::DynamicBias<T> bare;
    bare.reset (48000.0);
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ (bare.processAudioSample (T (0.7)), T (0));
}

TYPED_TEST (NonlinearTypes, BiasCurveLookupsAndTheirEdges)
{
    using T = TypeParam;
    using DB = kvtTG::DynamicBias<T>;
    std::vector<T> table;
    for (int i = 0; i <= 100; ++i)
        table.push_back (T (0.3) + T (i * i) / T (10000));

    kvtTG::BiasCurve<T> c;
    c.biasTable = table;
    c.breakpointsA = { point (T (1), T (0.5)), point (T (3), T (1)) };
    c.breakpointsB = { point (T (-1), T (0.25)) };
    EXPECT_EQ (DB::curveLookup (c, T (0)), T (0));  // level 0: no bias, whatever B[0] holds
    EXPECT_EQ (DB::curveLookup (c, T (1)), table[100]);
    EXPECT_NEAR (DB::curveLookup (c, T (0.255)), table[25] + (table[26] - table[25]) * T (0.5), T (1e-6));

    // Tables of other lengths give way to the first point list.
    for (std::size_t n : { 100u, 102u, 0u })
    {
        c.biasTable.assign (n, T (7));
        EXPECT_NEAR (DB::curveLookup (c, T (0.25)), T (0.5), T (1e-6)) << n; // half way to (0.5, 1)
        EXPECT_NEAR (DB::curveLookup (c, T (0.75)), T (2), T (1e-6)) << n;
        EXPECT_NEAR (DB::curveLookup (c, T (1)), T (3), T (1e-6)) << n;
    }
    // Lookup mode 1 reads the second list; past its last point, the line
    // through the origin and that point.
    c.lookupMode = 1;
    EXPECT_NEAR (DB::curveLookup (c, T (0.125)), T (-0.5), T (1e-6));
    EXPECT_NEAR (DB::curveLookup (c, T (0.75)), T (-3), T (1e-6));
    c.breakpointsB.clear();
    EXPECT_EQ (DB::curveLookup (c, T (0.5)), T (0));
    // A last point at level 0 keeps its value rather than dividing by 0.
    c.breakpointsB = { point (T (0.4), T (0)) };
    EXPECT_EQ (DB::curveLookup (c, T (0.5)), T (0.4));
}

TYPED_TEST (NonlinearTypes, MorphBlendsTheTwoClonesBiasCurves)
{
    using T = TypeParam;
    std::vector<kvtTG::MorphEntry<T>> entries (2);
    for (int i = 0; i <= 100; ++i)
    {
        entries[0].params.biasSettings.biasTable.push_back (T (i) / T (100));
        entries[1].params.biasSettings.biasTable.push_back (T (-2) * T (i) / T (100));
    }
    kvtTG::BiasCurve<T> own;
    kvtTG::DynamicBias<T> bias;
    bias.settings = &own;
    bias.reset (48000.0);
    bias.attach (&entries, 6);
    ASSERT_TRUE (bias.selectPair (0, 1));
    bias.morphingEnabled = true;
    bias.position = T (0.25);
    EXPECT_NEAR (bias.lookup (T (0.5)), T (0.5 + (-1.0 - 0.5) * 0.25), T (1e-6));
    EXPECT_EQ (bias.lookup (T (0)), T (0));

    // A clone without a full table takes part with its own curve.
    entries[1].params.biasSettings.biasTable.clear();
    entries[1].params.biasSettings.breakpointsA = { point (T (4), T (1)) };
    EXPECT_NEAR (bias.lookup (T (0.5)), T (0.5 + (2.0 - 0.5) * 0.25), T (1e-6));

    bias.morphingEnabled = false;
    EXPECT_EQ (bias.lookup (T (0.5)), T (0)); // its own curve is empty
}

// The total harmonic distortion of the shaper for a sine at levelDb (dB
// relative to 1): a tone centred on bin 171 of 8192 at 48 kHz (about 1 kHz),
// an odd bin so that no harmonic up to the 50th folds onto the tone, onto DC
// or onto another one. Harmonics above half the rate count where they fold
// to, so aliasing counts as distortion.
template <typename T>
double harmonicDistortion (double drive, double mix, double bias, bool antiAliased, double levelDb)
{
    constexpr int size = 8192, bin = 171, settle = 2048, harmonics = 50;
    Distortion<T> d (T (drive), T (mix), T (bias), antiAliased);
    const double amplitude = std::pow (10.0, levelDb / 20.0);
    std::vector<double> frame (size);
    for (int n = 0; n < settle + size; ++n)
    {
        const double x = amplitude * std::sin (2.0 * clonetest::kPi * bin * (n % size) / size);
        const T y = d.shaper.processAudioSample (T (x));
        if (n >= settle)
            frame[static_cast<std::size_t> (n % size)] = double (y);
    }
    std::vector<fftw_complex> spectrum (size / 2 + 1);
    auto plan = fftw_plan_dft_r2c_1d (size, frame.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_execute (plan);
    fftw_destroy_plan (plan);
    auto power = [&] (int k) {
        k %= size;
        k = k > size / 2 ? size - k : k;
        const auto& c = spectrum[static_cast<std::size_t> (k)];
        return c[0] * c[0] + c[1] * c[1];
    };
    double sum = 0.0;
    for (int h = 2; h <= harmonics; ++h)
        sum += power (h * bin);
    return std::sqrt (sum / power (bin));
}

// The antiderivative form must not add distortion of its own: at quiet
// levels, where the steps between samples are tiny and the difference of
// the antiderivatives cancels nearly all its digits, it has to follow the
// direct curve; loud, its averaging only takes away (aliases, the highest
// harmonics). The allowance over the direct form is the rounding of the
// sample type: in float the argument's own rounding alone gives the direct
// form 0.04 % at -100 dB.
TYPED_TEST (NonlinearTypes, AntiderivativeFormAddsNoDistortionAtAnyLevel)
{
    using T = TypeParam;
    const bool single = std::is_same_v<T, float>;
    struct Case
    {
        double drive, mix, bias;
    };
    const Case cases[] = { { 3.0, 0.0, 0.1 }, { 3.0, 0.0, 0.0 }, { 1.0, 0.5, -0.2 }, { 12.0, 0.3, 0.05 }, { 2.0, 1.0, 0.2 } };
    const double levels[] = { -100.0, -80.0, -60.0, -40.0, -20.0, 0.0 };
    std::string table = std::string (single ? "float" : "double") + ": THD %, direct / anti-aliased\n";
    for (const Case& c : cases)
    {
        char row[160];
        std::snprintf (row, sizeof row, "drive %5.1f mix %.1f bias %5.2f:", c.drive, c.mix, c.bias);
        table += row;
        for (const double level : levels)
        {
            const double direct = harmonicDistortion<T> (c.drive, c.mix, c.bias, false, level);
            const double smoothed = harmonicDistortion<T> (c.drive, c.mix, c.bias, true, level);
            std::snprintf (row, sizeof row, "  %4.0f dB %.2g / %.2g", level, 100 * direct, 100 * smoothed);
            table += row;
            const double allowance = single ? 5e-5 : 1e-7;
            EXPECT_LE (smoothed, direct * 1.05 + allowance)
                << "drive " << c.drive << " mix " << c.mix << " bias " << c.bias << " at " << level << " dB";
        }
        table += "\n";
    }
    std::printf ("%s", table.c_str());
}

TEST (NonlinearStage, FloatFollowsDouble)
{
    Distortion<float> f (3.0f, 0.3f, 0.05f, true);
    Distortion<double> d (3.0, 0.3, 0.05, true);
    double worst = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        const double x = 0.8 * std::sin (0.01 * n) + 0.2 * std::sin (0.37 * n);
        worst = std::max (worst, std::abs (double (f.shaper.processAudioSample (float (x))) - d.shaper.processAudioSample (x)));
    }
    EXPECT_LT (worst, 5e-3);
}
} // namespace
} // namespace nonlinearstage_tests
