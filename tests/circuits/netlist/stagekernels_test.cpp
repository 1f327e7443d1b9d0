// The stage, linear, soft-clip, op-amp and diode-gate kernels against the
// kernels' formulas evaluated directly, sample by sample, on copies of the
// same hand-filled model blocks.

#include "kernelfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace stagekernels_tests
{
namespace
{

namespace
{
using namespace kerneltest;
using qv::stageset;
using qv::stagevariant;

// The formulas of the stage kernels, one channel at a time, on their own
// copies of the model's blocks.
template <typename T>
struct stagereference
{
    polefilter<double, 24> P[8];
    slewstage<T> slewA, slewB;
    alut<T, 256> tableA, tableB;

    // The copies include the filters' running state, so the reference must be made before the
    // kernel processes its first sample. After that the two advance side by side.
    explicit stagereference(const spicemodel<T>& m)
    {
        for (int k = 0; k < 8; ++k)
            P[k] = m.poleFilter[k];
        slewA = m.slewA;
        slewB = m.slewB;
        tableA = m.flatFilter.table;
        tableB = m.tableB;
    }

    // Each call advances the filter's state, so a filter may run only once per sample and channel.
    double F(int k, double x, int c) { return P[k].processSample(x, c); }

    // These sets have a second path with its own filters, slew stage and table. Set 9 has one too,
    // although it drives a single output.
    static bool hasPathB(int set) { return set == 3 || set == 4 || set == 5 || set == 8 || set == 9 || set == 10; }

    // One path from the filtered input to the curve's output. The slew stage works on the curve's
    // input, so it comes before the table, and the linear variant skips both.
    T path(stagevariant v, slewstage<T>& s, const alut<T, 256>& t, T u, T w, int c)
    {
        if (v == stagevariant::linear)
            return u;
        if (v == stagevariant::slew || v == stagevariant::slewBlend)
            u = s.process(u, c);
        // The weight w chooses between the two curves held in the table: 1 gives the nominal curve
        // and 0 the sagged one.
        if (v == stagevariant::blend || v == stagevariant::slewBlend)
            return t.evaluateBlend(u, w);
        return t.evaluate(u);
    }

    // Stage set 1 .. 10; writes o1 only where the set drives output 1.
    void run(int set, stagevariant v, bool direct, int c, float a, float b, float w, float dA, float dB, float& o0,
             float& o1)
    {
        T uA, uB = T(0);
        if (set <= 5)
        {
            uA = T(F(0, a, c));
            if (hasPathB(set))
                uB = T(F(2, a, c));
        }
        else if (set <= 7)
            uA = T(F(1, b, c)) + T(F(0, a, c));
        else
        {
            // The guard works in the sample type. In float, 0.1 + 3e-9 rounds back to 0.1 and the
            // value becomes zero, while in double it survives. Input A gets no such treatment.
            T gb = T(b);
            gb = gb + T(0.1);
            gb = gb - T(0.1);
            // The two filter outputs are added in double and rounded once. Sets 6 and 7 round each
            // output to the sample type before adding, which can differ in the last bit for float.
            uA = T(F(1, double(gb), c) + F(0, a, c));
            uB = T(F(3, double(gb), c) + F(2, a, c));
        }
        // The direct offsets enter after the filters but before the slew stage and the curve, so
        // they move the operating point.
        if (set == 9 && direct)
        {
            uA = uA + T(dA);
            uB = uB + T(dB);
        }
        const T yA = path(v, slewA, tableA, uA, T(w), c);
        const T yB = hasPathB(set) ? path(v, slewB, tableB, uB, T(w), c) : T(0);
        // Output 1 is written only by sets 3, 4, 5, 8 and 10. For the others the caller's value
        // stays as it was.
        switch (set)
        {
            case 1:
            case 6: o0 = float(yA); break;
            case 2:
            case 7: o0 = float(F(4, double(yA), c)); break;
            case 3:
            case 8: o0 = float(yA); o1 = float(yB); break;
            case 4: o0 = float(yA); o1 = float(F(5, double(yB), c)); break;
            case 5:
            case 10: o0 = float(F(4, double(yA), c)); o1 = float(F(5, double(yB), c)); break;
            // Set 9 passes each path through its own filter and adds them into output 0.
            case 9: o0 = float(F(6, double(yA), c) + F(7, double(yB), c)); break;
            default: break;
        }
    }
};

// Stage flags of the ten sets, written out from the table of stage sets.
struct setflags
{
    bool inB, outB, outC, outD, outE;
};
// Indexed by the set number minus one, so S1 is entry 0.
constexpr setflags kSets[10] = {
    { false, false, false, false, false }, // S1  InA, OutA
    { false, false, true, false, false },  // S2  + OutC
    { false, true, false, false, false },  // S3  + OutB
    { false, true, false, true, false },   // S4  + OutB, OutD
    { false, true, true, true, false },    // S5  + OutB, OutC, OutD
    { true, false, false, false, false },  // S6  InA, InB, OutA
    { true, false, true, false, false },   // S7  + OutC
    { true, true, false, false, false },   // S8  + OutB
    { true, true, false, false, true },    // S9  + OutB, OutE
    { true, true, true, true, false },     // S10 + OutB, OutC, OutD
};

// Calls f once per index. The index travels as a type, so the callee can use it as a template
// argument, which an ordinary loop variable would not allow.
template <typename F, int... I>
void forEachIndex(F&& f, std::integer_sequence<int, I...>)
{
    (f(std::integral_constant<int, I>{}), ...);
}

// A marker put on output 1 before a run. If it is still there afterwards, the kernel did not write
// that output.
constexpr float kUntouched = 12345.0f;

template <typename T>
class StageKernels : public ::testing::Test
{
protected:
    // The model is filled once per sample type and then only copied, so every test starts from the
    // same filters and tables.
    static void SetUpTestSuite()
    {
        prototype = std::make_unique<stage<T>>();
        fillStageModel(*prototype);
    }
    static void TearDownTestSuite() { prototype.reset(); }

    // Builds a stage with its own copy of the prototype's model, so running it changes neither the
    // prototype nor other stages.
    std::unique_ptr<stage<T>> fresh(int set = 1, int kind = 2)
    {
        auto c = std::make_unique<stage<T>>();
        c->modelA = prototype->modelA;
        const setflags& f = kSets[set - 1];
        c->define(kind, true, f.inB, true, f.outB, f.outC, f.outD, f.outE);
        c->outputs[1].value[0] = c->outputs[1].value[1] = kUntouched;
        return c;
    }

    // Drives the pins of sample n: signals on InA and InB, a moving sag
    // weight on the supply pin's right value, offsets on the direct inputs.
    static void drive(stage<T>& c, int set, int n)
    {
        c.setPin(0, signal(n, 0), signal(n, 1));
        // With a second signal input the supply moves from pin 1 to pin 2.
        const int sagPin = set >= 6 ? 2 : 1;
        if (set >= 6)
            c.setPin(1, signal(n + 17, 1, 0.8), signal(n + 29, 0, 0.6));
        // The weight swings between 0.30 and 1.00. The left value of 0.123 is there to be ignored:
        // a kernel that read it as the weight would fail the comparison.
        c.setPin(sagPin, 0.123f, float(0.65 + 0.35 * std::sin(n * 0.013)));
        // Left and right get different offsets, so a kernel that mixed up the channels would be
        // noticed.
        c.setPin(3, float(12.0 + 6.0 * std::sin(n * 0.004)), -3.0f);
        c.setPin(4, 0.75f, float(0.5 * std::cos(n * 0.002)));
    }

    static inline std::unique_ptr<stage<T>> prototype;
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(StageKernels, SampleTypes);

TYPED_TEST(StageKernels, EveryMemberFollowsItsFormulaSampleBySample)
{
    using T = TypeParam;
    constexpr int kSamples = 300;
    int membersChecked = 0;

    forEachIndex(
        [&](auto index) {
            // The index packs set, variant, direct and mono as 20 * set + 4 * variant + 2 * direct
            // + mono. For example, 171 gives S9, variant 2, direct and mono.
            constexpr int I = decltype(index)::value;
            constexpr int setIndex = I / 20;
            constexpr auto variant = static_cast<stagevariant>((I / 4) % 5);
            constexpr bool direct = ((I / 2) % 2) != 0;
            constexpr bool mono = (I % 2) != 0;
            constexpr auto S = static_cast<stageset>(setIndex);
            // Only S9 has direct inputs, so the other sets are checked without them. The condition
            // must be resolved at compile time, so that no kernel is instantiated for the skipped
            // combinations.
            if constexpr (!direct || S == stageset::S9)
            {
                const int set = setIndex + 1;
                const auto kernel = &spicecircuit<T>::template stageKernel<S, variant, direct, mono>;
                auto c = this->fresh(set);
                stagereference<T> ref(c->modelA);
                // S9 has a second path but adds it into output 0, so output 1 must keep the
                // marker.
                const bool drivesOut1 = stagereference<T>::hasPathB(set) && set != 9;

                for (int n = 0; n < kSamples; ++n)
                {
                    this->drive(*c, set, n);
                    c->run(kernel);
                    // Both channels share one weight, the right value of the supply pin.
                    const float w = c->pins[set >= 6 ? 2 : 1][1];
                    // A mono member processes the left channel only, so the reference must not
                    // advance its right-channel state either.
                    for (int ch = 0; ch < (mono ? 1 : 2); ++ch)
                    {
                        float o0 = 0.0f, o1 = kUntouched;
                        ref.run(set, variant, direct, ch, c->pins[0][ch], c->pins[1][ch], w, c->pins[3][ch],
                                c->pins[4][ch], o0, o1);
                        const int v0 = mono ? 0 : ch;
                        ASSERT_EQ(c->out(0, v0), o0) << "S" << set << " variant " << int(variant) << " direct "
                                                     << direct << " mono " << mono << " sample " << n;
                        if (drivesOut1)
                        {
                            ASSERT_EQ(c->out(1, v0), o1) << "S" << set << " sample " << n;
                        }
                    }
                    // A mono member still has to fill the right output, with a copy of the left.
                    if (mono)
                    {
                        ASSERT_EQ(c->out(0, 1), c->out(0, 0));
                        if (drivesOut1)
                        {
                            ASSERT_EQ(c->out(1, 1), c->out(1, 0));
                        }
                    }
                    if (!drivesOut1)
                    {
                        ASSERT_EQ(c->out(1, 0), kUntouched) << "S" << set << " writes an output it does not drive";
                    }
                }
                ++membersChecked;
            }
        },
        std::make_integer_sequence<int, 200>{});

    // Ten sets, five variants and mono or stereo make 100 members, and the direct versions of S9
    // add 10. The count proves that the condition above has not skipped too much.
    EXPECT_EQ(membersChecked, 110);
}

TYPED_TEST(StageKernels, AcOnlyPlaysThePoleFiltersAlone)
{
    using T = TypeParam;
    // The same AC-only triode stage twice, once with sagging, slew-limited
    // settings and scrambled tables: the outputs must not differ.
    auto plain = this->fresh(3);
    auto scrambled = this->fresh(3);
    plain->bAConly = scrambled->bAConly = true;
    scrambled->bIsSaggy = true;
    scrambled->sagCurveReady = true;
    scrambled->modelA.slewA.setup(kRate, 10.0, false);
    buildTanhTable(scrambled->modelA.flatFilter.table, 0.1);
    buildTanhTable(scrambled->modelA.tableB, 0.1);

    stagereference<T> ref(plain->modelA);
    // The kernels are fetched after the flags are set, so the choice sees the finished settings.
    const auto kp = plain->getKernel(true);
    const auto ks = scrambled->getKernel(true);
    for (int n = 0; n < 200; ++n)
    {
        this->drive(*plain, 3, n);
        this->drive(*scrambled, 3, n);
        // This replaces the weight set by drive with values from 0 to 0.8 on one stage only. The
        // outputs must still agree.
        scrambled->setPin(1, 0.0f, 0.2f * float(n % 5));
        kp();
        ks();
        EXPECT_EQ(plain->out(0, 0), scrambled->out(0, 0));
        EXPECT_EQ(plain->out(1, 0), scrambled->out(1, 0));
        // The expected value is the filter output alone, with neither curve nor slew stage. The
        // reference advances only the two filters it reads.
        EXPECT_EQ(plain->out(0, 0), float(T(ref.F(0, plain->pins[0][0], 0))));
        EXPECT_EQ(plain->out(1, 0), float(T(ref.F(2, plain->pins[0][0], 0))));
    }
}

TYPED_TEST(StageKernels, SilenceAfterResetSitsOnTheCurveAtZero)
{
    using T = TypeParam;
    auto c = this->fresh(6);
    // Fifty samples charge the filters, so the reset has something to clear.
    for (int n = 0; n < 50; ++n)
    {
        this->drive(*c, 6, n);
        c->run(&spicecircuit<T>::template stageKernel<stageset::S6, stagevariant::plain, false, false>);
    }
    c->reset();
    c->setPin(0, 0.0f, 0.0f);
    c->setPin(1, 0.0f, 0.0f);
    c->run(&spicecircuit<T>::template stageKernel<stageset::S6, stagevariant::plain, false, false>);
    // Silence does not mean an output of zero: cleared filters give 0 and the output is the
    // curve's value at that point.
    const float expected = float(c->modelA.flatFilter.table.evaluate(T(0)));
    EXPECT_EQ(c->out(0, 0), expected);
    EXPECT_EQ(c->out(0, 1), expected);
}

TYPED_TEST(StageKernels, SagWeightBlendsFromTheNominalToTheSaggedCurve)
{
    using T = TypeParam;
    constexpr auto blend = &spicecircuit<T>::template stageKernel<stageset::S1, stagevariant::blend, false, true>;
    constexpr auto plain = &spicecircuit<T>::template stageKernel<stageset::S1, stagevariant::plain, false, true>;

    // Weight 1: exactly the nominal curve.
    auto a = this->fresh(1);
    // The second stage gets no weight because the plain variant does not read one.
    auto b = this->fresh(1);
    for (int n = 0; n < 200; ++n)
    {
        a->setPin(0, signal(n, 0), 0.0f);
        b->setPin(0, signal(n, 0), 0.0f);
        a->setPin(1, 0.0f, 1.0f);
        a->run(blend);
        b->run(plain);
        // Exact equality requires the blend at weight 1 to add nothing of the other curve, not
        // even a rounding error.
        ASSERT_EQ(a->out(0, 0), b->out(0, 0));
    }

    // Weight 0: the curve of the same stage at 250 V alone, as the sagged
    // analysis measured it (refitted at the nominal knots, so up to the fit).
    auto sagged = this->fresh(1);
    auto alone = this->fresh(1);
    // Refitting the secondary curve resets table A's divisor, so the sagged
    // curve takes its scale from a fresh nominal fit.
    alut<T, 256> at300, at250;
    // This table is built only for its divisor, which the next line passes on so that both fits
    // share one scale.
    buildTriodeTable(at300, 300.0);
    buildTriodeTable(at250, 250.0, float(at300.xDivisor));
    alone->modelA.flatFilter.table = at250;
    double worst = 0.0, swing = 0.0;
    for (int n = 0; n < 400; ++n)
    {
        sagged->setPin(0, signal(n, 0, 2.0), 0.0f);
        alone->setPin(0, signal(n, 0, 2.0), 0.0f);
        sagged->setPin(1, 0.0f, 0.0f);
        sagged->run(blend);
        alone->run(plain);
        worst = std::max(worst, std::fabs(double(sagged->out(0, 0)) - alone->out(0, 0)));
        swing = std::max(swing, std::fabs(double(alone->out(0, 0))));
    }
    // A real swing is needed for the next check to mean something, since its tolerance is
    // relative. At 50 the allowed error is 0.05.
    EXPECT_GT(swing, 50.0);
    EXPECT_LT(worst, 1e-3 * swing);

    // In between, the weight moves the output towards the sagged curve.
    const T u = T(150);
    const auto& t = a->modelA.flatFilter.table;
    const T nominal = t.evaluate(u), dropped = t.evaluateBlend(u, T(0));
    EXPECT_NE(nominal, dropped);
    const T half = t.evaluateBlend(u, T(0.5));
    // The blend is linear in the weight, so a weight of 0.5 must land midway between the two
    // curves.
    EXPECT_NEAR(double(half), 0.5 * (double(nominal) + double(dropped)), 1e-4 * std::fabs(double(nominal)));
}

TYPED_TEST(StageKernels, DirectInputsShiftPathsOnlyWhenTheStageHasThem)
{
    using T = TypeParam;
    constexpr auto without = &spicecircuit<T>::template stageKernel<stageset::S9, stagevariant::plain, false, false>;
    constexpr auto with = &spicecircuit<T>::template stageKernel<stageset::S9, stagevariant::plain, true, false>;

    auto quiet = this->fresh(9);
    auto loud = this->fresh(9);
    auto shifted = this->fresh(9);
    bool differs = false;
    for (int n = 0; n < 100; ++n)
    {
        for (auto* c : { quiet.get(), loud.get(), shifted.get() })
            this->drive(*c, 9, n);
        // One stage has its direct pins at zero and the other keeps the driven values. Equal
        // outputs then show that the member without direct inputs ignores these pins.
        quiet->setPin(3, 0.0f, 0.0f);
        quiet->setPin(4, 0.0f, 0.0f);
        quiet->run(without);
        loud->run(without);
        shifted->run(with);
        ASSERT_EQ(quiet->out(0, 0), loud->out(0, 0));
        ASSERT_EQ(quiet->out(0, 1), loud->out(0, 1));
        // One differing sample is enough. Without this check the test would also pass if the
        // direct inputs did nothing at all.
        differs = differs || shifted->out(0, 0) != loud->out(0, 0);
    }
    EXPECT_TRUE(differs);
}

TYPED_TEST(StageKernels, GuardFlushesTinyInputBValuesOnly)
{
    using T = TypeParam;
    // Identity filters (a fresh model): output 0 of the linear S8 member is
    // g(b) + a, output 1 the same.
    stage<T> c;
    c.define(2, true, true, true, true);
    constexpr auto k = &spicecircuit<T>::template stageKernel<stageset::S8, stagevariant::linear, false, true>;

    c.setPin(1, 3e-9f, 0.0f);
    c.run(k);
    // Near 0.1 neighbouring float values are about 7.5e-9 apart, so adding 3e-9 changes nothing
    // and subtracting 0.1 leaves zero. Double is fine enough to keep the value.
    if constexpr (std::is_same_v<T, float>)
        EXPECT_EQ(c.out(0, 0), 0.0f);
    else
        EXPECT_NEAR(c.out(0, 0), 3e-9, 1e-15);

    c.setPin(1, 0.0f, 0.0f);
    // The same tiny value on input A has to arrive unchanged at both outputs, because only input B
    // passes the guard.
    c.setPin(0, 3e-9f, 0.0f);
    c.run(k);
    EXPECT_EQ(c.out(0, 0), 3e-9f);
    EXPECT_EQ(c.out(1, 0), 3e-9f);
}

TYPED_TEST(StageKernels, StereoMembersKeepTheChannelsApart)
{
    using T = TypeParam;
    constexpr auto k = &spicecircuit<T>::template stageKernel<stageset::S10, stagevariant::slewBlend, false, false>;
    auto rightOnly = this->fresh(10);
    auto silent = this->fresh(10);
    for (int n = 0; n < 200; ++n)
    {
        this->drive(*rightOnly, 10, n);
        // The left inputs are set back to zero after drive, so any difference on the left output
        // could only come from the right channel.
        rightOnly->setPin(0, 0.0f, signal(n, 1));
        rightOnly->setPin(1, 0.0f, signal(n, 0));
        // The weight is shared by both channels, so the silent stage must get the same one.
        // Otherwise the left outputs would differ for a valid reason.
        silent->setPin(2, 0.0f, rightOnly->pins[2][1]);
        rightOnly->run(k);
        silent->run(k);
        ASSERT_EQ(rightOnly->out(0, 0), silent->out(0, 0));
        ASSERT_EQ(rightOnly->out(1, 0), silent->out(1, 0));
    }
    // Makes sure that the right channel really carried a signal. If it had not, the equal left
    // outputs would prove nothing.
    EXPECT_NE(rightOnly->out(0, 1), silent->out(0, 1));
}

TYPED_TEST(StageKernels, LinearKernelsOfPassiveNetworksSumTheirFilters)
{
    using T = TypeParam;
    auto check = [&](int set, auto kernel, bool mono) {
        auto c = this->fresh(set, 1);
        stagereference<T> ref(c->modelA);
        const bool inB = set >= 6, outB = set == 3 || set == 8;
        for (int n = 0; n < 200; ++n)
        {
            this->drive(*c, set, n);
            c->run(kernel);
            for (int ch = 0; ch < (mono ? 1 : 2); ++ch)
            {
                const double a = c->pins[0][ch], b = c->pins[1][ch];
                // The sum stays in double and is rounded to the sample type once at the end,
                // unlike the S6 stage kernels, which round each filter output first.
                double y0 = ref.F(0, a, ch), y1 = outB ? ref.F(2, a, ch) : 0.0;
                if (inB)
                {
                    y0 += ref.F(1, b, ch);
                    if (outB)
                        y1 += ref.F(3, b, ch);
                }
                ASSERT_EQ(c->out(0, mono ? 0 : ch), float(T(y0))) << "S" << set;
                if (outB)
                {
                    ASSERT_EQ(c->out(1, mono ? 0 : ch), float(T(y1))) << "S" << set;
                }
            }
            if (mono)
            {
                ASSERT_EQ(c->out(0, 1), c->out(0, 0));
            }
        }
    };
    // Each set runs as mono and as stereo: S3 covers one input with two outputs, S6 two inputs
    // with one output, and S8 two of both.
    check(3, &spicecircuit<T>::template linearKernel<stageset::S3, true>, true);
    check(3, &spicecircuit<T>::template linearKernel<stageset::S3, false>, false);
    check(6, &spicecircuit<T>::template linearKernel<stageset::S6, true>, true);
    check(6, &spicecircuit<T>::template linearKernel<stageset::S6, false>, false);
    check(8, &spicecircuit<T>::template linearKernel<stageset::S8, true>, true);
    check(8, &spicecircuit<T>::template linearKernel<stageset::S8, false>, false);
}

// ---- soft clip and op-amp -------------------------------------------------

template <typename T>
T rails(T y, T limit)
{
    // NaN needs its own test because every comparison with it is false. Without the test it would
    // fall through to the last line and give the upper limit instead of the lower.
    if (y < -limit || std::isnan(y))
        return -limit;
    return y < limit ? y : limit;
}

TYPED_TEST(StageKernels, SoftClipAddsTheCurveToTheDrySignalAndClipsAtTheRails)
{
    using T = TypeParam;
    // Formula check on the triode-shaped table, with and without slew.
    auto run = [&](auto kernel, bool slew, bool mono) {
        auto c = this->fresh(1, 3);
        // The limit and the table are changed before the reference is made, so that its copy of
        // the table matches the kernel's.
        c->modelA.flatFilter.halfPeakToPeak = T(9);
        buildTanhTable(c->modelA.flatFilter.table, 1.5);
        stagereference<T> ref(c->modelA);
        for (int n = 0; n < 200; ++n)
        {
            c->setPin(0, signal(n, 0, 0.2), signal(n, 1, 0.2));
            c->run(kernel);
            for (int ch = 0; ch < (mono ? 1 : 2); ++ch)
            {
                const float a = c->pins[0][ch];
                T u = T(ref.F(0, a, ch));
                if (slew)
                    u = ref.slewA.process(u, ch);
                // The dry input is added after the curve, so it passes neither the filter nor the
                // slew stage. Only the sum is limited.
                const T y = ref.tableA.evaluate(u) + T(a);
                ASSERT_EQ(c->out(0, mono ? 0 : ch), float(rails(y, T(9))));
            }
        }
    };
    run(&spicecircuit<T>::template softClipKernel<false, true>, false, true);
    run(&spicecircuit<T>::template softClipKernel<false, false>, false, false);
    run(&spicecircuit<T>::template softClipKernel<true, true>, true, true);
    run(&spicecircuit<T>::template softClipKernel<true, false>, true, false);

    // The rails: identity filter and a table y = x, so y = 2a.
    stage<T> c;
    c.define(3, true, false, true, false);
    auto& t = c.modelA.flatFilter.table;
    // Two points on the line y = x make the curve return its input, and the output before limiting
    // is simply twice the input.
    t.addPoint(-100.0, -100.0, false);
    t.addPoint(100.0, 100.0, false);
    t.build(qv::lutLinear, 0.0f);
    constexpr auto k = &spicecircuit<T>::template softClipKernel<false, true>;
    // An input of 3.5 gives 7 and stops at 4.5, the limit of a new model, while 1.0 gives 2.0 and
    // passes. NaN ends at the lower limit.
    const std::pair<float, float> cases[] = { { 3.5f, 4.5f },
                                              { -3.5f, -4.5f },
                                              { 1.0f, 2.0f },
                                              { std::numeric_limits<float>::quiet_NaN(), -4.5f } };
    for (const auto& [in, expected] : cases)
    {
        c.setPin(0, in, 0.0f);
        c.run(k);
        EXPECT_EQ(c.out(0, 0), expected) << in;
        EXPECT_EQ(c.out(0, 1), expected) << in;
    }
}

TYPED_TEST(StageKernels, OpampStagesFilterLimitAndClip)
{
    using T = TypeParam;
    auto run = [&](auto kernel, bool inB, qv::opampvariant v, bool mono) {
        auto c = this->fresh(inB ? 6 : 1, 5);
        c->modelA.flatFilter.halfPeakToPeak = T(40);
        stagereference<T> ref(c->modelA);
        for (int n = 0; n < 200; ++n)
        {
            this->drive(*c, inB ? 6 : 1, n);
            c->run(kernel);
            for (int ch = 0; ch < (mono ? 1 : 2); ++ch)
            {
                double u = ref.F(0, c->pins[0][ch], ch);
                // The first filter's output is rounded to the sample type before the second is
                // added in double. For float the exact comparison depends on this intermediate
                // rounding.
                if (inB)
                    u = double(T(u)) + ref.F(1, c->pins[1][ch], ch);
                T y = T(u);
                // The linear variant has neither slew stage nor limit. In the others the limit
                // comes last, after the slew stage.
                if (v != qv::opampvariant::linear)
                {
                    if (v == qv::opampvariant::slew)
                        y = ref.slewA.process(y, ch);
                    y = rails(y, T(40));
                }
                ASSERT_EQ(c->out(0, mono ? 0 : ch), float(y));
            }
        }
    };
    using V = qv::opampvariant;
    run(&spicecircuit<T>::template opampKernel<false, V::clip, true>, false, V::clip, true);
    run(&spicecircuit<T>::template opampKernel<false, V::slew, false>, false, V::slew, false);
    run(&spicecircuit<T>::template opampKernel<true, V::linear, true>, true, V::linear, true);
    run(&spicecircuit<T>::template opampKernel<true, V::linear, false>, true, V::linear, false);
    run(&spicecircuit<T>::template opampKernel<true, V::clip, false>, true, V::clip, false);
    run(&spicecircuit<T>::template opampKernel<true, V::slew, true>, true, V::slew, true);

    // Identity filters: the linear member sums without clipping; the
    // clipping member stops at the rails.
    stage<T> c;
    c.define(5, true, true, true, false);
    c.setPin(0, 100.0f, 0.0f);
    c.setPin(1, 50.0f, 0.0f);
    // 100 + 50 gives 150, far beyond the limit of 4.5, and must come through unchanged.
    c.run(&spicecircuit<T>::template opampKernel<true, V::linear, true>);
    EXPECT_EQ(c.out(0, 0), 150.0f);
    c.setPin(1, 0.0f, 0.0f);
    // This member has no second input, and its 100 on input 0 has to stop at 4.5.
    c.run(&spicecircuit<T>::template opampKernel<false, V::clip, true>);
    EXPECT_EQ(c.out(0, 0), 4.5f);
}

// ---- diode gate -------------------------------------------------------------

template <typename T>
struct gatecircuit
{
    stage<T> c;

    gatecircuit()
    {
        // The fixture sets up just what the gate uses: filter 0 of each model for the signal,
        // filter 8 for the level, one curve and the smoother.
        c.define(10, true, false, true, false);
        // Model A: diodes open, the signal attenuated; model B: closed.
        designFilter(c.modelA.poleFilter[0], { { -w(8000.0), 0.0 } }, {}, w(8000.0) * 0.05);
        // For a constant input the filter passes its gain divided by its pole, so model A passes
        // 0.05 and model B 0.9. The gap makes it easy to tell which one dominates.
        designFilter(c.modelB.poleFilter[0], { { -w(9000.0), 0.0 } }, {}, w(9000.0) * 0.9);
        designFilter(c.modelA.poleFilter[8], { { -w(200.0), 0.0 } }, {}, w(200.0) * 0.3);
        designFilter(c.modelB.poleFilter[8], { { -w(300.0), 0.0 } }, {}, w(300.0) * 1.0);
        // The detector curve: normalised gain 0 for small levels, 1 for large.
        auto& t = c.modelA.flatFilter.table;
        for (int i = 0; i <= 50; ++i)
        {
            // The points run from -25 to 25. The curve is even, so the sign of the level does not
            // matter: a level of 1 gives about 0.12 and a level of 5 about 0.96.
            const double x = -25.0 + i;
            t.addPoint(x, 1.0 - std::exp(-x * x / 8.0), true);
        }
        t.build(qv::lutAkima, 0.0f);
        c.gateSmoother.setLowPass(kRate, 100.0, 0.7);
    }
};

TYPED_TEST(StageKernels, DiodeGateBlendsTheOpenAndClosedModelsByItsOwnLevel)
{
    using T = TypeParam;
    gatecircuit<T> g;
    auto& c = g.c;
    // Copies are taken before the first run, so the reference filters start from the same state as
    // the circuit's.
    polefilter<double, 24> a0 = c.modelA.poleFilter[0], a8 = c.modelA.poleFilter[8];
    polefilter<double, 24> b0 = c.modelB.poleFilter[0], b8 = c.modelB.poleFilter[8];
    alut<T, 256> table = c.modelA.flatFilter.table;
    genfilter<T> smoother = c.gateSmoother;
    T k = T(0);

    double opened = 0.0, closed = 1.0;
    for (int n = 0; n < 3000; ++n)
    {
        // A loud burst, then a quiet tail.
        const float x = n < 1500 ? signal(n, 0, 20.0) : signal(n, 0, 0.05);
        // The right input is set to 99 to show that the gate ignores it. Both outputs are computed
        // from the left input.
        c.setPin(0, x, 99.0f);
        c.run(&spicecircuit<T>::processBlendKernel);

        const T dB = T(b8.processSample(x, 0)), dA = T(a8.processSample(x, 0));
        // The level uses the control value of the previous sample, because the new one depends on
        // this level. The weights are opposite to those of the output below: at 0.25 the level
        // takes a quarter of model A, the output a quarter of model B.
        const T level = (T(1) - k) * dB + k * dA;
        const T kk = smoother.processSample(table.evaluate(level), 0);
        const T yB = T(b0.processSample(x, 0)), yA = T(a0.processSample(x, 0));
        // The control value is replaced only after the level has been computed from the old one.
        k = kk;
        const float y = float((T(1) - kk) * yA + kk * yB);
        ASSERT_EQ(c.out(0, 0), y) << n;
        ASSERT_EQ(c.out(0, 1), y) << n;
        // Sample 1499 is the last of the loud burst, so this is the control value at its highest
        // settled point, before the quiet tail pulls it down.
        if (n == 1499)
            opened = double(c.gateControl);
        closed = double(c.gateControl);
    }
    EXPECT_GT(opened, 0.5);
    EXPECT_LT(closed, 0.1);
}

TYPED_TEST(StageKernels, BypassedDiodeGateSettlesOnTheClosedModel)
{
    using T = TypeParam;
    gatecircuit<T> g;
    auto& c = g.c;
    // Bypass takes the level out of the loop: the smoother is fed a constant 1 and the control
    // value climbs to it whatever the input does.
    c.bBypassed = true;
    genfilter<T> smoother = c.gateSmoother;
    for (int n = 0; n < 4800; ++n)
    {
        c.setPin(0, 0.5f, 0.0f);
        c.run(&spicecircuit<T>::processBlendKernel);
        ASSERT_EQ(c.gateControl, smoother.processSample(T(1), 0)) << n;
    }
    // With the control value near 1 the output is practically model B alone, so an input of 0.5
    // settles at 0.9 * 0.5 = 0.45.
    EXPECT_NEAR(double(c.gateControl), 1.0, 1e-3);
    // Model B passes 0.9 of a constant.
    EXPECT_NEAR(c.out(0, 0), 0.45, 2e-3);
}
} // namespace
} // namespace
} // namespace stagekernels_tests
