#include "clones/clonefilters.h"
#include "clones/oversampler.h"

#include "circuits/framework/classicalfilter.h"
#include "tests/clones/clonetestsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <type_traits>
#include <vector>

namespace clonefilters_tests
{
namespace
{
using clonetest::kPi;
using clonetest::toDb;
using cd = std::complex<double>;

template <typename T>
class CloneFilterTypes : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (CloneFilterTypes, SampleTypes);

// Prewarped bilinear Butterworth magnitudes: the analogue response at the
// warped frequency tan (pi f / fs) / tan (pi fc / fs).
double warped (double f, double fc, double fs)
{
    return std::tan (kPi * f / fs) / std::tan (kPi * fc / fs);
}

double highPass2Magnitude (double f, double fc, double q, double fs)
{
    const double w = warped (f, fc, fs);
    return w * w / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
}

// The selectivity k = wp / ws (in the analogue prototype) of an elliptic
// low-pass of order n with the given ripple and attenuation, from the
// degree equation through the nome: q (k) = q (k1)^(1 / n), k1 = ep / es.
double ellipticK (double k)
{
    double a = 1.0, b = std::sqrt (1.0 - k * k);
    for (int i = 0; i < 40; ++i)
    {
        const double m = (a + b) / 2.0;
        b = std::sqrt (a * b);
        a = m;
    }
    return kPi / (2.0 * a);
}

double ellipticSelectivity (int n, double rippleDb, double stopDb)
{
    const double k1 = std::sqrt (std::pow (10.0, rippleDb / 10.0) - 1.0) / std::sqrt (std::pow (10.0, stopDb / 10.0) - 1.0);
    const double q1 = std::exp (-kPi * ellipticK (std::sqrt (1.0 - k1 * k1)) / ellipticK (k1));
    const double q = std::pow (q1, 1.0 / n);
    double product = 1.0;
    for (int m = 1; m < 30; ++m)
        product *= std::pow ((1.0 + std::pow (q, 2.0 * m)) / (1.0 + std::pow (q, 2.0 * m - 1.0)), 4.0);
    return 4.0 * std::sqrt (q) * product;
}

double butterworthLowPassMagnitude (int order, double f, double fc, double fs)
{
    return 1.0 / std::sqrt (1.0 + std::pow (warped (f, fc, fs), 2.0 * order));
}

// The response of a ClassicalFilter's designed sections at f, from their
// coefficients.
cd sectionsResponse (const kvtTG::ClassicalFilter& filter, int sections, double f)
{
    const cd z1 = std::polar (1.0, -2.0 * kPi * f / filter.sampleRate);
    cd h (1.0, 0.0);
    for (int i = 0; i < sections; ++i)
    {
        const auto& k = filter.sections[static_cast<size_t> (i)].coefficients;
        h *= (k[0] + k[1] * z1 + k[2] * z1 * z1) / (1.0 + k[3] * z1 + k[4] * z1 * z1);
    }
    return h;
}

TYPED_TEST (CloneFilterTypes, HighPassAtFiveHertzIsTheButterworthResponseTimesItsGain)
{
    using T = TypeParam;
    constexpr double fs = 48000.0;
    kvtTG::Butter2HPF<T> hp;
    hp.filter.settings().frequency = 5.0;
    hp.filter.settings().q = 0.0;  // taken as 0.707
    ASSERT_TRUE (hp.prepare (T (fs), kvtTG::AudioFilter<T>::highpass2));
    EXPECT_EQ (hp.filter.settings().q, 0.707);

    // Poles 1e-4 of the rate from z = 1: the float form holds them as
    // closely as the double one, at the highest rate too.
    for (double rate : { fs, 192000.0 })
    {
        kvtTG::Butter2HPF<T> at;
        at.filter.settings().frequency = 5.0;
        at.prepare (T (rate), kvtTG::AudioFilter<T>::highpass2);
        for (double f : { 2.0, 5.0, 20.0, 200.0 })
        {
            const double measured = std::abs (clonetest::toneGain ([&] (double x) { return at.processSample (T (x)); }, f, rate, int (2 * rate), int (rate)));
            EXPECT_NEAR (toDb (measured), toDb (highPass2Magnitude (f, 5.0, 0.707, rate)), 0.01) << f << " Hz at " << rate;
        }
    }
    EXPECT_NEAR (toDb (highPass2Magnitude (5.0, 5.0, 0.707, fs)), -3.0116, 1e-3);

    // The output gain scales the filter's output exactly, and is computed
    // only when it changes.
    hp.setGainDb (T (6));
    EXPECT_NEAR (hp.gain, T (1.9952623), T (1e-6));
    hp.gain = T (3);
    hp.setGainDb (T (6));
    EXPECT_EQ (hp.gain, T (3));
    kvtTG::Butter2HPF<T> plain;
    plain.filter.settings().frequency = 5.0;
    plain.prepare (T (fs), kvtTG::AudioFilter<T>::highpass2);
    hp.clearState();
    for (int n = 0; n < 64; ++n)
    {
        const T x = T (std::sin (0.01 * n));
        const T expected = plain.processSample (x) * T (3);
        EXPECT_NEAR (hp.processSample (x), expected, std::abs (expected) * T (1e-6));
    }
}

TYPED_TEST (CloneFilterTypes, FourthOrderButterworthLowPassFollowsItsClosedForm)
{
    using T = TypeParam;
    for (double fs : { 44100.0, 48000.0 })
    {
        kvtTG::Butter4LPF<T> lp;
        lp.cutoffHz = T (1000);
        lp.prepare (T (fs));
        for (double f : { 250.0, 1000.0, 2000.0, 6000.0 })
        {
            const double measured = std::abs (clonetest::toneGain ([&] (double x) { return lp.processSample (T (x)); }, f, fs, 20000, int (fs)));
            EXPECT_NEAR (toDb (measured), toDb (butterworthLowPassMagnitude (4, f, 1000.0, fs)), 0.01) << f << " Hz at " << fs;
        }
        EXPECT_NEAR (toDb (butterworthLowPassMagnitude (4, 1000.0, 1000.0, fs)), -3.0103, 1e-3);
    }

    // A new rate with the same corner designs again: the corner stays at
    // -3 dB instead of moving with the rate.
    kvtTG::Butter4LPF<T> moved;
    moved.cutoffHz = T (1000);
    moved.prepare (T (48000));
    moved.prepare (T (96000));
    const double atCorner = std::abs (clonetest::toneGain ([&] (double x) { return moved.processSample (T (x)); }, 1000.0, 96000.0, 40000, 96000));
    EXPECT_NEAR (toDb (atCorner), -3.0103, 0.01);

    // Polarity inversion negates the section's output sample for sample.
    kvtTG::Butter4LPF<T> inverted;
    inverted.cutoffHz = T (1000);
    inverted.invertPolarity = true;
    inverted.prepare (T (48000));
    kvtTG::Butter4LPF<T> upright;
    upright.cutoffHz = T (1000);
    upright.prepare (T (48000));
    for (int n = 0; n < 200; ++n)
    {
        const T x = n == 0 ? T (1) : T (0);
        EXPECT_EQ (inverted.processSample (x), -upright.processSample (x));
    }
}

// The oversampling filter's design at four times each base rate: unit gain
// at DC, -3 dB at 21 kHz, a pass band inside its 0.1 dB ripple and a stop
// band at least 100 dB down (less the design's 0.1 dB search tolerance).
TEST (ClassicalFilter, OversamplingDesignMeetsRippleStopbandAndCorner)
{
    for (double base : { 44100.0, 48000.0, 96000.0 })
    {
        kvtTG::ClassicalFilter filter;
        filter.settings = kvtTG::Oversampler<float>::antiAliasSettings();
        filter.prepare (4.0 * base);
        const double fs = filter.sampleRate;

        EXPECT_NEAR (toDb (std::abs (sectionsResponse (filter, 4, 0.0))), 0.0, 1e-9);
        EXPECT_NEAR (toDb (std::abs (sectionsResponse (filter, 4, 21000.0))), -3.0103, 0.01);

        // Pass band: up to the last frequency within the ripple of the peak.
        double peak = -1e9, passEdge = 0.0;
        for (double f = 0.0; f < 21000.0; f += 5.0)
            peak = std::max (peak, toDb (std::abs (sectionsResponse (filter, 4, f))));
        for (double f = 0.0; f < 21000.0; f += 5.0)
            if (toDb (std::abs (sectionsResponse (filter, 4, f))) >= peak - 0.1 - 1e-6)
                passEdge = f;
        double valley = 0.0;
        for (double f = 0.0; f <= passEdge; f += 5.0)
            valley = std::min (valley, toDb (std::abs (sectionsResponse (filter, 4, f))) - peak);
        EXPECT_NEAR (peak, 0.1, 1e-3) << base;
        EXPECT_GE (valley, -0.1 - 1e-6) << base;
        EXPECT_GT (passEdge, 19000.0) << base;

        // Stop band: everything above the first crossing of the attenuation
        // (less the search tolerance, relative to the peak) stays below it.
        double stopEdge = 0.0, worst = -1e9;
        for (double f = 21000.0; f < fs / 2; f += 5.0)
        {
            const double g = toDb (std::abs (sectionsResponse (filter, 4, f))) - peak;
            if (stopEdge == 0.0 && g <= -99.899)
                stopEdge = f;
            if (stopEdge > 0.0)
                worst = std::max (worst, g);
        }
        EXPECT_LE (worst, -99.899) << base;
        // The edges sit where the order allows: their warped ratio is the
        // elliptic selectivity of order 8, 0.1 dB and 100 dB.
        const double ratio = std::tan (kPi * stopEdge / fs) / std::tan (kPi * passEdge / fs);
        EXPECT_NEAR (ratio * ellipticSelectivity (8, 0.1, 100.0), 1.0, 0.01) << base;
        std::printf ("oversampling filter at %.0f Hz: pass band to %.0f Hz, stop band from %.0f Hz, worst %.2f dB below the peak\n", fs,
                     passEdge, stopEdge, worst);

        // The sections run as designed.
        for (double f : { 1000.0, 18000.0, 21000.0 })
        {
            kvtTG::ClassicalFilter run;
            run.settings = filter.settings;
            run.prepare (fs);
            const cd measured = clonetest::toneGain ([&] (double x) { return run.processSample (x); }, f, fs, 20000, int (fs / 10));
            EXPECT_NEAR (std::abs (measured / sectionsResponse (filter, 4, f)), 1.0, 1e-6) << f;
        }
    }
}

TEST (ClassicalFilter, OrderSelectsSectionsAndTheRippleCorrection)
{
    // Order 1 is one section: the first-order Butterworth's bilinear response.
    kvtTG::ClassicalFilter first;
    first.settings.family = 0;
    first.settings.order = 1;
    first.settings.frequency = 1000.0;
    first.prepare (48000.0);
    const double g = std::abs (clonetest::toneGain ([&] (double x) { return first.processSample (x); }, 3000.0, 48000.0, 4800, 4800));
    EXPECT_NEAR (g, butterworthLowPassMagnitude (1, 3000.0, 1000.0, 48000.0), 1e-9);

    // Above order 12 there are not sections enough: silence.
    kvtTG::ClassicalFilter tooHigh;
    tooHigh.settings.order = 13;
    tooHigh.prepare (48000.0);
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ (tooHigh.processSample (n == 0 ? 1.0 : 0.3), 0.0);

    struct Case
    {
        int family, correction, order;
        double factorDb; // of rippleDb
    };
    const Case cases[] = {
        { 4, 1, 4, -1.0 }, { 4, 1, 3, 0.0 }, { 6, 1, 6, -1.0 }, { 6, 2, 5, 1.0 },
        { 4, 2, 1, 0.0 },  { 4, 2, 4, 0.0 }, { 0, 1, 4, 0.0 },  { 5, 1, 4, 0.0 },
    };
    for (const Case& c : cases)
    {
        kvtTG::ClassicalFilter corrected, plain;
        for (auto* f : { &corrected, &plain })
        {
            f->settings.family = c.family;
            f->settings.order = c.order;
            f->settings.rippleDb = 0.5;
            f->settings.frequency = 2000.0;
        }
        corrected.settings.gainCorrection = c.correction;
        corrected.prepare (48000.0);
        plain.prepare (48000.0);
        for (int n = 0; n < 50; ++n)
        {
            const double x = std::sin (0.3 * n);
            const double a = corrected.processSample (x), b = plain.processSample (x);
            if (b != 0.0)
            {
                EXPECT_NEAR (a / b, std::pow (10.0, c.factorDb * 0.5 / 20.0), 1e-12)
                    << c.family << " " << c.correction << " " << c.order;
            }
        }
    }
}

TEST (ClassicalFilter, RedesignsOnlyWhenASettingChangesAndMapsFamilies)
{
    kvtTG::ClassicalFilter f;
    f.settings = kvtTG::Oversampler<double>::antiAliasSettings();
    f.prepare (176400.0);
    EXPECT_FALSE (f.updateIfChanged());
    const double before = std::abs (sectionsResponse (f, 4, 21000.0));
    f.settings.frequency = 15000.0;
    EXPECT_TRUE (f.updateIfChanged());
    EXPECT_EQ (f.designed, f.settings);
    EXPECT_LT (std::abs (sectionsResponse (f, 4, 21000.0)), before);
    EXPECT_FALSE (f.updateIfChanged());

    const int32_t expected[] = { qv::classicalButterworth, qv::classicalBessel,          qv::classicalGaussian,
                                 qv::classicalAdjustableGaussian, qv::classicalChebyshev, qv::classicalInverseChebyshev,
                                 qv::classicalElliptic };
    for (int32_t family = 0; family < 7; ++family)
        EXPECT_EQ (kvtTG::ClassicalFilter::prototypeFor (family), expected[family]);
    EXPECT_EQ (kvtTG::ClassicalFilter::prototypeFor (7), qv::classicalButterworth);
    EXPECT_EQ (kvtTG::ClassicalFilter::prototypeFor (-1), qv::classicalButterworth);
}

TEST (ClassicalFilter, UnpreparedOrRatelessFilterStaysSilentAndFinite)
{
    kvtTG::ClassicalFilter f;
    f.prepare (0.0);
    f.prepare (std::nan (""));
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ (f.processSample (1.0), 0.0);
}
} // namespace
} // namespace clonefilters_tests
