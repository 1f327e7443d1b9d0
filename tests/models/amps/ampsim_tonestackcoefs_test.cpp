// The tone-stack coefficients as the amp simulation uses them: the digital
// filter is the bilinear image of the member's network times its gain, the
// result lands in the filter its order and type ask for, smoothing holds
// new targets until the block steps, and the knob inputs reach the networks
// as each type maps them.
#include "models/amps/ampsim/ampsimtapers.h"
#include "models/amps/ampsim/ampsimtonestacknetworks.h"
#include "models/amps/ampsim/tonestackcoefs.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace ampsim_tonestackcoefs_tests
{
namespace
{
using namespace ampsim;
using cd = std::complex<double>;
constexpr double pi = 3.141592653589793;

cd polynomial (const double* c, int n, cd x)
{
    cd sum = 0.0, xk = 1.0;
    for (int k = 0; k <= n; ++k, xk *= x)
        sum += c[k] * xk;
    return sum;
}

// The installed set of a filter: b0..bN and a0..aN.
struct installedset
{
    double b[6] {};
    double a[6] {};
    int n = 0;
};

installedset working (const CToneStackCoefs& stack, bool filter5)
{
    installedset d;
    d.n = filter5 ? 5 : 4;
    const double* w = filter5 ? stack.filter5.getWorking() : stack.filter4.getWorking();
    for (int i = 0; i <= d.n; ++i)
    {
        d.b[i] = w[i];
        d.a[i] = w[d.n + 1 + i];
    }
    return d;
}

// H(z) at z = e^{jw} equals gain times the network at s = 2K (1 - z^-1) /
// (1 + z^-1), that is s = j 2K tan(w / 2): the transform without prewarping.
// At the oversampled rate the poles crowd toward z = 1, where a fifth-order
// polynomial in z^-1 loses digits: at 50 Hz the order-5 members agree to a
// few parts in 1e5 (a few thousandths of a dB), everything else far closer.
TEST (ToneStackCoefs, DigitalResponseIsTheBilinearImageOfTheNetworkTimesItsGain)
{
    constexpr double rate = 176400.0;
    struct setting
    {
        int type;
        double t, m, l, p, v;
    };
    const setting settings[] = { { 1, 0.3, 0.7, 0.5, 0, 1 },  { 2, 0.8, 0.2, 0.6, 0, 1 },  { 10, 0.6, 0, 0, 0, 0.4 },
                                 { 22, 0.5, 0, 0.9, 0, 1 },   { 26, 0.5, 0.5, 0.5, 0.3, 1 }, { 31, 0.2, 0, 0.7, 0, 1 },
                                 { 39, 0.7, 0.4, 0.3, 0, 1 }, { 41, 0.1, 0.9, 0.8, 0, 1 } };
    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.type);
        CToneStackCoefs stack;
        stack.setSampleRate (rate);
        stack.calculate (s.t, s.m, s.l, s.p, s.v, s.type);
        double b[6], a[6], gain = 0.0;
        int order = 0;
        bool highOrder = false;
        ASSERT_TRUE (CToneStackCoefs::analogueDesign (s.type, s.t, s.m, s.l, s.p, s.v, b, a, order, gain, highOrder));
        EXPECT_EQ (stack.getOrder(), order);
        const installedset d = working (stack, highOrder || order > 4);
        EXPECT_NEAR (d.a[0], 1.0, 1e-14);
        for (double hz : { 50.0, 400.0, 2500.0, 9000.0 })
        {
            const double w = 2.0 * pi * hz / rate;
            const cd zInv = std::polar (1.0, -w);
            const cd digital = polynomial (d.b, d.n, zInv) / polynomial (d.a, d.n, zInv);
            const cd sk = cd (0.0, 2.0 * rate * std::tan (w / 2.0));
            const cd analogue = gain * polynomial (b, order, sk) / polynomial (a, order, sk);
            EXPECT_NEAR (std::abs (digital - analogue), 0.0, 1e-4 * std::abs (analogue)) << hz << " Hz";
        }
    }
}

TEST (ToneStackCoefs, ResultsGoToTheFilterTheirOrderAndTypeAskFor)
{
    struct routing
    {
        int type;
        bool toFilter5;
        int order;
    };
    const routing cases[] = { { 36, false, 3 }, { 10, false, 2 }, { 24, false, 4 }, { 38, true, 3 },
                              { 42, true, 3 },  { 39, true, 4 },  { 41, true, 5 },  { 45, true, 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        CToneStackCoefs stack;
        stack.calculate (0.5, 0.5, 0.5, 0.5, 0.5, c.type);
        EXPECT_EQ (stack.getOrder(), c.order);
        const installedset d = working (stack, c.toFilter5);
        EXPECT_NEAR (d.a[0], 1.0, 1e-14);
        for (int i = c.order + 1; i <= d.n; ++i)
        {
            EXPECT_EQ (d.b[i], 0.0) << i;
            EXPECT_EQ (d.a[i], 0.0) << i;
        }
        EXPECT_NE (d.a[c.order], 0.0);
        // The other filter keeps what it had: the pass-through of a new stack.
        const installedset other = working (stack, ! c.toFilter5);
        EXPECT_EQ (other.b[0], 1.0);
        EXPECT_EQ (other.a[0], 1.0);
        for (int i = 1; i <= other.n; ++i)
            EXPECT_EQ (other.b[i] + other.a[i], 0.0);
    }
}

TEST (ToneStackCoefs, SmoothingHoldsANewSetUntilTheBlockSteps)
{
    CToneStackCoefs stack;
    stack.calculate (0.2, 0.5, 0.5, 0.0, 1.0, 2);
    const installedset first = working (stack, false);
    EXPECT_EQ (first.b[1], stack.filter4.activeTarget()[1]); // smoothing off: at once

    stack.enableSmoothing (0.25);
    stack.calculate (0.9, 0.5, 0.5, 0.0, 1.0, 2);
    const double* target = stack.filter4.activeTarget();
    EXPECT_EQ (working (stack, false).b[1], first.b[1]);
    stack.advanceSmoothing();
    EXPECT_NEAR (working (stack, false).b[1], first.b[1] + (target[1] - first.b[1]) * 0.25, 1e-15);

    // Factors outside (0, 1) jump on the next step.
    stack.enableSmoothing (0.0);
    stack.advanceSmoothing();
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ (stack.filter4.getWorking()[i], target[i]) << i;
}

// The knob mappings that the types differ by.
TEST (ToneStackCoefs, KnobsReachTheNetworksAsEachTypeMapsThem)
{
    auto design = [] (int type, double t, double m, double l, double p, double v) {
        installedset d;
        double gain;
        bool high;
        EXPECT_TRUE (CToneStackCoefs::analogueDesign (type, t, m, l, p, v, d.b, d.a, d.n, gain, high));
        return d;
    };
    auto same = [] (const installedset& x, const installedset& y) {
        for (int i = 0; i < 6; ++i)
            if (x.b[i] != y.b[i] || x.a[i] != y.a[i])
                return false;
        return true;
    };
    // The bass floor.
    EXPECT_TRUE (same (design (2, 0.5, 0.5, 0.0, 0, 1), design (2, 0.5, 0.5, 0.03, 0, 1)));
    EXPECT_FALSE (same (design (2, 0.5, 0.5, 0.03, 0, 1), design (2, 0.5, 0.5, 0.2, 0, 1)));
    // Type 5 has a fixed middle; type 3 maps middle 0..1 onto 1..6 units.
    EXPECT_TRUE (same (design (5, 0.5, 0.0, 0.5, 0, 1), design (5, 0.5, 1.0, 0.5, 0, 1)));
    EXPECT_TRUE (same (design (3, 0.5, 0.0, 0.5, 0, 1), design (2, 0.5, 1.0, 0.5, 0, 1)));
    installedset six;
    evaluateNetwork (givenClassic, { taper (9, 0.5), 6.0, taper (64, 0.5), 0.0, 0.0 }, six.b, six.a);
    EXPECT_TRUE (same (design (3, 0.5, 1.0, 0.5, 0, 1), six));
    // Only type 10 follows the volume; only type 26 the presence.
    for (int type = 1; type <= 45; ++type)
    {
        if (findToneStackMember (type) == nullptr)
            continue;
        SCOPED_TRACE (type);
        EXPECT_EQ (! same (design (type, 0.5, 0.5, 0.5, 0.5, 0.2), design (type, 0.5, 0.5, 0.5, 0.5, 0.9)), type == 10);
        EXPECT_EQ (! same (design (type, 0.5, 0.5, 0.5, 0.1, 0.5), design (type, 0.5, 0.5, 0.5, 0.9, 0.5)), type == 26);
    }
}

TEST (ToneStackCoefs, TypesWithoutAMemberPassTheSignalAndBadRatesAreKeptOut)
{
    for (int type : { 0, 4, 6, 11, 12, 15, 17, 18, 46, -3 })
    {
        SCOPED_TRACE (type);
        CToneStackCoefs stack;
        stack.calculate (0.5, 0.5, 0.5, 0.5, 0.5, 2);
        stack.calculate (0.5, 0.5, 0.5, 0.5, 0.5, type);
        const installedset d = working (stack, false);
        EXPECT_EQ (d.b[0], 1.0);
        EXPECT_EQ (d.a[0], 1.0);
        for (int i = 1; i <= d.n; ++i)
            EXPECT_EQ (d.b[i] + d.a[i], 0.0);
    }
    CToneStackCoefs stack;
    stack.setSampleRate (192000.0);
    for (double bad : { 0.0, -48000.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        stack.setSampleRate (bad);
        EXPECT_EQ (stack.getRate(), 192000.0);
    }
}
// A knob move may be applied on the audio thread.
TEST (ToneStackCoefs, CalculatingAndSmoothingAllocateNothing)
{
    CToneStackCoefs stack;
    stack.calculate (0.5, 0.5, 0.5, 0.5, 0.5, 2);
    stack.enableSmoothing (0.1);
    qvtest::AllocationCount count;
    for (int type = 0; type <= 46; ++type)
    {
        stack.calculate (0.3, 0.6, 0.9, 0.2, 0.7, type);
        stack.advanceSmoothing();
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
}
} // namespace
} // namespace ampsim_tonestackcoefs_tests
