#include "circuits/effects/chorus.h"
#include "circuits/framework/showalert.h"
#include "engine/circuitregistryfill.h"
#include "tests/circuits/effects/modulationtestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace modulationchorus_tests
{
namespace
{

namespace
{
using qvtest::modulation::rig;

constexpr double kFs = 44100.0;
// Defaults at 44.1 kHz: L = 44100 samples, allowance 0.01.
constexpr double kAmplitude = 0.5 * 0.49 * 44100.0 * 0.01;             // 108.045
constexpr double kOffset = 0.5 * 44100.0 * 0.99 + kAmplitude;          // 21937.545
constexpr double kIncrement = 0.5 * 3.5 * 6.28 / 44100.0;              // rad per call

// A chorus whose tap clock the test sets.
template <typename T>
struct tappedChorus : chorus_circuit<T>
{
    using chorus_circuit<T>::chorus_circuit;
    std::atomic<double> now { 0.0 };
    double tapClockMilliseconds() override { return now.load(); }
};

template <typename T>
double tolerance (double magnitude)
{
    return std::is_same_v<T, float> ? std::max (1e-3, std::abs (magnitude) * 2e-7) : 1e-9;
}

template <typename T>
class ChorusCircuit : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (ChorusCircuit, SampleTypes);

TYPED_TEST (ChorusCircuit, DefaultsSwingBetween495And499Point9Milliseconds)
{
    rig<chorus_circuit<TypeParam>> r (kFs);
    r.prepare();
    auto& c = r.circuit;
    EXPECT_EQ (c.getLineLength(), 44100);
    EXPECT_NEAR (c.getAmplitude(), kAmplitude, tolerance<TypeParam> (kAmplitude));
    EXPECT_NEAR (c.getOffset(), kOffset, tolerance<TypeParam> (kOffset));
    EXPECT_NEAR (c.getPhaseIncrement(), 0.0002492063492063492, 1e-18);
    EXPECT_NEAR ((kOffset - kAmplitude) / 44.1, 495.0, 1e-9);
    EXPECT_NEAR ((kOffset + kAmplitude) / 44.1, 499.9, 1e-9);
    EXPECT_NEAR (static_cast<double> (c.getStoredValue ("fActualDelayCoeff")), kOffset / 44100.0, 1e-7);
    EXPECT_EQ (c.getCurrentDelay (0), c.getOffset());

    // The mono LFO: one increment per call, the delay on the sine.
    for (int i = 1; i <= 3000; ++i)
    {
        r.mono (0.0f);
        if (i % 1000 == 0)
        {
            EXPECT_NEAR (c.getPhase(), i * kIncrement, 1e-12);
            const double expected = std::sin (i * kIncrement) * kAmplitude + kOffset;
            EXPECT_NEAR (c.getCurrentDelay (0), expected, tolerance<TypeParam> (expected) * 4);
        }
    }
    EXPECT_NEAR (static_cast<double> (c.getStoredValue ("fActualDelayCoeff")),
                 static_cast<double> (c.getCurrentDelay (0)) / 44100.0, 1e-7);
}

// The delay heard is the current delay plus one sample.
TYPED_TEST (ChorusCircuit, ImpulseComesBackAfterTheBaseDelayPlusOne)
{
    rig<chorus_circuit<TypeParam>> r (48000.0);
    r.circuit.addParameter ("fDelayLineMS", 100.0, true);
    r.circuit.addParameter ("fChorusDepth", 0.0, true);
    r.prepare();
    ASSERT_NEAR (r.circuit.getOffset(), 2376.0, 1e-9); // 0.5 x 4800 x 0.99 samples
    const auto y = r.monoImpulse (4000);
    EXPECT_EQ (qvtest::modulation::peakIndex (y), 2377);
    EXPECT_FLOAT_EQ (y[2377], 1.0f);

    // Stereo: each channel its own line, the same delay.
    r.prepare();
    int leftAt = -1, rightAt = -1;
    for (int i = 0; i < 3000; ++i)
    {
        const auto [l, rr] = r.stereo (i == 0 ? 0.5f : 0.0f, i == 10 ? -0.25f : 0.0f);
        if (l != 0.0f)
            leftAt = i;
        if (rr != 0.0f)
            rightAt = i;
    }
    EXPECT_EQ (leftAt, 2377);
    EXPECT_EQ (rightAt, 2387);
}

// A stereo routine advances the phase on both channel calls: twice the mono
// speed, the right channel one increment behind the left.
TYPED_TEST (ChorusCircuit, StereoRunsTheLfoTwiceAsFast)
{
    rig<chorus_circuit<TypeParam>> r (kFs);
    r.circuit.addParameter ("fStereoDiffRadians", 1.0, true);
    r.prepare();
    auto& c = r.circuit;
    EXPECT_NEAR (c.getCurrentDelay (1), std::sin (1.0) * kAmplitude + kOffset, tolerance<TypeParam> (kOffset));
    for (int i = 0; i < 500; ++i)
        r.stereo (0.0f, 0.0f);
    EXPECT_NEAR (c.getPhase(), 1000 * kIncrement, 1e-12);
    EXPECT_NEAR (c.getCurrentDelay (0), std::sin (1000 * kIncrement) * kAmplitude + kOffset,
                 tolerance<TypeParam> (kOffset) * 4);
    EXPECT_NEAR (c.getCurrentDelay (1), std::sin (999 * kIncrement + 1.0) * kAmplitude + kOffset,
                 tolerance<TypeParam> (kOffset) * 4);

    // A later change of the stereo offset moves the right delay toward its
    // new place at the slew limit.
    const double before = c.getCurrentDelay (1);
    r.set ("fStereoDiffRadians", 0.0);
    r.stereo (0.0f, 0.0f);
    EXPECT_NEAR (c.getCurrentDelay (1), before - 0.5, 1e-3);
}

// Tempo sync: the base delay is the note at the tempo (a quarter beat at 120
// bpm is 125 ms, a depth of 125 / 990); indices beyond the table take its ends
// and a tempo of 0 makes the ratio infinite, which counts as 1.
TYPED_TEST (ChorusCircuit, SyncedDelayIsTheNoteAtTheTempo)
{
    struct syncCase
    {
        double tempo;
        int index;
        double noteMs;
    };
    const syncCase cases[] = { { 120.0, 5, 125.0 }, { 120.0, 20, 990.0 /* 2000 ms, held to the line */ },
                               { 120.0, -3, 15.625 }, { 90.0, 10, 666.6666666666666 }, { 0.0, 5, 990.0 } };
    for (const auto& sc : cases)
    {
        SCOPED_TRACE (juce::String (sc.tempo) + " bpm, index " + juce::String (sc.index));
        rig<chorus_circuit<TypeParam>> r (kFs);
        r.circuit.addParameter ("iSync", 1, true);
        r.circuit.addParameter ("iSyncIndex", sc.index, true);
        r.circuit.addParameter ("fTempo", sc.tempo, true);
        r.prepare();
        const double expected = sc.noteMs * 44.1 + kAmplitude;
        EXPECT_NEAR (r.circuit.getOffset(), expected, tolerance<TypeParam> (expected));
    }

    // 120 bpm, a quarter beat: 5620.545 samples, 127.45 ms, reached by a
    // 100 ms ramp when the tempo arrives while running.
    rig<chorus_circuit<TypeParam>> r (kFs);
    r.prepare();
    r.set ("iSync", 1);
    EXPECT_EQ (r.circuit.getRampRemaining(), 4410);
    r.set ("fTempo", 120.0);
    EXPECT_EQ (r.circuit.getRampRemaining(), 4410);
    for (int i = 0; i < 4410; ++i)
        r.mono (0.0f);
    EXPECT_EQ (r.circuit.getRampRemaining(), 0);
    EXPECT_NEAR (r.circuit.getOffset(), 5620.545, tolerance<TypeParam> (5620.545));
    EXPECT_NEAR (5620.545 / 44.1, 127.45, 1e-9);
}

// Knob moves glide: amplitude and offset over 100 ms, the delay itself by at
// most the slew limit per call.
TYPED_TEST (ChorusCircuit, DepthChangesGlideAndTheDelayIsSlewLimited)
{
    rig<chorus_circuit<TypeParam>> r (kFs);
    r.prepare();
    auto& c = r.circuit;
    r.set ("fDelayDepth", 0.1);
    r.set ("fChorusDepth", 1.0);
    const double offsetTarget = 0.1 * 44100.0 * 0.99 + 2.0 * kAmplitude;
    double previous = c.getCurrentDelay (0);
    for (int i = 0; i < 4410; ++i)
    {
        r.mono (0.0f);
        const double now = c.getCurrentDelay (0);
        EXPECT_NEAR (now - previous, -0.5, 1e-3) << i; // the offset falls faster than the slew allows
        previous = now;
    }
    EXPECT_EQ (c.getRampRemaining(), 0);
    EXPECT_NEAR (c.getAmplitude(), 2.0 * kAmplitude, tolerance<TypeParam> (kAmplitude));
    EXPECT_NEAR (c.getOffset(), offsetTarget, tolerance<TypeParam> (offsetTarget));

    // A pause of the modulation keeps it where it stands.
    r.set ("fChorusRate", 0.0);
    EXPECT_EQ (c.getPhaseIncrement(), 0.0);
}

// Routines by iModulationMode; a mode the table does not know runs free, and a
// mono module keeps a mono routine for it.
TYPED_TEST (ChorusCircuit, ModulationModesChooseTheRoutine)
{
    rig<chorus_circuit<TypeParam>> r (kFs);
    r.prepare();
    auto& c = r.circuit;
    auto kernels = [&] (int mode) {
        c.addParameter ("iModulationMode", mode, true);
        return std::make_pair (c.getKernel (true), c.getKernel (false));
    };
    const auto free = kernels (0), rate = kernels (1), inverted = kernels (2);
    EXPECT_NE (free.first, free.second);
    EXPECT_NE (free.first, rate.first);
    EXPECT_NE (free.first, inverted.first);
    EXPECT_NE (rate.first, inverted.first);
    EXPECT_NE (free.second, rate.second);
    EXPECT_NE (rate.second, inverted.second);
    EXPECT_NE (rate.first, rate.second);
    for (int other : { 3, -1, 99 })
    {
        EXPECT_EQ (kernels (other), free) << other;
    }

    // Mode 1 with a silent InModulation and mode 2 with a full-scale one hold
    // the LFO; half scale runs it at half speed (stereo: the mean of both).
    struct modeCase
    {
        int mode;
        bool mono;
        float left, right;
        double factor;
    };
    const modeCase cases[] = { { 1, true, 0.0f, 0.0f, 0.0 },    { 2, true, -1.0f, 0.0f, 0.0 },
                               { 1, true, -0.5f, 9.0f, 0.5 },   { 2, true, 0.25f, 0.0f, 0.75 },
                               { 1, false, 1.0f, 0.0f, 0.5 },   { 2, false, 1.0f, 1.0f, 0.0 },
                               { 1, false, 3.0f, 3.0f, 1.0 },   { 1, true, NAN, 0.0f, 0.0 } };
    for (const auto& mc : cases)
    {
        SCOPED_TRACE (juce::String (mc.mode) + (mc.mono ? " mono " : " stereo ") + juce::String (mc.left));
        r.prepare();
        c.addParameter ("iModulationMode", mc.mode, true);
        r.aux[0] = mc.left;
        r.aux[1] = mc.right;
        const auto delay = c.getCurrentDelay (0);
        for (int i = 0; i < 100; ++i)
            mc.mono ? (void) r.mono (0.0f) : (void) r.stereo (0.0f, 0.0f);
        EXPECT_NEAR (c.getPhase(), (mc.mono ? 100 : 200) * mc.factor * kIncrement, 1e-15);
        if (mc.factor == 0.0)
        {
            EXPECT_EQ (c.getCurrentDelay (0), delay);
        }
    }
}

// The line's length in ms is held to 1..5000 for the swing as for the line, so
// the delay never runs past the line; a wild allowance is kept inside too.
TYPED_TEST (ChorusCircuit, LineLengthOutsideItsRangeKeepsTheDelayInTheLine)
{
    {
        rig<chorus_circuit<TypeParam>> r (kFs);
        r.circuit.addParameter ("fDelayLineMS", 0.0, true);
        r.prepare();
        EXPECT_EQ (r.circuit.getLineLength(), 44);
        const double amplitude = 0.5 * 0.49 * 44.1 * 0.01;
        EXPECT_NEAR (r.circuit.getAmplitude(), amplitude, 1e-6);
        EXPECT_NEAR (r.circuit.getOffset(), 0.5 * 44.1 * 0.99 + amplitude, 1e-5);
        const auto y = r.monoImpulse (44);
        EXPECT_EQ (qvtest::modulation::peakIndex (y), 23); // 21.94 + 1 samples, between 22 and 23
    }
    struct wildCase
    {
        double lineMs, allowance, depth;
    };
    for (const auto& wc : { wildCase { 10000.0, 0.01, 1.0 }, wildCase { 1000.0, 2.0, 0.5 },
                            wildCase { 1000.0, -3.0, 1.0 }, wildCase { 1000.0, NAN, 0.5 } })
    {
        SCOPED_TRACE (juce::String (wc.lineMs) + " ms, allowance " + juce::String (wc.allowance));
        rig<chorus_circuit<TypeParam>> r (kFs);
        r.circuit.addParameter ("fDelayLineMS", wc.lineMs, true);
        r.circuit.addParameter ("fChorusAllowance", wc.allowance, true);
        r.circuit.addParameter ("fDelayDepth", wc.depth, true);
        r.circuit.addParameter ("fChorusRate", 1.0, true);
        r.circuit.addParameter ("fChorusRateHz", 200.0, true);
        r.circuit.addParameter ("fSlewRateLimit", 1.0e6, true);
        r.prepare();
        const int n = r.circuit.getLineLength();
        EXPECT_NEAR (n, std::min (wc.lineMs, 5000.0) * 44.1, 1.0);
        for (int i = 0; i < 2000; ++i)
        {
            r.stereo (0.1f, -0.1f);
            for (int ch = 0; ch < 2; ++ch)
            {
                const double d = r.circuit.getCurrentDelay (ch);
                ASSERT_TRUE (d >= 0.0 && d <= n - 1) << d;
            }
        }
        const double coefficient = r.circuit.getStoredValue ("fActualDelayCoeff");
        EXPECT_TRUE (coefficient >= 0.0 && coefficient <= 1.0);
    }
}

// Taps every 500 ms: the fourth sets the depth to 500 / 990; a pause longer
// than 1.5 line lengths starts again, and only the last four taps count.
TYPED_TEST (ChorusCircuit, TapTempoMeasuresTheLastThreeIntervals)
{
    rig<tappedChorus<TypeParam>> r (kFs);
    r.prepare();
    auto& c = r.circuit;
    auto depth = [&] { return static_cast<double> (c.getStoredValue ("fDelayDepth")); };
    auto tapAt = [&] (double ms) {
        c.now = ms;
        r.set ("iTapTempo", 1);
        r.set ("iTapTempo", 0); // the button's release does nothing
    };
    for (double t : { 1000.0, 1500.0, 2000.0 })
        tapAt (t);
    EXPECT_EQ (c.getTapCount(), 3);
    EXPECT_EQ (depth(), 0.5);
    tapAt (2500.0);
    EXPECT_NEAR (depth(), 500.0 / 990.0, 1e-12);

    // 1600 ms later: a new list; three more taps at 300 ms before it changes.
    for (double t : { 4100.0, 4400.0, 4700.0 })
    {
        tapAt (t);
        EXPECT_NEAR (depth(), 500.0 / 990.0, 1e-12) << t;
    }
    tapAt (5000.0);
    EXPECT_NEAR (depth(), 300.0 / 990.0, 1e-12);
    tapAt (5600.0); // (5600 - 4400) / 3
    EXPECT_NEAR (depth(), 400.0 / 990.0, 1e-12);
    EXPECT_EQ (c.getTapCount(), chorus_circuit<TypeParam>::kTapsMeasured);

    // Taps further apart than the line holds give the whole line.
    for (double t : { 7000.0, 8400.0, 9800.0, 11200.0 })
        tapAt (t);
    EXPECT_EQ (depth(), 1.0);

    // A reset forgets the taps.
    r.prepare();
    EXPECT_EQ (c.getTapCount(), 0);
}

// With a transformation on the depth every completed measurement warns, and
// the tapped value is still stored.
TYPED_TEST (ChorusCircuit, TapWarnsAboutADepthTransformation)
{
    rig<tappedChorus<TypeParam>> r (kFs);
    r.prepare();
    r.circuit.setTransformation ("fDelayDepth", "x * 0.5", true);
    juce::StringArray alerts;
    auto previous = qv::setAlertSink ([&alerts] (const juce::String& text) { alerts.add (text); });
    for (double t : { 0.0, 400.0, 800.0, 1200.0, 1600.0 })
    {
        r.circuit.now = t;
        r.set ("iTapTempo", 1);
    }
    qv::setAlertSink (previous);
    ASSERT_EQ (alerts.size(), 2);
    EXPECT_EQ (alerts[0], "The 'fDelayDepth' parameter may not have a transformation equation if the Tap Tempo is "
                          "to be used. The result will be unpredictable.");
    EXPECT_NEAR (static_cast<double> (r.circuit.getStoredValue ("fDelayDepth")), 400.0 / 990.0, 1e-12);
}

// A rate change clears the lines and restarts the LFO, keeping the modulation.
TYPED_TEST (ChorusCircuit, SampleRateChangeSilencesTheLines)
{
    rig<chorus_circuit<TypeParam>> r (48000.0);
    r.circuit.addParameter ("fDelayLineMS", 10.0, true);
    r.prepare();
    for (int i = 0; i < 1000; ++i)
        r.mono (1.0f);
    const auto amplitude = r.circuit.getAmplitude();
    const auto offset = r.circuit.getOffset();
    r.circuit.sampleRateChanged();
    EXPECT_EQ (r.circuit.getPhase(), 0.0);
    EXPECT_EQ (r.circuit.getCurrentDelay (0), 0);
    EXPECT_EQ (r.circuit.getAmplitude(), amplitude);
    EXPECT_EQ (r.circuit.getOffset(), offset);
    EXPECT_EQ (r.circuit.getLineLength(), 480);
    EXPECT_EQ (r.mono (0.0f), 0.0f);
}
} // namespace

// In a module: the mode switch swaps the routine the module runs, and a tap
// applies its depth while the audio runs.
TEST (ChorusInModule, ModeSwitchAndTapReachTheRunningModule)
{
    fillCircuitRegistry();
    auto module = qvtest::modulation::networkModule (
        "<circuitnetwork>"
        "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
        "<circuit stockname=\"chorus_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
        "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
        "</circuitnetwork>",
        kFs);
    auto* chorus = dynamic_cast<chorus_circuit<float>*> (module->findCircuit (2));
    ASSERT_NE (chorus, nullptr);
    float left[64] {}, right[64] {};
    module->process (left, right, 64);
    EXPECT_NEAR (chorus->getPhase(), 128 * kIncrement, 1e-12);

    // InModulation is not wired: it reads 0, so mode 1 stands still.
    module->setCircuitParameter (2, "iModulationMode", 1);
    module->process (left, right, 64);
    EXPECT_NEAR (chorus->getPhase(), 128 * kIncrement, 1e-12);
    module->setCircuitParameter (2, "iModulationMode", 2);
    module->process (left, right, 64);
    EXPECT_NEAR (chorus->getPhase(), 256 * kIncrement, 1e-12);

    // The depth a tap stores is applied while the audio runs: the offset ramps.
    module->setCircuitParameter (2, "fDelayDepth", 0.2);
    EXPECT_EQ (chorus->getRampRemaining(), 4410);
    // Four quick taps measure an interval of a few ms at most: the depth
    // falls to its floor, the panel follows, the ramp starts again.
    for (int i = 0; i < 3; ++i)
        module->process (left, right, 64);
    const int refreshes = module->getPanelRefreshCount();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (module->getPanelRefreshCount(), refreshes);
        chorus->storeAndApplyParameter ("iTapTempo", 1, false, false);
    }
    EXPECT_EQ (module->getPanelRefreshCount(), refreshes + 1);
    EXPECT_LT (static_cast<double> (chorus->getStoredValue ("fDelayDepth")), 0.01);
    EXPECT_EQ (chorus->getRampRemaining(), 4410);
}
} // namespace
} // namespace modulationchorus_tests
