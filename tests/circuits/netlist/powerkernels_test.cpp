// Power-stage and sweep kernels against their formulas evaluated directly on
// copies of the same blocks, and the properties a push-pull stage must have.

#include "kernelfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace powerkernels_tests
{
namespace
{

namespace
{
using namespace kerneltest;
using qv::transfermode;

// Runs power-stage and sweep kernels one sample at a time and checks their outputs against a
// second computation. A stage is filled by hand, its pins are set, a kernel runs, and the result
// is compared with powerreference, with a copied sweep, or with another stage whose answer follows
// by symmetry or equivalence. The blocks carry state between samples, so a reference copy must be
// taken before the first run and then see the same inputs in the same order. Many comparisons are
// exact, which makes the order of floating-point operations part of what is tested.
const char* const kSpeakerSpecs[4] = { "t=eq f=110 q=1.2 db=7", "t=hs f=2500 q=0.7 db=-5", "t=eq f=900 q=2 db=3",
                                       "t=lp f=7000 q=0.7" };

// A push-pull output stage filled by hand: the half's input response, one
// tube's transfer curve with its sagged twin in the secondary curve, the
// transformer, four speaker filters, the post low-pass and the gains.
template <typename T>
std::unique_ptr<stage<T>> powerStage(int specs = 4)
{
    auto c = std::make_unique<stage<T>>();
    c->define(8, true, false, true, false);
    // With a zero at 0 and two real poles, K s / ((s + a)(s + b)) is close to K / b between the
    // corners, so the factor w(15000.0) * 40.0 puts the mid-band gain near 40.
    designFilter(c->modelA.poleFilter[0], { { -w(8.0), 0.0 }, { -w(15000.0), 0.0 } }, { { 0.0, 0.0 } },
                 w(15000.0) * 40.0);
    auto& t = c->modelA.flatFilter.table;
    buildTriodeTable(t, 420.0);
    alut<T, 256> sagged;
    // The sagged curve is built with the divisor of the first table, so both curves share one
    // input axis before they are combined for the weighted blend.
    buildTriodeTable(sagged, 340.0, float(t.xDivisor));
    t.resampleFrom(sagged);
    c->transformer.configure(1.0, 1.0, kRate);
    // Both banks get the same filters, and slots from specs upwards are set to "none". With specs
    // = 3, slots 0 to 2 are real and slot 3 is "none", yet the stage still counts as a four-filter
    // one because 3 > 2.
    for (int i = 0; i < 4; ++i)
        for (auto& bank : c->speakerFilters)
        {
            if (i < specs)
                bank[i].setFromSpec(kRate, kSpeakerSpecs[i], 1.0);
            else
                bank[i].setNone();
        }
    c->fourSpeakerFilters = specs > 2;
    c->postLowpass.setLowPass(kRate, 9000.0, 0.5);
    c->transformerGain = T(0.05);
    c->feedbackGain = T(1.5);
    return c;
}

// Recomputes the stage from its formulas. The constructor copies the blocks together with their
// state, so it has to run before the stage plays its first sample; from then on the copies advance
// on their own.
template <typename T>
struct powerreference
{
    polefilter<double, 24> P0;
    alut<T, 256> table;
    irontransformer<T> transformer;
    genfilter<T> bank[2][4];
    genfilter<T> lp;
    T tg, fg;

    explicit powerreference(const stage<T>& c)
        : P0(c.modelA.poleFilter[0]), table(c.modelA.flatFilter.table), transformer(c.transformer),
          lp(c.postLowpass), tg(c.transformerGain), fg(c.feedbackGain)
    {
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 4; ++i)
                bank[b][i] = c.speakerFilters[b][i];
    }

    // The filters of a chain in playing order: 2, 1, 0, 3 or 0, 1; "head"
    // leaves the last out, "tail" is the last alone.
    static std::vector<int> order(bool four, const char* part)
    {
        // The last element is what separates "head" from "tail": with four filters head is 2, 1, 0
        // and tail is 3; with two, head is 0 and tail is 1. Run one after the other they make up
        // the whole chain.
        std::vector<int> all = four ? std::vector<int> { 2, 1, 0, 3 } : std::vector<int> { 0, 1 };
        if (std::string(part) == "head")
            all.pop_back();
        else if (std::string(part) == "tail")
            all = { all.back() };
        return all;
    }

    T chain(genfilter<T>* b, bool four, const char* part, T x, int c)
    {
        for (int i : order(four, part))
            x = b[i].processSample(x, c);
        return x;
    }

    // Computes channel s for one sample. The algorithm number decides where the speaker chain
    // sits: 0 after the transformer, 1 split around the curve and transformer, 2 before the curve,
    // 3 after the post low-pass. A call advances the filter state, so it must be made once per
    // channel and sample.
    void side(transfermode mode, bool four, int algorithm, int s, float a, float b, float weight, float& out,
              float& feedback)
    {
        T pa = T(P0.processSample(a, 2 * s));
        T pb = T(P0.processSample(b, 2 * s + 1));
        if (algorithm == 1)
        {
            // Before the transformer a side uses its own bank, with filter channels 0 and 1 for
            // the two halves. After it, bank[0] serves both sides with channel s. In algorithm 1
            // these uses do not collide in bank[0], since the head leaves out the filter that the
            // tail plays.
            pa = chain(bank[s], four, "head", pa, 0);
            pb = chain(bank[s], four, "head", pb, 1);
        }
        if (algorithm == 2)
        {
            pa = chain(bank[s], four, "all", pa, 0);
            pb = chain(bank[s], four, "all", pb, 1);
        }
        T ta = pa, tb = pb;
        if (mode == transfermode::plain)
        {
            ta = table.evaluate(pa);
            tb = table.evaluate(pb);
        }
        if (mode == transfermode::sagBlend)
        {
            ta = table.evaluateBlend(pa, T(weight));
            tb = table.evaluateBlend(pb, T(weight));
        }
        // The difference of the two halves is what makes the stage push-pull: swapping a and b
        // flips the sign, and equal halves cancel. In acOnly mode ta and tb are still the filtered
        // inputs, with no curve applied.
        T t = transformer.process(tb - ta, s);
        if (algorithm == 0)
            t = chain(bank[0], four, "all", t, s);
        if (algorithm == 1)
            t = chain(bank[0], four, "tail", t, s);
        // The low-pass is written out with this grouping because the results are compared for
        // equality; adding the three products in another order could round differently.
        T y = (lp.gain * t + lp.zero * lp.x1[s]) + lp.pole * lp.y1[s];
        // Adding and subtracting 0.1 flushes tiny values: for y = 1e-40 the sum rounds to 0.1 and
        // the difference is 0. It also rounds ordinary values slightly, and the rounded y is what
        // goes into y1.
        y = y + T(0.1);
        y = y - T(0.1);
        lp.x1[s] = t;
        lp.y1[s] = y;
        // Taken before the algorithm 3 chain, so there the speaker filters do not reach the
        // feedback. With the gains of powerStage it is 0.05 * 1.5 = 0.075 times y.
        feedback = float(y * tg * fg);
        if (algorithm == 3)
            y = chain(bank[0], four, "all", y, s);
        out = float(y);
    }
};

// Calls f with 0, 1, 2 and so on as integral_constant objects. The number is part of the
// argument's type, so f can use it as a template argument, which a plain int parameter would not
// allow.
template <typename F, int... I>
void forEachIndex(F&& f, std::integer_sequence<int, I...>)
{
    (f(std::integral_constant<int, I>{}), ...);
}

// A drive for the two grids: the phase splitter's two outputs, slightly
// unbalanced, and a sag weight dipping on the loud part.
inline float grid(int n, int half, int channel)
{
    const float s = signal(n, channel, n > 200 ? 3.0 : 0.4);
    // The second half is inverted, 7 % smaller and shifted: s = 1 gives 1 and -0.92. The imbalance
    // keeps the halves from mirroring each other, so mixing up their gains or states would show.
    return half == 0 ? s : -0.93f * s + 0.01f;
}

template <typename T>
class PowerKernels : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PowerKernels, SampleTypes);

TYPED_TEST(PowerKernels, EveryMemberFollowsItsFormulaSampleBySample)
{
    using T = TypeParam;
    int members = 0;
    forEachIndex(
        [&](auto index) {
            // The index packs the four template arguments as mode * 16 + four * 8 + algorithm * 2
            // + mono. For example 27 gives mode 1, four filters, algorithm 1, mono. Three modes
            // times 2 * 4 * 2 make the 48 combinations.
            constexpr int I = decltype(index)::value;
            constexpr auto mode = static_cast<transfermode>(I / 16);
            constexpr bool four = ((I / 8) % 2) != 0;
            constexpr int algorithm = (I / 2) % 4;
            constexpr bool mono = (I % 2) != 0;
            const auto kernel = &spicecircuit<T>::template powerStageKernel<mode, four, algorithm, mono>;

            auto c = powerStage<T>(four ? 4 : 2);
            powerreference<T> ref(*c);
            for (int n = 0; n < 400; ++n)
            {
                c->setPin(0, grid(n, 0, 0), grid(n, 0, 1));
                c->setPin(3, grid(n, 1, 0), grid(n, 1, 1));
                // The second channel of pin 1 is the sag weight, and the reference uses that one
                // value for both sides.
                c->setPin(1, 400.0f, float(n > 200 ? 0.7 : 1.0));
                c->setPin(2, std::numeric_limits<float>::quiet_NaN(), 0.0f); // HT2 is never read
                c->run(kernel);
                for (int s = 0; s < (mono ? 1 : 2); ++s)
                {
                    float out = 0.0f, feedback = 0.0f;
                    ref.side(mode, four, algorithm, s, c->pins[0][s], c->pins[3][s], c->pins[1][1], out, feedback);
                    const int v = mono ? 0 : s;
                    // Equality is exact, so a NaN leaking in from pin 2 fails as well. A failed
                    // ASSERT returns from the lambda alone: the remaining indices still run, but
                    // ++members is skipped and the final count is short.
                    ASSERT_EQ(c->out(0, v), out) << "mode " << int(mode) << " four " << four << " algorithm "
                                                 << algorithm << " mono " << mono << " sample " << n;
                    ASSERT_EQ(c->out(1, v), feedback) << "sample " << n;
                }
                if (mono)
                {
                    ASSERT_EQ(c->out(0, 1), c->out(0, 0));
                    ASSERT_EQ(c->out(1, 1), c->out(1, 0));
                }
            }
            ++members;
        },
        std::make_integer_sequence<int, 48>{});
    EXPECT_EQ(members, 48);
}

TYPED_TEST(PowerKernels, PushPullOutputIsOddAndCommonModeIsSilent)
{
    using T = TypeParam;
    constexpr auto mono = &spicecircuit<T>::template powerStageKernel<transfermode::sagBlend, true, 1, true>;
    constexpr auto stereo = &spicecircuit<T>::template powerStageKernel<transfermode::plain, true, 2, false>;

    for (const auto kernel : { mono, stereo })
    {
        auto forward = powerStage<T>();
        auto swapped = powerStage<T>();
        auto common = powerStage<T>();
        double loudest = 0.0;
        for (int n = 0; n < 600; ++n)
        {
            // Three stages get the same signal: in opposite phase, with the phases exchanged, and
            // in phase on both grids. Starting from equal state, the second must give the negative
            // of the first and the third must give silence.
            const float l = signal(n, 0, 4.0), r = signal(n, 1, 4.0);
            forward->setPin(0, l, r);
            forward->setPin(3, -l, -r);
            swapped->setPin(0, -l, -r);
            swapped->setPin(3, l, r);
            common->setPin(0, l, r);
            common->setPin(3, l, r);
            for (auto* c : { forward.get(), swapped.get(), common.get() })
            {
                c->setPin(1, 0.0f, 0.8f);
                c->run(kernel);
            }
            for (int v = 0; v < 2; ++v)
            {
                // Compared within a few units in the last place, because the 0.1 guard does not
                // round y and -y symmetrically.
                ASSERT_FLOAT_EQ(swapped->out(0, v), -forward->out(0, v)) << n;
                ASSERT_FLOAT_EQ(swapped->out(1, v), -forward->out(1, v)) << n;
                ASSERT_EQ(common->out(0, v), 0.0f) << n;
                ASSERT_EQ(common->out(1, v), 0.0f) << n;
            }
            loudest = std::max(loudest, std::fabs(double(forward->out(0, 0))));
        }
        // Without this check a kernel that put out nothing but zeros would pass the tests above.
        EXPECT_GT(loudest, 1.0);
    }
}

TYPED_TEST(PowerKernels, SagWeightOneIsThePlainCurve)
{
    using T = TypeParam;
    auto blended = powerStage<T>();
    auto plain = powerStage<T>();
    for (int n = 0; n < 400; ++n)
    {
        for (auto* c : { blended.get(), plain.get() })
        {
            c->setPin(0, grid(n, 0, 0), grid(n, 0, 1));
            c->setPin(3, grid(n, 1, 0), grid(n, 1, 1));
            c->setPin(1, 0.0f, 1.0f);
        }
        // At weight 1 the sagged curve must drop out entirely. The outputs are compared for
        // equality, so the blend has to return the plain curve's value bit for bit.
        blended->run(&spicecircuit<T>::template powerStageKernel<transfermode::sagBlend, true, 2, false>);
        plain->run(&spicecircuit<T>::template powerStageKernel<transfermode::plain, true, 2, false>);
        ASSERT_EQ(blended->out(0, 0), plain->out(0, 0));
        ASSERT_EQ(blended->out(0, 1), plain->out(0, 1));
    }
}

TYPED_TEST(PowerKernels, AlgorithmsPlaceTheSpeakerFilters)
{
    using T = TypeParam;
    auto play = [](stage<T>& c, qv::SampleEntry::Function kernel, int n) {
        c.setPin(0, grid(n, 0, 0), 0.0f);
        c.setPin(3, grid(n, 1, 0), 0.0f);
        c.run(kernel);
    };
    using K = spicecircuit<T>;

    // Without speaker filters the four algorithms play alike, up to the
    // rounding of the "none" filters' denormal guard.
    {
        auto c0 = powerStage<T>(0), c1 = powerStage<T>(0), c2 = powerStage<T>(0), c3 = powerStage<T>(0);
        for (int n = 0; n < 400; ++n)
        {
            play(*c0, &K::template powerStageKernel<transfermode::plain, false, 0, true>, n);
            play(*c1, &K::template powerStageKernel<transfermode::plain, false, 1, true>, n);
            play(*c2, &K::template powerStageKernel<transfermode::plain, false, 2, true>, n);
            play(*c3, &K::template powerStageKernel<transfermode::plain, false, 3, true>, n);
            for (auto* c : { c1.get(), c2.get(), c3.get() })
                ASSERT_NEAR(c->out(0, 0), c0->out(0, 0), 1e-4 + 1e-5 * std::fabs(c0->out(0, 0))) << n;
        }
    }

    // Three specs: filter 3 is "none", so algorithm 1 has all three real
    // filters before the curve, as algorithm 2 has.
    {
        auto c1 = powerStage<T>(3), c2 = powerStage<T>(3);
        for (int n = 0; n < 400; ++n)
        {
            play(*c1, &K::template powerStageKernel<transfermode::plain, true, 1, true>, n);
            play(*c2, &K::template powerStageKernel<transfermode::plain, true, 2, true>, n);
            ASSERT_NEAR(c1->out(0, 0), c2->out(0, 0), 1e-4 + 1e-5 * std::fabs(c2->out(0, 0))) << n;
        }
    }

    // Algorithm 3 takes "Feedback" before the speaker chain: it does not
    // depend on the filters; the other algorithms feed back "OutA" scaled.
    {
        // The two algorithm 3 stages differ in their filters alone. outDiffers shows that the
        // filters do change "OutA"; otherwise equal feedback would prove nothing.
        auto filtered = powerStage<T>(4), bare = powerStage<T>(0);
        auto other = powerStage<T>(4);
        bool outDiffers = false;
        for (int n = 0; n < 400; ++n)
        {
            play(*filtered, &K::template powerStageKernel<transfermode::plain, true, 3, true>, n);
            play(*bare, &K::template powerStageKernel<transfermode::plain, true, 3, true>, n);
            play(*other, &K::template powerStageKernel<transfermode::plain, true, 0, true>, n);
            ASSERT_EQ(filtered->out(1, 0), bare->out(1, 0));
            outDiffers = outDiffers || filtered->out(0, 0) != bare->out(0, 0);
            const double scaled = double(other->out(0, 0)) * 0.05 * 1.5;
            ASSERT_NEAR(other->out(1, 0), scaled, 1e-6 * std::fabs(scaled) + 1e-9);
        }
        EXPECT_TRUE(outDiffers);
    }
}

TYPED_TEST(PowerKernels, AcOnlyReadsNoSupplyAndNoCurve)
{
    using T = TypeParam;
    auto c = powerStage<T>();
    auto ref = powerStage<T>();
    // The stage under test gets a different curve and NaN supplies, while its twin keeps the
    // triode curve. Reading the curve would make the outputs differ, and reading the supply would
    // make them NaN.
    buildTanhTable(c->modelA.flatFilter.table, 0.01);
    for (int n = 0; n < 300; ++n)
    {
        c->setPin(0, grid(n, 0, 0), 0.0f);
        c->setPin(3, grid(n, 1, 0), 0.0f);
        ref->setPin(0, grid(n, 0, 0), 0.0f);
        ref->setPin(3, grid(n, 1, 0), 0.0f);
        c->setPin(1, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
        c->run(&spicecircuit<T>::template powerStageKernel<transfermode::acOnly, true, 1, true>);
        ref->run(&spicecircuit<T>::template powerStageKernel<transfermode::acOnly, true, 1, true>);
        ASSERT_TRUE(std::isfinite(c->out(0, 0)));
        ASSERT_EQ(c->out(0, 0), ref->out(0, 0));
    }
}

TYPED_TEST(PowerKernels, MonoRunsTheInputFilterTwicePerSampleAndStereoFourTimes)
{
    using T = TypeParam;
    for (const bool mono : { true, false })
    {
        auto c = powerStage<T>();
        auto& p0 = c->modelA.poleFilter[0];
        // A small gain change keeps the layout: the filter ramps.
        p0.designed.gain = p0.active.gain * 1.1;
        p0.startTransition(100);
        ASSERT_EQ(p0.transitionRemaining, 100);
        c->run(mono ? &spicecircuit<T>::template powerStageKernel<transfermode::plain, true, 2, true>
                    : &spicecircuit<T>::template powerStageKernel<transfermode::plain, true, 2, false>);
        // The remaining count serves as a call counter for the filter: one run leaves 100 - 2 = 98
        // in mono and 100 - 4 = 96 in stereo, one call for each half of each channel.
        EXPECT_EQ(p0.transitionRemaining, mono ? 98 : 96);
    }
}

// ---- sweep ----------------------------------------------------------------

template <typename T>
std::unique_ptr<stage<T>> sweepStage()
{
    auto c = std::make_unique<stage<T>>();
    c->define(11, true, false, true, false);
    // The definition is finished before the sweep is dereferenced on the next line.
    c->finishDefinition();
    auto& s = *c->sweep;
    for (int i = 0; i <= 40; ++i)
    {
        const double t = i / 40.0;
        // The curve spans four octaves in 41 points: 150 Hz at position 0, 600 Hz at 0.5 and 2400
        // Hz at 1.
        s.positionToFrequency.addPoint(t, w(150.0 * std::pow(2.0, 4.0 * t)), true);
    }
    s.positionToFrequency.build(qv::lutAkima, 0.0f);
    s.buildCoefficientTable(kRate);
    s.setStageCount(4);
    s.setOscillatorRate(2.0, kRate);
    s.restartOscillator();
    s.depth = T(0.3);
    s.centre = T(0.45);
    s.setFeedback(1, T(-0.33));
    return c;
}

TYPED_TEST(PowerKernels, SweepKernelsRunTheSweepOnOneOrTwoChannels)
{
    using T = TypeParam;
    using K = spicecircuit<T>;
    const std::pair<qv::SampleEntry::Function, std::pair<bool, bool>> members[] = {
        { &K::template sweepKernel<false, true>, { false, true } },
        { &K::template sweepKernel<false, false>, { false, false } },
        { &K::template sweepKernel<true, true>, { true, true } },
        { &K::template sweepKernel<true, false>, { true, false } },
    };
    for (const auto& [kernel, shape] : members)
    {
        const auto [sine, mono] = shape;
        auto c = sweepStage<T>();
        // Copied before the first run, so both oscillators start at the same phase. process()
        // works in place on a and b; in mono it handles a alone, and the kernel must put that
        // result on both outputs.
        spicesweep<T> ref = *c->sweep;
        for (int n = 0; n < 500; ++n)
        {
            c->setPin(0, signal(n, 0), signal(n, 1));
            c->run(kernel);
            T a = T(c->pins[0][0]), b = T(c->pins[0][1]);
            ref.process(&a, &b, sine, mono ? 1 : 2);
            ASSERT_EQ(c->out(0, 0), float(a)) << n;
            ASSERT_EQ(c->out(0, 1), mono ? float(a) : float(b)) << n;
        }
        // Equal outputs could hide an oscillator that has drifted, so its end state is compared
        // too.
        EXPECT_EQ(c->sweep->phase, ref.phase);
        EXPECT_EQ(c->sweep->triangleValue, ref.triangleValue);
    }
}
} // namespace
} // namespace
} // namespace powerkernels_tests
