#include "clones/toneblocks.h"

#include "tests/clones/clonetestsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <type_traits>

namespace toneblocks_tests
{
namespace
{
template <typename T>
class ToneTypes : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (ToneTypes, SampleTypes);

constexpr double kRate = 48000.0;

double fromDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

// The steady gain at DC and at half the rate (an alternating input).
template <typename F>
double nyquistGain (F&& process, int settle = 48000)
{
    double y = 0.0;
    for (int n = 0; n < settle; ++n)
        y = static_cast<double> (process (n % 2 ? -1.0 : 1.0));
    return std::abs (y);
}

template <typename T>
struct Stack
{
    kvtTG::ToneStackSettings<T> settings;
    kvtTG::ToneStack<T> stack;

    Stack()
    {
        stack.settings = &settings;
        stack.prepare (T (kRate));
    }
};

// Each filter of the classic stack carries its knob's gain: the bass shelf
// at DC, the treble and presence shelves at half the rate, the mid peak at
// its centre.
TYPED_TEST (ToneTypes, ClassicStackGainsFollowTheKnobsWithinTheirRanges)
{
    using T = TypeParam;
    struct Case
    {
        double knob;
        bool boostOnly;
        double bass, mid, treble, presence;
    };
    const Case cases[] = {
        { 0, false, -12, -6, -8, -12 }, { 5, false, 0, 0, 0, 0 },   { 10, false, 12, 6, 8, 12 },
        { -3, false, -12, -6, -8, -12 }, { 13, false, 12, 6, 8, 12 }, { 2.5, false, -6, -3, -4, -6 },
        { 0, true, -12, -6, -8, 0 },     { 5, true, 0, 0, 0, 6 },      { 10, true, 12, 6, 8, 12 },
    };
    for (const Case& c : cases)
    {
        Stack<T> s;
        s.settings.bass = s.settings.mid = s.settings.treble = s.settings.presence = T (c.knob);
        s.settings.presenceBoostOnly = c.boostOnly;
        s.stack.update();
        auto& st = s.stack;
        EXPECT_NEAR (st.bassShelf.settings().gainDb, T (c.bass), T (1e-5)) << c.knob;
        EXPECT_NEAR (st.midPeak.settings().gainDb, T (c.mid), T (1e-5)) << c.knob;
        EXPECT_NEAR (st.trebleShelf.settings().gainDb, T (c.treble), T (1e-5)) << c.knob;
        EXPECT_NEAR (st.presenceFilter.settings().gainDb, T (c.presence), T (1e-5)) << c.knob;

        const double tol = 2e-4;
        EXPECT_NEAR (clonetest::dcGain ([&] (double x) { return st.bassShelf.processSample (T (x)); }, 48000), fromDb (c.bass), tol);
        EXPECT_NEAR (nyquistGain ([&] (double x) { return st.trebleShelf.processSample (T (x)); }), fromDb (c.treble), tol);
        EXPECT_NEAR (nyquistGain ([&] (double x) { return st.presenceFilter.processSample (T (x)); }), fromDb (c.presence), tol);
        const double atCentre = std::abs (clonetest::toneGain ([&] (double x) { return st.midPeak.processSample (T (x)); }, 500.0, kRate, 20000, 4800));
        EXPECT_NEAR (atCentre, fromDb (c.mid), tol) << c.knob;
    }
}

TYPED_TEST (ToneTypes, FrequencySetsFollowTheRangeAndTheVoicing)
{
    using T = TypeParam;
    struct Case
    {
        bool lowRange;
        int32_t preFilterMode;
        double bass, treble, mid, presence, resonance, bright;
    };
    const Case cases[] = {
        { false, 1, 60, 2400, 500, 5000, 50, 750 },
        { false, 2, 60, 2400, 500, 5000, 50, 250 },
        { true, 1, 30, 1200, 250, 2500, 25, 375 },
        { true, 0, 30, 1200, 250, 2500, 25, 125 },
    };
    for (const Case& c : cases)
    {
        Stack<T> s;
        s.settings.lowRange = c.lowRange;
        s.settings.preFilterMode = c.preFilterMode;
        s.stack.update();
        auto& st = s.stack;
        EXPECT_EQ (st.bassShelf.settings().frequency, T (c.bass));
        EXPECT_EQ (st.trebleShelf.settings().frequency, T (c.treble));
        EXPECT_EQ (st.midPeak.settings().frequency, T (c.mid));
        EXPECT_EQ (st.presenceFilter.settings().frequency, T (c.presence));
        EXPECT_EQ (st.resonanceFilter.settings().frequency, T (c.resonance));
        EXPECT_EQ (st.brightFilter.settings().frequency, T (c.bright)) << c.lowRange << " " << c.preFilterMode;
        EXPECT_EQ (st.midPeak.settings().q, T (1));
        EXPECT_EQ (st.resonanceFilter.settings().q, T (0.222));
    }

    // Preparation alone: normal frequencies, every gain 0 dB.
    Stack<T> fresh;
    EXPECT_EQ (fresh.stack.brightFilter.settings().frequency, T (750));
    EXPECT_EQ (fresh.stack.bassShelf.settings().gainDb, T (0));
    EXPECT_EQ (fresh.stack.oneKnob.highShelf.settings().frequency, T (1200));
    EXPECT_NEAR (fresh.stack.oneKnob.shelfGain, T (0.138038), T (1e-6));
    EXPECT_EQ (fresh.stack.twoBand.highShelf.settings().frequency, T (2500));
}

// The classic path sample by sample: the voicing blend (or not), then bass,
// treble, mid and, except in mode 3, presence. The voicing filters run in
// every case.
TYPED_TEST (ToneTypes, ClassicPathBlendsTheVoicingAndSkipsPresenceInModeThree)
{
    using T = TypeParam;
    for (int32_t mode : { 0, 3 })
        for (int32_t pre : { 0, 1, 2 })
        {
            Stack<T> s, ref;
            for (auto* k : { &s.settings, &ref.settings })
            {
                k->toneStackMode = mode;
                k->preFilterMode = pre;
                k->bass = T (7);
                k->mid = T (2);
                k->treble = T (9);
                k->presence = T (1);
                k->lowRange = pre == 2;
            }
            s.stack.update();
            ref.stack.update();
            auto& r = ref.stack;
            for (int n = 0; n < 500; ++n)
            {
                const T x = T (std::sin (0.05 * n) + 0.3 * std::sin (1.1 * n));
                const T rv = r.resonanceFilter.processSample (x);
                const T bv = r.brightFilter.processSample (x);
                T v = pre != 0 ? T (1.4962356560944334) * rv + T (1.2589254117941673) * bv : x;
                v = r.midPeak.processSample (r.trebleShelf.processSample (r.bassShelf.processSample (v)));
                if (mode != 3)
                    v = r.presenceFilter.processSample (v);
                ASSERT_EQ (s.stack.processSample (x), v) << mode << " " << pre << " " << n;
            }
            // The voicing filters' state moved even when unused.
            EXPECT_EQ (s.stack.resonanceFilter.secondOrder.state, r.resonanceFilter.secondOrder.state);
            EXPECT_NE (s.stack.brightFilter.secondOrder.state[0], T (0));
        }
}

TYPED_TEST (ToneTypes, OneKnobCrossFadesTheLowPassAndTheTrimmedShelf)
{
    using T = TypeParam;
    const double makeup = 2.511886;
    struct Case
    {
        double tone;
        bool lowRange;
        double trim, boostDb;
    };
    for (const Case c : { Case { 0, false, 0.13803799, 17.2 }, Case { 10, false, 0.13803799, 17.2 },
                          Case { 5, false, 0.13803799, 17.2 }, Case { 10, true, 0.237137, 12.5 },
                          Case { 3, true, 0.237137, 12.5 }, Case { 15, false, 0.13803799, 17.2 } })
    {
        Stack<T> s;
        s.settings.toneStackMode = 1;
        s.settings.tone = T (c.tone);
        s.settings.lowRange = c.lowRange;
        s.stack.update();
        const double t = c.tone / 10.0; // not clamped
        EXPECT_NEAR (s.stack.oneKnob.toneMix, T (t), T (1e-6));
        EXPECT_EQ (s.stack.oneKnob.knob, T (c.tone));
        EXPECT_EQ (s.stack.oneKnob.lowPass.settings().frequency, T (c.lowRange ? 225 : 550));
        EXPECT_EQ (s.stack.oneKnob.highShelf.settings().frequency, T (c.lowRange ? 600 : 1200));

        // DC: the low-pass passes 1, the shelf 1 times its trim. Half the
        // rate: the low-pass passes nothing, the shelf its boost times the
        // trim (the trim undoes the boost).
        const double dc = ((1.0 - t) + t * c.trim) * makeup;
        const double top = std::abs (t * c.trim * fromDb (c.boostDb)) * makeup;
        Stack<T> s2;
        s2.settings = s.settings;
        s2.stack.update();
        EXPECT_NEAR (clonetest::dcGain ([&] (double x) { return s.stack.processSample (T (x)); }, 48000), dc, 2e-4) << c.tone;
        EXPECT_NEAR (nyquistGain ([&] (double x) { return s2.stack.processSample (T (x)); }), top, 2e-3) << c.tone;
    }
}

TYPED_TEST (ToneTypes, TwoBandShelvesTakeUnclampedKnobs)
{
    using T = TypeParam;
    struct Case
    {
        double low, high;
        bool lowRange;
    };
    for (const Case c : { Case { 10, 0, false }, Case { 5, 5, false }, Case { 15, -5, false }, Case { 2, 8, true } })
    {
        Stack<T> s;
        s.settings.toneStackMode = 2;
        s.settings.lowGain = T (c.low);
        s.settings.highGain = T (c.high);
        s.settings.lowRange = c.lowRange;
        s.stack.update();
        const double lowDb = -12.0 + 24.0 * c.low / 10.0, highDb = -12.0 + 24.0 * c.high / 10.0;
        auto& tb = s.stack.twoBand;
        EXPECT_NEAR (tb.lowShelf.settings().gainDb, T (lowDb), T (1e-5));
        EXPECT_NEAR (tb.highShelf.settings().gainDb, T (highDb), T (1e-5));
        EXPECT_EQ (tb.lowShelf.settings().frequency, T (c.lowRange ? 125 : 250));
        EXPECT_EQ (tb.highShelf.settings().frequency, T (c.lowRange ? 1250 : 2500));
        // Low shelf then high shelf: DC carries the low gain (the high
        // shelf passes 1 there), half the rate the high gain.
        Stack<T> s2;
        s2.settings = s.settings;
        s2.stack.update();
        EXPECT_NEAR (clonetest::dcGain ([&] (double x) { return s.stack.processSample (T (x)); }, 96000), fromDb (lowDb),
                     2e-4 * fromDb (lowDb));
        EXPECT_NEAR (nyquistGain ([&] (double x) { return s2.stack.processSample (T (x)); }), fromDb (highDb),
                     2e-3 * fromDb (highDb));
    }
}

TEST (ToneStack, WithoutSettingsItIsTheFlatClassicStack)
{
    kvtTG::ToneStack<double> stack;
    stack.prepare (kRate);
    stack.update(); // nothing to read: nothing changes
    EXPECT_EQ (stack.bassShelf.settings().gainDb, 0.0);
    // Flat shelves and peak: what is left is the voicing blend.
    kvtTG::ToneStack<double> ref;
    ref.prepare (kRate);
    for (int n = 0; n < 200; ++n)
    {
        const double x = std::sin (0.2 * n);
        const double expected = 1.4962356560944334 * ref.resonanceFilter.processSample (x)
                              + 1.2589254117941673 * ref.brightFilter.processSample (x);
        EXPECT_NEAR (stack.processSample (x), expected, 1e-12);
    }
}

TEST (ToneStack, FloatFollowsDouble)
{
    Stack<float> f;
    Stack<double> d;
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> knob (0.0, 10.0), u (-1.0, 1.0);
    for (int32_t mode : { 0, 1, 2, 3 })
    {
        f.settings.toneStackMode = mode;
        d.settings.toneStackMode = mode;
        for (int round = 0; round < 3; ++round)
        {
            const double b = knob (rng), m = knob (rng), t = knob (rng), p = knob (rng);
            f.settings.bass = float (b), f.settings.mid = float (m), f.settings.treble = float (t), f.settings.presence = float (p);
            d.settings.bass = b, d.settings.mid = m, d.settings.treble = t, d.settings.presence = p;
            f.settings.tone = float (t), f.settings.lowGain = float (b), f.settings.highGain = float (p);
            d.settings.tone = double (float (t)), d.settings.lowGain = double (float (b)), d.settings.highGain = double (float (p));
            f.stack.update();
            d.stack.update();
            double worst = 0.0;
            for (int n = 0; n < 2000; ++n)
            {
                const double x = double (float (u (rng)));
                worst = std::max (worst, std::abs (double (f.stack.processSample (float (x))) - d.stack.processSample (x)));
            }
            EXPECT_LT (worst, 2e-4) << mode;
        }
    }
}
} // namespace
} // namespace toneblocks_tests
