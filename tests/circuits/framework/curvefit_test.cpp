/*
 * Checks the path from analog roots to a finished pole-zero design. mapRootsToDigital turns
 * s-plane poles and zeros into z-plane lists, fitPoleFilterGain scales their response to measured
 * magnitudes, and designSections packs the roots into section coefficients and stores the outcome
 * of the fit. Argument order matters: mapRootsToDigital and designSections take poles before
 * zeros, while fitPoleFilterGain takes zeros first, and since both are rootlists a swap still
 * compiles. Expected values come from closed forms, not from recorded output.
 */
#include "circuits/framework/curvefit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using complexd = std::complex<double>;
constexpr double fs = 48000.0;
constexpr double twoPi = 6.283185307179586;
} // namespace

TEST(PoleMapping, MatchedZWithTanhBending)
{
    const complexd z = qv::mapAnalogRootToDigital({ -twoPi * 100.0, 0.0 }, fs);
    // The mapping bends x = s/fs to pi * tanh(x / pi) before the exponential. Here x = -0.01309,
    // so the bend moves the result by about |x|^3 / (3 pi^2) = 7.6e-8, just inside the 1e-7
    // tolerance.
    EXPECT_NEAR(z.real(), std::exp(-twoPi * 100.0 / fs), 1e-7);
    EXPECT_EQ(z.imag(), 0.0);
    EXPECT_EQ(qv::mapAnalogRootToDigital({ 0.0, 0.0 }, fs), complexd(1.0, 0.0));
    // Far above Nyquist the bend keeps the angle below pi: 10 rad becomes pi * tanh(10 / pi) =
    // 3.131. Without it the angle would wrap to about -2.57 and the root would alias.
    const complexd high = qv::mapAnalogRootToDigital({ 0.0, 10.0 * fs }, fs);
    EXPECT_LT(std::arg(high), 3.141592653589793);
    EXPECT_GT(std::arg(high), 3.1);

    qv::rootlist poles, zeros;
    ASSERT_TRUE(qv::mapRootsToDigital(fs, { { -twoPi * 100.0, 0.0 }, { twoPi * 1e6, 0.0 } }, {}, 0, poles, zeros));
    ASSERT_EQ(poles.size(), 2u);
    EXPECT_NEAR(poles[0].real(), std::exp(-twoPi * 100.0 / fs), 1e-7);
    EXPECT_EQ(poles[1], complexd(0.0, 0.0)); // outside the unit circle
    // The zero list is filled with zeros at the origin until it is as long as the pole list.
    EXPECT_EQ(zeros, (qv::rootlist { { 0.0, 0.0 }, { 0.0, 0.0 } }));
}

TEST(PoleMapping, CoincidentImagesCancelAndListsArePadded)
{
    qv::rootlist poles, zeros;
    // Two s-plane roots 1e-12/fs apart map closer than 1e-10.
    ASSERT_TRUE(qv::mapRootsToDigital(fs, { { -1000.0, 0.0 } }, { { -1000.0 + 1e-12 * fs, 0.0 } }, 0, poles, zeros));
    // The pair is removed from both lists. Their lengths are then equal, so padding adds nothing.
    EXPECT_TRUE(poles.empty());
    EXPECT_TRUE(zeros.empty());

    // One real zero against three poles: its image stays in front and two zeros at the origin
    // follow.
    ASSERT_TRUE(qv::mapRootsToDigital(fs, { { -100.0, 0.0 }, { -200.0, 300.0 }, { -200.0, -300.0 } },
                                      { { -50.0, 0.0 } }, 0, poles, zeros));
    EXPECT_EQ(poles.size(), 3u);
    ASSERT_EQ(zeros.size(), 3u);
    EXPECT_EQ(zeros[1], complexd(0.0, 0.0));
    EXPECT_EQ(zeros[2], complexd(0.0, 0.0));
}

TEST(PoleMapping, MergingAnUnstablePoleWithARealOne)
{
    // The fifth argument of mapRootsToDigital selects the real pole to merge with the unstable
    // one: 0 merges nothing, 1 picks -500 here and 2 picks -3000.
    const qv::rootlist analog = { { 1000.0, 0.0 }, { -500.0, 0.0 }, { -3000.0, 0.0 } };
    // The merged pair takes its radius from the stable partner alone, here about exp(-500 / 48000)
    // = 0.9896, so it lies inside the unit circle.
    const double radiusA = std::exp(3.141592653589793 * std::tanh(-500.0 / (3.141592653589793 * fs)));

    qv::rootlist poles, zeros;
    ASSERT_TRUE(qv::mapRootsToDigital(fs, analog, {}, 0, poles, zeros));
    EXPECT_EQ(poles[0], complexd(0.0, 0.0)); // plain mapping: the unstable pole is dropped to 0

    poles.clear();
    zeros.clear();
    ASSERT_TRUE(qv::mapRootsToDigital(fs, analog, {}, 1, poles, zeros));
    ASSERT_EQ(poles.size(), 3u);
    EXPECT_NEAR(std::abs(poles[0]), radiusA, 1e-15);
    // The angle comes from the distance between the merged poles, 1000 - (-500) = 1500 rad/s, or
    // about 0.03125 rad. The lower half-plane root comes first and its conjugate second.
    EXPECT_NEAR(std::arg(poles[0]), -3.141592653589793 * std::tanh(1500.0 / (3.141592653589793 * fs)), 1e-15);
    EXPECT_EQ(poles[1], std::conj(poles[0]));
    EXPECT_EQ(poles[2], qv::mapAnalogRootToDigital({ -3000.0, 0.0 }, fs));

    poles.clear();
    ASSERT_TRUE(qv::mapRootsToDigital(fs, analog, {}, 2, poles, zeros = {}));
    // With -3000 as partner the distance is 1000 - (-3000) = 4000 rad/s, and -500 is now the pole
    // that keeps its plain mapping.
    EXPECT_NEAR(std::arg(poles[1]), 3.141592653589793 * std::tanh(4000.0 / (3.141592653589793 * fs)), 1e-15);
    EXPECT_EQ(poles[2], qv::mapAnalogRootToDigital({ -500.0, 0.0 }, fs));

    // These lists hold marker values, to show that a refused merge leaves both outputs as they
    // were. There are only two real stable poles, so selection 3 has no partner.
    qv::rootlist kept = { { 0.5, 0.0 } }, keptZeros = { { 0.25, 0.0 } };
    EXPECT_FALSE(qv::mapRootsToDigital(fs, analog, {}, 3, kept, keptZeros));
    EXPECT_EQ(kept, (qv::rootlist { { 0.5, 0.0 } }));
    EXPECT_EQ(keptZeros, (qv::rootlist { { 0.25, 0.0 } }));
    // No unstable pole (one beyond 628000 rad/s does not count): nothing to merge.
    EXPECT_FALSE(qv::mapRootsToDigital(fs, { { 700000.0, 0.0 }, { -500.0, 0.0 } }, {}, 1, kept, keptZeros));
}

TEST(SectionDesign, OneSectionCoefficientsAndUnmeasuredGain)
{
    qv::twosectiondesign<float> design;
    EXPECT_TRUE(qv::designSections(design, { { 0.9, 0.0 } }, { { -0.5, 0.0 } }, {}, {}, {}, 0, fs));
    EXPECT_EQ(design.sectionCount, 1);
    EXPECT_EQ(design.poleCount, 1);
    // Each section uses four coefficients in the order nc0, nc1, dc0, dc1. Denominator terms are
    // stored negated, as feedback to be added, which is why a pole appears with its own sign and a
    // zero with the opposite one.
    EXPECT_EQ(design.coefficients[0], 0.5f);  // nc0 = -zero
    EXPECT_EQ(design.coefficients[2], 0.9f);  // dc0 = pole
    EXPECT_EQ(design.coefficients[1], 0.0f);
    EXPECT_EQ(design.coefficients[3], 0.0f);
    // Without measured frequencies there is nothing to fit, so the gain is 1 and the fit counts as
    // good.
    EXPECT_EQ(design.gain, 1.0f);
    EXPECT_TRUE(design.fitOk);
    EXPECT_TRUE(design.bigChange); // first design

    // A conjugate pair: nc0 = Re(z1 z2), nc1 = -Re(z1 + z2), dc0 = -Re(p1 p2), dc1 = Re(p1 + p2).
    qv::twosectiondesign<double> pair;
    const complexd p(0.6, 0.3), z(0.2, 0.7);
    qv::designSections(pair, { p, std::conj(p), { 0.1, 0.0 } }, { z, std::conj(z), { 0.0, 0.0 } }, {}, {}, {}, 0,
                       fs);
    EXPECT_EQ(pair.sectionCount, 2);
    // std::norm is the squared magnitude. The first section therefore holds 0.53, -0.4, -0.45 and
    // 1.2.
    EXPECT_NEAR(pair.coefficients[0], std::norm(z), 1e-15);
    EXPECT_NEAR(pair.coefficients[1], -2.0 * z.real(), 1e-15);
    EXPECT_NEAR(pair.coefficients[2], -std::norm(p), 1e-15);
    EXPECT_NEAR(pair.coefficients[3], 2.0 * p.real(), 1e-15);
    // The second section starts at index 4. The leftover real pole 0.1 lands in its dc0 at index
    // 6.
    EXPECT_EQ(pair.coefficients[4], 0.0);
    EXPECT_EQ(pair.coefficients[6], 0.1);

    // More than two sections do not fit: refused, nothing changed.
    const auto before = pair.activePoles;
    EXPECT_FALSE(qv::designSections(pair, qv::rootlist(5, { 0.1, 0.0 }), qv::rootlist(5), {}, {}, {}, 0, fs));
    EXPECT_EQ(pair.activePoles, before);
    EXPECT_EQ(pair.sectionCount, 2);
}

TEST(SectionDesign, LayoutChangeTracking)
{
    qv::twosectiondesign<double> d;
    const qv::rootlist poles = { { 0.9, 0.1 }, { 0.9, -0.1 } }, zeros = { { 0.0, 0.0 }, { 0.0, 0.0 } };
    qv::designSections(d, poles, zeros, {}, {}, {}, 0, fs);
    // Repeating the same design clears the flag that the first call raised. A small move of the
    // poles, as in the next call, does not raise it again, but a new pole count does.
    qv::designSections(d, poles, zeros, {}, {}, {}, 0, fs);
    EXPECT_FALSE(d.bigChange);
    qv::designSections(d, { { 0.91, 0.1 }, { 0.91, -0.1 } }, zeros, {}, {}, {}, 0, fs);
    EXPECT_FALSE(d.bigChange);
    qv::designSections(d, { { 0.9, 0.1 }, { 0.9, -0.1 }, { 0.5, 0.0 } }, qv::rootlist(3), {}, {}, {}, 0, fs);
    EXPECT_TRUE(d.bigChange);
    qv::designSections(d, { { 0.9, 0.1 }, { 0.9, -0.1 }, { -0.5, 0.0 } }, qv::rootlist(3), {}, {}, {}, 0, fs);
    EXPECT_TRUE(d.bigChange); // a pole crossing to the other side
}

// A first-order all-pass mapped to the z-plane has a flat magnitude 1/|p|
// at every frequency: a closed form for the design's response.
TEST(GainFit, MeanRatioPolarityAndTolerance)
{
    const double w0 = twoPi * 500.0;
    qv::rootlist poles, zeros;
    ASSERT_TRUE(qv::mapRootsToDigital(fs, { { -w0, 0.0 } }, { { w0, 0.0 } }, 0, poles, zeros));
    // The mapped zero exp(a) and pole exp(-a) are reciprocals, so their distances to a point on
    // the unit circle have a fixed ratio, here about 1.068. This needs the zero outside the circle
    // to be kept, unlike an unstable pole.
    const double flat = 1.0 / std::abs(poles[0]);

    std::vector<double> freqs = { 20, 40, 250, 500, 750 };
    qv::rootlist phasors;
    for (double f : freqs)
    {
        // Measurement frequencies get the same tanh bend as the roots. With plain 2 pi f / fs the
        // phasors would not line up with the design.
        const double w = 3.141592653589793 * std::tanh(2.0 * f / fs);
        const complexd z = std::polar(1.0, w);
        const complexd h = (z - zeros[0]) / (z - poles[0]);
        phasors.push_back(h / std::abs(h));
    }

    double gain = 0.0, deviation = 0.0;
    bool ok = false;
    fitPoleFilterGain<double>(freqs, phasors, std::vector<double>(5, 2.0 * flat), zeros, poles, gain, deviation, ok,
                              0, fs);
    EXPECT_NEAR(gain, 2.0, 1e-12);
    EXPECT_NEAR(deviation, 1.0, 1e-12);
    EXPECT_TRUE(ok);

    qv::rootlist inverted;
    // Turning the measured phasors by half a turn flips the sign of the gain, while its size still
    // comes from the magnitudes.
    for (const auto& u : phasors)
        inverted.push_back(-u);
    float gainF = 0.0f;
    fitPoleFilterGain<float>(freqs, inverted, std::vector<double>(5, 2.0 * flat), zeros, poles, gainF, deviation,
                             ok, 0, fs);
    EXPECT_NEAR(gainF, -2.0f, 1e-6f);

    // One magnitude 5 % off the others: deviation just above 1.05 fails at
    // exponent 0 (limit 1.0499999523) and passes at 1.
    std::vector<double> uneven = { 1.0, 1.0, 1.0, 1.0, 1.05 };
    for (auto& m : uneven)
        m *= flat;
    fitPoleFilterGain<double>(freqs, phasors, uneven, zeros, poles, gain, deviation, ok, 0, fs);
    // The gain is the mean ratio, (4 + 1.05) / 5 = 1.01. The worst mismatch is then 1.05 / 1.01 =
    // 1.0396, which is within the limit at exponent 0.
    EXPECT_NEAR(gain, 1.01, 1e-12);
    EXPECT_NEAR(deviation, 1.05 / 1.01, 1e-12);
    EXPECT_TRUE(ok);
    uneven[4] = 1.2 * flat;
    fitPoleFilterGain<double>(freqs, phasors, uneven, zeros, poles, gain, deviation, ok, 0, fs);
    // The mean is now 1.04 and the mismatch 1.1538. The limit is 1.05 raised to the exponent plus
    // one, so the fit first passes at exponent 2.
    EXPECT_NEAR(deviation, 1.2 / 1.04, 1e-12);
    EXPECT_FALSE(ok);
    fitPoleFilterGain<double>(freqs, phasors, uneven, zeros, poles, gain, deviation, ok, 1, fs);
    EXPECT_FALSE(ok); // 1.05^2 = 1.1025
    fitPoleFilterGain<double>(freqs, phasors, uneven, zeros, poles, gain, deviation, ok, 2, fs);
    EXPECT_TRUE(ok); // 1.05^3 = 1.157625

    // The limit is rounded to single precision: a mismatch of 1.04999997 is
    // just too much at exponent 0.
    const double target = 1.04999997;
    const double r = 2.0 * target - 1.0; // gain (1 + r) / 2 is target times the smaller ratio
    const std::vector<double> pair = { flat, r * flat };
    const std::vector<double> twoFreqs = { 100.0, 200.0 };
    fitPoleFilterGain<double>(twoFreqs, {}, pair, zeros, poles, gain, deviation, ok, 0, fs);
    // Mismatch counts in both directions. The larger ratio is only 1.0476 times the mean, but the
    // mean is 1.04999997 times the smaller ratio, and that decides.
    EXPECT_NEAR(deviation, target, 1e-12);
    EXPECT_FALSE(ok);
    fitPoleFilterGain<double>(twoFreqs, {}, pair, zeros, poles, gain, deviation, ok, 1, fs);
    EXPECT_TRUE(ok);

    // Through designSections: the design takes the fitted gain, and a failed
    // fit keeps the previous active roots.
    qv::twosectiondesign<double> d;
    qv::designSections(d, poles, zeros, freqs, phasors, std::vector<double>(5, 3.0 * flat), 0, fs);
    EXPECT_TRUE(d.fitOk);
    EXPECT_NEAR(d.gain, 3.0, 1e-12);
    EXPECT_EQ(d.activePoles, poles);
    qv::designSections(d, { { 0.2, 0.0 } }, { { 0.1, 0.0 } }, freqs, phasors, uneven, 0, fs);
    EXPECT_FALSE(d.fitOk);
    // A tolerance of 0.0 asks for equality: the failed fit still records its deviation, although
    // the active poles stay those of the last good design.
    EXPECT_NEAR(d.lastMaxDeviation, d.maxDeviation, 0.0);
    EXPECT_EQ(d.activePoles, poles);
}

TEST(GainFit, DegenerateMeasurements)
{
    const std::vector<double> freqs = { 100, 1000 };
    const qv::rootlist poles = { { 0.5, 0.0 } }, zeros = { { 0.0, 0.0 } };
    double gain = 1.0, deviation = 0.0;
    bool ok = false;
    // All magnitudes 0: gain 0 and a valid design.
    fitPoleFilterGain<double>(freqs, {}, { 0.0, 0.0 }, zeros, poles, gain, deviation, ok, 0, fs);
    EXPECT_EQ(gain, 0.0);
    EXPECT_TRUE(ok);
    // One zero among non-zero magnitudes: an infinite mismatch.
    fitPoleFilterGain<double>(freqs, {}, { 0.0, 1.0 }, zeros, poles, gain, deviation, ok, 9, fs);
    // Even exponent 9, a limit of about 1.63, cannot accept an infinite mismatch.
    EXPECT_FALSE(ok);
    // No poles: the design's response is 1 everywhere.
    fitPoleFilterGain<double>(freqs, {}, { 0.7, 0.7 }, {}, {}, gain, deviation, ok, 0, fs);
    EXPECT_DOUBLE_EQ(gain, 0.7);
    EXPECT_DOUBLE_EQ(deviation, 1.0);
}
