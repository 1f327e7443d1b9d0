// The design steps as owners drive them one by one (the sweep analysis with
// its two-section filters, the many-section filters that fill their own
// roots), and the gain fit they all share.

#include "circuits/framework/polefilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace polefilter_steps_tests
{
namespace
{

namespace
{
using cd = std::complex<double>;
constexpr double kFs = 48000.0;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

// A two-section filter whose prepared analog lists are given directly.
polefilter<double, 2> preparedFilter(const qv::rootlist& poles, const qv::rootlist& zeros)
{
    polefilter<double, 2> f;
    f.sampleRate = kFs;
    f.clear();
    f.analysisRoots.pairedPoles = poles;
    f.analysisRoots.pairedZeros = zeros;
    return f;
}

// Designs z-plane roots filled by the owner, as the many-section filters do.
template <typename Filter>
void designOwnRoots(Filter& f, const qv::rootlist& poles, const qv::rootlist& zeros)
{
    f.resetDesign();
    f.designRoots.pairedPoles = poles;
    f.designRoots.pairedZeros = zeros;
    f.designSections(0);
}
} // namespace

TEST(PoleFilterSteps, ClearEmptiesEveryWorkList)
{
    polefilter<float, 2> f;
    f.analysisRoots.poles = { { -1.0, 0.0 } };
    f.analysisRoots.zeros = { { -2.0, 0.0 } };
    f.analysisRoots.pairedPoles = { { -3.0, 0.0 } };
    f.designRoots.pairedZeros = { { 0.5, 0.0 } };
    f.measuredMagnitudes = { 1.0 };
    f.previousRoots.pairedPoles = { { 0.25, 0.0 } };
    f.clear();
    EXPECT_TRUE(f.analysisRoots.poles.empty());
    EXPECT_TRUE(f.analysisRoots.zeros.empty());
    EXPECT_TRUE(f.analysisRoots.pairedPoles.empty());
    EXPECT_TRUE(f.designRoots.pairedZeros.empty());
    EXPECT_TRUE(f.measuredMagnitudes.empty());
    EXPECT_EQ(f.previousRoots.pairedPoles.size(), 1u); // the design in use stays
}

TEST(PoleFilterSteps, MapRootsToDigital)
{
    // A pole far above the band maps outside the unit circle and becomes a
    // pure delay; the zero list is padded to match.
    auto f = preparedFilter({ { -kTwoPi * 100.0, 0.0 }, { kTwoPi * 1e6, 0.0 } }, {});
    ASSERT_TRUE(f.mapRootsToDigital(0));
    EXPECT_EQ(f.designRoots.pairedPoles, (qv::rootlist{ mapToZ({ -kTwoPi * 100.0, 0.0 }, kFs), cd(0.0, 0.0) }));
    EXPECT_NEAR(f.designRoots.pairedPoles[0].real(), std::exp(-kTwoPi * 100.0 / kFs), 1e-7);
    EXPECT_EQ(f.designRoots.pairedZeros, qv::rootlist(2, cd(0.0, 0.0)));

    // Images 1e-12 apart cancel, whatever the s-plane step left.
    auto g = preparedFilter({ { -1000.0, 0.0 } }, { { -1000.0 + 1e-12 * kFs, 0.0 } });
    ASSERT_TRUE(g.mapRootsToDigital(0));
    EXPECT_TRUE(g.designRoots.pairedPoles.empty());
    EXPECT_TRUE(g.designRoots.pairedZeros.empty());

    // A merge the roots do not allow leaves the digital lists as they were.
    auto h = preparedFilter({ { 1000.0, 0.0 }, { -500.0, 0.0 }, { -3000.0, 0.0 } }, {});
    h.designRoots.pairedPoles = { { 0.5, 0.0 } };
    h.designRoots.pairedZeros = { { 0.25, 0.0 } };
    EXPECT_FALSE(h.mapRootsToDigital(3));
    EXPECT_EQ(h.designRoots.pairedPoles, qv::rootlist{ cd(0.5, 0.0) });
    EXPECT_EQ(h.designRoots.pairedZeros, qv::rootlist{ cd(0.25, 0.0) });
    // An unstable pole beyond 628000 rad/s is none to merge.
    h.analysisRoots.pairedPoles = { { 700000.0, 0.0 }, { -500.0, 0.0 } };
    EXPECT_FALSE(h.mapRootsToDigital(1));
    EXPECT_EQ(h.designRoots.pairedPoles, qv::rootlist{ cd(0.5, 0.0) });
}

TEST(PoleFilterSteps, SectionsFromDigitalRoots)
{
    // One pole, one zero: coefficients 0 and 2 of the first section.
    polefilter<float, 2> one;
    designOwnRoots(one, { { 0.9, 0.0 } }, { { -0.5, 0.0 } });
    ASSERT_TRUE(one.designValid);
    EXPECT_EQ(one.designed.sectionCount, 1);
    EXPECT_EQ(one.designed.poleCount, 1);
    EXPECT_EQ(one.designed.coefficients[0], 0.5f); // nc0 = -zero
    EXPECT_EQ(one.designed.coefficients[2], 0.9f); // dc0 = pole
    EXPECT_EQ(one.designed.coefficients[1], 0.0f);
    EXPECT_EQ(one.designed.coefficients[3], 0.0f);
    EXPECT_EQ(one.designed.gain, 1.0f); // nothing measured
    EXPECT_EQ(one.maxDeviation, 0.0);
    EXPECT_TRUE(one.layoutChanged); // the first design

    // A conjugate pair then a real pole: nc0 = Re(z1 z2), nc1 = -Re(z1 + z2),
    // dc0 = -Re(p1 p2), dc1 = Re(p1 + p2); the real pole is a first-order
    // second section.
    polefilter<double, 2> two;
    const cd p(0.6, 0.3), z(0.2, 0.7);
    designOwnRoots(two, { p, std::conj(p), { 0.1, 0.0 } }, { z, std::conj(z), { 0.0, 0.0 } });
    ASSERT_TRUE(two.designValid);
    EXPECT_EQ(two.designed.sectionCount, 2);
    const double* k = two.designed.coefficients;
    EXPECT_NEAR(k[0], std::norm(z), 1e-15);
    EXPECT_NEAR(k[1], -2.0 * z.real(), 1e-15);
    EXPECT_NEAR(k[2], -std::norm(p), 1e-15);
    EXPECT_NEAR(k[3], 2.0 * p.real(), 1e-15);
    EXPECT_EQ(k[4], 0.0);
    EXPECT_EQ(k[6], 0.1);

    // A pole moving to the other side of the origin is a change of layout,
    // though the count stays.
    designOwnRoots(two, { p, std::conj(p), { -0.1, 0.0 } }, { z, std::conj(z), { 0.0, 0.0 } });
    EXPECT_TRUE(two.layoutChanged);
    designOwnRoots(two, { p, std::conj(p), { -0.1, 0.0 } }, { z, std::conj(z), { 0.0, 0.0 } });
    EXPECT_FALSE(two.layoutChanged);

    // More poles than two sections hold: refused, the design in use kept.
    const auto inUse = two.previousRoots.pairedPoles;
    designOwnRoots(two, qv::rootlist(5, cd(0.1, 0.0)), qv::rootlist(5));
    EXPECT_FALSE(two.designValid);
    EXPECT_EQ(two.previousRoots.pairedPoles, inUse);
}

// A first-order all-pass mapped to the z-plane has the flat magnitude 1/|p|
// at every frequency: a closed form for the design's response.
TEST(PoleFilterSteps, SharedGainFit)
{
    const double w0 = kTwoPi * 500.0;
    polefilter<double, 2> f;
    f.sampleRate = kFs;
    f.clear();
    f.analysisRoots.poles = { { -w0, 0.0 } };
    f.analysisRoots.zeros = { { w0, 0.0 } };
    f.analysisRoots.simplify(kFs);
    ASSERT_TRUE(f.mapRootsToDigital(0));
    const qv::rootlist poles = f.designRoots.pairedPoles, zeros = f.designRoots.pairedZeros;
    ASSERT_EQ(poles.size(), 1u);
    const double flat = 1.0 / std::abs(poles[0]);

    const std::vector<double> freqs = { 20, 40, 250, 500, 750 };
    qv::rootlist phasors;
    for (double hz : freqs)
    {
        const cd zz = std::polar(1.0, kPi * std::tanh(2.0 * hz / kFs));
        const cd h = (zz - zeros[0]) / (zz - poles[0]);
        phasors.push_back(h / std::abs(h));
    }

    double gain = 0.0, deviation = 0.0;
    bool ok = false;
    fitPoleFilterGain<double>(freqs, phasors, std::vector<double>(5, 2.0 * flat), zeros, poles, gain, deviation, ok,
                              0, kFs);
    EXPECT_NEAR(gain, 2.0, 1e-12);
    EXPECT_NEAR(deviation, 1.0, 1e-12);
    EXPECT_TRUE(ok);

    qv::rootlist inverted;
    for (const auto& u : phasors)
        inverted.push_back(-u);
    float gainF = 0.0f;
    fitPoleFilterGain<float>(freqs, inverted, std::vector<double>(5, 2.0 * flat), zeros, poles, gainF, deviation,
                             ok, 0, kFs);
    EXPECT_NEAR(gainF, -2.0f, 1e-6f);

    // The mean ratio and the worst mismatch against it, through the exponents.
    std::vector<double> uneven = { 1.0, 1.0, 1.0, 1.0, 1.05 };
    for (auto& m : uneven)
        m *= flat;
    fitPoleFilterGain<double>(freqs, phasors, uneven, zeros, poles, gain, deviation, ok, 0, kFs);
    EXPECT_NEAR(gain, 1.01, 1e-12);
    EXPECT_NEAR(deviation, 1.05 / 1.01, 1e-12);
    EXPECT_TRUE(ok);
    uneven[4] = 1.2 * flat;
    struct
    {
        int exponent;
        bool ok;
    } const exponents[] = { { 0, false }, { 1, false } /* 1.1025 */, { 2, true } /* 1.157625 */ };
    for (const auto& e : exponents)
    {
        fitPoleFilterGain<double>(freqs, phasors, uneven, zeros, poles, gain, deviation, ok, e.exponent, kFs);
        EXPECT_NEAR(deviation, 1.2 / 1.04, 1e-12);
        EXPECT_EQ(ok, e.ok) << "exponent " << e.exponent;
    }

    // Without responses the polarity stays; without one magnitude per
    // frequency there is nothing to fit.
    fitPoleFilterGain<double>(freqs, {}, std::vector<double>(5, 0.7 * flat), zeros, poles, gain, deviation, ok, 0,
                              kFs);
    EXPECT_NEAR(gain, 0.7, 1e-12);
    fitPoleFilterGain<double>(freqs, phasors, { flat, flat }, zeros, poles, gain, deviation, ok, 0, kFs);
    EXPECT_EQ(gain, 0.0);
    EXPECT_EQ(deviation, 0.0);

    // Through designSections: the design takes the fitted gain and becomes the
    // one in use; a failed fit still writes its gain and deviation but keeps
    // the design in use.
    f.measurementFrequencies = freqs;
    f.measuredPhases = phasors;
    f.measuredMagnitudes = std::vector<double>(5, 3.0 * flat);
    f.designSections(0);
    ASSERT_TRUE(f.designValid);
    EXPECT_NEAR(f.designed.gain, 3.0, 1e-12);
    EXPECT_NEAR(f.maxDeviation, 1.0, 1e-12);
    EXPECT_EQ(f.previousRoots.pairedPoles, poles);

    f.measuredMagnitudes = uneven;
    f.designRoots.pairedPoles = { { 0.2, 0.0 } };
    f.designRoots.pairedZeros = { { 0.1, 0.0 } };
    f.designSections(0);
    EXPECT_FALSE(f.designValid);
    fitPoleFilterGain<double>(freqs, phasors, uneven, f.designRoots.pairedZeros, f.designRoots.pairedPoles, gain,
                              deviation, ok, 0, kFs);
    EXPECT_GT(deviation, 1.05);
    EXPECT_EQ(f.maxDeviation, deviation);
    EXPECT_EQ(f.designed.gain, gain);
    EXPECT_EQ(f.previousRoots.pairedPoles, poles);
}
} // namespace
} // namespace polefilter_steps_tests
