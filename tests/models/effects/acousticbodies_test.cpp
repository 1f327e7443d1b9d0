// The generated body responses of the acoustic simulator: the measured taps
// some rows begin with, to the digits they were given; every row equally
// loud with its rate class's input trim, decayed by its end, free of DC and
// finite; the banks the cores read are the generator's rows, the float
// banks the double ones rounded.
#include "models/effects/eq/acousticbodygen.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace acousticbodies_tests
{
namespace
{

using namespace acousticbody;

namespace
{
struct GivenTaps
{
    int bank;
    std::size_t rateClass, voicing;
    std::vector<std::pair<std::size_t, double>> taps;
    double halfDigit; // half a unit of the last digit given
};

const GivenTaps kGiven[] = {
    { 0, 0, 0, { { 0, 18.3388 }, { 1, 8.60125 }, { 2, -22.0091 }, { 3, -14.6671 }, { 4, 21.2971 }, { 5, 6.20364 },
                 { 6, -4.92156 }, { 7, -6.59036 }, { 511, -0.0663899 } }, 5e-5 },
    { 1, 0, 0, { { 0, 12.4816 }, { 1, 24.4305 }, { 2, 3.71026 }, { 3, -15.1841 }, { 4, 4.59057 }, { 5, 21.158 },
                 { 6, 10.4254 }, { 7, -2.35221 } }, 5e-4 },
    { 0, 1, 0, { { 0, 0.740107 }, { 1, 0.523451 }, { 2, -0.748688 }, { 3, -0.971698 } }, 5e-7 },
};

const std::vector<double>& bankOf (int bank) { return bank == 0 ? banks<double>().a : banks<double>().b; }
const std::vector<float>& floatBankOf (int bank) { return bank == 0 ? banks<float>().a : banks<float>().b; }
} // namespace

TEST (AcousticBodies, GivenTapsStandAsPrinted)
{
    for (const auto& g : kGiven)
    {
        const std::size_t at = (g.rateClass * kVoicings + g.voicing) * kTaps;
        for (const auto& [index, value] : g.taps)
        {
            SCOPED_TRACE (testing::Message() << "bank " << g.bank << " class " << g.rateClass << " tap " << index);
            EXPECT_NEAR (bankOf (g.bank)[at + index], value, g.halfDigit * 1e-3);
            EXPECT_NEAR (floatBankOf (g.bank)[at + index], value, g.halfDigit);
        }
    }
}

// Trim times band level is one value for every row, so a change of host rate
// (and so of rate class) keeps the level; the class-1 rows, with their large
// trims, are the small ones. Each row is finite, sums to zero, and has
// decayed: its last 64 taps hold a tiny share of its energy.
TEST (AcousticBodies, EquallyLoudDecayedWithoutDc)
{
    for (int bank : { 0, 1 })
        for (std::size_t c = 0; c < kRateClasses; ++c)
            for (std::size_t v = 0; v < kVoicings; ++v)
            {
                SCOPED_TRACE (testing::Message() << "bank " << bank << " class " << c << " " << kVoicingNames[v]);
                const auto row = generateRow (bank, c, v);
                double sum = 0.0, magnitude = 0.0, energy = 0.0, end = 0.0;
                for (std::size_t n = 0; n < kTaps; ++n)
                {
                    ASSERT_TRUE (std::isfinite (row[n]));
                    sum += row[n];
                    magnitude += std::abs (row[n]);
                    energy += row[n] * row[n];
                    if (n >= kTaps - 64)
                        end += row[n] * row[n];
                }
                EXPECT_LT (std::abs (sum), 1e-10 * magnitude);
                EXPECT_LT (end, 0.01 * energy);
                EXPECT_NEAR (kInputTrim[c][v] * bandLevel (row.data(), kClassRate[c]), kTrimmedLevel, 1e-9 * kTrimmedLevel);

                const std::size_t at = (c * kVoicings + v) * kTaps;
                for (std::size_t n = 0; n < kTaps; ++n)
                {
                    ASSERT_EQ (bankOf (bank)[at + n], row[n]) << n;
                    ASSERT_EQ (floatBankOf (bank)[at + n], static_cast<float> (row[n])) << n;
                }
            }
}

// The two positions of one body differ (the sound hole is the fuller one
// below 300 Hz), and the bodies differ from each other.
TEST (AcousticBodies, PositionsAndBodiesDiffer)
{
    auto levelBetween = [] (const std::array<double, kTaps>& row, double lo, double hi, double fs) {
        double p = 0.0;
        for (double hz = lo; hz <= hi; hz += 10.0)
        {
            std::complex<double> s = 0.0;
            for (std::size_t n = 0; n < kTaps; ++n)
                s += row[n] * std::polar (1.0, -2.0 * M_PI * hz / fs * double (n));
            p += std::norm (s);
        }
        return p;
    };
    for (std::size_t v = 1; v < kVoicings; ++v)
    {
        SCOPED_TRACE (kVoicingNames[v]);
        const auto a = generateRow (0, 0, v), b = generateRow (1, 0, v);
        EXPECT_GT (levelBetween (b, 80.0, 300.0, 44100.0) / levelBetween (b, 80.0, 5000.0, 44100.0),
                   levelBetween (a, 80.0, 300.0, 44100.0) / levelBetween (a, 80.0, 5000.0, 44100.0));
        const auto other = generateRow (0, 0, v - 1);
        double diff = 0.0;
        for (std::size_t n = 0; n < kTaps; ++n)
            diff += std::abs (a[n] - other[n]);
        EXPECT_GT (diff, 1.0);
    }
}
} // namespace
} // namespace acousticbodies_tests
