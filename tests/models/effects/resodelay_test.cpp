#include "models/effects/delay/resodelay.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/stereoechochecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace resodelay_tests
{
namespace
{

// The resonant delay: registry row and parameters, its configuration, the
// resonators' tuning by range and width (and ranges that would tune them
// below zero samples), the weights of key and scale (also beyond their
// tables), the laws of feedback, threshold and tone, the fade of a scale
// change, mix, the onset gate and its attack, the ring-down and the
// reported tail, a stable excitation filter at low rates, mono as the mean
// of the pair and float against double.
namespace
{
using Values = std::vector<std::pair<const char*, double>>;
using Core = ZEPH_ResoDelay<float>;
using stereoechochecks::energy;
constexpr double kRate = 44100.0;

std::unique_ptr<Core> prepared (const Values& knobs, double rate = kRate)
{
    return fxmodelchecks::preparedWith<Core> (rate, knobs);
}

// Enough for a change of key, scale, range or width to fade out, switch and
// fade in again (0.1 s each way).
void settle (Core& core, double rate = kRate)
{
    stereoechochecks::settle (core, rate, 0.3);
}

std::vector<int64_t> delaysOf (const ResoDelayEngine<float>::Bank& bank)
{
    return { bank.delay.begin(), bank.delay.end() };
}
} // namespace

TEST (ResoDelay, RegistryRowCircuitAndParameters)
{
    const int at = fxmodelchecks::expectRegistryRow ("reso_delay_ZEPH_circuit", "reso_delay_ZEPH_circuit Reso Delay",
                                                     "Reso Delay Circuit", "230516");
    ASSERT_GE (at, 0);
    EXPECT_LT (effectrows::registryIndex ("dim_chorus_ZEPH_circuit"), at);
    fxmodelchecks::expectCreatesBothPrecisions<reso_delay_ZEPH_circuit> ("reso_delay_ZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "reso_delay_ZEPH_circuit",
        { { "fThreshold", 0.8 }, { "fMix", 0.5 }, { "fWidth", 0.5 }, { "fFeedback", 0.5 }, { "iAttack", 0 },
          { "fLPFrequency", 1.0 }, { "iScale", 0 }, { "iKey", 0 }, { "iRange", 1 } });

    // A new core at 44.1 kHz.
    Core core;
    const auto& e = core.getEngine();
    const auto& s = core.getSettings();
    EXPECT_FLOAT_EQ (s.attackMs.applied, float (1.0 / 133.0));
    EXPECT_FLOAT_EQ (e.riseStep, 1.0f);
    EXPECT_FLOAT_EQ (e.fallStep, 1.2f / 1764.0f);
    EXPECT_EQ (e.lookAhead, 1764u);
    EXPECT_EQ (e.preLeft.size(), 22051u);
    EXPECT_EQ (e.bankL.length, 2427);
    EXPECT_EQ (e.bankR.ring.size(), 2427u * 12u);
    EXPECT_EQ (s.fadeLength, 4410u);
    EXPECT_EQ (s.coeffs.steps, 5513u);
    EXPECT_FLOAT_EQ (e.windowLength, 4410.0f);
    EXPECT_FLOAT_EQ (e.dropReload, 88.2f);
    EXPECT_NEAR (e.c20, 0.86006035, 1e-6);
    EXPECT_FLOAT_EQ (e.onsetFactor, 5.4954087f);
    EXPECT_FLOAT_EQ (e.loopGain, 0.98525f);
    EXPECT_FLOAT_EQ (e.loopFactor, 1.002f);
    EXPECT_FLOAT_EQ (e.outputGain, 0.01475f * 1.413f + 0.5f * 0.016956f);
    EXPECT_FLOAT_EQ (e.fA, 82.466476f);
    EXPECT_EQ (delaysOf (e.bankL), (std::vector<int64_t> { 532, 502, 473, 447, 421, 398, 375, 354, 334, 315, 297, 281 }));
    EXPECT_EQ (delaysOf (e.bankR), (std::vector<int64_t> { 533, 502, 474, 447, 422, 398, 376, 354, 334, 315, 298, 280 }));
    EXPECT_FLOAT_EQ (e.allpass[5], 0.96f);
    EXPECT_FLOAT_EQ (e.allpass[11], 0.94f);
}

// Range doubles the bank's tuning per step, width detunes left against
// right; ranges that would tune the top resonators below zero samples stop
// at 8, where the highest ones sit at zero.
TEST (ResoDelay, RangeAndWidthTuneTheBanks)
{
    struct Case
    {
        Values knobs;
        double rate;
        std::vector<int64_t> left, right;
    };
    const std::vector<int64_t> range8 { 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (const Case& k : std::vector<Case> {
             { { { "iRange", 0 } }, kRate, { 1067, 1008, 950, 898, 846, 799, 753, 712, 671, 634, 597, 564 },
               { 1068, 1006, 951, 896, 847, 798, 754, 711, 672, 633, 598, 564 } },
             { { { "fWidth", 0.0 } }, kRate, { 532, 502, 474, 447, 422, 398, 375, 354, 334, 315, 297, 280 },
               { 532, 502, 474, 447, 422, 398, 375, 354, 334, 315, 297, 280 } },
             { { { "fWidth", 1.0 } }, kRate, { 531, 503, 473, 448, 421, 398, 375, 355, 334, 316, 297, 281 },
               { 533, 501, 474, 446, 422, 397, 376, 354, 335, 315, 298, 280 } },
             { { { "fWidth", 1e6 } }, kRate, { 531, 503, 473, 448, 421, 398, 375, 355, 334, 316, 297, 281 },
               { 533, 501, 474, 446, 422, 397, 376, 354, 335, 315, 298, 280 } },
             { { { "iRange", 8 } }, kRate, range8, range8 },
             { { { "iRange", 9 } }, kRate, range8, range8 },
             { { { "iRange", 1e9 } }, kRate, range8, range8 },
             { { { "iRange", 8 } }, 22050.0, std::vector<int64_t> (12, 0), std::vector<int64_t> (12, 0) } })
    {
        SCOPED_TRACE (testing::Message() << k.rate << " Hz, " << k.knobs[0].first << " " << k.knobs[0].second);
        auto core = prepared (k.knobs, k.rate);
        settle (*core, k.rate);
        const auto& e = core->getEngine();
        EXPECT_EQ (delaysOf (e.bankL), k.left);
        EXPECT_EQ (delaysOf (e.bankR), k.right);
        std::vector<double> l, r;
        const auto x = fxsignals::pluck (330.0, k.rate, size_t (0.3 * k.rate));
        fxsignals::runStereo (*core, x, x, l, r);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
    }
}

// The weights: the scale's row read from the key root, so key 5 (A) with
// the first scale lets the semitones 0, 2, 4, 5, 7, 9 and 10 above E
// through. Keys beyond the last (D#, 11) play as it, below zero as E; rows
// beyond the table read the last.
TEST (ResoDelay, KeyAndScaleChooseTheAudibleResonators)
{
    struct Case
    {
        double key, scale;
        std::vector<int> audible;
    };
    for (const Case& k : std::vector<Case> { { 0, 0, { 0, 2, 4, 5, 7, 9, 11 } },
                                             { 5, 0, { 0, 2, 4, 5, 7, 9, 10 } },
                                             { 11, 0, { 1, 3, 4, 6, 8, 10, 11 } },
                                             { 12, 0, { 1, 3, 4, 6, 8, 10, 11 } },
                                             { 17, 0, { 1, 3, 4, 6, 8, 10, 11 } },
                                             { 1000, 0, { 1, 3, 4, 6, 8, 10, 11 } },
                                             { -1, 0, { 0, 2, 4, 5, 7, 9, 11 } },
                                             { 2, 13, { 2, 4, 6, 9, 11 } },
                                             { 1e9, 14, { 2, 4, 6, 9, 11 } },
                                             { -4, 99, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } } })
    {
        SCOPED_TRACE (testing::Message() << "key " << k.key << ", scale " << k.scale);
        auto core = prepared ({ { "iKey", k.key }, { "iScale", k.scale } });
        settle (*core);
        std::vector<int> audible;
        for (int i = 0; i < kResoVoices; ++i)
            if (core->getEngine().weights[size_t (i)] != 0.0f)
                audible.push_back (i);
        EXPECT_EQ (audible, k.audible);
    }
}

// Feedback sets the loop gain 0.95 .. 0.997 and the make-up gain; the
// threshold the onset factor 10^(t^2 + 0.1); the tone the last lowpass's
// corner, 500 Hz .. 20 kHz through a cubic.
TEST (ResoDelay, KnobLaws)
{
    struct Case
    {
        double feedback, loop, output;
    };
    for (const Case& k : std::vector<Case> {
             { 0.0, 0.95, 0.07065 }, { 1.0, 0.997, 0.021195 }, { 7.0, 0.997, 0.021195 }, { -3.0, 0.95, 0.07065 } })
    {
        SCOPED_TRACE (k.feedback);
        auto core = prepared ({ { "fFeedback", k.feedback } });
        settle (*core);
        EXPECT_NEAR (core->getEngine().loopGain, k.loop, 1e-6);
        EXPECT_NEAR (core->getEngine().outputGain, k.output, 1e-6);
    }
    for (const auto& [t, factor] : std::vector<std::pair<double, double>> { { 0.0, 1.2589254 }, { 0.8, 5.4954087 } })
    {
        auto core = prepared ({ { "fThreshold", t } });
        settle (*core);
        EXPECT_NEAR (core->getEngine().onsetFactor, factor, 1e-5 * factor);
    }
    for (const auto& [v, hz] : std::vector<std::pair<double, double>> {
             { 0.0, 500.0 }, { 0.5, 3400.0 }, { 1.0, 20000.0 }, { 30.0, 20000.0 }, { -1.0, 500.0 } })
    {
        SCOPED_TRACE (v);
        auto core = prepared ({ { "fLPFrequency", v } });
        settle (*core);
        const auto& s = core->getSettings();
        EXPECT_NEAR (s.outputs[ResoDelayEngine<float>::leftSecond].frequency.current, hz, 0.01);
        EXPECT_NEAR (s.outputs[ResoDelayEngine<float>::rightSecond].frequency.current, hz, 0.01);
        EXPECT_NEAR (s.outputs[ResoDelayEngine<float>::leftFirst].frequency.current, 3250.0, 1e-3);
    }
}

// A scale change: 0.1 s fade-out of the banks, the switch, a 0.1 s fade-in.
// Set back during the fade-out, the fade ends at once.
TEST (ResoDelay, ScaleChangeFadesOutAndIn)
{
    auto core = prepared ({});
    settle (*core);
    const auto& e = core->getEngine();
    core->setParameter ("iScale", 3);
    std::vector<float> level;
    float x = 0.0f;
    for (int i = 0; i < 10000; ++i)
    {
        core->processMono (x);
        level.push_back (e.fadeLevel);
    }
    const auto bottom = size_t (std::min_element (level.begin(), level.end()) - level.begin());
    EXPECT_EQ (level[bottom], 0.0f);
    EXPECT_NEAR (double (bottom), 4410.0, 5.0);
    EXPECT_NEAR (level[2205], 0.5f, 2e-3f);
    EXPECT_NEAR (level[4410 + 2205 + 8], 0.5f, 3e-3f);
    EXPECT_EQ (level.back(), 1.0f);
    EXPECT_FALSE (e.fading);
    EXPECT_EQ (e.weights[9], 1.0f); // the new row

    core->setParameter ("iScale", 1);
    for (int i = 0; i < 1000; ++i)
        core->processMono (x);
    EXPECT_TRUE (e.fading);
    EXPECT_LT (e.fadeLevel, 0.8f);
    core->setParameter ("iScale", 3);
    for (int i = 0; i < 4; ++i)
        core->processMono (x);
    EXPECT_FALSE (e.fading);
    EXPECT_EQ (e.fadeLevel, 1.0f);
}

// Mix 0 is the dry input alone and feeds nothing into the bank; mix 1
// holds no dry input, only what comes 40 ms later.
TEST (ResoDelay, Mix)
{
    const auto x = fxsignals::pluck (330.0, kRate, size_t (0.5 * kRate));
    auto dry = prepared ({ { "fMix", 0.0 } });
    settle (*dry);
    const auto y = fxsignals::runMono (*dry, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], double (float (x[i]))) << i;
    for (float v : dry->getEngine().bankL.y)
        EXPECT_EQ (v, 0.0f);

    auto wet = prepared ({ { "fMix", 1.0 } });
    const auto z = stereoechochecks::impulseResponse (*wet, kRate, 4000);
    EXPECT_EQ (stereoechochecks::firstNonZero (z.l), 1764u);
    EXPECT_GT (energy (z.l, 1764, 4000), 1e-6);
}

// The onset gate: once the detector has watched a second, an attack closes
// the excitation gate over the look-ahead and opens it again, at the attack
// time, as the attack reaches the bank. The threshold after a trigger is
// the size of the step that caused it, so a held note does not keep
// retriggering (a rising step has a negative difference).
TEST (ResoDelay, OnsetGateAndAttack)
{
    struct Case
    {
        double attackMs;
        size_t at;
        float gate;
    };
    for (const Case& k : std::vector<Case> { { 0.0, 1500, 0.0f },
                                             { 0.0, 1770, 1.0f },
                                             { 100.0, 1765 + 2205, 0.5f },
                                             { 100.0, 1765 + 4500, 1.0f },
                                             { 1e9, 1765 + 2205, 0.05f } })
    {
        SCOPED_TRACE (testing::Message() << k.attackMs << " ms at " << k.at);
        auto core = prepared ({ { "iAttack", k.attackMs } });
        const auto& e = core->getEngine();
        stereoechochecks::settle (*core, kRate, 1.2);
        EXPECT_EQ (e.gate, 1.0f);
        float x = 0.3f;
        std::vector<float> gate;
        for (size_t i = 0; i <= k.at; ++i)
        {
            x = 0.3f;
            core->processMono (x);
            gate.push_back (e.gate);
        }
        EXPECT_NEAR (gate.back(), k.gate, 2e-3f);
        EXPECT_LT (gate[1470], 1e-6f);
    }

    // Within the first second no onset closes the gate.
    auto core = prepared ({});
    stereoechochecks::settle (*core, kRate, 0.5);
    float x = 0.3f;
    for (int i = 0; i < 2000; ++i)
    {
        x = 0.3f;
        core->processMono (x);
        ASSERT_EQ (core->getEngine().gate, 1.0f) << i;
    }
}

// An impulse rings the bank; the lowest left resonator (532 + 2 samples
// round its loop, at loop gain 0.98525 x 1.002) falls by that gain per
// pass, times the slope of the saturation at small signals. (A small
// impulse: the saturation of a large one would add its own loss.) The tail reports the look-ahead and the slowest ring-down.
TEST (ResoDelay, RingsDownAtTheLoopGain)
{
    auto core = prepared ({ { "fMix", 1.0 }, { "iScale", 15 } });
    const auto y = stereoechochecks::impulseResponse (*core, kRate, size_t (3.0 * kRate), 0.01, 0.0);
    const double hz = kRate / 534.0;
    const auto n = size_t (0.5 * kRate);
    const double early = fxsignals::magnitudeAt (y.l, size_t (1.0 * kRate), n, kRate, hz);
    const double late = fxsignals::magnitudeAt (y.l, size_t (2.0 * kRate), n, kRate, hz);
    // The loop's saturation table passes small signals at its own slope.
    const auto table = fxStoredShaperTable<float> (FxWaveshaperKind::tanh4);
    const double slope = double (table.evaluate (0.002f)) / 0.002;
    const double perSecond = std::pow (0.98525 * 1.002 * slope, kRate / 534.0);
    EXPECT_NEAR (late / early, perSecond, 0.03 * perSecond);

    const auto& e = core->getEngine();
    EXPECT_NEAR (core->tailSeconds(),
                 0.04 + fxFeedbackTailSeconds (535.0 / kRate, double (e.loopGain * e.loopFactor), kFxMaxTailSeconds),
                 1e-6);
}

// Below 40 kHz the excitation filter's 20 kHz coefficient would be
// unstable while the gate closes; it stays below half the rate, and an
// onset at 22.05 kHz plays out bounded.
TEST (ResoDelay, ExcitationFilterStaysStableAtLowRates)
{
    EXPECT_NEAR (prepared ({}, 32000.0)->getEngine().c20, 0.860060, 1e-5); // not yet rebuilt
    for (double rate : { 22050.0, 32000.0 })
    {
        SCOPED_TRACE (rate);
        auto core = prepared ({}, rate);
        stereoechochecks::settle (*core, rate, 1.2);
        EXPECT_NEAR (core->getEngine().c20, 0.928907, 1e-5);
        auto x = fxsignals::pluck (330.0, rate, size_t (1.0 * rate), 0.8);
        const auto y = fxsignals::runMono (*core, x);
        EXPECT_LT (stereoechochecks::peak (y, 0, y.size()), 10.0);
        EXPECT_LT (core->getEngine().gate, 1.0f + 1e-6f);
    }
}

// processMono plays the pair (x, x) and answers the mean of the outputs;
// the float core follows the double one.
TEST (ResoDelay, MonoIsTheMeanAndFloatFollowsDouble)
{
    auto mono = prepared ({});
    auto stereo = prepared ({});
    const auto x = fxsignals::pluck (330.0, kRate, size_t (1.5 * kRate));
    const auto m = fxsignals::runMono (*mono, x);
    std::vector<double> l, r;
    fxsignals::runStereo (*stereo, x, x, l, r);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (float (m[i]), (float (l[i]) + float (r[i])) * 0.5f) << i;

    EXPECT_LT ((fxmodelchecks::floatAgainstDouble<ZEPH_ResoDelay> (48000.0, { { "fFeedback", 0.8 } },
                                                                  fxsignals::pluck (220.0, 48000.0, 48000))),
               1e-3);
}

namespace
{
// Every tap of both banks within one wrap of the rows the write position
// cycles through, and those rows within the ring.
void expectTapsWithinTheRing (const ResoDelayEngine<float>& e)
{
    for (const auto* bank : { &e.bankL, &e.bankR })
    {
        ASSERT_EQ (bank->ring.size(), size_t (bank->length) * size_t (kResoVoices));
        ASSERT_LE (bank->cycle, bank->length);
        ASSERT_LT (bank->writeRow, bank->cycle);
        for (const auto d : bank->delay)
        {
            ASSERT_GE (d, 0);
            ASSERT_LT (d, bank->cycle);
        }
    }
}
} // namespace

// A new rate while a fade-in runs, with a second change waiting behind it
// (a range one lower doubles the delays): the rate's banks are silent, so
// the fade ends and every waiting change is tuned at once at the new rate.
// From a higher rate the old delays are longer than the new ring holds.
// Checked on the engine with the rate applied at once, and through a
// re-prepare of the core.
TEST (ResoDelay, RateChangeDuringAFadeRetunesWithinTheNewRing)
{
    struct Case
    {
        double from, to;
        Values start, fading, waiting;
    };
    for (const Case& k : std::vector<Case> {
             { 192000.0, 44100.0, { { "iRange", 0 } }, { { "iScale", 3 } }, { { "iKey", 4 } } },
             { 192000.0, 22050.0, {}, { { "fWidth", -1.0 } }, { { "iRange", 0 } } },
             { 96000.0, 32000.0, { { "iRange", 0 } }, { { "iKey", 7 } }, { { "fWidth", 1.0 } } },
             { 44100.0, 192000.0, {}, { { "iScale", 5 } }, { { "iRange", 3 } } } })
    {
        SCOPED_TRACE (testing::Message() << k.from << " Hz to " << k.to << " Hz");
        auto core = prepared (k.start, k.from);
        settle (*core, k.from);
        for (const auto& [name, value] : k.fading)
            core->setParameter (name, float (value));
        // Through the fade-out, into the fade-in.
        fxmodelchecks::playConstant (*core, int (0.13 * k.from));
        const auto& e = core->getEngine();
        ASSERT_TRUE (e.fading);
        ASSERT_LT (e.fadeStep, 0.0f);
        for (const auto& [name, value] : k.waiting)
            core->setParameter (name, float (value));
        fxmodelchecks::playConstant (*core, 8);

        Values all = k.start;
        all.insert (all.end(), k.fading.begin(), k.fading.end());
        all.insert (all.end(), k.waiting.begin(), k.waiting.end());
        // A new core takes the changes one fade after another.
        auto fresh = prepared (all, k.to);
        stereoechochecks::settle (*fresh, k.to, 1.0);
        const auto& want = fresh->getEngine();

        auto engine = e;
        auto settings = core->getSettings();
        engine.reserve (float (k.to));
        settings.sampleRate.set (float (k.to));
        engine.applySettings (settings, 4);
        expectTapsWithinTheRing (engine);
        EXPECT_FALSE (engine.fading);
        EXPECT_EQ (engine.fadeLevel, 1.0f);
        EXPECT_EQ (delaysOf (engine.bankL), delaysOf (want.bankL));
        EXPECT_EQ (delaysOf (engine.bankR), delaysOf (want.bankR));
        EXPECT_EQ (engine.weights, want.weights);

        core->prepare (float (k.to));
        const auto x = fxsignals::pluck (330.0, k.to, size_t (0.05 * k.to));
        for (size_t i = 0; i < x.size(); ++i)
        {
            float y = float (x[i]);
            core->processMono (y);
            ASSERT_TRUE (std::isfinite (y)) << i;
            ASSERT_NO_FATAL_FAILURE (expectTapsWithinTheRing (e)) << i;
        }
        EXPECT_FALSE (e.fading);
        EXPECT_EQ (delaysOf (e.bankL), delaysOf (want.bankL));
        EXPECT_EQ (delaysOf (e.bankR), delaysOf (want.bankR));
        EXPECT_EQ (e.weights, want.weights);
    }
}
} // namespace
} // namespace resodelay_tests
