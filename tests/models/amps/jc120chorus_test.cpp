// The JC120 chorus engine: the delay's sweep between 0.8 and 4.25 ms (and
// its narrow range at the smallest depth), the level dip and the soft clip
// of negative half-waves at rest and at the peak, the mono and stereo mixes,
// the fixed and variable modes, the line's length at each rate, and knobs
// far outside their travel.
#include "models/amps/cores/jc120chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace jc120chorus_tests
{
namespace
{
template <typename T>
class JC120ChorusTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (JC120ChorusTest, SampleTypes);

template <typename T>
double tolerance()
{
    return std::is_same_v<T, float> ? 2e-5 : 1e-10;
}

// The wet path's three sections as plain wires (a 0 dB low shelf passes its
// input unchanged), so what is left is the line, the level and the clip.
template <typename T>
void wireWetFilters (kvtPX::JC120Chorus<T>& chorus)
{
    for (auto* f : { &chorus.wetHighPass, &chorus.wetPeak, &chorus.wetLowPass })
    {
        f->parameters->filterType = 13;
        f->parameters->gainDb = T (0);
        f->updateCoefficients();
    }
}

// Over one cycle of the slowest sweep the delay runs from 4.25 ms (the
// oscillator at rest) down to 0.8 ms at 0.65 of the cycle and back; at the
// smallest depth only up to 0.07 * 3.45 + 0.8 = 1.0415 ms.
TYPED_TEST (JC120ChorusTest, DelaySweep)
{
    using T = TypeParam;
    const double rate = 48000.0;
    for (const double depthKnob : { 1.0, 0.0 })
    {
        SCOPED_TRACE (depthKnob);
        kvtPX::JC120Chorus<T> chorus;
        chorus.prepare (T (rate));
        chorus.setDepthKnob (T (depthKnob));
        const double hz = 0.611;
        const auto period = static_cast<size_t> (rate / hz);
        double lo = 1e9, hi = -1e9;
        size_t loAt = 0;
        for (size_t i = 0; i < period; ++i)
        {
            T x = T (0);
            chorus.processWet (x);
            const double ms = chorus.delayParameters->delayMs;
            if (i == 0)
            {
                EXPECT_NEAR (ms, depthKnob == 1.0 ? 4.25 : 1.0415, 1e-5);
            }
            if (ms < lo)
            {
                lo = ms;
                loAt = i;
            }
            hi = std::max (hi, ms);
        }
        EXPECT_NEAR (lo, 0.8, 1e-5);
        EXPECT_NEAR (hi, depthKnob == 1.0 ? 4.25 : 1.0415, 1e-5);
        EXPECT_NEAR (double (loAt) / double (period), 0.65, 3e-3);
        EXPECT_NEAR (chorus.delay.samplesPerMs * T (4.25), 204.0, 1e-4);
    }
}

// With the sweep held at rest the line is 4.25 ms (204 samples at 48 kHz,
// the input 205 back) and the level 10^-0.115 = 0.76736; at the peak it is
// 0.8 ms (38.4 samples: 0.6 of the input 39 back, 0.4 of 40) at unity.
// Negative samples are clipped by tanh(k y) / tanh(k), k 0.8 at rest and 0.3
// at the peak; positive ones pass.
TYPED_TEST (JC120ChorusTest, LevelDipClipAndLineAtRestAndPeak)
{
    using T = TypeParam;
    const struct
    {
        double phase, level, k;
        int lag;
        double first, second;
    } rows[] = { { 0.0, 0.76736, 0.8, 205, 1.0, 0.0 }, { 0.65, 1.0, 0.3, 39, 0.6, 0.4 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.phase);
        kvtPX::JC120Chorus<T> chorus;
        chorus.prepare (T (48000));
        wireWetFilters (chorus);
        chorus.lfo.phaseIncrement = T (0);
        chorus.lfo.phase = T (r.phase);

        std::vector<double> y;
        for (int i = 0; i < 300; ++i)
        {
            T x = T (i == 10 ? 0.5 : 0.0);
            chorus.processWet (x);
            y.push_back (x);
        }
        EXPECT_NEAR (y[size_t (10 + r.lag)], 0.5 * r.first * r.level, 1e-4);
        EXPECT_NEAR (y[size_t (10 + r.lag + 1)], 0.5 * r.second * r.level, 1e-4);
        for (size_t i = 0; i < y.size(); ++i)
            if (i < size_t (10 + r.lag) || i > size_t (11 + r.lag))
            {
                ASSERT_NEAR (y[i], 0.0, 1e-6) << i;
            }

        // A held negative input, clipped after the level.
        T x = T (0);
        for (int i = 0; i < 300; ++i)
        {
            x = T (-0.5);
            chorus.processWet (x);
        }
        const double v = -0.5 * r.level;
        EXPECT_NEAR (x, std::tanh (v * r.k) / std::tanh (r.k), 1e-4);
    }
}

// Mono at the defaults: half of (0.70795 of the wet path plus the input);
// stereo: the left channel is the input, the right the wet path, both at the
// dry level 1. In mono mode a stereo pair is the mono run of its average on
// both sides.
TYPED_TEST (JC120ChorusTest, MonoAndStereoMixes)
{
    using T = TypeParam;
    kvtPX::JC120Chorus<T> mixed, wet, stereo, wetRight;
    for (auto* c : { &mixed, &wet, &stereo, &wetRight })
        c->prepare (T (44100));
    EXPECT_NEAR (mixed.wetLevel, 0.70795, 1e-5);
    for (int i = 0; i < 4000; ++i)
    {
        const T x = T (0.4 * std::sin (0.03 * i) + 0.1 * std::sin (0.31 * i));
        T m = x, w = x, l = x, r = T (-0.5) * x, wr = r;
        mixed.processMono (m);
        wet.processWet (w);
        ASSERT_NEAR (m, 0.5 * (mixed.wetLevel * w + x), tolerance<T>()) << i;
        stereo.processStereo (l, r);
        wetRight.processWet (wr);
        ASSERT_EQ (l, x) << i;
        ASSERT_EQ (r, wr) << i;
    }

    kvtPX::JC120Chorus<T> monoMode, reference;
    for (auto* c : { &monoMode, &reference })
        c->prepare (T (44100));
    monoMode.parameters->monoMode.setTarget (true);
    monoMode.parameters->changed = true;
    monoMode.update (false);
    EXPECT_TRUE (monoMode.monoOn);
    for (int i = 0; i < 2000; ++i)
    {
        T l = T (0.3 * std::sin (0.05 * i)), r = T (0.2 * std::cos (0.011 * i));
        T m = (l + r) * T (0.5);
        const T back = monoMode.processStereo (l, r);
        reference.processMono (m);
        ASSERT_EQ (l, r);
        ASSERT_EQ (l, back);
        ASSERT_EQ (l, m);
    }
}

// The voicing mode puts the preamplifier voicing in front and adds 9 dB;
// it applies at the next update and counts as no move, so nothing stays
// pending.
TYPED_TEST (JC120ChorusTest, VoicingModeAtTheNextUpdate)
{
    using T = TypeParam;
    kvtPX::JC120Chorus<T> chorus;
    kvtPX::JCVoicingFilter<T> voicing;
    chorus.prepare (T (48000));
    voicing.prepare (T (48000));
    chorus.update (true);
    EXPECT_FALSE (chorus.voicingOn);
    chorus.parameters->voicingMode.setTarget (true);
    chorus.parameters->changed = true;
    chorus.update (false);
    EXPECT_TRUE (chorus.voicingOn);
    EXPECT_EQ (chorus.voicingLevel, T (2.818));
    EXPECT_FALSE (chorus.parameters->changed);
    for (int i = 0; i < 1000; ++i)
    {
        T l = T (0.3 * std::sin (0.02 * i)), r = l;
        T v = l;
        voicing.processMono (v);
        chorus.processStereo (l, r);
        ASSERT_NEAR (l, T (2.818) * v, tolerance<T>()) << i;
    }
}

// The fixed chorus sets 0.611 Hz at full depth once; called again it leaves
// the oscillator as it is. The variable chorus always takes the knobs and
// clears the fixed state.
TYPED_TEST (JC120ChorusTest, FixedAndVariableModes)
{
    using T = TypeParam;
    kvtPX::JC120Chorus<T> chorus;
    // Before the first prepare the oscillator has no rate: the step waits.
    chorus.setVariableChorus (T (1), T (1));
    EXPECT_EQ (chorus.lfo.phaseIncrement, T (0));
    chorus.prepare (T (48000));
    EXPECT_NEAR (chorus.lfo.phaseIncrement, 4.4863 / 48000.0, 1e-9);
    chorus.setVariableChorus (T (1), T (0));
    EXPECT_FALSE (chorus.fixedOn);
    EXPECT_NEAR (chorus.lfoParameters->frequencyHz, 4.4863, 1e-5);
    EXPECT_NEAR (chorus.depth, 0.07, 1e-7);
    chorus.setFixedChorus();
    EXPECT_TRUE (chorus.fixedOn);
    EXPECT_NEAR (chorus.lfoParameters->frequencyHz, 0.611, 1e-6);
    EXPECT_NEAR (chorus.lfo.phaseIncrement, 0.611 / 48000.0, 1e-9);
    EXPECT_EQ (chorus.depth, T (1));
    // Something moved the oscillator meanwhile; the second call keeps it.
    chorus.lfoParameters->frequencyHz = T (2);
    chorus.depth = T (0.5);
    chorus.setFixedChorus();
    EXPECT_EQ (chorus.lfoParameters->frequencyHz, T (2));
    EXPECT_EQ (chorus.depth, T (0.5));
    chorus.setVariableChorus (T (0.5), T (0.5));
    EXPECT_FALSE (chorus.fixedOn);
    EXPECT_NEAR (chorus.lfoParameters->frequencyHz, 0.611 + 3.8753 * 0.5, 1e-5);
    EXPECT_NEAR (chorus.depth, 0.535, 1e-6);
}

// Ten milliseconds of line in a power of two at each rate; a prepare at
// another rate takes the memory reserved at the first.
TYPED_TEST (JC120ChorusTest, LineLengthAtEachRate)
{
    using T = TypeParam;
    kvtPX::JC120Chorus<T> chorus;
    chorus.prepare (T (48000));
    const T* memory = chorus.delay.buffer.data();
    const struct
    {
        double rate;
        int32_t length;
    } rows[] = { { 44100, 512 },  { 48000, 512 },  { 88200, 1024 }, { 96000, 1024 }, { 176400, 2048 },
                 { 192000, 2048 }, { 22050, 256 }, { 11025, 128 },  { 384000, 4096 }, { 32000, 512 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.rate);
        chorus.prepare (T (r.rate));
        EXPECT_EQ (chorus.delay.bufferLength, r.length);
        EXPECT_EQ (chorus.delay.mask, r.length - 1);
        EXPECT_EQ (chorus.delay.buffer.size(), size_t (r.length));
        EXPECT_EQ (chorus.delay.buffer.data(), memory);
    }
}

// Knobs far outside their travel (a preset or a host may store anything)
// play as the ends of the knobs: the rate at most 4.4863 Hz, the depth at
// most 1, and the output finite.
TYPED_TEST (JC120ChorusTest, KnobsOutsideTheirTravel)
{
    using T = TypeParam;
    for (const double v : { 1e30, -1e30, 7.0, -3.0 })
    {
        SCOPED_TRACE (v);
        kvtPX::JC120Chorus<T> chorus;
        chorus.prepare (T (22050));
        auto& p = *chorus.parameters;
        p.chorusRate.setTarget (T (v));
        p.chorusDepth.setTarget (T (v));
        p.changed = true;
        for (int i = 0; i < 20000; ++i)
        {
            if (i % 4 == 0)
                chorus.update (false);
            T x = T (0.5 * std::sin (0.1 * i));
            chorus.processMono (x);
            ASSERT_TRUE (std::isfinite (x)) << i;
            ASSERT_LE (chorus.lfoParameters->frequencyHz, T (4.4864));
            ASSERT_GE (chorus.lfoParameters->frequencyHz, T (0.611));
            ASSERT_LE (chorus.depth, T (1));
            ASSERT_GE (chorus.depth, T (0.07));
        }
    }
}
} // namespace
} // namespace jc120chorus_tests
