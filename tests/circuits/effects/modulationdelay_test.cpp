#include "circuits/effects/delay.h"
#include "circuits/effects/superpan.h"
#include "tests/circuits/effects/modulationtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace modulationdelay_tests
{
namespace
{

namespace
{
using qvtest::modulation::rig;

template <typename T>
class DelayCircuit : public ::testing::Test
{
};
template <typename T>
class SuperPan : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (DelayCircuit, SampleTypes);
TYPED_TEST_SUITE (SuperPan, SampleTypes);

// Index of the first sample that is not 0, -1 for none.
int firstNonZero (const std::vector<float>& y)
{
    for (size_t i = 0; i < y.size(); ++i)
        if (y[i] != 0.0f)
            return static_cast<int> (i);
    return -1;
}

// Defaults at 44.1 kHz: a 4410-sample line and the shortest delay, two
// samples, reached after seven glide steps of 0.15.
TYPED_TEST (DelayCircuit, DefaultsDelayByTwoSamplesAfterTheGlide)
{
    rig<delay_circuit<TypeParam>> r (44100.0);
    r.prepare();
    auto& c = r.circuit;
    EXPECT_EQ (c.getLineLength(), 4410);
    EXPECT_EQ (c.getTargetDelay(), 1);
    for (int i = 1; i <= 6; ++i)
    {
        r.mono (0.0f);
        EXPECT_NEAR (c.getCurrentDelay (0), 0.15 * i, 1e-6) << i;
    }
    r.mono (0.0f);
    EXPECT_EQ (c.getCurrentDelay (0), TypeParam (1));

    std::vector<float> y;
    for (int i = 0; i < 8; ++i)
        y.push_back (r.mono (i == 0 ? 0.75f : 0.0f));
    EXPECT_EQ (firstNonZero (y), 2);
    EXPECT_EQ (y[2], 0.75f);
    EXPECT_EQ (y[3], 0.0f);
}

// Targets in whole samples, held to 1..N - 1, also when the line shrinks.
TYPED_TEST (DelayCircuit, TargetFollowsTheTimeWithinTheLine)
{
    struct timeCase
    {
        double allocateMs, currentMs;
        int lineLength, target;
    };
    const timeCase cases[] = { { 100.0, 50.0, 4410, 2205 },    { 100.0, 150.0, 4410, 4409 },
                               { 100.0, -5.0, 4410, 1 },       { 100.0, 0.01, 4410, 1 },
                               { 0.0, 10.0, 44, 43 },          { 9000.0, 6000.0, 220500, 220499 },
                               { 100.0, NAN, 4410, 1 },        { 100.0, 1e300, 4410, 4409 } };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (juce::String (tc.allocateMs) + " / " + juce::String (tc.currentMs));
        rig<delay_circuit<TypeParam>> r (44100.0);
        r.circuit.addParameter ("fDelayLineAllocateMS", tc.allocateMs, true);
        r.circuit.addParameter ("fDelayLineCurrentMS", tc.currentMs, true);
        r.prepare();
        EXPECT_EQ (r.circuit.getLineLength(), tc.lineLength);
        EXPECT_EQ (r.circuit.getTargetDelay(), tc.target);
    }

    // Changes while running: 50 ms, then 150 ms clamps to the line.
    rig<delay_circuit<TypeParam>> r (44100.0);
    r.prepare();
    r.set ("fDelayLineCurrentMS", 50.0);
    EXPECT_EQ (r.circuit.getTargetDelay(), 2205);
    r.set ("fDelayLineCurrentMS", 150.0);
    EXPECT_EQ (r.circuit.getTargetDelay(), 4409);

    // A line cut from 1000 to 10 ms under a 22050-sample target.
    r.set ("fDelayLineAllocateMS", 1000.0);
    r.set ("fDelayLineCurrentMS", 500.0);
    EXPECT_EQ (r.circuit.getTargetDelay(), 22050);
    r.set ("fDelayLineAllocateMS", 10.0);
    EXPECT_EQ (r.circuit.getLineLength(), 441);
    EXPECT_EQ (r.circuit.getTargetDelay(), 440);
    for (int i = 0; i < 5000; ++i)
        r.stereo (0.5f, -0.5f);
    EXPECT_EQ (r.circuit.getCurrentDelay (1), TypeParam (440));
}

// A new time is reached at 0.15 samples per call, in both channels alike;
// then an impulse comes back after the target plus one.
TYPED_TEST (DelayCircuit, GlidesToANewTimeAndDelaysByTargetPlusOne)
{
    rig<delay_circuit<TypeParam>> r (48000.0);
    r.circuit.addParameter ("fDelayLineCurrentMS", 20.0, true);
    r.prepare();
    ASSERT_EQ (r.circuit.getTargetDelay(), 960);
    const int glideCalls = static_cast<int> (std::ceil (960 / 0.15));
    for (int i = 1; i <= glideCalls + 10; ++i)
    {
        r.stereo (0.0f, 0.0f);
        if (i % 1000 == 0)
        {
            // Float sums of the step drift by a rounding step per call at most.
            EXPECT_NEAR (r.circuit.getCurrentDelay (0), 0.15 * i, (std::is_same_v<TypeParam, float> ? 0.5 : 1e-9));
            EXPECT_EQ (r.circuit.getCurrentDelay (0), r.circuit.getCurrentDelay (1));
        }
    }
    EXPECT_EQ (r.circuit.getCurrentDelay (0), TypeParam (960));

    std::vector<float> left, right;
    for (int i = 0; i < 1000; ++i)
    {
        const auto [l, rr] = r.stereo (i == 0 ? 1.0f : 0.0f, i == 3 ? 0.5f : 0.0f);
        left.push_back (l);
        right.push_back (rr);
    }
    EXPECT_EQ (firstNonZero (left), 961);
    EXPECT_EQ (left[961], 1.0f);
    EXPECT_EQ (firstNonZero (right), 964);
}

// While the delay grows by 0.15 samples per sample, a sine comes out 15 %
// lower.
TYPED_TEST (DelayCircuit, GlideShiftsThePitch)
{
    rig<delay_circuit<TypeParam>> r (48000.0);
    r.circuit.addParameter ("fDelayLineAllocateMS", 1000.0, true);
    r.circuit.addParameter ("fDelayLineCurrentMS", 900.0, true);
    r.prepare();
    const double f = 1000.0;
    int crossings = 0;
    float previous = 0.0f;
    const int start = 2000, count = 48000;
    for (int i = 0; i < start + count; ++i)
    {
        const float y = r.mono (static_cast<float> (std::sin (2.0 * M_PI * f * i / 48000.0)));
        if (i > start && previous < 0.0f && y >= 0.0f)
            ++crossings;
        previous = y;
    }
    EXPECT_NEAR (crossings, 850, 2);
}

TYPED_TEST (DelayCircuit, PhaseInvertAndRateChange)
{
    rig<delay_circuit<TypeParam>> r (44100.0);
    r.prepare();
    r.set ("iPhaseInvert", 1);
    EXPECT_EQ (r.circuit.getOutputSign(), TypeParam (-1));
    for (int i = 0; i < 20; ++i)
        r.stereo (0.25f, -0.5f);
    const auto [l, rr] = r.stereo (0.25f, -0.5f);
    EXPECT_EQ (l, -0.25f);
    EXPECT_EQ (rr, 0.5f);
    r.set ("iPhaseInvert", 0);
    EXPECT_EQ (r.stereo (0.25f, -0.5f).first, 0.25f);

    // A rate change silences the lines and restarts the glide; N and the
    // target stay.
    r.set ("fDelayLineCurrentMS", 50.0);
    r.circuit.sampleRateChanged();
    EXPECT_EQ (r.circuit.getCurrentDelay (0), TypeParam (0));
    EXPECT_EQ (r.circuit.getLineLength(), 4410);
    EXPECT_EQ (r.circuit.getTargetDelay(), 2205);
    EXPECT_EQ (r.mono (0.0f), 0.0f);
}

// Sync: with "iSync" 1 and a tempo the delay is the note at that tempo; without
// a tempo, or with "iSync" 0, "fDelayLineCurrentMS" stands.
TYPED_TEST (DelayCircuit, SyncedTimeIsTheNoteAtTheTempo)
{
    struct syncCase
    {
        int sync, index;
        juce::var tempo;
        int target;
    };
    const syncCase cases[] = {
        { 1, 5, 120.0, 5512 },   // a quarter beat at 120 bpm: 125 ms
        { 1, 0, 120.0, 689 },    // 1/32: 15.625 ms
        { 1, 10, 100.0, 26460 }, // a beat at 100 bpm: 600 ms
        { 1, 99, 120.0, 44099 }, // 4 beats, 2 s: held to the line
        { 1, 5, juce::var(), 2205 },
        { 1, 5, 0.0, 2205 },
        { 0, 5, 120.0, 2205 },
    };
    for (const auto& sc : cases)
    {
        SCOPED_TRACE (juce::String (sc.sync) + " " + juce::String (sc.index) + " " + sc.tempo.toString());
        rig<delay_circuit<TypeParam>> r (44100.0);
        r.circuit.addParameter ("fDelayLineAllocateMS", 1000.0, true);
        r.circuit.addParameter ("fDelayLineCurrentMS", 50.0, true);
        r.prepare();
        r.set ("iSyncIndex", sc.index);
        if (! sc.tempo.isVoid())
            r.set ("fTempo", sc.tempo);
        r.set ("iSync", sc.sync);
        EXPECT_EQ (r.circuit.getTargetDelay(), sc.target);
    }
}

// The Haas delay of the far side: cubic in the knob, up to 30 ms.
TYPED_TEST (SuperPan, HaasTargetsAndGlide)
{
    struct haasCase
    {
        double knob;
        int left, right;
    };
    for (const auto& hc : { haasCase { 1.0, 1323, 0 }, haasCase { -0.5, 0, 165 }, haasCase { 0.0, 0, 0 },
                            haasCase { 7.0, 1323, 0 }, haasCase { -3.0, 0, 1323 }, haasCase { NAN, 0, 0 } })
    {
        SCOPED_TRACE (hc.knob);
        rig<super_pan<TypeParam>> r (44100.0);
        r.circuit.addParameter ("fPanHaas", hc.knob, true);
        r.prepare();
        EXPECT_EQ (r.circuit.getLineLength(), 4410);
        EXPECT_EQ (r.circuit.getTargetDelay (0), hc.left);
        EXPECT_EQ (r.circuit.getTargetDelay (1), hc.right);
    }

    // The full 30 ms glides in for two seconds; then a step reaches the far
    // side after delay + 1 samples and the near side after one.
    rig<super_pan<TypeParam>> r (44100.0);
    r.prepare();
    r.set ("fPanHaas", 1.0);
    for (int i = 1; i <= 88200; ++i)
    {
        r.stereo (0.0f, 0.0f);
        if (i == 44100)
        {
            EXPECT_NEAR (r.circuit.getCurrentDelay (0), 661.5, (std::is_same_v<TypeParam, float> ? 2.0 : 1e-6));
        }
    }
    EXPECT_NEAR (r.circuit.getCurrentDelay (0), 1323.0, (std::is_same_v<TypeParam, float> ? 2.0 : 1e-6));
    for (int i = 0; i < 1000; ++i)
        r.stereo (0.0f, 0.0f);
    EXPECT_EQ (r.circuit.getCurrentDelay (0), TypeParam (1323));
    EXPECT_EQ (r.circuit.getCurrentDelay (1), TypeParam (0));
    std::vector<float> left, right;
    for (int i = 0; i < 1400; ++i)
    {
        const auto [l, rr] = r.stereo (1.0f, 1.0f);
        left.push_back (l);
        right.push_back (rr);
    }
    EXPECT_EQ (firstNonZero (left), 1324);
    EXPECT_EQ (firstNonZero (right), 1);
}

// The volume pan is linear, carried by the filters' output gains; at the
// centre both sides get 0.5.
TYPED_TEST (SuperPan, VolumeIsALinearLaw)
{
    struct volumeCase
    {
        double knob, left, right;
    };
    for (const auto& vc : { volumeCase { 0.0, 0.5, 0.5 }, volumeCase { 1.0, 0.0, 1.0 }, volumeCase { -1.0, 1.0, 0.0 },
                            volumeCase { 0.5, 0.25, 0.75 }, volumeCase { 4.0, 0.0, 1.0 },
                            volumeCase { -0.2, 0.6, 0.4 } })
    {
        SCOPED_TRACE (vc.knob);
        rig<super_pan<TypeParam>> r (44100.0);
        r.prepare();
        r.set ("fPanVolume", vc.knob);
        std::pair<float, float> y;
        for (int i = 0; i < 400; ++i)
            y = r.stereo (1.0f, -1.0f);
        EXPECT_NEAR (y.first, vc.left, 1e-5);
        EXPECT_NEAR (y.second, -vc.right, 1e-5);
    }
}

// The far side's low-pass: 500 Hz at a full turn, 10250 Hz at -0.0625; the
// near side stays open at 20 kHz.
TYPED_TEST (SuperPan, FilterPanDullsTheFarSide)
{
    struct filterCase
    {
        double knob, left, right;
    };
    for (const auto& fc : { filterCase { 1.0, 500.0, 20000.0 }, filterCase { -0.0625, 20000.0, 10250.0 },
                            filterCase { 0.0, 20000.0, 20000.0 }, filterCase { -9.0, 20000.0, 500.0 } })
    {
        SCOPED_TRACE (fc.knob);
        rig<super_pan<TypeParam>> r (44100.0);
        r.prepare();
        r.set ("fPanFilter", fc.knob);
        EXPECT_NEAR (r.circuit.getFilter (0).frequency, fc.left, 1e-9);
        EXPECT_NEAR (r.circuit.getFilter (1).frequency, fc.right, 1e-9);
    }

    // A 5 kHz sine through 500 Hz: two real poles, about 1 / (1 + 10^2).
    rig<super_pan<TypeParam>> r (44100.0);
    r.prepare();
    r.set ("fPanFilter", 1.0);
    r.set ("fPanVolume", 0.0);
    double peakLeft = 0.0, peakRight = 0.0;
    for (int i = 0; i < 44100; ++i)
    {
        const float x = static_cast<float> (std::sin (2.0 * M_PI * 5000.0 * i / 44100.0));
        const auto [l, rr] = r.stereo (x, x);
        if (i > 4410)
        {
            peakLeft = std::max (peakLeft, std::abs (static_cast<double> (l)));
            peakRight = std::max (peakRight, std::abs (static_cast<double> (rr)));
        }
    }
    EXPECT_NEAR (peakLeft / 0.5, 1.0 / 101.0, 0.003);
    EXPECT_NEAR (peakRight / 0.5, 1.0, 0.05);
}

// Phase inversion on both sides; a mono module passes its input untouched.
TYPED_TEST (SuperPan, PhaseInvertAndMonoPassThrough)
{
    rig<super_pan<TypeParam>> r (44100.0);
    r.circuit.addParameter ("iPhaseInvert", 1, true);
    r.prepare();
    std::pair<float, float> y;
    for (int i = 0; i < 400; ++i)
        y = r.stereo (0.5f, 1.0f);
    EXPECT_NEAR (y.first, -0.25, 1e-5);
    EXPECT_NEAR (y.second, -0.5, 1e-5);

    for (auto [name, value] : { std::pair { "fPanVolume", 1.0 }, std::pair { "fPanHaas", -1.0 },
                                std::pair { "fPanFilter", 0.7 } })
        r.set (name, value);
    for (float x : { 0.3f, -0.7f, 1.0e-30f, 0.0f })
        EXPECT_EQ (r.mono (x), x);

    // A rate change silences lines and filters.
    r.circuit.sampleRateChanged();
    EXPECT_EQ (r.circuit.getCurrentDelay (1), TypeParam (0));
    EXPECT_EQ (r.stereo (0.0f, 0.0f), std::make_pair (0.0f, 0.0f));
}
} // namespace
} // namespace
} // namespace modulationdelay_tests
