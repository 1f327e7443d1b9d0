#include "circuits/framework/polefilter.h"
#include "tests/circuits/framework/polefilter_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace polefilter_process_tests
{
namespace
{

using pftest::cd;
using pftest::kPi;

namespace
{
using PF = polefilter<double, 24>;

// Writes a design by hand: sections as (nc0, nc1, dc0, dc1), first-order
// sections as (nc0, -, dc0, -).
template <typename F>
void handDesign(F& f, int poleCount, double gain, const std::vector<std::array<double, 4>>& sections)
{
    using T = typename F::sample_type;
    f.designed.poleCount = poleCount;
    f.designed.sectionCount = (poleCount + 1) / 2;
    f.designed.gain = static_cast<T>(gain);
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (int i = 0; i < 4; ++i)
            f.designed.coefficients[4 * s + static_cast<std::size_t>(i)] = static_cast<T>(sections[s][static_cast<std::size_t>(i)]);
    f.designValid = true;
    f.sampleRate = 44100.0;
}

void designFromRoots(PF& f, const qv::rootlist& poles, const qv::rootlist& zeros, double fs = 44100.0)
{
    polezeroset analysis;
    analysis.poles = poles;
    analysis.zeros = zeros;
    f.setFromAnalysis(fs, analysis, {}, {}, 0);
    ASSERT_TRUE(f.designValid);
}

template <typename A, typename B>
bool sameSet(const A& a, const B& b)
{
    if (a.gain != b.gain || a.poleCount != b.poleCount || a.sectionCount != b.sectionCount)
        return false;
    return std::equal(std::begin(a.coefficients), std::end(a.coefficients), std::begin(b.coefficients));
}

double noise(int n)
{
    // A fixed, deterministic test signal: a few sines and an occasional click.
    return 0.4 * std::sin(0.031 * n) + 0.3 * std::sin(0.0071 * n + 1.0) + (n % 211 == 0 ? 0.5 : 0.0);
}
} // namespace

TEST(PoleFilterProcess, PoleCountDispatchAndGain)
{
    PF f;
    EXPECT_EQ(f.processSample(0.75, 0), 0.75); // construction: the identity

    handDesign(f, 0, -2.0, {});
    EXPECT_FALSE(f.startTransition(0));
    EXPECT_EQ(f.processSample(0.25, 3), -0.5);

    // One pole at 0.5: the impulse response halves every sample.
    handDesign(f, 1, 1.0, { { 0.0, 0.0, 0.5, 0.0 } });
    f.startTransition(0);
    // (The denormal guard rounds each output to about 1e-17 absolute.)
    double expected = 1.0;
    for (int n = 0; n < 20; ++n, expected *= 0.5)
        EXPECT_NEAR(f.processSample(n == 0 ? 1.0 : 0.0, 2), expected, 1e-16);

    // Channels are independent: channel 1 has seen nothing.
    EXPECT_EQ(f.processSample(0.0, 1), 0.0);

    // A channel outside 0..3 is refused without touching anything.
    EXPECT_EQ(f.processSample(1.0, 4), 0.0);
    EXPECT_EQ(f.processSample(1.0, -1), 0.0);

    // A count the coefficient sets cannot hold plays silence.
    polefilter<double, 2> small;
    small.active.poleCount = 13;
    small.active.sectionCount = 7;
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(small.processSample(1.0, 0), 0.0);
    small.active.poleCount = -1;
    EXPECT_EQ(small.processSample(1.0, 0), 0.0);

    // The flat path is never designed and passes its input unchanged.
    auto flat = std::make_unique<polefilter_flat<float>>();
    EXPECT_EQ(flat->halfPeakToPeak, 4.5f);
    EXPECT_EQ(flat->processSample(-0.125, 3), -0.125);
}

// Every written-out cascade (1..12 poles) and the looped one beyond play the
// transfer function of their roots.
TEST(PoleFilterProcess, EveryPoleCountPlaysItsTransferFunction)
{
    const double fs = 44100.0;
    for (int poles = 1; poles <= 15; ++poles)
    {
        SCOPED_TRACE(poles);
        // Poles and zeros interleaved along the band keep the response within
        // a few decades, so it can be checked to double precision.
        qv::rootlist p, z;
        for (int k = 0; k < poles / 2; ++k)
        {
            p.push_back({ -300.0 - 100.0 * k, 1500.0 * (k + 1) });
            z.push_back({ -400.0 - 80.0 * k, 1500.0 * (k + 1) + 700.0 });
        }
        if (poles % 2 != 0)
        {
            p.push_back({ -2500.0, 0.0 });
            z.push_back({ -30.0, 0.0 });
        }
        auto f = std::make_unique<PF>();
        designFromRoots(*f, p, z, fs);
        ASSERT_EQ(f->designed.poleCount, poles);
        f->startTransition(0);
        const std::vector<double> hz = { 60.0, 300.0, 1000.0, 3000.0, 8000.0 };
        const auto played = pftest::playedResponse(*f, hz, fs, 1 << 14);
        for (std::size_t i = 0; i < hz.size(); ++i)
        {
            const cd expected = pftest::designResponse(f->designRoots, 1.0, hz[i], fs);
            EXPECT_NEAR(std::abs(played[i] / expected), 1.0, 1e-9) << hz[i];
            EXPECT_NEAR(std::arg(played[i] / expected), 0.0, 1e-9) << hz[i];
        }
    }
}

TEST(PoleFilterProcess, RampReachesTheDesignExactly)
{
    PF f;
    designFromRoots(f, { { -800.0, 3000.0 }, { -2000.0, 0.0 } }, {});
    f.startTransition(0);
    const auto before = f.active;

    // Same layout, moved roots, new gain.
    designFromRoots(f, { { -700.0, 3300.0 }, { -2100.0, 0.0 } }, {});
    f.designed.gain = 0.5;
    ASSERT_FALSE(f.layoutChanged);
    EXPECT_FALSE(f.startTransition(100));
    EXPECT_TRUE(f.rampActive);
    EXPECT_EQ(f.transitionRemaining, 100);

    // Two channels per sample: one step per call, so 50 samples.
    for (int n = 0; n < 25; ++n)
    {
        f.processSample(noise(n), 0);
        f.processSample(noise(n), 1);
    }
    EXPECT_EQ(f.transitionRemaining, 50);
    for (int i : { 0, 1, 2, 3, 4, 6 })
        EXPECT_NEAR(f.active.coefficients[i], 0.5 * (before.coefficients[i] + f.pending.coefficients[i]), 1e-12);
    EXPECT_NEAR(f.active.gain, 0.75, 1e-12);

    for (int n = 25; n < 50; ++n)
    {
        f.processSample(noise(n), 0);
        f.processSample(noise(n), 1);
    }
    EXPECT_EQ(f.transitionRemaining, 0);
    EXPECT_TRUE(sameSet(f.active, f.pending));
    EXPECT_FALSE(f.rampStep());

    // The histories were kept across the ramp: the filter did not restart.
    bool anyHistory = false;
    for (double v : f.state)
        anyHistory = anyHistory || v != 0.0;
    EXPECT_TRUE(anyHistory);
}

TEST(PoleFilterProcess, LayoutChangeCrossfadesOverPointNineSeconds)
{
    const double fs = 44100.0;
    auto f = std::make_unique<PF>();
    designFromRoots(*f, { { -600.0, 2500.0 } }, { { 0.0, 0.0 } }, fs);
    f->startTransition(0);

    auto oldOnly = std::make_unique<PF>(*f);
    designFromRoots(*f, { { -300.0, 9000.0 }, { -1500.0, 0.0 } }, {}, fs);
    auto newOnly = std::make_unique<PF>(*f);
    newOnly->startTransition(0);

    ASSERT_TRUE(f->startTransition(100));
    const int L = 39690;
    EXPECT_EQ(f->transitionRemaining, L);
    EXPECT_FALSE(f->rampActive);

    int firstMixed = -1;
    for (int n = 0; n < L + 200; ++n)
    {
        const double x = noise(n);
        const double y = f->processSample(x, 0);
        const double yOld = oldOnly->processSample(x, 0);
        const double yNew = newOnly->processSample(x, 0);
        // Position after this step, as the crossfade computes it.
        const double p = std::clamp(-1.0 - 2.0 / L + (n + 1) * (2.0 / L), 0.0, 1.0);
        const double w = (std::cos(kPi * p) + 1.0) * 0.5;
        if (n + 1 >= L)
        {
            ASSERT_EQ(y, yNew) << n;
        }
        else if (w == 1.0)
        {
            ASSERT_EQ(y, yOld) << n;
        }
        else
        {
            if (firstMixed < 0)
                firstMixed = n + 1;
            ASSERT_NEAR(y, w * yOld + (1.0 - w) * yNew, 1e-9) << n;
        }
    }
    EXPECT_EQ(firstMixed, 19847); // step 19846 still plays the old filter alone
    EXPECT_EQ(f->transitionRemaining, 0);
    EXPECT_EQ(f->active.poleCount, 3);
}

TEST(PoleFilterProcess, CrossfadeAdvancesOnChannelZeroOnlyAndRestarts)
{
    PF f;
    designFromRoots(f, { { -600.0, 2500.0 } }, {});
    f.startTransition(0);
    designFromRoots(f, { { -600.0, 2500.0 }, { -100.0, 0.0 } }, {});
    ASSERT_TRUE(f.startTransition(1));
    const int L = f.transitionRemaining;
    for (int n = 0; n < L + 10; ++n)
        f.processSample(noise(n), 1);
    EXPECT_EQ(f.transitionRemaining, L);

    // A new layout change mid-way restarts the position with the new target.
    for (int n = 0; n < 1000; ++n)
        f.processSample(noise(n), 0);
    designFromRoots(f, { { -600.0, 2500.0 }, { -100.0, 0.0 }, { -90.0, 0.0 } }, {});
    ASSERT_TRUE(f.startTransition(500));
    EXPECT_EQ(f.transitionRemaining, L);
    EXPECT_EQ(f.crossfadeTarget.poleCount, 4);
    EXPECT_EQ(f.active.poleCount, 2);

    // A same-layout change during the crossfade abandons it for a ramp
    // from the sounding filter.
    designFromRoots(f, { { -600.0, 2600.0 } }, {});
    ASSERT_EQ(f.designed.poleCount, f.active.poleCount);
    f.layoutChanged = false;
    EXPECT_FALSE(f.startTransition(10));
    EXPECT_TRUE(f.rampActive);
    for (int n = 0; n < 10; ++n)
        f.processSample(noise(n), 0);
    EXPECT_EQ(f.transitionRemaining, 0);
    EXPECT_EQ(f.active.poleCount, 2);
    EXPECT_TRUE(sameSet(f.active, f.pending));
}

TEST(PoleFilterProcess, ImmediateAndInvalidTransitions)
{
    PF f;
    designFromRoots(f, { { -600.0, 2500.0 } }, {});
    f.startTransition(0);
    for (int n = 0; n < 100; ++n)
        f.processSample(noise(n), 0);

    // Same design, length 0: immediate, histories cleared.
    designFromRoots(f, { { -600.0, 2500.0 } }, {});
    EXPECT_FALSE(f.startTransition(0));
    EXPECT_EQ(f.transitionRemaining, 0);
    for (double v : f.state)
        ASSERT_EQ(v, 0.0);

    // An invalid design: false, the sound and any running transition stay.
    for (int n = 0; n < 100; ++n)
        f.processSample(noise(n), 0);
    PF reference(f);
    designFromRoots(f, { { -100.0, 100.0 } }, {});
    f.designValid = false;
    f.layoutChanged = true;
    EXPECT_FALSE(f.startTransition(1000));
    EXPECT_FALSE(f.layoutChanged);
    EXPECT_EQ(f.transitionRemaining, 0);
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(f.processSample(noise(n), 0), reference.processSample(noise(n), 0));

    // A crossfade asked for at a rate too low for one step switches at once.
    designFromRoots(f, { { -100.0, 100.0 }, { -40.0, 0.0 } }, {});
    f.sampleRate = 1.0;
    EXPECT_FALSE(f.startTransition(100));
    EXPECT_EQ(f.active.poleCount, 3);
    EXPECT_EQ(f.transitionRemaining, 0);
}

TEST(PoleFilterProcess, BlendInterpolatesCoefficients)
{
    PF a, b, c;
    designFromRoots(a, { { -600.0, 2500.0 }, { -800.0, 0.0 } }, { { 0.0, 0.0 } });
    designFromRoots(b, { { -300.0, 5000.0 }, { -1900.0, 0.0 } }, { { -50.0, 0.0 } });
    a.startTransition(0);
    b.startTransition(0);
    ASSERT_EQ(a.active.poleCount, 3);
    ASSERT_EQ(b.active.poleCount, 3);

    // mix 0 with unit gains: this filter.
    PF a2(a);
    for (int n = 0; n < 500; ++n)
    {
        const double y = a2.processSample(noise(n), 0);
        ASSERT_EQ(a.processSampleBlend(noise(n), 0, b, 0.0), y);
    }

    // mix 1: other's coefficients on this filter's history.
    PF a3(a);
    c = a3;
    c.active = b.active;
    for (int n = 0; n < 500; ++n)
    {
        const double y = c.processSample(noise(n), 2);
        ASSERT_EQ(a3.processSampleBlend(noise(n), 2, b, 1.0), y);
    }

    // mix 0.5: the filter of the mean coefficients.
    PF a4(a), mid(a);
    for (int i = 0; i < 8; ++i)
        mid.active.coefficients[i] = 0.5 * (a.active.coefficients[i] + b.active.coefficients[i]);
    for (int n = 0; n < 500; ++n)
    {
        const double y = mid.processSample(noise(n), 1);
        ASSERT_EQ(a4.processSampleBlend(noise(n), 1, b, 0.5), y);
    }

    // A running ramp steps on every blended sample too.
    designFromRoots(a, { { -610.0, 2500.0 }, { -810.0, 0.0 } }, { { 0.0, 0.0 } });
    ASSERT_FALSE(a.layoutChanged);
    a.startTransition(8);
    for (int n = 0; n < 8; ++n)
        a.processSampleBlend(noise(n), n % 4, b, 0.3);
    EXPECT_EQ(a.transitionRemaining, 0);
    EXPECT_TRUE(sameSet(a.active, a.pending));

    // other's histories are untouched; no pole gives (wA + wB) x.
    for (double v : b.state)
        ASSERT_EQ(v, 0.0);
    PF g0, g1;
    g1.active.gain = 3.0;
    EXPECT_DOUBLE_EQ(g0.processSampleBlend(2.0, 0, g1, 0.25), 2.0 * (0.75 + 0.75));
}

TEST(PoleFilterProcess, DenormalGuardKeepsDecayingHistoriesOutOfSubnormals)
{
    // Unguarded, these poles (0.956 and 0.993 per sample) would take the
    // histories through 1e-308 within 20000 samples of silence and, with
    // round-to-nearest, leave them stuck among the subnormals.
    auto run = [](auto& f) {
        using T = typename std::decay_t<decltype(f)>::sample_type;
        polezeroset analysis;
        analysis.poles = { { -300.0, 3000.0 }, { -2000.0, 0.0 } };
        f.setFromAnalysis(44100.0, analysis, {}, {}, 0);
        f.startTransition(0);
        f.processSample(T(1), 0);
        T last = T(1);
        for (int n = 0; n < 60000; ++n)
            last = f.processSample(T(0), 0);
        for (T v : f.state)
            EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL);
        // What remains is the guard's dead band, some 1e-14: far above the
        // subnormals, far below anything audible.
        EXPECT_LT(std::fabs(static_cast<double>(last)), 1e-12);
    };
    auto d = std::make_unique<polefilter<double, 24>>();
    run(*d);
    auto f = std::make_unique<polefilter<float, 24>>();
    run(*f);
}
} // namespace
} // namespace polefilter_process_tests
