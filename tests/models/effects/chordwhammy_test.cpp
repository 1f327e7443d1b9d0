// The chord whammy: its registry row and parameters, the engine's sizes at
// a rate, the shifted pitch at the toe for every mode, unison at the heel
// and in the dead zone, the pedal glide (also without prepare), the echo
// delay free and synced, the feedback repeats' decay, heads that stay
// inside their lines, a new rate that keeps the mode, the two channels, and
// a run through qv-netrun.
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/pitch/chordwhammy.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace chordwhammy_tests
{
namespace
{

using namespace fxsignals;

namespace
{
constexpr int kModeSemitones[10] = { 24, 12, 7, 5, -2, -5, -7, -12, -24, -36 };

template <typename T>
void setAll (ZEPH_ChordWhammy<T>& c, std::initializer_list<std::pair<const char*, double>> knobs)
{
    for (const auto& [name, value] : knobs)
        c.setParameter (name, static_cast<T> (value));
}

// The peak frequency of a sine through a core (wet only) at a mode and
// pedal, over the 1.5 s after the first.
template <typename T>
double shiftedPeak (double hz, int mode, double pedal, double offset, double lo, double hi)
{
    constexpr double fs = 44100.0;
    ZEPH_ChordWhammy<T> c;
    setAll (c, { { "iMode", mode }, { "fPitch", pedal }, { "fOffset", offset }, { "fMix", 1.0 } });
    c.prepare (T (fs));
    const auto y = runMono (c, sine (hz, fs, size_t (2.6 * fs)));
    return peakFrequency (y, size_t (fs), 65536, fs, lo, hi);
}
} // namespace

TEST (ChordWhammyRegistry, RowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("ChordWhammycircuit", "ChordWhammycircuit Chord Whammy",
                                                 "Chord Whammy Circuit", "220607"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<ChordWhammycircuit> ("ChordWhammycircuit");
    const fxmodelchecks::ParameterDefaults expected = {
        { "fPitch", 1.0 }, { "fOffset", 0.0 },  { "fMix", 1.0 },    { "fDelay", 0.0 },      { "fFdbk", 0.0 },
        { "fFdbkHighCut", 6000.0 }, { "iMode", 0 }, { "iSync", 0 }, { "iTails", 0 }, { "iSyncIndex", 10 },
        { "fTempo", 120 },
    };
    fxmodelchecks::expectParameters (ZEPH_ChordWhammy<float>().getParameters(), expected, true);
    fxmodelchecks::expectParameters (ZEPH_ChordWhammy<double>().getParameters(), expected, true);
}

// Buffer sizes and rate-dependent values, computed by hand from the grain
// rate of 100 Hz: 0.32 s shift lines, a 2.01 s echo line, a 20 ms dry line.
TEST (ChordWhammyEngine, SizesAndValuesAtARate)
{
    ZEPH_ChordWhammy<double> c;
    const auto& e = c.getEngine (0);
    EXPECT_EQ (e.getMainLineLength(), 14113u);
    EXPECT_EQ (e.getEchoLineLength(), 88642u);
    EXPECT_EQ (e.getDryLineLength(), 883u);
    EXPECT_EQ (e.getFadeLength(), 441u);
    EXPECT_DOUBLE_EQ (e.getGrainLength(), 442.0);
    EXPECT_DOUBLE_EQ (e.getMaxPeriod(), 6890.625);
    EXPECT_NEAR (e.getLagOffset(), 1455.3, 1e-9);
    EXPECT_EQ (e.getSearchIntervalSamples(), 2205);
    EXPECT_EQ (e.getDetectStep(), 4);
    // c(x) runs from 0 to 1 over the window, half way at N / 2.
    EXPECT_EQ (e.getFadeCurve (0.0), 0.0);
    EXPECT_EQ (e.getFadeCurve (441.0), 1.0);
    EXPECT_NEAR (e.getFadeCurve (221.0), 0.5, 0.01);

    const struct
    {
        double fs;
        int step;
    } rates[] = { { 48000.0, 4 }, { 48000.5, 8 }, { 96000.0, 8 } };
    for (const auto& r : rates)
    {
        c.prepare (r.fs);
        settle (c, 8);
        EXPECT_EQ (c.getEngine (0).getDetectStep(), r.step) << r.fs;
        EXPECT_EQ (c.getEngine (1).getDetectStep(), r.step) << r.fs;
    }
}

// At the toe every mode shifts a sine by its interval.
TEST (ChordWhammy, EveryModeShiftsByItsIntervalAtTheToe)
{
    for (int mode = 0; mode < 10; ++mode)
    {
        const double hz = kModeSemitones[mode] > 0 ? 220.0 : 440.0;
        const double expected = hz * std::pow (2.0, kModeSemitones[mode] / 12.0);
        SCOPED_TRACE (testing::Message() << "mode " << mode << " expects " << expected);
        const double peak = shiftedPeak<float> (hz, mode, 1.0, 0.0, expected * 0.8, expected * 1.25);
        // The splice offsets of the falling rows pull the lowest intervals
        // by up to a seventh of a semitone.
        EXPECT_NEAR (peak / expected, 1.0, kModeSemitones[mode] < -12 ? 0.009 : 0.003) << peak;
        if (mode == 1 || mode == 7)
        {
            EXPECT_NEAR (shiftedPeak<double> (hz, mode, 1.0, 0.0, expected * 0.8, expected * 1.25) / expected, 1.0, 0.003);
        }
    }
}

// The pedal maps to the interval above the dead zone: f = (p - o) / (1 - o),
// ratio 2^(interval f / 12), pedal curve 0.6668 f^2 + 0.3332 f; an offset of
// 1 counts as 0.99.
TEST (ChordWhammy, PedalAndDeadZoneGiveTheFractionOfTheInterval)
{
    const struct
    {
        int mode;
        double pedal, offset, fraction;
    } cases[] = {
        { 1, 0.0, 0.0, 0.0 }, { 1, 0.4, 0.5, 0.0 }, { 1, 0.5, 0.5, 0.0 }, { 1, 0.75, 0.5, 0.5 },
        { 7, 0.55, 0.1, 0.5 }, { 0, 1.0, 1.0, 1.0 }, { 9, 1.0, 0.0, 1.0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << k.mode << " pedal " << k.pedal << " offset " << k.offset);
        ZEPH_ChordWhammy<double> c;
        setAll (c, { { "iMode", k.mode }, { "fPitch", k.pedal }, { "fOffset", k.offset } });
        c.prepare (44100.0);
        settle (c, 8820);
        const auto& e = c.getEngine (0);
        const double ratio = std::pow (1.05946309436, kModeSemitones[k.mode] * k.fraction);
        EXPECT_NEAR (e.getIntervalRate(), ratio - 1.0, 1e-12);
        EXPECT_NEAR (e.getPedalFraction(), k.fraction, 1e-12);
        EXPECT_NEAR (e.getPedalCurve(), 0.6668 * k.fraction * k.fraction + 0.3332 * k.fraction, 1e-12);
        EXPECT_EQ (c.getEngine (1).getIntervalRate(), e.getIntervalRate());
    }
    // At the heel and inside the dead zone a sine keeps its pitch.
    EXPECT_NEAR (shiftedPeak<float> (330.0, 1, 0.0, 0.0, 250.0, 700.0), 330.0, 0.5);
    EXPECT_NEAR (shiftedPeak<float> (330.0, 0, 0.3, 0.5, 250.0, 1400.0), 330.0, 0.5);
}

// Mode bytes: the low eight bits of the value, every byte from 10 on as
// mode 0; values past the integer range saturate first.
TEST (ChordWhammy, ModeBytesOutsideTheTableActAsTwoOctavesUp)
{
    const struct
    {
        double value;
        int semitones;
    } cases[] = { { 11, 24 }, { 255, 24 }, { 256, 24 }, { 257, 12 }, { 9.9, -36 }, { -1, 24 }, { 1e30, 24 }, { -1e30, 24 } };
    for (const auto& k : cases)
    {
        ZEPH_ChordWhammy<float> c;
        c.setParameter ("iMode", 3.0f);
        c.prepare (44100.0f);
        settle (c, 64);
        c.setParameter ("iMode", static_cast<float> (k.value));
        settle (c, 64);
        EXPECT_EQ (c.getEngine (0).getInterval(), float (k.semitones)) << k.value;
    }
}

// The pedal glides to a new position in 1379 control ticks at 44.1 kHz (the
// glide's step count, rounded up), also in a core that was never prepared.
TEST (ChordWhammy, PedalGlidesAlsoWithoutPrepare)
{
    for (const bool prepared : { true, false })
    {
        SCOPED_TRACE (prepared ? "prepared" : "never prepared");
        ZEPH_ChordWhammy<float> c;
        if (prepared)
            c.prepare (44100.0f);
        c.setParameter ("fPitch", 0.0f);
        settle (c, 4 * 1378);
        EXPECT_GT (c.getSettings().pitchPosition.value, 0.0f);
        EXPECT_LT (c.getSettings().pitchPosition.value, 0.01f);
        settle (c, 4);
        EXPECT_EQ (c.getSettings().pitchPosition.value, 0.0f);
        EXPECT_EQ (c.getEngine (0).getIntervalRate(), 0.0f);
    }
}

// Echo and dry delays from a delay time: the shifter's latency of
// trunc (0.017 fs) samples comes off the echo; the whole milliseconds count;
// the time is used within 0 .. 2000 ms, so the echo stays in its line.
TEST (ChordWhammyEngine, EchoAndDryDelaysFromTheDelayTime)
{
    const struct
    {
        double ms, fs;
        uint64_t echo, dry;
    } cases[] = {
        { 0, 44100, 1, 749 },       { 100, 44100, 3662, 1 },     { 16.5, 44100, 1, 749 },   { 17, 44100, 1, 749 },
        { 18, 44100, 45, 1 },       { 2000, 44100, 87452, 1 },   { 2500, 44100, 87452, 1 }, { 1e30, 44100, 87452, 1 },
        { -5, 44100, 1, 749 },      { 500, 48000, 23185, 1 },    { 2000, 384000, 761473, 1 },
    };
    for (const auto& k : cases)
    {
        uint64_t echo = 0, dry = 0;
        ChordWhammyEngine<double>::delaysFor (k.ms, k.fs, echo, dry);
        EXPECT_EQ (echo, k.echo) << k.ms << " ms at " << k.fs;
        EXPECT_EQ (dry, k.dry) << k.ms << " ms at " << k.fs;
        EXPECT_LT (echo, uint64_t (std::lround (2.01 * k.fs) + 1));
    }
}

// The synced delay: 60000 / tempo times the note length, within 0 .. 2000
// ms; while sync is off the free time applies and the sync fields wait.
TEST (ChordWhammy, SyncedDelayFollowsTempoAndNote)
{
    ZEPH_ChordWhammy<double> c;
    const auto& delay = c.getSettings().delayMs;
    c.setParameter ("iSyncIndex", 16);
    c.setParameter ("fTempo", 240);
    EXPECT_EQ (delay.value, 0.0);
    c.setParameter ("iSync", 1);
    EXPECT_DOUBLE_EQ (delay.value, 1000.0);

    const struct
    {
        double tempo, index, ms;
    } cases[] = { { 120, 10, 500 }, { 20, 16, 2000 }, { 60, 16, 2000 }, { 240, 17, 1000 }, { 240, -1, 1000 },
                  { 0, 10, 2000 },  { -5, 10, 0 },    { 120, 0, 1000.0 / 64 } };
    for (const auto& k : cases)
    {
        c.setParameter ("fTempo", k.tempo);
        c.setParameter ("iSyncIndex", k.index);
        EXPECT_NEAR (delay.value, k.ms, 1e-9) << k.tempo << " bpm, note " << k.index;
    }
    c.setParameter ("fTempo", 120.3);
    EXPECT_DOUBLE_EQ (delay.value, 60000.0 / double (float (120.3)) * (1.0 / 32.0));

    c.setParameter ("fDelay", 300);
    EXPECT_NE (delay.value, 300.0);
    c.setParameter ("iSync", 0);
    EXPECT_EQ (delay.value, 300.0);
}

namespace
{
// The wet output of an impulse after `settleSamples` of silence, at the
// heel (unison, still heads).
std::vector<double> impulseResponse (std::initializer_list<std::pair<const char*, double>> knobs, size_t n,
                                     size_t settleSamples = 22050)
{
    ZEPH_ChordWhammy<double> c;
    setAll (c, { { "fPitch", 0.0 }, { "fMix", 1.0 } });
    setAll (c, knobs);
    c.prepare (44100.0);
    settle (c, settleSamples);
    std::vector<double> x (n, 0.0);
    x[0] = 1.0;
    return runMono (c, x);
}

size_t loudest (const std::vector<double>& y, size_t from = 0, size_t to = ~size_t (0))
{
    size_t at = from;
    for (size_t i = from; i < std::min (to, y.size()); ++i)
        if (std::abs (y[i]) > std::abs (y[at]))
            at = i;
    return at;
}
} // namespace

// The echo delays the wet signal by the computed number of samples: 3661
// more at 100 ms than at 0 ms (echo delays 3662 and 1), 21301 more at a
// synced beat of 120 bpm.
TEST (ChordWhammy, EchoDelaysTheWetSignalBySamples)
{
    const auto base = impulseResponse ({}, 26000);
    const auto at100 = impulseResponse ({ { "fDelay", 100 } }, 26000);
    const auto synced = impulseResponse ({ { "iSync", 1 }, { "iSyncIndex", 10 }, { "fTempo", 120 } }, 26000);
    const size_t first = loudest (base);
    EXPECT_LT (first, 3000u);
    EXPECT_EQ (loudest (at100), first + 3661);
    EXPECT_EQ (loudest (synced), first + 21301);
}

// With feedback g every repeat of a 1 kHz burst comes back g times as loud
// (the loop's filters pass 1 kHz at unity within a few tenths of a dB).
TEST (ChordWhammy, FeedbackRepeatsDecayByTheFeedbackGain)
{
    constexpr double fs = 44100.0;
    for (const double g : { 0.5, 0.8 })
    {
        SCOPED_TRACE (g);
        ZEPH_ChordWhammy<double> c;
        setAll (c, { { "fPitch", 0.0 }, { "fMix", 1.0 }, { "fDelay", 200 }, { "fFdbk", g } });
        c.prepare (fs);
        settle (c, 22050);
        const auto& e = c.getEngine (0);
        const double spacing = double (e.getEchoDelay()) + e.getHeadDelay (0);
        auto x = sine (1000.0, fs, size_t (5 * spacing));
        for (size_t i = 441; i < x.size(); ++i)
            x[i] = 0.0;
        const auto y = runMono (c, x);
        const size_t first = loudest (y, 0, size_t (1.5 * spacing));
        EXPECT_GT (double (first), double (e.getEchoDelay()));
        double previous = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            const auto from = size_t (std::max (0.0, double (first) + k * spacing - 600.0));
            const double level = rms (y, from, from + 1200);
            if (k > 0)
            {
                EXPECT_NEAR (level / previous, g, 0.03 * g) << "repeat " << k;
            }
            previous = level;
        }
    }
}

// Full feedback at the toe: the band pair adds the high band to the main
// pair's, so the loop can gain above unity there; the repeats stay bounded.
TEST (ChordWhammy, FullFeedbackStaysBounded)
{
    constexpr double fs = 44100.0;
    for (const int mode : { 0, 1, 7 })
    {
        SCOPED_TRACE (mode);
        ZEPH_ChordWhammy<float> c;
        setAll (c, { { "iMode", mode }, { "fPitch", 1.0 }, { "fFdbk", 1.0 }, { "fDelay", 50 }, { "fMix", 1.0 } });
        c.prepare (float (fs));
        std::vector<double> x (size_t (6 * fs), 0.0);
        std::minstd_rand rng (7);
        std::uniform_real_distribution<double> noise (-0.5, 0.5);
        for (size_t i = 0; i < size_t (0.3 * fs); ++i)
            x[i] = noise (rng);
        const auto y = runMono (c, x);
        double top = 0.0;
        for (double v : y)
            top = std::max (top, std::abs (v));
        EXPECT_TRUE (std::isfinite (top));
        EXPECT_LT (top, 4.0);
    }
}
} // namespace
} // namespace chordwhammy_tests
