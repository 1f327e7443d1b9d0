#include "models/effects/delay/tapedelay.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace tapedelay_tests
{
namespace
{

// The tape delay as a model: registry row and parameters, the engine as a
// new core configures it, tempo sync, the level constants around the
// engine, a prepare that only resets, the saturation at every rate (also
// where the converter has no banks) and the reported tail.
namespace
{
using Core = ZEPH_TapeDelay<float>;
using Values = std::vector<std::pair<const char*, double>>;

const auto preparedCore = &fxmodelchecks::preparedWith<Core>;

using fxmodelchecks::playConstant;
} // namespace

TEST (TapeDelay, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("TapeDelayZEPH_circuit", "TapeDelayZEPH_circuit Tape Delay",
                                                 "Tape Delay", "220913"),
               0);
    EXPECT_LT (effectrows::registryIndex ("NoiseFilter_circuit"), effectrows::registryIndex ("TapeDelayZEPH_circuit"));
    EXPECT_LT (effectrows::registryIndex ("TapeDelayZEPH_circuit"), effectrows::registryIndex ("SideComp_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<TapeDelayZEPH_circuit> ("TapeDelayZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "TapeDelayZEPH_circuit", { { "fDelay", 300.0 }, { "fFeedback", 0.5 }, { "fRecordLevel", 0.5 }, { "fMix", 0.5 },
                                   { "fHeadTilt", 0.5 }, { "fWow", 0.175 }, { "iHiss", 0 }, { "iSync", 0 },
                                   { "iSyncIndex_1", 10 }, { "iTails", 0 }, { "fTempo", 120 } });

    // A new core is configured for 44.1 kHz with the defaults.
    Core core;
    const auto& e = core.getEngine();
    EXPECT_EQ (e.getTapeLength(), size_t (130537));
    EXPECT_EQ (e.getInternalRate(), 176400.0f);
    EXPECT_EQ (e.getResampler().phases(), size_t (4));
    EXPECT_FLOAT_EQ (e.getBaseDelay(), 13230.0f);
    EXPECT_FLOAT_EQ (e.getFeedbackGain(), 0.0613f);
    EXPECT_FLOAT_EQ (e.getRecordGain(), 0.5f * 0.25118864f);
    EXPECT_FLOAT_EQ (e.getWowDepth(), 339.68f * 0.175f);
    EXPECT_FLOAT_EQ (e.getCombAmount(), 0.015f);
    EXPECT_NEAR (e.getDryGain(), std::cos (0.2 * M_PI), 1e-6);
    EXPECT_NEAR (e.getWetGain(), 2.1 * std::sin (0.2 * M_PI), 1e-6);
    EXPECT_EQ (e.getHissLevel(), 0.0f);
    // The glides of a new core count single samples until the first change
    // reaches a control tick; from then on, ticks of 4 samples, rounded up.
    EXPECT_EQ (core.getSettings().recordCoeffs.steps, uint64_t (5513));
    core.setParameter ("fRecordLevel", 0.6f);
    playConstant (core, 4);
    EXPECT_EQ (core.getSettings().recordCoeffs.steps, uint64_t (1379));
    EXPECT_EQ (core.getSettings().delayCoeffs.steps, uint64_t (4686));
}

// The delay target after a sequence of writes: synced times at the note
// lengths, raised to 20 ms and lowered to 2400 ms; the free time kept aside
// while synced and brought back when sync goes off; index and tempo only
// stored while sync is off.
TEST (TapeDelay, TempoSyncSetsTheDelayTarget)
{
    struct Case
    {
        Values writes;
        float targetMs;
    };
    for (const Case& k : std::vector<Case> {
             { { { "iSync", 1 } }, 500.0f },
             { { { "iSyncIndex_1", 16 }, { "iSync", 1 } }, 2000.0f },
             { { { "iSync", 1 }, { "iSyncIndex_1", 0 } }, 20.0f },
             { { { "iSync", 1 }, { "iSyncIndex_1", 16 }, { "fTempo", 40 } }, 2400.0f },
             { { { "iSync", 1 }, { "iSyncIndex_1", -3 } }, 2000.0f },
             { { { "iSync", 0.5 }, { "iSyncIndex_1", 7.9 } }, 250.0f },
             { { { "fDelay", 700 }, { "iSync", 1 } }, 500.0f },
             { { { "iSync", 1 }, { "fDelay", 700 } }, 500.0f },
             { { { "iSync", 1 }, { "fDelay", 700 }, { "iSync", 0 } }, 700.0f },
             { { { "iSyncIndex_1", 16 }, { "fTempo", 60 } }, 300.0f },
             { { { "fTempo", 60 }, { "iSync", 1 } }, 1000.0f },
             { { { "iTails", 1 }, { "fDelay", 450 } }, 450.0f },
         })
    {
        Core core;
        juce::String trace;
        for (const auto& [name, value] : k.writes)
        {
            core.setParameter (name, float (value));
            trace << name << "=" << value << " ";
        }
        SCOPED_TRACE (trace);
        EXPECT_FLOAT_EQ (core.getSettings().delayMs.target, k.targetMs);
        // The delay glides there over 0.425 s and the tape reads at it.
        playConstant (core, 30000);
        EXPECT_NEAR (core.getEngine().getBaseDelay(), k.targetMs * 44.1f, 1e-3f * k.targetMs);
    }
}

// The engine sees the input 3 dB down and gives its output back 3 dB up:
// at mix 0 the dry path is the input at unity but for the 13.5 kHz input
// low-pass (and the 8 Hz DC blocker), and mono is the mean of the engine's
// pair, as stereo is with the same sample on both sides.
TEST (TapeDelay, LevelsAroundTheEnginePassTheDryPathAtUnity)
{
    constexpr double rate = 48000.0, hz = 1000.0;
    auto mono = preparedCore (rate, { { "fMix", 0.0 } });
    auto stereo = preparedCore (rate, { { "fMix", 0.0 } });
    const auto x = fxsignals::sine (hz, rate, 24000, 0.3);
    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        float m = float (x[i]), l = float (x[i]), r = float (x[i]);
        mono->processMono (m);
        stereo->processStereo (l, r);
        ASSERT_EQ (l, r);
        ASSERT_NEAR (m, l, 2e-7f);
        y[i] = m;
    }
    const double p = std::exp (-2.0 * M_PI * 13500.0 / rate), w = 2.0 * M_PI * hz / rate;
    const double lowpass = (1.0 - p) / std::abs (std::complex<double> (1.0, 0.0) - p * std::polar (1.0, -w));
    const double dry = std::cos (0.000117 * M_PI / 2.0);
    const double n = 9600.0;
    EXPECT_NEAR (fxsignals::magnitudeAt (y, 12000, size_t (n), rate, hz) / (0.3 * (n - 1.0) / 4.0),
                 Core::kInputLevel * Core::kOutputLevel * lowpass * dry, 2e-4);
}

// prepare at the rate already applied only resets: the tape keeps its
// memory (no reallocation) and is silent; a new rate rebuilds at the next
// control tick within what prepare reserved.
TEST (TapeDelay, PrepareAtTheAppliedRateOnlyResets)
{
    auto core = preparedCore (48000.0, {});
    playConstant (*core, 4000, 0.5f);
    const auto& e = core->getEngine();
    const float* tape = e.getTapeData();
    core->prepare (48000.0f);
    playConstant (*core, 8);
    EXPECT_EQ (e.getTapeData(), tape);
    EXPECT_EQ (e.getTapeLength(), size_t (142081));
    // Silence in, silence out: nothing of the earlier input is left (but
    // for the tape curve's rounding at 0, below -180 dB).
    for (int i = 0; i < 20000; ++i)
    {
        float v = 0.0f;
        core->processMono (v);
        ASSERT_LT (std::abs (v), 1e-9f) << i;
    }
    core->prepare (96000.0f);
    playConstant (*core, 4);
    EXPECT_EQ (e.getTapeLength(), size_t (284161));
    EXPECT_EQ (e.getInternalRate(), 192000.0f);
    EXPECT_EQ (e.getResampler().phases(), size_t (2));
}

// The saturation runs 4x at 44.1 and 48 kHz, 2x at 88.2 and 96 kHz and at
// the host rate at 176.4 and 192 kHz and wherever the converter has no
// banks (32 kHz, the half and double rates), so the echo sounds at every
// rate with the same small-signal level, and every corner stays below
// 0.45 of the rate (the 16 kHz output low-pass at 32 kHz, the 13.5 kHz
// input low-pass at 22.05 kHz).
TEST (TapeDelay, EchoesAtEveryRateWithCornersBelowTheRate)
{
    struct Case
    {
        double rate;
        float internal;
        size_t phases;
    };
    // A 440 Hz burst at a level the tape takes linearly, wet only, no wow:
    // the echo's RMS against the burst's.
    const auto echoLevel = [] (double rate)
    {
        auto core = preparedCore (rate, { { "fMix", 1.0 }, { "fFeedback", 0.0 }, { "fWow", 0.0 }, { "fDelay", 100.0 } });
        playConstant (*core, int (0.6 * rate));
        const auto burst = size_t (0.08 * rate);
        std::vector<double> in (size_t (0.3 * rate), 0.0), out;
        for (size_t i = 0; i < burst; ++i)
            in[i] = 0.01 * std::sin (2.0 * M_PI * 440.0 * double (i) / rate);
        out = fxsignals::runMono (*core, in);
        const auto from = size_t (0.12 * rate), to = size_t (0.17 * rate);
        return fxsignals::rms (out, from, to) / fxsignals::rms (in, size_t (0.02 * rate), size_t (0.07 * rate));
    };
    const double reference = echoLevel (44100.0);
    EXPECT_GT (reference, 0.3);
    for (const Case& k : std::vector<Case> { { 11025, 11025, 1 },   { 22050, 22050, 1 },   { 32000, 32000, 1 },
                                             { 44100, 176400, 4 },  { 48000, 192000, 4 },  { 64000, 64000, 1 },
                                             { 88200, 176400, 2 },  { 96000, 192000, 2 },  { 176400, 176400, 1 },
                                             { 192000, 192000, 1 }, { 384000, 384000, 1 } })
    {
        SCOPED_TRACE (k.rate);
        auto core = preparedCore (k.rate, {});
        playConstant (*core, 4);
        const auto& e = core->getEngine();
        EXPECT_EQ (e.getInternalRate(), k.internal);
        EXPECT_EQ (e.getResampler().phases(), k.phases);
        EXPECT_NEAR (fxsignals::toDb (echoLevel (k.rate) / reference), 0.0, 1.0);

        // Every corner of the default head tilt within 0.45 of the rate.
        const float top = 0.45f * float (k.rate);
        FxOnePoleFilter<float> lowpass, feedbackLowpass, shelf;
        fxConfigureOnePole (lowpass, float (k.rate), uint8_t (FxOnePoleLowpass), std::min (16000.0f, top));
        fxConfigureOnePole (feedbackLowpass, float (k.rate), uint8_t (FxOnePoleLowpass), std::min (15000.0f, top));
        FxOnePoleSettings<float> scratch;
        fxConfigureOnePole (shelf, scratch, float (k.rate), uint8_t (FxOnePoleHighShelf), std::min (14000.0f, top),
                            1.0f, 0.5f);
        EXPECT_EQ (e.getOutputLowpass().a1, lowpass.a1);
        EXPECT_EQ (e.getFeedbackLowpass().a1, feedbackLowpass.a1);
        EXPECT_EQ (e.getHissHighShelf().a1, shelf.a1);
        EXPECT_EQ (e.getHissHighShelf().b0, shelf.b0);
        EXPECT_NEAR (e.getInputLowpass().a1, -std::exp (-2.0 * M_PI * std::min (13500.0, 0.45 * k.rate) / k.rate), 1e-6);
    }
}

// The tail: the delay (as far as the tape reaches) at the loop's
// small-signal gain, the feedback gain times 4.5 times 1.4; a loop at or
// above unity reports the cap.
TEST (TapeDelay, ReportsTheTailOfItsEchoLoop)
{
    struct Case
    {
        Values knobs;
        double seconds;
    };
    for (const Case& k : std::vector<Case> {
             { {}, fxFeedbackTailSeconds (0.3, 0.0613 * 6.3, 60.0) },
             { { { "fFeedback", 0.0 } }, fxFeedbackTailSeconds (0.3, 0.0000842 * 6.3, 60.0) },
             { { { "fFeedback", 1.0 } }, 60.0 },
             { { { "fDelay", 5000.0 }, { "fFeedback", 0.6 } }, fxFeedbackTailSeconds (2.96, 0.094 * 6.3, 60.0) },
             { { { "iSync", 1 }, { "fTempo", 60 } }, fxFeedbackTailSeconds (1.0, 0.0613 * 6.3, 60.0) },
         })
    {
        SCOPED_TRACE (k.seconds);
        auto core = preparedCore (48000.0, k.knobs);
        playConstant (*core, 48000);
        EXPECT_NEAR (core->tailSeconds(), k.seconds, 1e-4);
    }
    EXPECT_NEAR (fxFeedbackTailSeconds (0.3, 0.0613 * 6.3, 60.0), 2.48, 0.01);
}

class TapeDelayNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (TapeDelayNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.6);
    const auto expected = fxmodelchecks::coreOutput<Core> (
        in, rate,
        { { "fMix", 0.7 }, { "fDelay", 120.0 }, { "fFeedback", 0.7 }, { "fWow", 0.5 }, { "fHeadTilt", 0.3 } });
    expectPlaysAsTheCore (single ("TapeDelayZEPH_circuit"),
                          { "2:fMix=0.7", "2:fDelay=120", "2:fFeedback=0.7", "2:fWow=0.5", "2:fHeadTilt=0.3" }, expected,
                          expected, 1e-4, 1.0);
}
} // namespace
} // namespace tapedelay_tests
