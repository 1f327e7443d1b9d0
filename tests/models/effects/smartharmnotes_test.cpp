#include "models/effects/pitch/smartharm.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace smartharmnotes_tests
{
namespace
{

// The harmonizer's voices against the notes played: each note of a scale as
// a clean sine, the voice's frequency measured and compared with the
// interval the key, scale and interval tables give; the engine's heads and
// tracker at the rates where they used to go wrong.
namespace
{
using Harm = ZEPH_SmartHarm<float>;
const auto prepared = &fxmodelchecks::preparedWith<Harm>;

std::vector<double> play (Harm& core, const std::vector<double>& in)
{
    std::vector<double> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        float x = static_cast<float> (in[i]);
        core.processMono (x);
        out[i] = x;
    }
    return out;
}

// The voice 1 frequency for a sine at `hz`, voice 2 out of the way.
double voiceOneFrequency (double rate, double hz, std::vector<std::pair<const char*, double>> knobs, double lo, double hi)
{
    knobs.push_back ({ "fMix", 1.0 });
    knobs.push_back ({ "fPitch2Vol", -200.0 });
    auto core = prepared (rate, knobs);
    const auto n = static_cast<size_t> (1.2 * rate);
    const auto y = play (*core, fxsignals::sine (hz, rate, n, 0.5));
    const auto window = static_cast<size_t> (0.5 * rate);
    return fxsignals::peakFrequency (y, n - window, window, rate, lo * hz, hi * hz);
}
} // namespace

// E major, voice 1 a third: the diatonic third of each degree (major on E,
// A and B, minor on F#, G#, C# and D#). At 44.1 kHz every note used to be
// classed one number high (a G# played C instead of B).
TEST (SmartHarmNotes, DiatonicThirdsOfEMajorAt441And48k)
{
    constexpr double e2 = 82.40689;
    struct Degree
    {
        int semitones; // above E
        int third;     // the voice's interval
    };
    const Degree degrees[] = { { 0, 4 }, { 2, 3 }, { 4, 3 }, { 5, 4 }, { 7, 4 }, { 9, 3 }, { 11, 3 } };
    for (double rate : { 44100.0, 48000.0 })
        for (const auto d : degrees)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, degree +" << d.semitones);
            const double hz = e2 * std::pow (2.0, d.semitones / 12.0);
            const double f = voiceOneFrequency (rate, hz, {}, 1.12, 1.32);
            EXPECT_NEAR (12.0 * std::log2 (f / hz), d.third, 0.15);
        }
}

// The key moves the scale: in A minor a third on C is major (C to E) and on
// A minor (A to C).
TEST (SmartHarmNotes, KeyAndScaleSelectTheThird)
{
    constexpr double a2 = 110.0;
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const std::vector<std::pair<const char*, double>> aMinor { { "iKey", 5 }, { "iScale", 1 } };
        EXPECT_NEAR (12.0 * std::log2 (voiceOneFrequency (rate, a2, aMinor, 1.12, 1.32) / a2), 3.0, 0.15);
        const double c3 = a2 * std::pow (2.0, 3.0 / 12.0);
        EXPECT_NEAR (12.0 * std::log2 (voiceOneFrequency (rate, c3, aMinor, 1.12, 1.32) / c3), 4.0, 0.15);
    }
}

// Fifths and octaves are never corrected; an octave down plays half the
// frequency.
TEST (SmartHarmNotes, UncorrectedIntervals)
{
    constexpr double hz = 146.83; // D3, outside E major
    EXPECT_NEAR (voiceOneFrequency (48000.0, hz, { { "iPitch1", 3 } }, 1.4, 1.6) / hz, std::pow (2.0, 7.0 / 12.0), 0.01);
    EXPECT_NEAR (voiceOneFrequency (48000.0, hz, { { "iPitch1", 13 } }, 0.4, 0.6) / hz, 0.5, 0.005);
}
} // namespace
} // namespace smartharmnotes_tests
