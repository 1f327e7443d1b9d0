#include "circuits/effects/ambiencereverb.h"
#include "tests/circuits/effects/ambiencerig.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace ambience_reverb_tests
{
namespace
{

using ambiencetest::rig;

namespace
{
constexpr float lowestFloat = -3.4028234663852886e38f;

std::vector<float> noise (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v (static_cast<size_t> (count));
    for (auto& x : v)
        x = dist (rng);
    return v;
}

std::vector<float> impulse (int count)
{
    std::vector<float> v (static_cast<size_t> (count), 0.0f);
    v[0] = 1.0f;
    return v;
}

// The sum of y - x over [from, to): the area of a wet lump.
double wetArea (const std::vector<float>& y, const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double (y[size_t (i)]) - double (x[size_t (i)]);
    return sum;
}

double wetPeak (const std::vector<float>& y, const std::vector<float>& x, int from, int to)
{
    double peak = 0.0;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, std::abs (double (y[size_t (i)]) - double (x[size_t (i)])));
    return peak;
}

// The shelf's gain at DC as its coefficients stand in the sample type: 1
// within their rounding.
template <typename T>
double shelfDcGain (const genfilter<T>& shelf)
{
    return (double (shelf.gain) + double (shelf.zero)) / (1.0 - double (shelf.pole));
}

template <typename T>
class AmbienceReverb : public ::testing::Test
{
protected:
    using circuit = reverb_ambience_a<T>;
    // The shelf's denormal guard rounds its output to the grid of 0.1 in the
    // sample type; in float the decaying return settles on a few steps of
    // that grid (about 2e-8) and stays there while it circulates, which adds
    // some 5e-5 of a lump's area per round trip.
    static constexpr double areaTolerance = std::is_same_v<T, float> ? 1e-3 : 2e-5;
    // On at 44100 Hz with the wet level at 0 dB.
    static std::unique_ptr<rig<circuit>> enabled (std::initializer_list<std::pair<const char*, juce::var>> more = {})
    {
        qv::effects::seedAmbienceRandom (1);
        auto r = std::make_unique<rig<circuit>> (44100.0);
        r->circuit->addParameter ("bEnable", 1, true);
        r->circuit->addParameter ("fAmountDB", 0.0, true);
        for (const auto& [name, value] : more)
            r->circuit->addParameter (name, value, true);
        r->circuit->reset();
        return r;
    }
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (AmbienceReverb, SampleTypes);
} // namespace

// The generator the reflection pattern draws from gives the sequence of the
// platform generator it stands for: from seed 1, 41, 18467, 6334, ...
TEST (AmbienceRandom, FollowsTheLinearCongruentialSequencePerThread)
{
    qv::effects::seedAmbienceRandom (1);
    for (const int expected : { 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464 })
        EXPECT_EQ (qv::effects::ambienceRandom(), expected);

    // Another thread starts at 1 whatever this one did.
    int first = -1;
    std::thread ([&first] { first = qv::effects::ambienceRandom(); }).join();
    EXPECT_EQ (first, 41);
    EXPECT_EQ (qv::effects::ambienceRandom(), 5705); // this thread went on undisturbed
}

TYPED_TEST (AmbienceReverb, DeclaresItsParametersInOrder)
{
    rig<typename TestFixture::circuit> r (44100.0);
    const auto tree = r.circuit->getProperties();
    ASSERT_EQ (tree.getNumProperties(), 4);
    const char* names[] = { "fAmountDB", "fSizeMS", "bEnable", "iEnablementForcesChannelUsage" };
    const juce::var defaults[] = { -6.0, 150.0, 0, 1 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (tree.getPropertyName (i).toString(), names[i]);
        EXPECT_EQ (tree[names[i]], defaults[i]) << names[i];
    }
    EXPECT_EQ (r.circuit->getInputPinName (0), "In");
    EXPECT_EQ (r.circuit->getOutputPinName (0), "Out");

    // Declaring again keeps what is stored.
    r.circuit->addParameter ("fSizeMS", 90.0, true);
    r.circuit->declareParameters();
    EXPECT_EQ (tree["fSizeMS"], juce::var (90.0));
}

TYPED_TEST (AmbienceReverb, SizesItsLinesAndShelfForTheDividedRate)
{
    struct row
    {
        double host, divided;
        int line, loop, echo;
    };
    for (const row& r : { row { 44100, 14700, 5218, 617, 5145 }, row { 48000, 16000, 5680, 672, 5600 },
                          row { 88200, 14700, 5218, 617, 5145 }, row { 96000, 16000, 5680, 672, 5600 } })
    {
        SCOPED_TRACE (r.host);
        rig<typename TestFixture::circuit> c (r.host);
        EXPECT_EQ (c.circuit->getDividedRate(), r.divided);
        EXPECT_EQ (c.circuit->getReflectionLineLength(), r.line);
        EXPECT_EQ (c.circuit->getLoopLineLength (0), r.loop);
        EXPECT_EQ (c.circuit->getLoopLineLength (1), r.loop);
        EXPECT_EQ (c.circuit->getLoopLineLength (2), r.echo);
        EXPECT_EQ (c.circuit->getLoopLineLength (3), r.echo);

        // -10 dB above 1 kHz in the first-order form: a pole near 315 Hz, a
        // zero at 1 kHz (the constant is 6.283), unity at DC.
        const double g = std::exp (-10.0 * 0.1155268022181146);
        const double pole = std::exp (-6.283 * 1000.0 * g / r.divided);
        const double zero = std::exp (-6.283 * 1000.0 / r.divided);
        const auto& shelf = c.circuit->getShelf();
        EXPECT_NEAR (shelf.pole, pole, 1e-6);
        EXPECT_NEAR (shelf.gain, (1.0 - pole) / (1.0 - zero), 1e-5);
        EXPECT_NEAR (shelf.zero, -zero * (1.0 - pole) / (1.0 - zero), 1e-5);
        EXPECT_NEAR ((shelf.gain + shelf.zero) / (1.0 - shelf.pole), 1.0, 1e-4);
        EXPECT_EQ (shelf.type, "hs");
    }
}

// The pattern as drawn from a known seed: two numbers per draw j, the left
// delay first, w = 1 - j/256, the delays 350 - (r mod 10000) * w * 0.035 ms,
// a pair kept when either gain 1 / (ms * 19/350 + 1) reaches 1/16 (about
// 276 ms); the left gains scaled to sum to 1, the right ones to S / (1 + S).
TYPED_TEST (AmbienceReverb, DrawsItsReflectionsFromTheSeededSequence)
{
    using T = TypeParam;
    qv::effects::seedAmbienceRandom (7);
    rig<typename TestFixture::circuit> c (44100.0);
    const auto& reverb = *c.circuit;
    const double R = 14700.0;

    std::uint32_t state = 7;
    auto next = [&state] {
        state = state * 214013u + 2531011u;
        return int ((state >> 16) & 32767u);
    };
    std::vector<int> left, right;
    std::vector<double> leftRaw, rightRaw;
    for (int j = 0; j < 128; ++j)
    {
        const float w = 1.0f - float (j) / 256.0f;
        const float ml = 350.0f - float (next() % 10000) * w * 0.035f;
        const float mr = 350.0f - float (next() % 10000) * w * 0.035f;
        const double gl = 1.0 / (ml * 0.054285714 + 1.0), gr = 1.0 / (mr * 0.054285714 + 1.0);
        EXPECT_GE (ml, 350.0f * (1.0f - w) + 0.035f * w - 0.01f);
        if (std::min (ml, mr) <= 276.3f)
        {
            left.push_back (int (double (ml) * R * 0.001));
            right.push_back (int (double (mr) * R * 0.001));
            leftRaw.push_back (gl);
            rightRaw.push_back (gr);
        }
    }
    ASSERT_EQ (reverb.getTapCount(), int (left.size()));
    ASSERT_GT (reverb.getTapCount(), 40);
    double leftSum = 0.0, rightSum = 0.0, rawRight = 0.0;
    for (int i = 0; i < reverb.getTapCount(); ++i)
    {
        EXPECT_EQ (reverb.getLeftDelay (i), left[size_t (i)]) << i;
        EXPECT_EQ (reverb.getRightDelay (i), right[size_t (i)]) << i;
        leftSum += double (reverb.getLeftGain (i));
        rightSum += double (reverb.getRightGain (i));
        rawRight += rightRaw[size_t (i)];
    }
    EXPECT_NEAR (leftSum, 1.0, 1e-5);
    // The right sum starts at 1, not 0.
    EXPECT_NEAR (rightSum, rawRight / (1.0 + rawRight), 1e-5);
    for (int i = 0; i < reverb.getTapCount(); ++i)
    {
        EXPECT_NEAR (double (reverb.getLeftGain (i)) * leftSum / leftRaw[size_t (i)],
                     double (reverb.getLeftGain (0)) / leftRaw[0], 1e-5);
        EXPECT_NEAR (double (reverb.getRightGain (i)), rightRaw[size_t (i)] / (1.0 + rawRight), 1e-6);
    }

    // Every prepare draws anew; the same seed draws the same room in float
    // and double.
    std::vector<int> first;
    for (int i = 0; i < reverb.getTapCount(); ++i)
        first.push_back (reverb.getLeftDelay (i));
    c.circuit->reset();
    std::vector<int> second;
    for (int i = 0; i < reverb.getTapCount(); ++i)
        second.push_back (reverb.getLeftDelay (i));
    EXPECT_NE (first, second);

    qv::effects::seedAmbienceRandom (7);
    rig<reverb_ambience_a<std::conditional_t<std::is_same_v<T, float>, double, float>>> twin (44100.0);
    ASSERT_EQ (twin.circuit->getTapCount(), int (left.size()));
    for (int i = 0; i < twin.circuit->getTapCount(); ++i)
        EXPECT_EQ (twin.circuit->getLeftDelay (i), left[size_t (i)]);
}

TYPED_TEST (AmbienceReverb, PassesItsInputWhenDisabled)
{
    rig<typename TestFixture::circuit> c (44100.0);
    EXPECT_FALSE (c.circuit->isEnabled());
    const auto x = noise (3000, 1), z = noise (3000, 2);
    EXPECT_EQ (c.runMono (x), x);
    const auto [l, r] = c.runStereo (x, z);
    EXPECT_EQ (l, x);
    EXPECT_EQ (r, z);

    // Only 1 switches it on.
    c.circuit->addParameter ("bEnable", 0.5, true);
    c.circuit->reset();
    EXPECT_FALSE (c.circuit->isEnabled());
    c.circuit->addParameter ("bEnable", 1, true);
    c.circuit->reset();
    EXPECT_TRUE (c.circuit->isEnabled());
    EXPECT_NE (c.runMono (x), x);
}

// All taps at the line's oldest sample (size 0): the impulse returns 5217
// decimated samples later into the 42 ms loop, leaves it 617 later at 3/7,
// and each further round trip brings 0.65 of the one before (times the
// shelf's unit DC gain). At the host rate a lump's area is 3/7 * 0.65^m
// times the low-pass's DC gain.
TYPED_TEST (AmbienceReverb, ReflectionsAtSizeZeroReturnThroughTheLoop)
{
    auto c = TestFixture::enabled ({ { "fSizeMS", 0.0 } });
    const double dcGain = std::abs (c->circuit->getDivider().getMonoFilter().cascade.response (0.0));
    const double loopGain = 0.65 * shelfDcGain (c->circuit->getShelf());
    const auto x = impulse (30000);
    const auto y = c->runMono (x);

    const int first = (5217 + 617) * 3 + 2; // the decimation instant of the first return
    const int period = 617 * 3;
    EXPECT_LT (wetPeak (y, x, 1, first), 1e-6);
    for (int m = 0; m < 5; ++m)
    {
        SCOPED_TRACE (m);
        const int from = first + m * period - 20;
        EXPECT_NEAR (wetArea (y, x, from, from + period) / (0.42857143 * std::pow (loopGain, m) * dcGain), 1.0,
                     TestFixture::areaTolerance);
    }
    // The lump starts within the low-pass's delay of its decimation instant.
    EXPECT_LT (wetPeak (y, x, first - 20, first), 1e-4);
    EXPECT_GT (wetPeak (y, x, first, first + 60), 0.05);
}

// In stereo the loops cross: a left impulse comes back left, then right,
// then left again, each 42 ms after the other.
TYPED_TEST (AmbienceReverb, StereoLoopsAlternateBetweenTheChannels)
{
    auto c = TestFixture::enabled ({ { "fSizeMS", 0.0 } });
    const double dcGain = std::abs (c->circuit->getDivider().getStereoFilter().cascade.response (0.0));
    const double loopGain = 0.65 * shelfDcGain (c->circuit->getShelf());
    const auto x = impulse (26000);
    const std::vector<float> silent (x.size(), 0.0f);
    const auto [l, r] = c->runStereo (x, silent);

    const int first = (5217 + 617) * 3 + 2 - 20, period = 617 * 3;
    for (int m = 0; m < 4; ++m)
    {
        SCOPED_TRACE (m);
        const int from = first + m * period;
        const auto& sounding = m % 2 == 0 ? l : r;
        const auto& quiet = m % 2 == 0 ? r : l;
        const auto& dry = m % 2 == 0 ? x : silent;
        EXPECT_NEAR (wetArea (sounding, dry, from, from + period) / (0.42857143 * std::pow (loopGain, m) * dcGain),
                     1.0, TestFixture::areaTolerance);
        EXPECT_LT (wetPeak (quiet, m % 2 == 0 ? silent : x, from, from + period), 1e-6);
    }
}

TYPED_TEST (AmbienceReverb, WetLevelFollowsTheProgramDecibelsAndGlides)
{
    using T = TypeParam;
    auto c = TestFixture::enabled();
    c->set ("fAmountDB", -6.0);
    // A change glides; a prepare jumps.
    c->circuit->reset();
    EXPECT_NEAR (c->circuit->getLevel().current, 0.499993, 1e-6);
    c->set ("fAmountDB", 0.0);
    const T start = c->circuit->getLevel().current;
    EXPECT_EQ (c->circuit->getLevel().target, T (1));
    EXPECT_NEAR (c->circuit->getLevel().step, (1.0 - 0.499993) / 1024.0, 1e-9);
    int samples = 0;
    while (c->circuit->getLevel().current != T (1) && samples < 2000)
    {
        c->step (true, 0.0f, 0.0f);
        ++samples;
    }
    EXPECT_NEAR (samples, 1024, 1);
    EXPECT_EQ (c->circuit->getLevel().current, T (1)); // lands exactly
    EXPECT_EQ (c->circuit->getLevel().step, T (0));
    EXPECT_LT (start, T (1));

    // The lowest float mutes the wet signal while the reverb runs on.
    c->circuit->addParameter ("fAmountDB", lowestFloat, true);
    c->circuit->reset();
    EXPECT_EQ (c->circuit->getLevel().current, T (0));
    const auto x = noise (20000, 4);
    EXPECT_EQ (c->runMono (x), x);
}

TYPED_TEST (AmbienceReverb, SizeScalesTheReflectionsAndHasNoNegativeValues)
{
    using T = TypeParam;
    auto c = TestFixture::enabled();
    struct row
    {
        double ms, factor;
    };
    for (const row& r : { row { 150, 150.0 / 350 }, row { 350, 1 }, row { 500, 1 }, row { 0, 0 }, row { -100, 0 },
                          row { std::numeric_limits<double>::quiet_NaN(), 0 } })
    {
        c->circuit->addParameter ("fSizeMS", r.ms, true);
        c->circuit->reset();
        EXPECT_NEAR (c->circuit->getSize().current, r.factor, 1e-7) << r.ms;
        EXPECT_EQ (c->circuit->getSize().step, T (0));
    }

    // A negative size sounds like size 0, with every read inside the line.
    auto zero = TestFixture::enabled ({ { "fSizeMS", 0.0 } });
    auto negative = TestFixture::enabled ({ { "fSizeMS", -1000.0 } });
    const auto x = impulse (20000);
    EXPECT_EQ (negative->runMono (x), zero->runMono (x));

    // A change glides over 1024 decimated samples (3 host samples each).
    c->circuit->addParameter ("fSizeMS", 350.0, true);
    c->circuit->reset();
    c->set ("fSizeMS", 0.0);
    EXPECT_NEAR (c->circuit->getSize().step, -1.0 / 1024.0, 1e-9);
    for (int i = 0; i < 1023 * 3; ++i)
        c->step (false, 0.0f, 0.0f);
    EXPECT_GT (c->circuit->getSize().current, T (0));
    for (int i = 0; i < 3 * 2; ++i)
        c->step (false, 0.0f, 0.0f);
    EXPECT_EQ (c->circuit->getSize().current, T (0));
}

// Any other parameter re-prepares: new taps, an empty tail.
TYPED_TEST (AmbienceReverb, OtherParametersRePrepareAndRateChangesOnlyClear)
{
    auto c = TestFixture::enabled();
    const auto x = noise (20000, 5);
    c->runMono (x);
    const int before = c->circuit->getLeftDelay (0);

    // A rate change notice clears the memories and keeps the pattern.
    c->circuit->sampleRateChanged();
    EXPECT_EQ (c->circuit->getLeftDelay (0), before);
    const std::vector<float> silence (20000, 0.0f);
    const auto tail = c->runMono (silence);
    EXPECT_LT (wetPeak (tail, silence, 0, 20000), 1e-7);

    // A re-prepare empties the lines; only the output low-pass, which a
    // prepare redesigns without clearing, rings out for a moment.
    c->runStereo (x, x);
    c->set ("iEnablementForcesChannelUsage", 1);
    EXPECT_NE (c->circuit->getLeftDelay (0), before);
    const auto [l, r] = c->runStereo (silence, silence);
    EXPECT_LT (wetPeak (l, silence, 1000, 20000), 1e-7);
    EXPECT_LT (wetPeak (r, silence, 1000, 20000), 1e-7);
}

TYPED_TEST (AmbienceReverb, MonoIgnoresTheRightInputAndRoutinesAllocateNothing)
{
    auto c = TestFixture::enabled();
    const auto x = noise (8000, 6);
    std::vector<float> mono (x.size()), stereo (x.size());
    {
        qvtest::AllocationCount count;
        for (size_t i = 0; i < x.size(); ++i)
            mono[i] = c->step (true, x[i], float (i)).first;
        c->circuit->sampleRateChanged();
        for (size_t i = 0; i < x.size(); ++i)
            stereo[i] = c->step (false, x[i], -x[i]).first;
        EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
    }
    auto other = TestFixture::enabled();
    std::vector<float> again (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        again[i] = other->step (true, x[i], 0.0f).first;
    EXPECT_EQ (mono, again);
}
} // namespace
} // namespace ambience_reverb_tests
