// The swappable higher-order filters: pass-through before any design (also
// in copies), the bilinear map against the s-domain response, filtering
// against a direct-form reference, the jump and the glide, the per-block
// step's time constant whatever the block size, refused sets, and the
// run-time order.
#include "models/amps/ampsim/smoothediir.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace ampsim_smoothediir_test_tests
{
namespace
{
using namespace ampsim;
using cd = std::complex<double>;

cd polyAt (const double* c, int n, cd x)
{
    cd v = 0.0;
    for (int k = n; k >= 0; --k)
        v = v * x + c[k];
    return v;
}

template <typename Filter>
std::vector<float> impulse (Filter& f, int n)
{
    std::vector<float> x (static_cast<size_t> (n), 0.0f), y (x.size());
    x[0] = 1.0f;
    f.process (x.data(), y.data(), n);
    return y;
}

TEST (SmoothedIIR, PassesBeforeAnyDesignEvenSnappedGlidedOrCopied)
{
    SmoothedIIR<4> f;
    SmoothedIIR<6> g;
    g.enableSmoothing (0.3);
    g.advanceSmoothing();
    g.snapToTarget();
    SmoothedIIR<5> h;
    h.snapToTarget();
    const SmoothedIIR<5> copy = h;
    SmoothedIIR<5> assigned;
    assigned = copy;
    SmoothedIIRRuntimeOrder r;
    r.snapToTarget();
    for (float x : { 1.0f, -0.5f, 0.25f, 3.0f })
    {
        EXPECT_EQ (f.processSample (x), x);
        EXPECT_EQ (g.processSample (x), x);
        EXPECT_EQ (h.processSample (x), x);
        EXPECT_EQ (assigned.processSample (x), x);
        EXPECT_EQ (r.processSample (x), x);
    }
}

// The map of c(s) is the polynomial in z^-1 whose value at z equals
// c(2K (1 - z^-1) / (1 + z^-1)) (1 + z^-1)^N.
TEST (SmoothedIIR, BilinearTransformMatchesTheSubstitution)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int order = 1; order <= 6; ++order)
        for (double K : { 44100.0, 192000.0, 768000.0 })
        {
            SCOPED_TRACE (::testing::Message() << "order " << order << " K " << K);
            double c[9], z[9];
            for (int k = 0; k <= order; ++k)
                c[k] = z[k] = u (rng) / std::pow (2.0 * K, k); // every term of similar size
            bilinearTransform (z, order, K);
            for (double w : { 0.01, 0.5, 2.0, 3.0 })
            {
                const cd zi = std::exp (cd (0.0, -w)); // z^-1
                const cd s = 2.0 * K * (1.0 - zi) / (1.0 + zi);
                const cd expected = polyAt (c, order, s) * std::pow (1.0 + zi, order);
                const cd got = polyAt (z, order, zi);
                EXPECT_LT (std::abs (got - expected), 1e-9 * std::max (1.0, std::abs (expected)));
            }
        }
}

// A design installed with smoothing off runs at once and filters as a
// direct-form biquad with the same coefficients.
TEST (SmoothedIIR, FiltersAsTheDirectFormReference)
{
    const auto coeffs = juce::dsp::IIR::Coefficients<double>::makePeakFilter (48000.0, 1200.0, 0.9, 2.5);
    const double* raw = coeffs->getRawCoefficients(); // b0 b1 b2 a1 a2, a0 = 1
    const double b[3] = { raw[0], raw[1], raw[2] };
    const double a[3] = { 1.0, raw[3], raw[4] };
    SmoothedIIR<2> f;
    f.install (b, a);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (f.getWorking()[i], i < 3 ? b[i] : a[i - 3]);
    juce::dsp::IIR::Filter<double> reference (coeffs);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int i = 0; i < 4000; ++i)
    {
        const float x = u (rng);
        const double expected = reference.processSample (x);
        EXPECT_NEAR (f.processSample (x), expected, 1e-6) << i;
    }

    // The same biquad in the order-4 form (upper coefficients 0) and in
    // the run-time order agrees to float rounding.
    SmoothedIIR<4> f4;
    const double b4[5] = { b[0], b[1], b[2], 0.0, 0.0 }, a4[5] = { 1.0, a[1], a[2], 0.0, 0.0 };
    f4.install (b4, a4);
    SmoothedIIRRuntimeOrder r;
    r.install (b, a);
    const auto y4 = impulse (f4, 512);
    const auto yr = impulse (r, 512);
    juce::dsp::IIR::Filter<double> fresh (coeffs);
    for (size_t i = 0; i < y4.size(); ++i)
    {
        const double expected = fresh.processSample (i == 0 ? 1.0 : 0.0);
        EXPECT_NEAR (y4[i], expected, 1e-6);
        EXPECT_NEAR (yr[i], expected, 1e-6);
    }
}

TEST (SmoothedIIR, SmoothingGlidesAndSnaps)
{
    SmoothedIIR<2> f;
    const double b0[3] = { 0.5, 0.25, 0.125 }, a0[3] = { 1.0, -0.5, 0.25 };
    f.install (b0, a0);
    f.enableSmoothing (0.25);
    const double b1[3] = { 1.0, 0.0, 0.0 }, a1[3] = { 1.0, 0.0, 0.0 };
    f.install (b1, a1);
    EXPECT_EQ (f.getWorking()[0], 0.5); // untouched until the step
    EXPECT_EQ (f.activeTarget()[0], 1.0);
    f.advanceSmoothing();
    EXPECT_DOUBLE_EQ (f.getWorking()[0], 0.5 + 0.5 * 0.25);
    EXPECT_DOUBLE_EQ (f.getWorking()[4], -0.5 + 0.5 * 0.25);
    for (int k = 1; k < 10; ++k)
        f.advanceSmoothing();
    EXPECT_NEAR (f.getWorking()[0], 1.0 - 0.5 * std::pow (0.75, 10), 1e-15);
    f.snapToTarget();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (f.getWorking()[i], (i == 0 || i == 3) ? 1.0 : 0.0);

    // Factors outside (0, 1) jump on the next step.
    for (double factor : { 0.0, -0.5, 1.0, 2.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (factor);
        SmoothedIIR<2> g;
        g.install (b0, a0);
        g.enableSmoothing (factor);
        g.install (b1, a1);
        EXPECT_EQ (g.getWorking()[0], 0.5);
        g.advanceSmoothing();
        EXPECT_EQ (g.getWorking()[0], 1.0);
        EXPECT_EQ (g.getWorking()[4], 0.0);
    }
}

// 1 - 0.1^(blockSize / (fs T)): a tenth of the change is left after T.
TEST (SmoothedIIR, StepLeavesATenthAfterItsTimeWhateverTheBlock)
{
    EXPECT_NEAR (smoothingStep (1, 44100.0, 0.08), 1.0 - std::pow (0.1, 1.0 / 3528.0), 1e-15);
    EXPECT_NEAR (smoothingStep (16, 48000.0, 0.15), 1.0 - std::pow (0.1, 16.0 / 7200.0), 1e-15);
    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
        for (int block : { 1, 4, 16 })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, block " << block);
            SmoothedIIR<2> f;
            f.enableSmoothing (smoothingStep (block, rate, 0.15));
            const double b[3] = { 0.0, 0.0, 0.0 }, a[3] = { 1.0, 0.0, 0.0 };
            f.install (b, a); // b0 from 1 to 0
            const int blocks = static_cast<int> (std::lround (rate * 0.15 / block));
            for (int i = 0; i < blocks; ++i)
                f.advanceSmoothing();
            EXPECT_NEAR (f.getWorking()[0], 0.1, 2e-3 * block);
        }
    for (double bad : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        EXPECT_EQ (smoothingStep (1, bad, 0.08), 1.0);
        EXPECT_EQ (smoothingStep (1, 44100.0, bad), 1.0);
    }
    EXPECT_EQ (smoothingStep (0, 44100.0, 0.08), 1.0);
}

TEST (SmoothedIIR, SetsThatAreNotFiniteAreRefused)
{
    SmoothedIIR<2> f;
    const double b[3] = { 0.5, 0.0, 0.0 }, a[3] = { 1.0, 0.0, 0.0 };
    f.install (b, a);
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        const double nb[3] = { 0.7, bad, 0.0 };
        f.install (nb, a);
        EXPECT_EQ (f.activeTarget()[0], 0.5);
        EXPECT_EQ (f.processSample (2.0f), 1.0f);
    }
    double n[3] = { 1.0, 0.0, 0.0 }, d[3] = { 0.0, 0.0, 0.0 };
    EXPECT_FALSE (bilinearNormalised (n, d, 2, 48000.0));
}

TEST (SmoothedIIR, RunTimeOrderRoundsEachProductToFloat)
{
    SmoothedIIRRuntimeOrder r;
    EXPECT_EQ (r.getOrder(), 2);
    r.setOrder (3);
    EXPECT_EQ (r.getOrder(), 3);
    const double b[4] = { 0.1, 0.2, 0.3, 0.4 }, a[4] = { 1.0, -0.3, 0.02, 0.001 };
    r.install (b, a);
    // The same recursion by hand, each b_k w_k rounded before the sum.
    double w[4] = {};
    for (int i = 0; i < 64; ++i)
    {
        const float x = i == 0 ? 1.0f : (i % 5 == 0 ? -0.5f : 0.0f);
        double v = x - a[1] * w[1] - a[2] * w[2] - a[3] * w[3];
        double y = static_cast<float> (b[0] * v);
        for (int k = 1; k <= 3; ++k)
            y += static_cast<float> (b[k] * w[k]);
        w[3] = w[2];
        w[2] = w[1];
        w[1] = v;
        EXPECT_EQ (r.processSample (x), static_cast<float> (y)) << i;
    }
    r.setOrder (0);
    EXPECT_EQ (r.getOrder(), 1);
    EXPECT_EQ (r.processSample (0.75f), 0.75f);
    r.setOrder (99);
    EXPECT_EQ (r.getOrder(), 6);
}
} // namespace
} // namespace ampsim_smoothediir_test_tests
