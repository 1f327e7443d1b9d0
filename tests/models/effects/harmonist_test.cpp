// The harmonist pedal: the intervals of every mode at heel and toe against
// their tabled ratios, pitches measured on a sine, the dead zone, mode
// bytes outside the table, the mix law, the pedal glide at two rates, the
// stereo sum, float against double, the registry row, and a run through
// qv-netrun.
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/pitch/harmonist.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace harmonist_tests
{
namespace
{

using namespace fxsignals;

namespace
{
//==============================================================================

TEST (HarmonistRegistry, RowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("Harmony_circuit", "Harmony_circuit Harmonist", "Harmony Circuit", "220503"), 0);
    fxmodelchecks::expectCreatesBothPrecisions<Harmony_circuit> ("Harmony_circuit");

    const fxmodelchecks::ParameterDefaults expected = { { "fPitch", 0.0 }, { "fMix", 1.0 }, { "fOffset", 0.5 }, { "iMode", 1 } };
    fxmodelchecks::expectParameters (ZEPH_Harmonist<float>().getParameters(), expected, true);
    fxmodelchecks::expectParameters (ZEPH_Harmonist<double>().getParameters(), expected, true);
}

//==============================================================================
// Intervals.

// Every mode at the heel (pedal 0) and the toe (pedal 1): the voice's ratio
// is the power of the semitone constant exactly, and matches the tabled
// ratio to its four decimals.
template <typename T>
void checkModeTable()
{
    const struct
    {
        int heel, toe;
        double heelRatio, toeRatio;
    } modes[] = {
        { -12, 12, 0.5, 2 },         { -7, -5, 0.6674, 0.7492 },  { -5, -3, 0.7492, 0.8409 },
        { 7, 10, 1.4983, 1.7818 },   { 7, 9, 1.4983, 1.6818 },    { 5, 7, 1.3348, 1.4983 },
        { 4, 5, 1.2599, 1.3348 },    { 3, 4, 1.1892, 1.2599 },    { 2, 4, 1.1225, 1.2599 },
    };
    for (int mode = 0; mode < 9; ++mode)
    {
        const auto& m = modes[mode];
        for (const double pedal : { 0.0, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " pedal " << pedal);
            ZEPH_Harmonist<T> h;
            h.prepare (T (44100));
            h.setParameter ("iMode", T (mode));
            h.setParameter ("fPitch", T (pedal));
            settle (h, 8000);
            const int s = pedal == 0.0 ? m.heel : m.toe;
            EXPECT_EQ (h.getRatio(), semitoneRatio<T> (T (s)));
            EXPECT_EQ (h.getChannel (0).shifter.delayStep, semitoneRatio<T> (T (s)) - T (1));
            EXPECT_NEAR (h.getRatio(), pedal == 0.0 ? m.heelRatio : m.toeRatio, 5e-5);
        }
    }
}

TEST (Harmonist, EveryModeGivesItsIntervalsAtHeelAndToe)
{
    checkModeTable<float>();
    checkModeTable<double>();
}

// Between heel and toe the interval runs linearly over the travel above the
// dead zone; at the offset itself (strictly not above it) the heel holds.
TEST (Harmonist, PedalSweepsTheIntervalAboveTheDeadZone)
{
    const struct
    {
        double mode, pedal, offset, semitones;
    } cases[] = {
        { 0, 0.5, 0.0, 0 }, { 0, 0.25, 0.0, -6 }, { 5, 0.5, 0.5, 5 }, { 5, 0.75, 0.5, 6 }, { 5, 0.3, 0.5, 5 },
        { 3, 0.6, 0.6, 7 }, { 3, 0.8, 0.6, 8.5 }, { 8, 0.9, 0.8, 3 },
        // Beyond the travel: used at its ends, so the offset at the toe with
        // the pedal beyond it cannot divide by zero.
        { 0, 2.0, 1.0, -12 }, { 0, 7.0, 0.0, 12 }, { 0, -3.0, -1.0, -12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " pedal " << c.pedal << " offset " << c.offset);
        ZEPH_Harmonist<double> h;
        h.prepare (48000.0);
        h.setParameter ("iMode", c.mode);
        h.setParameter ("fOffset", c.offset);
        h.setParameter ("fPitch", c.pedal);
        settle (h, 14000);
        EXPECT_NEAR (h.getRatio(), std::pow (1.0594630943592953, c.semitones), 1e-12);
    }
}

// Mode bytes outside the table keep the pair in force; the byte is the low
// 8 bits of the truncated value.
TEST (Harmonist, ModeOutsideTheTableKeepsThePair)
{
    const struct
    {
        double value;
        int heel, toe;
    } cases[] = { { 9, 5, 7 }, { 255, 5, 7 }, { -1, 5, 7 }, { 1e30, 5, 7 }, { 256, -12, 12 }, { 3.9, 7, 10 }, { 264.5, 2, 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ZEPH_Harmonist<float> h;
        h.prepare (44100.0f);
        h.setParameter ("iMode", 5.0f);
        settle (h, 16);
        h.setParameter ("iMode", float (c.value));
        settle (h, 16);
        EXPECT_EQ (h.getSettings().heelInterval, float (c.heel));
        EXPECT_EQ (h.getSettings().toeInterval, float (c.toe));
    }
}

// The voice measured on a sine: its frequency is the input's times the
// ratio, and nothing of the dry tone is left at full mix.
template <typename T>
void checkMeasuredPitch (double fs)
{
    const struct
    {
        double mode, pedal, offset, inputHz, semitones;
    } cases[] = {
        { 1, 0.0, 0.5, 330, -7 },  // the defaults
        { 0, 0.0, 0.5, 440, -12 }, { 0, 1.0, 0.5, 220, 12 }, { 3, 1.0, 0.5, 220, 10 },
        { 5, 0.75, 0.5, 220, 6 },  { 7, 0.0, 0.5, 262, 3 },
    };
    const size_t n = static_cast<size_t> (fs * 1.4);
    const size_t from = static_cast<size_t> (fs * 0.5), len = static_cast<size_t> (fs * 0.8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " pedal " << c.pedal << " at " << fs);
        ZEPH_Harmonist<T> h;
        h.setParameter ("iMode", T (c.mode));
        h.setParameter ("fPitch", T (c.pedal));
        h.setParameter ("fOffset", T (c.offset));
        h.prepare (T (fs));
        const auto out = runMono (h, sine (c.inputHz, fs, n));
        const double expected = c.inputHz * std::pow (1.0594630943592953, c.semitones);
        const double measured = peakFrequency (out, from, len, fs, 0.85 * expected, 1.18 * expected);
        // Shifting up, the head splices back every few periods, which pulls
        // the spectral peak up by a few tenths of a percent.
        const double tolerance = c.semitones > 0 ? 0.006 : 0.004;
        EXPECT_NEAR (measured / expected, 1.0, tolerance) << measured << " Hz, expected " << expected;
        EXPECT_GT (magnitudeAt (out, from, len, fs, expected), 20.0 * magnitudeAt (out, from, len, fs, c.inputHz));
    }
}

TEST (Harmonist, VoiceIsTheInputShiftedByTheInterval)
{
    checkMeasuredPitch<float> (44100.0);
    checkMeasuredPitch<double> (96000.0);
}

//==============================================================================
// Mix.

// Equal-power law: mix 0 is the input exactly (the voice still runs), mix
// 0.5 is both at 0.70710677, and any mix is the dry input and the voice of
// a fully wet twin weighted by cos and sin of mix pi / 2, from the first
// control tick after prepare on.
TEST (Harmonist, MixWeighsDryAndVoiceByTheEqualPowerLaw)
{
    const double fs = 48000.0;
    const auto in = sine (247.0, fs, 24000, 0.6);
    ZEPH_Harmonist<double> wet;
    wet.prepare (fs);
    const auto voice = runMono (wet, in);
    for (const double mix : { 0.0, 0.5, 0.2 })
    {
        SCOPED_TRACE (mix);
        ZEPH_Harmonist<double> h;
        h.setParameter ("fMix", mix);
        h.prepare (fs);
        const auto out = runMono (h, in);
        const double dry = std::cos (mix * kPi / 2.0), gain = std::sin (mix * kPi / 2.0);
        EXPECT_NEAR (h.getChannel (0).mixer.dryGain, dry, 1e-15);
        EXPECT_NEAR (h.getChannel (0).mixer.wetGain, gain, 1e-15);
        for (size_t i = 3; i < in.size(); ++i)
        {
            if (mix == 0.0)
            {
                ASSERT_EQ (out[i], in[i]) << i;
            }
            ASSERT_NEAR (out[i], dry * in[i] + gain * voice[i], 1e-12) << i;
        }
    }
    ZEPH_Harmonist<float> f;
    f.setParameter ("fMix", 0.5f);
    f.prepare (44100.0f);
    settle (f, 8);
    EXPECT_FLOAT_EQ (f.getChannel (0).mixer.dryGain, 0.70710677f);
    EXPECT_FLOAT_EQ (f.getChannel (0).mixer.wetGain, 0.70710677f);
    // At the default mix of 1 the dry gain is cos (pi / 2) in float.
    ZEPH_Harmonist<float> d;
    EXPECT_NEAR (d.getChannel (0).mixer.dryGain, 0.0, 1e-7);
    EXPECT_EQ (d.getChannel (0).mixer.wetGain, 1.0f);
}

//==============================================================================
// Glide.

// The pedal glides over 0.125 s whatever the rate: 1378 control ticks at
// 44.1 kHz and 3000 at 96 kHz, also after a prepare that changed the rate
// (glide coefficients kept from the old rate would land at 96 kHz after
// 0.057 s).
TEST (Harmonist, PedalGlidesOverAnEighthOfASecondAtEveryRate)
{
    const struct
    {
        double firstRate, rate;
        uint64_t steps;
    } cases[] = { { 44100, 44100, 1378 }, { 44100, 96000, 3000 }, { 96000, 44100, 1378 }, { 48000, 192000, 6000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.firstRate << " then " << c.rate);
        ZEPH_Harmonist<float> h;
        h.setParameter ("iMode", 0.0f);
        h.setParameter ("fOffset", 0.0f);
        h.prepare (float (c.firstRate));
        settle (h, 64);
        h.prepare (float (c.rate));
        settle (h, 64);
        EXPECT_EQ (h.getSettings().smootherCoeffs.steps, c.steps);
        h.setParameter ("fPitch", 1.0f);
        size_t landed = 0;
        double halfway = 0.0;
        for (size_t i = 1; i <= size_t (c.rate); ++i)
        {
            float x = 0.0f;
            h.processMono (x);
            if (i == size_t (c.steps * 2))
                halfway = h.getSmoothedPedal();
            if (h.getSmoothedPedal() == 1.0f)
            {
                landed = i;
                break;
            }
        }
        EXPECT_NEAR (double (landed) / c.rate, 0.125, 4.0 / c.rate);
        // Exponential: half way through, 1 - exp (-pi) of the way there.
        EXPECT_NEAR (halfway, 1.0 - std::exp (-kPi), 2e-3);
        EXPECT_EQ (h.getRatio(), semitoneRatio<float> (12.0));
    }
}

// A mode change jumps to the new pair at the next tick; the pedal does not
// move.
TEST (Harmonist, ModeChangeJumpsWithoutGlide)
{
    ZEPH_Harmonist<double> h;
    h.prepare (44100.0);
    settle (h, 64);
    h.setParameter ("iMode", 3.0);
    settle (h, 4);
    EXPECT_EQ (h.getRatio(), std::pow (1.0594630943592953, 7.0));
    EXPECT_EQ (h.getSmoothedPedal(), 0.0);
}

//==============================================================================
// Stereo, precisions.

// A pair is its average processed once, written to both outputs.
TEST (Harmonist, StereoIsTheAverageProcessedOnce)
{
    const double fs = 44100.0;
    const auto l = sine (196.0, fs, 20000, 0.5), r = sine (311.0, fs, 20000, 0.3, 1.0);
    ZEPH_Harmonist<float> stereo, mono;
    for (auto* h : { &stereo, &mono })
    {
        h->setParameter ("fMix", 0.6f);
        h->setParameter ("fPitch", 0.8f);
        h->prepare (float (fs));
    }
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);
}

// Until the first splice both precisions run the same arithmetic; over the
// whole run the voice has the same level and the same pitch (the default
// fifth down).
TEST (Harmonist, FloatAndDoubleAgree)
{
    const double fs = 48000.0;
    const auto in = sine (330.0, fs, 36000, 0.5);
    ZEPH_Harmonist<float> f;
    ZEPH_Harmonist<double> d;
    f.prepare (float (fs));
    d.prepare (fs);
    const auto yf = runMono (f, in), yd = runMono (d, in);
    EXPECT_LT (relativeError (yf, yd, 0, 2400, 1e-30), 1e-4);
    EXPECT_NEAR (rms (yf, 12000, in.size()) / rms (yd, 12000, in.size()), 1.0, 0.03);
    const double pd = peakFrequency (yd, 12000, 24000, fs, 150, 300);
    EXPECT_NEAR (pd, 330.0 * std::pow (1.0594630943592953, -7.0), 1.0);
    EXPECT_NEAR (peakFrequency (yf, 12000, 24000, fs, 150, 300), pd, 1.0);
}

//==============================================================================
// In a module, through qv-netrun: by its type name, float and double, mono
// and stereo, with a mode stored on the circuit.

class HarmonistNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (HarmonistNetrun, ShiftsInAModule)
{
    constexpr double rate = 44100.0;
    const auto in = sine (220.0, rate, static_cast<size_t> (1.5 * rate));
    writeInput (std::vector<float> (in.begin(), in.end()), rate);
    const double expected = 220.0 * std::pow (1.0594630943592953, 9.0);
    eachRun (single ("Harmony_circuit"), { "2:iMode=4", "2:fPitch=1" }, static_cast<int> (in.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             { fxmodelchecks::expectEveryChannelPeaksAt (audio, rate, expected, 0.85 * expected, 1.18 * expected, 26460, 32768, 0.004); });
}
} // namespace
} // namespace
} // namespace harmonist_tests
