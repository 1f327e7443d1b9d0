// The pitch delay model: its registry row and parameters, the interval of
// every kind of mode value, free and synced delay times against lengths
// worked by hand, the first repeat heard at the set delay without a direct
// sound, the repeat's pitch by its spectral peak, the feedback's decay per
// repeat against the loop filters' closed form, the mix law, the stereo
// copy, the glides of a core used before any prepare, and a run in a module.
#include "models/effects/pitch/pitchdefaults.h"
#include "models/effects/pitch/pitchdelay.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace pitchdelay_tests
{
namespace
{

using namespace fxsignals;

namespace
{
template <typename T>
class PitchDelayTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (PitchDelayTest, SampleTypes);

using Values = std::vector<std::pair<const char*, double>>;

template <typename T>
void runSilence (ZEPH_PitchDelay<T>& core, size_t samples)
{
    for (size_t i = 0; i < samples; ++i)
    {
        T x = 0;
        core.processMono (x);
    }
}

// A core with these values, prepared at fs, its glides run out over 0.3 s
// of silence and its memories cleared: what it plays next is what the
// values give from a quiet start.
template <typename T>
std::unique_ptr<ZEPH_PitchDelay<T>> settledCore (double fs, const Values& values)
{
    auto core = std::make_unique<ZEPH_PitchDelay<T>>();
    for (const auto& [name, value] : values)
        core->setParameter (name, T (value));
    core->prepare (T (fs));
    runSilence (*core, size_t (0.3 * fs));
    core->reset();
    return core;
}

// The echo length for a delay time in ms: whole ms, less 17 ms, at least 1.
uint64_t handDelay (double ms, double fs)
{
    const double s = std::trunc (std::trunc (ms) * 0.001 * fs + 1.0 - std::trunc (0.017 * fs));
    return s < 1.0 ? 1u : uint64_t (s);
}

// The loop's gain at hz for a unison repeat below the split: the main
// band's two lowpass cascades at 1500 Hz, the tone lowpass and both cuts,
// each a bilinear fourth-order Butterworth.
double loopGain (double hz, double fs, double lowCut, double highCut)
{
    auto cascade = [&] (bool highpass, double corner)
    {
        const double r = std::tan (kPi * hz / fs) / std::tan (kPi * corner / fs);
        return 1.0 / (1.0 + std::pow (highpass ? 1.0 / r : r, 4.0));
    };
    return cascade (false, 1500) * cascade (false, 1500) * cascade (false, 8000) * cascade (true, lowCut)
           * cascade (false, highCut);
}
} // namespace

TEST (PitchDelayRegistry, RowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("PitchDelaycircuit", "PitchDelaycircuit PitchDelay", "Pitch Delay Circuit",
                                                 "220608"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<PitchDelaycircuit> ("PitchDelaycircuit");
    const fxmodelchecks::ParameterDefaults expected = {
        { "fPitch", 0.0 },  { "fMix", 0.43 },    { "fDelay", 300.0 },  { "fFdbk", 0.5 }, { "fLoCut", 20.0 },
        { "fHiCut", 11225.0 }, { "fLevel", 0.909 }, { "fWidth", 1.0 }, { "iMode", 0 },    { "iSync", 0 },
        { "iTails", 0 },    { "iSyncIndex", 10 }, { "fTempo", 120 },
    };
    fxmodelchecks::expectParameters (ZEPH_PitchDelay<float>().getParameters(), expected, true);
    fxmodelchecks::expectParameters (ZEPH_PitchDelay<double>().getParameters(), expected, true);
}

// iMode 0 .. 26 is 13 - iMode semitones; values outside the table (also
// after truncation and saturation) give +13. The shifter's rate is the
// semitone constant's power less 1.
TYPED_TEST (PitchDelayTest, ModeSelectsTheInterval)
{
    using T = TypeParam;
    const std::pair<double, int> cases[] = { { 0, 13 },   { 12, 1 },    { 13, 0 },   { 14, -1 },  { 26, -13 },  { 2.9, 11 },
                                             { 27, 13 },  { 255, 13 },  { 256, 13 }, { -1, 13 },  { 1e9, 13 } };
    ZEPH_PitchDelay<T> core;
    core.prepare (T (44100));
    for (const auto& [mode, semitones] : cases)
    {
        SCOPED_TRACE (mode);
        core.setParameter ("iMode", T (mode));
        runSilence (core, 4);
        EXPECT_EQ (core.getSettings().interval, T (semitones));
        const T expected = std::pow (qv::fx::pitchdefaults::semitoneRatio<T>, T (semitones)) - T (1);
        EXPECT_NEAR (double (core.getEngine (0).getValues().intervalRate), double (expected), 1e-6);
    }
}

// Free and synced times: the time in ms the settings hold and the echo
// length the engine uses. Synced times lie within 1 .. 2000 ms; free ones
// are stored as given and used within the same range.
TYPED_TEST (PitchDelayTest, DelayTimesAndLengths)
{
    using T = TypeParam;
    constexpr double fs = 44100;
    const struct
    {
        double sync, tempo, index, delay;
        double ms;      // stored
        double usedMs;  // heard
    } cases[] = {
        { 0, 120, 10, 300.9, 300.9, 300 }, { 0, 120, 10, 17, 17, 17 },       { 0, 120, 10, 18, 18, 18 },
        { 0, 120, 10, 2500, 2500, 2000 },  { 0, 120, 10, 0.2, 0.2, 1 },      { 1, 120, 10, 300, 500, 500 },
        { 1, 120, 7, 300, 250, 250 },      { 1, 120, 0, 300, 15.625, 15.625 }, { 1, 120, 16, 300, 2000, 2000 },
        { 1, 120, -1, 300, 2000, 2000 },   { 1, 120, 99, 300, 2000, 2000 },  { 1, 0, 10, 300, 2000, 2000 },
        { 1, 30000, 0, 300, 1, 1 },        { 1, -120, 10, 300, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sync << " " << c.tempo << " " << c.index << " " << c.delay);
        ZEPH_PitchDelay<T> core;
        core.setParameter ("fTempo", T (c.tempo));
        core.setParameter ("iSyncIndex", T (c.index));
        core.setParameter ("fDelay", T (c.delay));
        core.setParameter ("iSync", T (c.sync));
        core.prepare (T (fs));
        runSilence (core, 4);
        EXPECT_NEAR (double (core.getSettings().delay.applied), c.ms, 1e-4);
        EXPECT_EQ (core.getEngine (0).getValues().delaySamples, handDelay (c.usedMs, fs));
    }
    // A few lengths by hand: 300 ms at 44.1 kHz is 13230 + 1 - 749.
    EXPECT_EQ (handDelay (300, fs), 12482u);
    EXPECT_EQ (handDelay (17, fs), 1u);

    // fDelay while synced is kept for later; sync off brings it back.
    ZEPH_PitchDelay<T> core;
    core.setParameter ("iSync", T (1));
    core.setParameter ("fDelay", T (120));
    runSilence (core, 4);
    EXPECT_EQ (core.getEngine (0).getValues().delaySamples, handDelay (500, fs));
    core.setParameter ("iSync", T (0));
    runSilence (core, 4);
    EXPECT_EQ (core.getEngine (0).getValues().delaySamples, handDelay (120, fs));
}

// An impulse after a prepare (a new rate, and the same rate followed by a
// reset) comes back once after the echo length plus the relock head, and
// nothing is heard before it: the echo starts at its delay, not at 0.
TYPED_TEST (PitchDelayTest, FirstRepeatComesAtTheSetDelay)
{
    using T = TypeParam;
    const struct
    {
        double fs;
        Values values;
        double ms;
        bool settle;
    } cases[] = {
        { 48000, { { "fDelay", 100 } }, 100, false },
        { 44100, { { "fDelay", 300 } }, 300, true },
        { 96000, { { "iSync", 1 }, { "iSyncIndex", 7 } }, 250, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        Values values = c.values;
        values.insert (values.end(), { { "iMode", 13 }, { "fPitch", 0.5 }, { "fMix", 1 }, { "fFdbk", 0 } });
        std::unique_ptr<ZEPH_PitchDelay<T>> core;
        if (c.settle)
            core = settledCore<T> (c.fs, values);
        else
        {
            core = std::make_unique<ZEPH_PitchDelay<T>>();
            for (const auto& [name, value] : values)
                core->setParameter (name, T (value));
            core->prepare (T (c.fs));
        }
        // From the first tick on the mix is wet only.
        constexpr size_t at = 8;
        std::vector<double> x (size_t (c.ms * 0.001 * c.fs) + 4000, 0.0);
        x[at] = 1.0;
        const auto y = runMono (*core, x);
        const auto d = handDelay (c.ms, c.fs);
        EXPECT_EQ (core->getEngine (0).getValues().delaySamples, d);
        double before = 0.0;
        for (size_t i = at; i < at + d; ++i)
            before = std::max (before, std::abs (y[i]));
        EXPECT_LT (before, 1e-6);
        const auto peak = size_t (std::max_element (y.begin(), y.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); })
                                  - y.begin());
        const double relock = 0.015 * c.fs;
        EXPECT_GE (double (peak), double (at + d) + relock);
        EXPECT_LE (double (peak), double (at + d) + relock + 0.002 * c.fs);
        EXPECT_GT (std::abs (y[peak]), 0.05);
    }
}

// The repeat of a sine is the sine shifted by the interval; the fine pitch
// scales the interval's ratio, a semitone per unit, so the default (+13 and
// fine 0) is +12.5 semitones at every interval and unison stays unison.
TYPED_TEST (PitchDelayTest, RepeatIsShiftedByTheInterval)
{
    using T = TypeParam;
    constexpr double fs = 44100, hz = 220;
    const std::pair<int, double> modes[][1] = { { { 0, 0.5 } }, { { 1, 0.5 } }, { { 6, 0.5 } }, { { 13, 0.5 } },
                                                { { 18, 0.5 } }, { { 25, 0.5 } }, { { 0, 0.0 } }, { { 13, 1.5 } } };
    const auto in = sine (hz, fs, size_t (1.2 * fs));
    for (const auto& m : modes)
    {
        const auto [mode, fine] = m[0];
        SCOPED_TRACE (testing::Message() << "iMode " << mode << " fPitch " << fine);
        const auto core = settledCore<T> (fs, { { "iMode", mode }, { "fPitch", fine }, { "fMix", 1 }, { "fFdbk", 0 }, { "fDelay", 50 } });
        const auto y = runMono (*core, in);
        const double semitones = 13.0 - mode + (fine - 0.5);
        const double expected = hz * std::pow (2.0, semitones / 12.0);
        const double measured = peakFrequency (y, size_t (0.5 * fs), 16384, fs, 0.85 * expected, 1.18 * expected);
        EXPECT_NEAR (measured / expected, 1.0, 0.004) << measured << " Hz";
    }
}

// Each repeat of a unison burst below the split is the one before times
// the feedback and the loop filters' gain.
TYPED_TEST (PitchDelayTest, FeedbackScalesEachRepeat)
{
    using T = TypeParam;
    constexpr double fs = 44100, hz = 440;
    for (double feedback : { 0.5, 0.8 })
    {
        SCOPED_TRACE (feedback);
        const auto core = settledCore<T> (fs, { { "iMode", 13 }, { "fPitch", 0.5 }, { "fMix", 1 }, { "fFdbk", feedback }, { "fDelay", 300 } });
        std::vector<double> x (size_t (1.6 * fs), 0.0);
        const auto burst = size_t (0.04 * fs);
        for (size_t i = 0; i < burst; ++i)
            x[i] = 0.5 * std::sin (2 * kPi * hz * double (i) / fs) * (0.5 - 0.5 * std::cos (2 * kPi * double (i) / double (burst)));
        const auto y = runMono (*core, x);
        // The loop's period: the echo length and the relock head.
        const double period = double (handDelay (300, fs)) + 0.015 * fs;
        std::vector<double> levels;
        for (int k = 1; k <= 4; ++k)
        {
            const auto from = size_t (k * period - 0.4 * period), to = size_t (k * period + 0.5 * period);
            levels.push_back (rms (y, from, std::min (to, y.size())));
        }
        const double expected = feedback * loopGain (hz, fs, 20, 11225);
        for (size_t k = 1; k < levels.size(); ++k)
            EXPECT_NEAR (levels[k] / levels[k - 1], expected, 0.05 * expected) << k;
    }
}

// The equal-power law on the smoothed mix, and the width, which blends
// two equal sides and so changes nothing.
TYPED_TEST (PitchDelayTest, MixLawAndWidth)
{
    using T = TypeParam;
    const struct
    {
        double mix, dry, wet;
    } mixes[] = { { 0, 1, 0 }, { 1, 0, 1 }, { 0.5, 0.70710678, 0.70710678 }, { 0.43, 0.78043041, 0.62524266 } };
    for (const auto& m : mixes)
    {
        const auto core = settledCore<T> (44100, { { "fMix", m.mix } });
        EXPECT_NEAR (double (core->getEngine (0).dryGain()), m.dry, 1e-6) << m.mix;
        EXPECT_NEAR (double (core->getEngine (0).wetGain()), m.wet, 1e-6) << m.mix;
    }
    const auto in = sine (330, 44100, 30000);
    std::vector<double> reference;
    for (double width : { 1.0, 0.0, -1.0 })
    {
        const auto core = settledCore<T> (44100, { { "fWidth", width }, { "fDelay", 20 }, { "fMix", 1 } });
        const auto y = runMono (*core, in);
        if (reference.empty())
            reference = y;
        else
            EXPECT_LT (relativeError (y, reference), 1e-5) << width;
    }
}

// In stereo the right engine follows each update by taking the left one's
// configuration, never its heads, so nothing it plays jumps; an update made
// while only the left engine played reaches it at the next stereo sample.
TYPED_TEST (PitchDelayTest, RightChannelTakesConfigurationNotHeads)
{
    using T = TypeParam;
    constexpr double fs = 44100;
    ZEPH_PitchDelay<T> core;
    core.setParameter ("fDelay", T (20));
    core.prepare (T (fs));
    const auto l = sine (220, fs, size_t (0.5 * fs)), r = sine (310, fs, size_t (0.5 * fs), 0.3);
    std::vector<double> outL, outR;
    runStereo (core, l, r, outL, outR);
    core.setParameter ("fFdbk", T (0.3));
    for (int i = 0; i < 4; ++i)
    {
        T a = T (0.1), b = T (-0.1);
        core.processStereo (a, b);
    }
    const auto& left = core.getEngine (0);
    const auto& right = core.getEngine (1);
    EXPECT_EQ (right.getValues().feedback, left.getValues().feedback);
    EXPECT_NE (right.getRunning().headDelays, left.getRunning().headDelays);

    core.setParameter ("iMode", T (13));
    runSilence (core, 8);
    EXPECT_NE (right.getValues().intervalRate, left.getValues().intervalRate);
    T a = 0, b = 0;
    core.processStereo (a, b);
    EXPECT_EQ (right.getValues().intervalRate, left.getValues().intervalRate);
    EXPECT_EQ (right.getValues().interval, T (0));
}

// Each stereo channel plays what a mono core plays from the same input:
// the two engines' filters running side by side keep each one's arithmetic.
TYPED_TEST (PitchDelayTest, StereoChannelsPlayAsMono)
{
    using T = TypeParam;
    constexpr double fs = 48000;
    const Values values { { "iMode", 5 }, { "fDelay", 40 }, { "fFdbk", 0.6 }, { "fMix", 0.7 } };
    auto stereo = settledCore<T> (fs, values);
    const auto a = sine (196, fs, size_t (0.4 * fs), 0.4), b = sine (311, fs, size_t (0.4 * fs), 0.3);
    std::vector<double> outL, outR;
    runStereo (*stereo, a, b, outL, outR);
    for (const auto* channel : { &a, &b })
    {
        auto mono = settledCore<T> (fs, values);
        const auto m = runMono (*mono, *channel);
        const auto& out = channel == &a ? outL : outR;
        ASSERT_EQ (m.size(), out.size());
        for (size_t i = 0; i < m.size(); ++i)
            ASSERT_EQ (out[i], m[i]) << i;
        EXPECT_GT (rms (out, 0, out.size()), 0.05);
    }
}

// A core played before any prepare glides its settings at the
// constructor's rate, and a glide lands: 0.125 s of control ticks, 1379 at
// 44.1 kHz (rounded up).
TYPED_TEST (PitchDelayTest, GlidesBeforePrepare)
{
    using T = TypeParam;
    ZEPH_PitchDelay<T> core;
    EXPECT_GE (core.getSettings().smoother.steps, 1u);
    core.setParameter ("fFdbk", T (0.2));
    runSilence (core, 4 * 1379 + 8);
    EXPECT_EQ (core.getSettings().smoother.steps, 1379u);
    EXPECT_EQ (core.getSettings().feedback.countdown, 0u);
    EXPECT_EQ (core.getSettings().feedback.current, T (0.2));
    EXPECT_EQ (core.getEngine (0).getValues().feedback, T (0.2));
}

// In a module through qv-netrun, by type name, float and double, mono and
// stereo: the module plays what the core plays alone.
class PitchDelayNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (PitchDelayNetrun, PlaysInAModule)
{
    constexpr double rate = 44100.0;
    auto in = sine (196.0, rate, size_t (0.6 * rate));
    std::vector<float> x (in.begin(), in.end());
    writeInput (x, rate);
    const auto expectedFloat = fxmodelchecks::coreOutput<ZEPH_PitchDelay<float>> (x, rate, { { "iMode", 6 }, { "fDelay", 120 } });
    const auto expectedDouble = fxmodelchecks::coreOutput<ZEPH_PitchDelay<double>> (x, rate, { { "iMode", 6 }, { "fDelay", 120 } });
    expectPlaysAsTheCore (single ("PitchDelaycircuit"), { "2:iMode=6", "2:fDelay=120" }, expectedFloat, expectedDouble, 1e-3, 1.0);
}
} // namespace
} // namespace pitchdelay_tests
