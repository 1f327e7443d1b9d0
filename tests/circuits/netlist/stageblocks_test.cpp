// The stateful blocks of the netlist run-time model (slew stage, output
// transformer, sweep) against their formulas written out, and the model's
// construction, reset and definition hand-over.

#include "kernelfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace stageblocks_tests
{
namespace
{

namespace
{
using namespace kerneltest;

// The fixture holds no state. It only carries the sample type, so each TYPED_TEST below runs once
// with float and once with double.
template <typename T>
class StageBlocks : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(StageBlocks, SampleTypes);

// ---- slew stage -------------------------------------------------------------

TYPED_TEST(StageBlocks, SlewStageSetupRules)
{
    using T = TypeParam;
    // A default-constructed stage is already configured: it holds a real sample rate and a slew
    // rate so high that limiting is off. The keep-if-set case below depends on this.
    slewstage<T> s;
    EXPECT_EQ(s.sampleRate, 44100.0);
    EXPECT_EQ(s.slewRate, 1e12);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.step, T(1e12 / 44100.0));
    EXPECT_EQ(s.level[0], T(0));

    // Keep-if-set leaves a constructed stage (it holds a rate) alone.
    s.setup(96000.0, 5e6, true);
    EXPECT_EQ(s.sampleRate, 44100.0);
    EXPECT_FALSE(s.active);

    // A slew rate of 0 means no limit: 1e12 is stored in its place and the stage stays inactive.
    s.setup(48000.0, 0.0, false);
    EXPECT_EQ(s.sampleRate, 48000.0);
    EXPECT_EQ(s.slewRate, 1e12);
    EXPECT_FALSE(s.active);
    // The stored slew rate now equals the substituted 1e12: returns at once.
    s.setup(48000.0, 1e12, false);
    EXPECT_FALSE(s.active);
    // The given rate 0 differs from the stored one: configured again, state cleared.
    s.level[0] = T(3);
    s.setup(48000.0, 0.0, false);
    EXPECT_EQ(s.level[0], T(0));

    // A sample rate of 0 falls back to 44100, and a negative slew rate leaves the stage inactive
    // just as 0 does.
    s.setup(0.0, -5.0, false);
    EXPECT_EQ(s.sampleRate, 44100.0);
    EXPECT_FALSE(s.active);

    s.setup(48000.0, 5e5, false);
    EXPECT_TRUE(s.active);
    // The step is the largest change per sample: 5e5 V/s at 48 kHz gives about 10.42 V.
    EXPECT_EQ(s.step, T(5e5 / 48000.0));
    EXPECT_EQ(s.negStep, -s.step);
    // An arctangent stays below pi/2, and pi/2 times this factor is 1, so scale times the
    // arctangent approaches the step but never passes it. For the step of 10.42 the scale is about
    // 6.63.
    EXPECT_EQ(s.scale, float(double(s.step) * 0.6366197723675814));
    EXPECT_EQ(s.invScale, 1.0f / s.scale);
    EXPECT_EQ(s.highpass.type, "hp");
    EXPECT_EQ(s.highpass.frequency, 10.0);
    EXPECT_EQ(s.lowpass.type, "lp");
    EXPECT_EQ(s.lowpass.frequency, 20000.0);

    // The same rates again keep the running levels.
    s.level[1] = T(2);
    s.setup(48000.0, 5e5, false);
    EXPECT_EQ(s.level[1], T(2));
}

TYPED_TEST(StageBlocks, SlewStageFollowsItsFormula)
{
    using T = TypeParam;
    slewstage<T> s;
    s.setup(kRate, 3e4, false);
    // The formula on the stage's own coefficients.
    T level[2] = {};
    // Separate histories for each channel: one input and one output delay for the high-pass, two
    // of each for the low-pass.
    double hx[2] = {}, hy[2] = {}, lx1[2] = {}, lx2[2] = {}, ly1[2] = {}, ly2[2] = {};
    const auto& hp = s.highpass;
    const auto& lp = s.lowpass;
    for (int n = 0; n < 600; ++n)
        for (int c = 0; c < 2; ++c)
        {
            const T x = T(signal(n, c, 5.0));
            const T got = s.process(x, c);

            // Dividing by the scale before the arctangent and multiplying by it afterwards gives
            // unit slope for small differences, so the level lands almost on the input. Large
            // differences are held to one step.
            const T d = (x - level[c]) * T(s.invScale);
            level[c] = T(std::atan(d)) * T(s.scale) + level[c];
            const double u = double(level[c]);
            double v = (hp.gain * u + hp.zero * hx[c]) + hp.pole * hy[c];
            // Adding and subtracting 0.1 rounds values far below 1e-17 to zero, so a decaying tail
            // cannot linger in the feedback. It also changes the last bits of ordinary values, so
            // the exact comparison fails without it.
            v = (v + 0.1) - 0.1;
            hx[c] = u;
            // The feedback history takes the value after the rounding step, not before it.
            hy[c] = v;
            double y = lp.nb0 * v + lp.nb1 * lx1[c] + lp.nb2 * lx2[c] - lp.na1 * ly1[c] - lp.na2 * ly2[c];
            y = (y + 0.1) - 0.1;
            // The older delay must be overwritten first. In the reverse order both delays would
            // hold the current sample.
            lx2[c] = lx1[c];
            lx1[c] = v;
            ly2[c] = ly1[c];
            ly1[c] = y;
            ASSERT_EQ(got, T(y)) << n << " " << c;
            ASSERT_EQ(s.level[c], level[c]);
        }
}

TYPED_TEST(StageBlocks, SlewStageRisesAtMostOneStepPerSample)
{
    using T = TypeParam;
    slewstage<T> s;
    s.setup(kRate, 48000.0, false); // 1 V per sample
    const T H = T(20);
    T previous = T(0);
    int settled = -1;
    for (int n = 0; n < 200; ++n)
    {
        s.process(H, 0);
        const T rise = s.level[0] - previous;
        // The factor 1 + 1e-6 only leaves room for rounding in the subtraction. The limit itself
        // comes from the arctangent.
        ASSERT_LE(double(rise), double(s.step) * (1.0 + 1e-6)) << n;
        ASSERT_GE(double(rise), 0.0);
        previous = s.level[0];
        // Only the first sample within 0.01 V is recorded. Covering 19.99 V at no more than 1 V
        // per sample takes at least 20 samples, so index 19 is the earliest possible. If the level
        // never settles, -1 remains and the lower bound fails.
        if (settled < 0 && std::fabs(double(H - s.level[0])) < 0.01)
            settled = n;
    }
    // Twenty steps to cover the height, a few more for the knee.
    EXPECT_GE(settled, 19);
    EXPECT_LE(settled, 40);
}

TYPED_TEST(StageBlocks, ModelResetClearsTheRunningStateOfFiltersZeroToSevenAndTheSlewStages)
{
    using T = TypeParam;
    stage<T> c;
    fillStageModel(c);
    auto& m = c.modelA;
    // Filter 9 gets a pole of its own so that it has a tail to keep. It lies outside the range
    // that the reset clears.
    designFilter(m.poleFilter[9], { { -w(100.0), 0.0 } }, {}, w(100.0));
    for (int k = 0; k < 10; ++k)
        m.poleFilter[k].processSample(1.0, 0);
    // One stage is charged on the left channel and the other on the right, so a reset that handles
    // a single channel is noticed.
    m.slewA.process(T(5), 0);
    m.slewB.process(T(5), 1);
    const std::uint64_t hash = m.dcDeckHash = 77;

    // The first reset sees a new rate and forgets the deck hashes; later ones
    // at the same rate keep them.
    m.resetRunState(kRate);
    EXPECT_EQ(m.dcDeckHash, 0u);
    m.dcDeckHash = hash;
    // Filters 0 and 9 are charged again because the first reset came with a rate change. The
    // second reset has to clear filter 0 at an unchanged rate too.
    m.poleFilter[0].processSample(1.0, 0);
    m.poleFilter[9].processSample(1.0, 0);
    m.resetRunState(kRate);
    EXPECT_EQ(m.dcDeckHash, hash);
    // A filter with cleared delays answers a zero input with exactly zero, so the output reveals
    // the state without reading it.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(m.poleFilter[k].processSample(0.0, 0), 0.0) << k;
    // A zero input still gives an output here, which shows that filter 9 kept its memory through
    // the reset.
    EXPECT_NE(m.poleFilter[9].processSample(0.0, 0), 0.0);
    EXPECT_EQ(m.slewA.level[0], T(0));
    EXPECT_EQ(m.slewB.level[1], T(0));
    EXPECT_EQ(m.slewB.highpass.y1[1], 0.0);
}

TYPED_TEST(StageBlocks, NewModelIsAnIdentityWithUnlimitedSlewStages)
{
    using T = TypeParam;
    spicemodel<T> m;
    EXPECT_EQ(m.definition.kind, 0);
    EXPECT_EQ(m.flatFilter.halfPeakToPeak, T(4.5));
    EXPECT_EQ(m.flatFilter.table.pointCount, 0);
    EXPECT_EQ(m.tableB.pointCount, 0);
    // A rate of -1 equals no real sample rate, so it cannot be mistaken for one that is already
    // set up.
    EXPECT_EQ(m.sampleRate, -1.0);
    for (auto* s : { &m.slewA, &m.slewB })
    {
        EXPECT_FALSE(s->active);
        EXPECT_EQ(s->sampleRate, 44100.0);
    }
    for (auto& f : m.poleFilter)
        EXPECT_EQ(f.processSample(0.25, 1), 0.25);
}

// ---- output transformer -------------------------------------------------------

TYPED_TEST(StageBlocks, TransformerConfigurationFromTheStageParameters)
{
    using T = TypeParam;
    irontransformer<T> t;
    // A leftover flux is planted so that the check below can show that configure clears it.
    t.flux[0] = T(3);
    t.configure(1.0, 1.0, 48000.0);
    EXPECT_EQ(t.inGain, T(1.0 * 0.005 * 0.02));
    EXPECT_EQ(t.outGain, T(1) / t.inGain);
    EXPECT_NEAR(double(t.leak), 0.999726, 1e-6);
    // The flux halves every 48000/19 samples, about 2526 samples or 53 ms, whatever the sample
    // rate.
    EXPECT_EQ(t.leak, T(std::pow(0.5, 19.0 / 48000.0)));
    EXPECT_EQ(t.flux[0], T(0));
    // 104 collected points, then the build's four linear extensions.
    EXPECT_EQ(t.curve.pointCount, 108);
    // The core saturates: far out on the curve (knots in units of the
    // normalised flux, about 80 per raw unit) the slope has fallen.
    const double early = double(t.curve.evaluate(T(0.01)) / T(0.01));
    const double late = double(t.curve.evaluate(T(24000)) - t.curve.evaluate(T(23999)));
    EXPECT_NEAR(early, 1.0, 0.01);
    EXPECT_LT(late, 0.5 * early);

    double from = 0.0, to = 0.0;
    std::vector<double> values;
    t.sampleCurve(from, to, values);
    EXPECT_EQ(values.size(), 15000u);
    std::vector<kernelpreview> previews;
    t.renderPreview(previews, 40, 30);
    EXPECT_TRUE(previews.empty());

    // A saturation of 0 would divide by zero; the core then stays linear.
    t.configure(0.0, 1.0, 48000.0);
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE(std::isfinite(double(t.process(T(signal(n, 0)), 0))));
}

TYPED_TEST(StageBlocks, TransformerFollowsItsFormulaAndIsOdd)
{
    using T = TypeParam;
    // The second transformer gets the same settings and the negated input. It needs its own flux,
    // so one instance could not serve both.
    irontransformer<T> t, negative;
    t.configure(2.0, 1.5, kRate);
    negative.configure(2.0, 1.5, kRate);
    T flux = T(0), last = T(0);
    for (int n = 0; n < 2000; ++n)
    {
        const T x = T(signal(n, 0, 3000.0)); // drives the core into saturation
        // The order matters for the exact comparison: the new input is added first, then the leak
        // is applied to the sum.
        flux = flux + x * t.inGain;
        flux = flux * t.leak;
        // The curve is read only for flux of zero or more and the sign is put back afterwards, so
        // odd symmetry holds to the last bit.
        const T s = flux >= T(0) ? t.curve.evaluate(flux) : -t.curve.evaluate(-flux);
        // The output is the change of the curve's value since the last sample, which undoes the
        // accumulation of the input into flux.
        const T expected = (s - last) * t.outGain;
        last = s;
        const T y = t.process(x, 1);
        ASSERT_EQ(y, expected) << n;
        ASSERT_EQ(negative.process(-x, 1), -y) << n;
    }
}

TYPED_TEST(StageBlocks, TransformerLetsConstantFluxSettleAndPassesNoDC)
{
    using T = TypeParam;
    irontransformer<T> t;
    t.configure(1.0, 1.0, kRate);
    const T x = T(50);
    // Starting at 1 means the final check for zero cannot pass unless the loop has really written
    // the output.
    T y = T(1);
    for (int n = 0; n < 200000; ++n)
        y = t.process(x, 0);
    // The resting flux solves flux = (flux + gain * x) * leak. With a gain of 1e-4 and a leak near
    // 0.999726 it is about 18.2. Once the flux rests, the curve's value stops changing and the
    // output falls to zero.
    const double settled = double(t.inGain) * 50.0 * double(t.leak) / (1.0 - double(t.leak));
    EXPECT_NEAR(double(t.flux[0]), settled, 1e-3 * settled);
    EXPECT_NEAR(double(y), 0.0, 1e-3);
}

TYPED_TEST(StageBlocks, UnconfiguredTransformerPassesItsInput)
{
    using T = TypeParam;
    irontransformer<T> t;
    for (int n = 0; n < 200; ++n)
    {
        const T x = T(signal(n, 0));
        EXPECT_NEAR(double(t.process(x, 0)), double(x), 1e-5);
    }
}

// ---- sweep --------------------------------------------------------------------

TYPED_TEST(StageBlocks, TriangleTurnsAtTheEnds)
{
    using T = TypeParam;
    spicesweep<T> s;
    // From 0.95 a step of 0.1 would reach 1.05. The value is held at 1.0 and the direction
    // reversed in the same call, so the next call gives 0.9.
    s.triangleValue = 0.95f;
    s.triangleStep = 0.1f;
    T v = T(0);
    s.template run<false, 1>(&v, nullptr);
    EXPECT_EQ(s.triangleValue, 1.0f);
    EXPECT_EQ(s.triangleStep, -0.1f);
    s.template run<false, 1>(&v, nullptr);
    EXPECT_FLOAT_EQ(s.triangleValue, 0.9f);
    s.template run<false, 1>(&v, nullptr);
    EXPECT_FLOAT_EQ(s.triangleValue, 0.8f);
    int steps = 0;
    // From 0.8 down to -1.0 is 18 steps of 0.1, or 19 if rounding leaves the value just short of
    // the end. The limit of 40 stops the loop if the direction never turns.
    while (s.triangleStep < 0.0f && steps < 40)
    {
        s.template run<false, 1>(&v, nullptr);
        ++steps;
    }
    EXPECT_EQ(s.triangleValue, -1.0f);
    EXPECT_GE(steps, 18);
    EXPECT_LE(steps, 19);

    // A new rate keeps the direction; a new sweep starts rising.
    s.triangleStep = -0.2f;
    s.setOscillatorRate(1.0, kRate);
    // One cycle runs from -1 to 1 and back, a distance of 4, so the step is 4 times the frequency
    // divided by the sample rate. The sign is carried over from the old step.
    EXPECT_EQ(s.triangleStep, -float(4.0 / kRate));
    EXPECT_EQ(s.phaseStep, 6.28 / kRate);
    spicesweep<T> fresh;
    fresh.setOscillatorRate(1.0, kRate);
    EXPECT_GT(fresh.triangleStep, 0.0f);
}

TYPED_TEST(StageBlocks, CoefficientTableHoldsFirstOrderAllPassSections)
{
    using T = TypeParam;
    auto c = std::make_unique<stage<T>>();
    c->define(11, true, false, true, false);
    // The sweep exists only after this call, so the reference below must not be taken earlier.
    c->finishDefinition();
    auto& s = *c->sweep;
    // Travel 0..1 spans 150 Hz .. 2.4 kHz exponentially.
    for (int i = 0; i <= 40; ++i)
    {
        const double t = i / 40.0;
        s.positionToFrequency.addPoint(t, w(150.0 * std::pow(2.0, 4.0 * t)), true);
    }
    // The curve has to be built before the coefficient table, which is computed from its values.
    s.positionToFrequency.build(qv::lutAkima, 0.0f);
    s.buildCoefficientTable(kRate);

    for (int k : { 0, 1, 250, 500, 998, 999 })
    {
        // The factor is close to 1/999, so entry 0 sits at travel 0 and entry 999 practically at
        // 1.
        const float travel = float(k) * 0.001001001f;
        const double h = std::fabs(float(s.positionToFrequency.evaluate(double(travel))));
        // The matched-z images of the pole at -h and the zero at +h.
        const double pole = mapToZ({ -h, 0.0 }, kRate).real();
        const double zero = mapToZ({ h, 0.0 }, kRate).real();
        const auto& r = s.coefficients[k];
        // The zero lies outside the unit circle, so the tolerance is scaled by its size. The
        // section stores it negated, while the pole keeps its sign.
        EXPECT_NEAR(double(r.c), -zero, 1e-6 * zero) << k;
        EXPECT_NEAR(double(r.d), pole, 1e-6) << k;

        // An all-pass: the same magnitude at every frequency.
        auto response = [&](double hz) {
            // This is the one-sample delay at the given frequency, the factor that multiplies both
            // coefficients in the transfer function.
            const std::complex<double> e = std::polar(1.0, -2.0 * kPi * hz / kRate);
            return std::abs((1.0 + double(r.c) * e) / (1.0 - double(r.d) * e));
        };
        // Pole and zero are reciprocals, so the magnitude is the same at every frequency, but it
        // equals the zero and is therefore not 1.
        EXPECT_NEAR(response(50.0), response(12000.0), 1e-5 * response(50.0)) << k;
    }
    // The frequency rises with the travel: the pole moves towards the origin.
    EXPECT_GT(s.coefficients[0].d, s.coefficients[999].d);
}

TYPED_TEST(StageBlocks, SweepChainFollowsItsFormula)
{
    using T = TypeParam;
    spicesweep<T> s;
    // Every entry differs from its neighbours, so a wrong index or swapped interpolation weights
    // would change the output.
    for (int k = 0; k < 1000; ++k)
    {
        s.coefficients[k].c = T(-0.5 - 0.0003 * k);
        s.coefficients[k].d = T(0.6 - 0.0002 * k);
    }
    s.setStageCount(6);
    // With centre 0.5 and depth 0.4 the position stays between 0.1 and 0.9, so entry i + 1 is
    // always inside the table.
    s.depth = T(0.4);
    s.centre = T(0.5);
    s.phaseStep = 0.002;
    s.setFeedback(2, T(-0.3));

    // The formula, written out, on its own state.
    double phase = 0.0;
    T x1[2][16] = {}, y1[2][16] = {}, fb[2][16] = {};
    for (int n = 0; n < 800; ++n)
    {
        // The sine is read before the phase advances, so the first sample sits exactly at the
        // centre, at table position 500.
        const double o = std::sin(phase);
        phase += 0.002;
        const float c1000 = float(o * double(s.depth) + double(s.centre)) * 1000.0f;
        // A position of 620.25 gives i = 620, f = 0.25 and g = 0.75: a quarter of entry 621 and
        // three quarters of entry 620.
        const int i = int(std::floor(c1000));
        const T f = T(c1000 - float(i)), g = T(1) - f;
        T in[2] = { T(signal(n, 0)), T(signal(n, 1)) };
        T got[2] = { in[0], in[1] };
        s.process(&got[0], &got[1], true, 2);
        for (int ch = 0; ch < 2; ++ch)
        {
            T m = in[ch];
            for (int st = 0; st < 6; ++st)
            {
                // The feedback is added at the input of each section, but only section 2 ever
                // receives a value other than zero.
                const T wv = m + fb[ch][st];
                const T y = (f * s.coefficients[i + 1].c + g * s.coefficients[i].c) * x1[ch][st] + wv
                            + (g * s.coefficients[i].d + f * s.coefficients[i + 1].d) * y1[ch][st];
                x1[ch][st] = wv;
                y1[ch][st] = y;
                m = y;
            }
            // The output of the last section is stored here and reaches section 2 at the next
            // sample, so the loop always contains one sample of delay.
            fb[ch][2] = m * T(-0.3);
            ASSERT_EQ(got[ch], m) << n << " " << ch;
        }
    }
}

// Sections that gain above unity with feedback past it grow without bound:
// the chain restarts from silence rather than carrying a non-finite value on.
TYPED_TEST(StageBlocks, ARunawaySweepRestartsFromSilence)
{
    using T = TypeParam;
    spicesweep<T> s;
    // With these coefficients a section has a gain of (1 + 0.5) / (1 - 0.9) = 15 for constant
    // signals. All entries are equal, so the sweep position has no influence.
    for (auto& r : s.coefficients)
    {
        r.c = T(0.5);
        r.d = T(0.9);
    }
    s.setStageCount(4);
    s.setFeedback(0, T(0.9));
    s.centre = T(0.5);
    bool ranAway = false;
    for (int n = 0; n < 20000; ++n)
    {
        T l = T(n == 0 ? 1 : 0), r = l;
        s.process(&l, &r, true, 2);
        ASSERT_TRUE(std::isfinite(double(l)) && std::isfinite(double(r))) << n;
        ASSERT_LT(std::abs(double(l)), 1e6) << n;
        // A restart shows as an output of exactly zero together with a cleared first section.
        // Sample 0 is left out because it carries the impulse.
        ranAway = ranAway || (n > 0 && l == T(0) && s.stageState[0][0].y1 == T(0));
    }
    EXPECT_TRUE(ranAway) << "the loop's gain above unity should have run away";
    for (const auto& st : s.stageState[0])
        EXPECT_TRUE(std::isfinite(double(st.y1)));
}

TYPED_TEST(StageBlocks, OneChannelSweepLeavesTheSecondAlone)
{
    using T = TypeParam;
    spicesweep<T> s;
    s.setStageCount(3);
    s.setFeedback(0, T(0.5));
    // Values planted on the second channel show whether a one-channel call touches its signal or
    // its state.
    s.feedback[1][0] = T(0.25);
    T first = T(1), second = T(7);
    s.process(&first, &second, false, 1);
    EXPECT_EQ(second, T(7));
    EXPECT_EQ(s.feedback[1][0], T(0.25));
    EXPECT_EQ(s.feedback[0][0], first * T(0.5));
    EXPECT_EQ(s.stageState[1][0].x1, T(0));
}

TYPED_TEST(StageBlocks, SweepFeedbackAndStageLimits)
{
    using T = TypeParam;
    spicesweep<T> s;
    // The planted value sits outside the selected section, so it survives until a change of
    // section clears the stored feedback.
    s.feedback[0][3] = T(1);
    s.setFeedback(0, T(0.7)); // same section: nothing cleared
    EXPECT_EQ(s.feedback[0][3], T(1));
    // Sections run from 0 to 15, so 20 becomes 15 and -4 becomes 0. The stage count is held to 1
    // to 16 in the same way.
    s.setFeedback(20, T(0.7));
    EXPECT_EQ(s.feedbackStage, 15);
    EXPECT_EQ(s.feedback[0][3], T(0));
    s.setFeedback(-4, T(0.1));
    EXPECT_EQ(s.feedbackStage, 0);
    EXPECT_EQ(s.feedbackAmount, T(0.1));
    s.setStageCount(0);
    EXPECT_EQ(s.stageCount, 1);
    s.setStageCount(40);
    EXPECT_EQ(s.stageCount, 16);
}

// ---- the circuit's definition hand-over ----------------------------------------

TYPED_TEST(StageBlocks, FinishedDefinitionNamesListedPinsAndMakesTheSweep)
{
    using T = TypeParam;
    stage<T> c;
    // Output 5 lies beyond the two listed pins, so its name must survive the hand-over.
    c.outputs[5].name = "Kept";
    auto& d = c.modelA.definition;
    d.inputPins = { "InA", "VPP" };
    d.outputPins = { "OutA", "OutB" };
    d.kind = 2;
    c.finishDefinition();
    EXPECT_EQ(c.getOutputPinName(1), "OutB");
    EXPECT_EQ(c.getOutputPinName(5), "Kept");
    EXPECT_EQ(c.getInputPinName(1), "VPP");
    EXPECT_EQ(c.sweep, nullptr);

    d.kind = 11;
    c.finishDefinition();
    ASSERT_NE(c.sweep, nullptr);
    // This pointer is kept for comparison only. Finishing the definition again replaces the sweep,
    // so a pointer taken before must not be used afterwards.
    const auto* first = c.sweep.get();
    c.finishDefinition();
    EXPECT_NE(c.sweep.get(), first);

    // The parameter takes effect at the reset and passes through the same limits: 0 becomes 1, 25
    // becomes 16 and 6 stays 6.
    c.addParameter("iAllPassStages", 0, true);
    c.reset();
    EXPECT_EQ(c.sweep->stageCount, 1);
    c.addParameter("iAllPassStages", 25, true);
    c.reset();
    EXPECT_EQ(c.sweep->stageCount, 16);
    c.addParameter("iAllPassStages", 6, true);
    c.reset();
    EXPECT_EQ(c.sweep->stageCount, 6);

    spicecircuit<T>::releaseSweep(c.sweep);
    EXPECT_EQ(c.sweep, nullptr);
}

TYPED_TEST(StageBlocks, DeckSlewRatesReachModelASlewStages)
{
    using T = TypeParam;
    stage<T> c;
    // Index 1 selects the second slew stage, and the first must stay inactive.
    c.getNetlistHost().setupSlewStage(1, 96000.0, 5e5, false);
    EXPECT_TRUE(c.modelA.slewB.active);
    EXPECT_EQ(c.modelA.slewB.sampleRate, 96000.0);
    EXPECT_FALSE(c.modelA.slewA.active);
    // The circuit parameters' rates keep what a model has set.
    c.getNetlistHost().setupSlewStage(1, 48000.0, 1e6, true);
    EXPECT_EQ(c.modelA.slewB.slewRate, 5e5);
}
} // namespace
} // namespace
} // namespace stageblocks_tests
