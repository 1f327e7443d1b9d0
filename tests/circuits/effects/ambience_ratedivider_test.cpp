/*
 * Exercises the rate divider on its own: first the numbers that setup derives, then the signal
 * path, for the most part in both float and double. The signal tests drive it once per host sample
 * in a fixed order: accumulate, interpolate if that sample completed a block, then fetch the
 * output. One of them compares the output for exact equality with a reference made from
 * expectedRamp and a copy of the divider's own filter, so the helpers have to repeat its
 * arithmetic step by step. The others look at the DC gain, the filter's response and the state
 * after a reset.
 */
#include "circuits/effects/ratedivider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace ambience_ratedivider_tests
{
namespace
{

namespace
{
// The draw is made in double and then narrowed, so float and double runs see the same signal up to
// rounding, and a given seed repeats it.
template <typename T>
std::vector<T> noise (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<T> v (static_cast<size_t> (count));
    for (auto& x : v)
        x = static_cast<T> (dist (rng));
    return v;
}

// The host-rate signal the divider must hand its low-pass for an owner that
// passes each decimated sample on: nothing before the first decimation; at
// each decimation instant the previous decimated value, then N - 1 steps of
// w * (new - previous) added one after another, the last landing on the new
// value.
template <typename T>
std::vector<T> expectedRamp (const std::vector<T>& x, int n)
{
    std::vector<T> ramp (x.size(), T (0));
    const T inverse = T (1) / T (n);
    // With n = 1 there are no steps to weight, and the zero avoids dividing by n - 1 = 0.
    const T w = n > 1 ? T (1) / T (n - 1) : T (0);
    T previous = 0, sum = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += x[i];
        if ((i + 1) % size_t (n) != 0)
            continue;
        // A product with the rounded 1 / n can differ in the last bit from a division by n, which
        // an exact comparison would notice.
        const T y = sum * inverse;
        sum = 0;
        if (n == 1)
        {
            ramp[i] = y;
        }
        else
        {
            // With n = 4 and a first mean y at index 3, index 3 holds 0, index 4 holds y / 3,
            // index 5 holds 2y / 3 and index 6 holds y. Index 7 is the next instant and repeats y
            // before the following ramp starts.
            ramp[i] = previous;
            T v = previous;
            const T step = w * (y - previous);
            // The second condition cuts the ramp short where the input ends inside a block.
            for (int j = 1; j < n && i + size_t (j) < x.size(); ++j)
            {
                v += step;
                // The last step takes y itself, because the repeated additions can miss it by a
                // rounding error.
                ramp[i + size_t (j)] = j == n - 1 ? y : v;
            }
        }
        previous = y;
    }
    return ramp;
}

// Filters x in place, one sample per call. The memory stays in filter.state for that channel, so
// each signal needs a channel that has not run yet.
template <typename T, class Filter>
void lowPass (Filter& filter, int channel, std::vector<T>& x)
{
    for (auto& v : x)
    {
        if constexpr (std::is_same_v<T, float>)
            filter.cascade.processFloat (1, &v, filter.state[channel]);
        else
            filter.cascade.processDouble (1, &v, filter.state[channel]);
    }
}

template <typename T>
class RateDivider : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (RateDivider, SampleTypes);
} // namespace

TYPED_TEST (RateDivider, ChoosesTheFactorRateAndCornerOfEachHostRate)
{
    struct row
    {
        double host, target;
        int n;
        double divided, corner;
    };
    // The factor is the whole part of host / target, held between 1 and 128: 192000 / 14000 is
    // about 13.7 and gives 13. The corner is half of the lower of the two rates.
    const row rows[] = {
        { 44100, 14000, 3, 14700, 7000 },  { 48000, 14000, 3, 16000, 7000 },    { 88200, 14000, 6, 14700, 7000 },
        { 96000, 14000, 6, 16000, 7000 },  { 192000, 14000, 13, 14769.2307692, 7000 },
        { 44100, 22000, 2, 22050, 11000 }, { 48000, 22000, 2, 24000, 11000 },   { 88200, 22000, 4, 22050, 11000 },
        { 96000, 22000, 4, 24000, 11000 }, { 192000, 22000, 8, 24000, 11000 },
        { 44000, 22000, 2, 22000, 11000 }, // an exact multiple
        { 16000, 22000, 1, 16000, 8000 },  // below the target: undivided, corner at half the host rate
        // The ramp holds 128 frames: 129 times the target and beyond stay at 128.
        { 1806000, 14000, 128, 1806000.0 / 128, 7000 }, { 5.0e6, 22000, 128, 5.0e6 / 128, 11000 },
        // No usable rate yet: undivided rather than a factor of 0 or less.
        { -1, 14000, 1, -1, -0.5 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.host << " / " << r.target);
        auto divider = std::make_unique<ratedivider<TypeParam>>();
        const double divided = divider->setup (r.host, r.target);
        EXPECT_EQ (divider->getFactor(), r.n);
        EXPECT_NEAR (divided, r.divided, 1e-6);
        EXPECT_EQ (divider->getDividedRate(), divided);
        EXPECT_EQ (divider->getCornerFrequency(), r.corner);
        EXPECT_EQ (divider->getHostRate(), r.host);
        EXPECT_EQ (divider->getWeight(), r.n > 1 ? TypeParam (1) / TypeParam (r.n - 1) : TypeParam (0));
        if (r.host > 0)
        {
            // Order 8 in four biquads at the host rate.
            EXPECT_EQ (divider->getMonoFilter().cascade.activeStages, 4);
            EXPECT_EQ (divider->getStereoFilter().cascade.activeStages, 4);
        }
    }
}

// The float variant rounds the rates to single precision first.
TEST (RateDividerRates, FloatRoundsTheRatesDoubleKeepsThem)
{
    // Floats near this value lie 1/256 apart, so the float variant works with 44100.30078125.
    const double host = 44100.3;
    ratedivider<float> f;
    ratedivider<double> d;
    EXPECT_EQ (f.setup (host, 14000.0), double (float (host)) / 3.0);
    EXPECT_EQ (f.getHostRate(), double (float (host)));
    EXPECT_EQ (d.setup (host, 14000.0), host / 3.0);
    EXPECT_EQ (d.getHostRate(), host);
}

// The decimation, ramp and low-pass steps in their order: the wet signal is
// the ramp run through the divider's own elliptic design, sample for sample.
TYPED_TEST (RateDivider, InterpolatesTheDecimatedMeanThroughItsLowPass)
{
    using T = TypeParam;
    // At a target of 22000 these hosts give the factors 1, 2, 3, 6 and 128; the last quotient is
    // about 256 and meets the upper limit.
    for (const double host : { 22000.0, 44000.0, 66000.0, 132000.0, 44100.0 * 128 })
    {
        auto divider = std::make_unique<ratedivider<T>>();
        divider->setup (host, 22000.0);
        const int n = divider->getFactor();
        SCOPED_TRACE (n);
        // The copies are taken after setup and before the first sample, so they carry the same
        // coefficients and an untouched memory.
        auto referenceMono = std::make_unique<qv::ellipticfilter<8, 1>> (divider->getMonoFilter());
        auto referenceStereo = std::make_unique<qv::ellipticfilter<8, 2>> (divider->getStereoFilter());

        const auto left = noise<T> (4000, 1), right = noise<T> (4000, 2);
        auto monoExpected = expectedRamp (left, n);
        // This copy has to be made before the low-pass overwrites monoExpected in place.
        auto leftExpected = monoExpected;
        auto rightExpected = expectedRamp (right, n);
        lowPass<T> (*referenceMono, 0, monoExpected);
        lowPass<T> (*referenceStereo, 0, leftExpected);
        lowPass<T> (*referenceStereo, 1, rightExpected);

        auto stereo = std::make_unique<ratedivider<T>>();
        stereo->setup (host, 22000.0);
        int decimations = 0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            T d;
            // d holds a value to use only when the call returns true, which happens on the last
            // sample of a block.
            const bool instant = divider->accumulateMono (left[i], d);
            EXPECT_EQ (instant, (i + 1) % size_t (n) == 0) << i;
            if (instant)
            {
                ++decimations;
                divider->interpolateMono (d);
            }
            ASSERT_EQ (divider->outputMono(), monoExpected[i]) << i;

            T dl, dr;
            if (stereo->accumulateStereo (left[i], right[i], dl, dr))
                stereo->interpolateStereo (dl, dr);
            T wl, wr;
            stereo->outputStereo (wl, wr);
            ASSERT_EQ (wl, leftExpected[i]) << i;
            ASSERT_EQ (wr, rightExpected[i]) << i;
        }
        // At a factor of 128 the 4000 samples give 31 decimations, and the remaining 32 samples
        // stay in an unfinished block.
        EXPECT_EQ (decimations, int (left.size()) / n);
    }
}

TYPED_TEST (RateDivider, AConstantDecimatesToItselfAndSettlesAtTheLowPassDcGain)
{
    using T = TypeParam;
    for (int n = 1; n <= 6; ++n)
    {
        SCOPED_TRACE (n);
        auto divider = std::make_unique<ratedivider<T>>();
        divider->setup (22000.0 * n, 22000.0);
        ASSERT_EQ (divider->getFactor(), n);
        T wet = 0;
        for (int i = 0; i < 6000; ++i)
        {
            T d;
            if (divider->accumulateMono (T (1), d))
            {
                // The mean of n ones is a sum times a rounded 1 / n, so it may miss 1 by a few
                // units in the last place.
                EXPECT_NEAR (d, 1.0, 4 * std::numeric_limits<T>::epsilon());
                divider->interpolateMono (d);
            }
            wet = divider->outputMono();
        }
        // An elliptic of even order with 1 dB ripple sits at the bottom of its ripple at DC, about
        // 0.891 instead of 1, so the expected level is read from the filter.
        const double dcGain = std::abs (divider->getMonoFilter().cascade.response (0.0));
        EXPECT_NEAR (wet, dcGain, 1e-5);
    }
}

// Elliptic, order 8, 1 dB ripple up to the corner, deep beyond it.
TEST (RateDividerRates, TheOutputLowPassIsAnEllipticOfOneDecibelRipple)
{
    ratedivider<double> divider;
    divider.setup (44100.0, 22000.0);
    const auto& cascade = divider.getMonoFilter().cascade;
    // The response takes the frequency as a fraction of the sample rate.
    auto dB = [&cascade] (double hz) { return 20.0 * std::log10 (std::abs (cascade.response (hz / 44100.0))); };
    double lowest = 0.0, highest = -100.0;
    for (double hz = 0.0; hz <= 11000.0; hz += 50.0)
    {
        lowest = std::min (lowest, dB (hz));
        highest = std::max (highest, dB (hz));
    }
    EXPECT_GE (lowest, -1.0 - 1e-6);
    EXPECT_LE (highest, 1e-6);
    EXPECT_NEAR (dB (11000.0), -1.0, 0.01);
    // The stretch from 11000 to 14000 Hz is the transition band and stays unchecked; 22050 Hz is
    // half the host rate.
    for (double hz = 14000.0; hz <= 22050.0; hz += 50.0)
        EXPECT_LT (dB (hz), -40.0) << hz;
}

TYPED_TEST (RateDivider, ResetStartsFromSilenceAndCountsAWholeBlock)
{
    using T = TypeParam;
    auto divider = std::make_unique<ratedivider<T>>();
    divider->setup (96000.0, 14000.0);
    ASSERT_EQ (divider->getFactor(), 6);
    T d, l, r;
    // 1001 samples are 166 blocks of 6 and 5 more, so the reset has to discard a partly filled
    // block. Without that, the first instant below would come after one sample.
    for (const T x : noise<T> (1001, 3))
    {
        if (divider->accumulateStereo (x, -x, d, d))
            divider->interpolateStereo (x, -x);
        divider->outputStereo (l, r);
    }

    divider->reset();
    // Two blocks are run so that the count is also seen to restart by itself, with instants at 6
    // and 12.
    for (int i = 1; i <= 12; ++i)
    {
        T dl = 0, dr = 0;
        const bool instant = divider->accumulateStereo (T (1), T (-1), dl, dr);
        EXPECT_EQ (instant, i % 6 == 0) << i;
        if (instant)
        {
            EXPECT_NEAR (dl, 1.0, 1e-6);
            EXPECT_NEAR (dr, -1.0, 1e-6);
        }
        // Until the first decimation the ramp holds zeros and the low-pass
        // has no memory left: only its anti-denormal offset is heard.
        divider->outputStereo (l, r);
        if (i <= 6)
        {
            EXPECT_LT (std::abs (l), 1e-7);
            EXPECT_LT (std::abs (r), 1e-7);
        }
    }
}
} // namespace
} // namespace ambience_ratedivider_tests
