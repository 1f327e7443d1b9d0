// The capo, drop-tune and whammy pedals: pitch ratios measured on a sine
// against powers of the semitone constant, the kind tables, mix and level,
// latency, the stereo right channel, glides without clicks, the dry path
// after a reset, float against double, and the registry rows.
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/pitch/capo.h"
#include "models/effects/pitch/droptune.h"
#include "models/effects/pitch/whammy.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace pitchpedals_tests
{
namespace
{

using namespace fxsignals;

namespace
{
double maxStep (const std::vector<double>& y, size_t from)
{
    double m = 0.0;
    for (size_t i = from + 1; i < y.size(); ++i)
        m = std::max (m, std::abs (y[i] - y[i - 1]));
    return m;
}

double peak (const std::vector<double>& y, size_t from)
{
    double m = 0.0;
    for (size_t i = from; i < y.size(); ++i)
        m = std::max (m, std::abs (y[i]));
    return m;
}

//==============================================================================
// Registry rows and creation.

TEST (PitchPedalRegistry, ThreeRowsInOrderWithTheirTexts)
{
    fillCircuitRegistry();
    struct Row
    {
        const char* type;
        const char* keywords;
        const char* description;
        const char* date;
    };
    const Row rows[] = {
        { "whammyZEPH_circuit", "Digital Whammy Pedal", "Digital Whammy circuit", "220926" },
        { "dropTuneZEPH_circuit", "DropTune Pedal", "DropTune Pedal circuit", "210729" },
        { "capoZEPH_circuit", "Capo Pedal", "Capo Pedal circuit", "210730" },
    };
    int first = -1;
    for (int i = 0; i < circuitRegistry::size(); ++i)
        if (circuitRegistry::get (i).typeName == rows[0].type)
            first = i;
    ASSERT_GE (first, 0);
    ASSERT_LE (first + 3, circuitRegistry::size());
    for (int k = 0; k < 3; ++k)
    {
        const auto& e = circuitRegistry::get (first + k);
        SCOPED_TRACE (rows[k].type);
        EXPECT_EQ (e.typeName, rows[k].type);
        EXPECT_EQ (e.searchText, juce::String (rows[k].type) + " " + rows[k].keywords);
        EXPECT_EQ (e.description, rows[k].description);
        EXPECT_EQ (e.categories, juce::StringArray ("Misc"));
        EXPECT_EQ (e.date, rows[k].date);

        auto f = createFloatCircuit (rows[k].type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        auto d = createDoubleCircuit (rows[k].type, 2, juce::ValueTree ("circuit"), nullptr, nullptr);
        EXPECT_NE (f, nullptr);
        EXPECT_NE (d, nullptr);
    }
    EXPECT_NE (dynamic_cast<whammyZEPH_circuit<double>*> (
                   createDoubleCircuit ("whammyZEPH_circuit", 3, juce::ValueTree ("circuit"), nullptr, nullptr).get()),
               nullptr);
}

TEST (PitchPedalParameters, ListsInOrderWithDefaultsAndKinds)
{
    auto check = [] (const std::vector<FxParameter>& list, const fxmodelchecks::ParameterDefaults& expected)
    { fxmodelchecks::expectParameters (list, expected, true); };
    check (ZEPH_Capo<float>().getParameters(), { { "fMix", 0.5 }, { "fLevel", 1.0 }, { "fPitchShift", 0.0 }, { "iCapoKind", 11 } });
    check (ZEPH_Capo<double>().getParameters(), { { "fMix", 0.5 }, { "fLevel", 1.0 }, { "fPitchShift", 0.0 }, { "iCapoKind", 11 } });
    check (ZEPH_DropTune<float>().getParameters(), { { "fMix", 0.5 }, { "fLevel", 1.0 }, { "iDropTuneKind", 6 } });
    check (ZEPH_DropTune<double>().getParameters(), { { "fMix", 0.5 }, { "fLevel", 1.0 }, { "iDropTuneKind", 6 } });
    check (ZEPH_Whammy<float>().getParameters(), { { "fPitchShift", 0.0 }, { "fOffset", 0.0 }, { "iWhammyKind", 7 } });
    check (ZEPH_Whammy<double>().getParameters(), { { "fPitchShift", 0.0 }, { "fOffset", 0.0 }, { "iWhammyKind", 7 } });
}

//==============================================================================
// Kind tables, mix and level.

template <typename T>
void checkCapoKinds()
{
    const struct
    {
        double value;
        int span;
    } cases[] = { { 0, 1 }, { 4, 5 }, { 10, 11 }, { 11, 12 }, { 12, 12 }, { 255, 12 }, { -1, 12 }, { 256, 1 }, { 3.9, 4 }, { 1e30, 12 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ZEPH_Capo<T> capo;
        capo.prepare (T (48000));
        capo.setParameter ("iCapoKind", static_cast<T> (c.value));
        std::vector<double> x (8, 0.0);
        runMono (capo, x);
        EXPECT_EQ (capo.getSpan(), T (c.span));
        EXPECT_EQ (capo.getRatio(), semitoneRatio<T> (c.span));
        EXPECT_EQ (capo.getEngine().delayStep, semitoneRatio<T> (c.span) - T (1));
    }
}

TEST (CapoPedal, KindSelectsTheSpanAndItsRatio)
{
    checkCapoKinds<float>();
    checkCapoKinds<double>();
}

template <typename T>
void checkDropTuneKinds()
{
    const struct
    {
        double value;
        int semitones;
    } cases[] = { { 0, -1 }, { 6, -7 }, { 7, -8 }, { 8, -1 }, { 255, -1 }, { -1, -1 }, { 6.9, -7 }, { 1e30, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ZEPH_DropTune<T> drop;
        drop.prepare (T (48000));
        drop.setParameter ("iDropTuneKind", static_cast<T> (c.value));
        std::vector<double> x (8, 0.0);
        runMono (drop, x);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (drop.getChannel (ch).semitones, T (c.semitones));
            EXPECT_EQ (drop.getChannel (ch).engine.delayStep, semitoneRatio<T> (c.semitones) - T (1));
        }
    }
}

TEST (DropTunePedal, KindSelectsTheTranspositionOnBothChannels)
{
    checkDropTuneKinds<float>();
    checkDropTuneKinds<double>();
    // The engines' ratio for each kind is the kind table's, to the digits it
    // is published with.
    const double ratios[] = { 0.94387424, 0.89089864, 0.84089631, 0.7937004, 0.74915338, 0.70710659, 0.66741973, 0.6299603 };
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE (k);
        ZEPH_DropTune<float> drop;
        drop.prepare (48000.0f);
        drop.setParameter ("iDropTuneKind", static_cast<float> (k));
        std::vector<double> x (8, 0.0);
        runMono (drop, x);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (drop.getChannel (ch).engine.delayStep + 1.0f, ratios[k], 1e-7);
    }
}

TEST (PitchPedals, MixAndLevelAtDefaults)
{
    const double equalPower = std::cos (kPi / 4.0);
    const double level = std::pow (10.0, 0.3);
    ZEPH_Capo<float> capo;
    EXPECT_NEAR (capo.getDryGain(), equalPower, 1e-7);
    EXPECT_NEAR (capo.getWetGain(), equalPower, 1e-7);
    EXPECT_NEAR (capo.getLevelGain(), level, 1e-6);
    EXPECT_NEAR (capo.getRatio(), 2.000001, 1e-6);
    ZEPH_DropTune<double> drop;
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (drop.getChannel (ch).mixer.dryGain, equalPower, 1e-15);
        EXPECT_NEAR (drop.getChannel (ch).mixer.wetGain, equalPower, 1e-15);
        EXPECT_NEAR (drop.getChannel (ch).engine.levelGain, level, 1e-14);
        EXPECT_EQ (drop.getChannel (ch).semitones, -7.0);
    }
}

// Level 0 is -60 dB and glides there over 0.125 s; the capo's level acts
// on the sum, the drop-tune's on the wet path only.
TEST (PitchPedals, LevelGlidesToItsLawAndActsWhereItShould)
{
    ZEPH_Capo<double> capo;
    capo.prepare (48000.0);
    capo.setParameter ("fLevel", 0.0);
    std::vector<double> x (6000, 0.0);
    runMono (capo, x);
    EXPECT_NEAR (capo.getLevelGain(), 0.001, 1e-12);

    // Mix 0 and level 0 on the drop-tune: the dry path at unity.
    ZEPH_DropTune<double> drop;
    drop.setParameter ("fMix", 0.0);
    drop.setParameter ("fLevel", 0.0);
    drop.prepare (48000.0);
    const auto in = sine (200.0, 48000.0, 12000);
    const auto out = runMono (drop, in);
    for (size_t i = 7000; i < in.size(); ++i)
        ASSERT_NEAR (out[i], in[i], 1e-12) << i;
}

//==============================================================================
// Dry path: immediate after every prepare and reset.

template <class Core>
void checkDryPathStartsSettled (const char* name, double gain)
{
    using T = typename Core::sample_type;
    SCOPED_TRACE (name);
    Core core;
    core.setParameter ("fMix", T (0));
    core.prepare (T (48000)); // a new rate snaps the mix
    const auto in = sine (440.0, 48000.0, 4800, 0.5);
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto out = runMono (core, in);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR (out[i], in[i] * gain, 1e-6) << "pass " << pass << ", sample " << i;
        core.reset();
    }
}

TEST (PitchPedals, DryPathHasNoDelayFromTheFirstSampleAfterPrepareOrReset)
{
    checkDryPathStartsSettled<ZEPH_Capo<float>> ("capo float", std::pow (10.0, 0.3));
    checkDryPathStartsSettled<ZEPH_Capo<double>> ("capo double", std::pow (10.0, 0.3));
    checkDryPathStartsSettled<ZEPH_DropTune<float>> ("drop-tune float", 1.0);
    checkDryPathStartsSettled<ZEPH_DropTune<double>> ("drop-tune double", 1.0);
}

//==============================================================================
// Pitch ratios.

struct RatioCase
{
    const char* parameter;
    double kind;
    double inputHz;
    double semitones;
};

template <class Core>
void checkRatios (const std::vector<RatioCase>& cases, double fs, std::function<void (Core&)> setup)
{
    using T = typename Core::sample_type;
    const size_t n = static_cast<size_t> (fs * 1.5);
    const size_t from = static_cast<size_t> (fs * 0.6), len = static_cast<size_t> (fs * 0.8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.parameter << " " << c.kind << " at " << fs);
        Core core;
        core.setParameter (c.parameter, T (c.kind));
        setup (core);
        core.prepare (T (fs));
        const auto out = runMono (core, sine (c.inputHz, fs, n));
        const double expected = c.inputHz * std::pow (1.0594630943592953, c.semitones);
        const double measured = peakFrequency (out, from, len, fs, 0.8 * expected, 1.25 * expected);
        EXPECT_NEAR (measured / expected, 1.0, 0.004) << measured << " Hz, expected " << expected;
        // The shifted tone dominates what is left of the input's.
        EXPECT_GT (magnitudeAt (out, from, len, fs, expected), 4.0 * magnitudeAt (out, from, len, fs, c.inputHz));
    }
}

TEST (CapoPedal, ShiftsASineUpByItsSpan)
{
    const std::vector<RatioCase> cases = { { "iCapoKind", 0, 220.0, 1 }, { "iCapoKind", 4, 220.0, 5 },
                                           { "iCapoKind", 6, 196.0, 7 }, { "iCapoKind", 11, 220.0, 12 } };
    auto wetOnly = [] (auto& c) { c.setParameter ("fMix", 1); };
    checkRatios<ZEPH_Capo<float>> (cases, 44100.0, wetOnly);
    checkRatios<ZEPH_Capo<double>> ({ cases.back() }, 96000.0, wetOnly);
}

TEST (DropTunePedal, ShiftsASineDownByItsKind)
{
    const std::vector<RatioCase> cases = { { "iDropTuneKind", 0, 330.0, -1 }, { "iDropTuneKind", 4, 330.0, -5 },
                                           { "iDropTuneKind", 6, 330.0, -7 }, { "iDropTuneKind", 7, 247.0, -8 } };
    auto wetOnly = [] (auto& c) { c.setParameter ("fMix", 1); };
    checkRatios<ZEPH_DropTune<float>> (cases, 44100.0, wetOnly);
    checkRatios<ZEPH_DropTune<double>> ({ cases[2] }, 96000.0, wetOnly);
}

TEST (WhammyPedal, PedalAndOffsetSetTheInterval)
{
    struct Case
    {
        double kind, pedal, offset, semitones;
    };
    const Case cases[] = {
        { 7, 1.0, 0.0, -12 }, { 1, 0.5, 0.0, 6 }, { 7, 0.75, 0.5, -6 }, { 0, 1.0, 0.0, 24 },
        { 300, 1.0, 0.0, 24 }, { 8, 1.0, 0.0, -24 }, { 9, 1.0, 0.0, -36 }, { 2, 1.0, 0.0, 7 }, { 4, 1.0, 0.0, -2 },
        { 7.9, 1.0, 0.0, -12 }, { 7, 0.3, 0.5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " pedal " << c.pedal << " offset " << c.offset);
        ZEPH_Whammy<float> w;
        w.prepare (44100.0f);
        w.setParameter ("iWhammyKind", float (c.kind));
        w.setParameter ("fPitchShift", float (c.pedal));
        w.setParameter ("fOffset", float (c.offset));
        const double inputHz = c.semitones < -30 ? 1760.0 : (c.semitones < -20 ? 880.0 : 220.0);
        const auto out = runMono (w, sine (inputHz, 44100.0, 66150));
        // The pedal glide has landed: the ratio is the power exactly.
        EXPECT_EQ (w.getRatio(), c.semitones == 0 ? 1.0f : semitoneRatio<float> (c.semitones));
        const double expected = inputHz * std::pow (1.0594630943592953, c.semitones);
        const double measured = peakFrequency (out, 26460, 32768, 44100.0, 0.8 * expected, 1.25 * expected);
        // Two octaves and more down, the splices (placed on a 0.25 ms grid)
        // come every few periods and pull the spectral peak by up to 1 %.
        const double tolerance = std::abs (c.semitones) >= 24 ? 0.01 : 0.004;
        EXPECT_NEAR (measured / expected, 1.0, tolerance) << measured << " Hz, expected " << expected;
    }
}

// An offset at the toe with the pedal beyond it would divide by zero; both
// are used within their travel.
TEST (WhammyPedal, OffsetAtTheToeAndPedalsBeyondTheTravelStayFinite)
{
    EXPECT_EQ (ZEPH_Whammy<double>::ratioOf (2.0, 1.0, 12.0), std::pow (1.0594630943592953, 12.0));
    EXPECT_EQ (ZEPH_Whammy<double>::ratioOf (1e30, -5.0, -12.0), std::pow (1.0594630943592953, -12.0));
    EXPECT_EQ (ZEPH_Whammy<float>::ratioOf (-3.0f, 0.0f, 24.0f), 1.0f);
    ZEPH_Whammy<float> w;
    w.prepare (48000.0f);
    w.setParameter ("fOffset", 1.0f);
    w.setParameter ("fPitchShift", 2.0f);
    const auto out = runMono (w, sine (220.0, 48000.0, 24000));
    EXPECT_TRUE (std::isfinite (w.getRatio()));
    for (double y : out)
        ASSERT_TRUE (std::isfinite (y));
}

//==============================================================================
// Latency.

// At unison the whammy is its 10 kHz pre-filter behind the head delay of a
// fresh shifter: half a 60 Hz period, rounded, plus two samples.
TEST (WhammyPedal, UnisonIsTheHeadDelayLate)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        const auto headDelay = static_cast<size_t> (std::floor (std::round (fs / 60.0) * 0.5)) + 2;
        ZEPH_Whammy<double> w;
        w.prepare (fs);
        std::vector<double> impulse (4096, 0.0);
        impulse[0] = 1.0;
        const auto out = runMono (w, impulse);
        for (size_t i = 0; i < headDelay; ++i)
            ASSERT_EQ (out[i], 0.0) << i;
        EXPECT_GT (out[headDelay], 0.0);
        double sum = 0.0;
        for (double y : out)
            sum += y;
        EXPECT_NEAR (sum, 1.0, 1e-9); // the pre-filter has unity gain at DC
    }
}

//==============================================================================
// Stereo.

// With default settings at 44.1 kHz the right channel plays the shifted
// signal as the left one does; identical inputs give identical outputs.
TEST (DropTunePedal, RightChannelCarriesTheShiftAtDefaults)
{
    for (const double fs : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (fs);
        ZEPH_DropTune<float> drop;
        drop.prepare (float (fs));
        const auto in = sine (330.0, fs, static_cast<size_t> (fs * 1.2));
        std::vector<double> l, r;
        runStereo (drop, in, in, l, r);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (l[i], r[i]) << i;
        const size_t from = static_cast<size_t> (fs * 0.4), len = static_cast<size_t> (fs * 0.7);
        const double shifted = 330.0 * std::pow (1.0594631, -7.0);
        // Wet 0.707 x 1.995 against dry 0.707.
        EXPECT_GT (magnitudeAt (r, from, len, fs, shifted), 1.2 * magnitudeAt (r, from, len, fs, 330.0));
    }
}

// The drop-tune runs its two engines side by side in stereo. Against the
// same engines run one after the other, the outputs and the heads must be
// the same to the bit: different tones with onsets on the two channels, at
// both decimations, across a change of transposition (new filters), through
// a mono stretch (the left engine alone, which moves its analysis ring away
// from the right one's) and back to stereo.
template <typename T>
void expectPairMatchesOneAfterTheOther (double fs, int semitoneShift)
{
    SCOPED_TRACE (testing::Message() << (std::is_same_v<T, float> ? "float " : "double ") << fs << " Hz, "
                                     << semitoneShift << " semitones");
    FxDropTunePitchEngine<T> configured;
    auto settings = FxDropTuneEngineSettings<T>::fresh (static_cast<T> (fs));
    configured.rebuild();
    configured.configure (settings, 32);
    configured.semitones = static_cast<T> (semitoneShift);
    configured.delayStep = semitoneRatio<T> (semitoneShift) - T (1);
    configured.pitchChanged = true;
    configured.configure (settings, 32);

    FxDropTunePitchEngine<T> pairL = configured, pairR = configured;
    FxPitchEnginePairTables<T> tables;
    FxDropTunePitchEngine<T> oneL = configured, oneR = configured;
    const size_t n = static_cast<size_t> (fs * 1.5);
    const size_t monoFrom = n / 2, monoTo = monoFrom + static_cast<size_t> (fs * 0.1) + 7;
    const auto toneL = sine (196.0, fs, n, 0.5);
    const auto toneR = sine (247.0, fs, n, 0.4, 1.0);
    for (size_t i = 0; i < n; ++i)
    {
        // A plucked note every 0.3 s on the left, offset on the right.
        const double t = static_cast<double> (i) / fs;
        T xl = static_cast<T> (toneL[i] * std::exp (-6.0 * std::fmod (t, 0.3)));
        T xr = static_cast<T> (toneR[i] * std::exp (-4.0 * std::fmod (t + 0.13, 0.3)));
        if (i == n / 3) // a new transposition designs new bands on all four
            for (auto* e : { &pairL, &pairR, &oneL, &oneR })
            {
                auto record = settings;
                e->semitones = static_cast<T> (semitoneShift == -1 ? -4 : semitoneShift + 1);
                e->delayStep = semitoneRatio<T> (static_cast<double> (e->semitones)) - T (1);
                e->pitchChanged = true;
                e->configure (record, 32);
            }
        if (i >= monoFrom && i < monoTo)
        {
            ASSERT_EQ (pairL.processSample (xl), oneL.processSample (xl)) << i;
            continue;
        }
        T yl = xl, yr = xr;
        FxDropTunePitchEngine<T>::processPair (tables, pairL, pairR, yl, yr);
        pairR.alignSplicedHeads (pairL);
        const T zl = oneL.processSample (xl);
        const T zr = oneR.processSample (xr);
        oneR.alignSplicedHeads (oneL);
        ASSERT_EQ (yl, zl) << i;
        ASSERT_EQ (yr, zr) << i;
        ASSERT_EQ (pairR.getReadDelay(), oneR.getReadDelay()) << i;
        ASSERT_EQ (pairR.getHighReadDelay(), oneR.getHighReadDelay()) << i;
        ASSERT_EQ (pairR.getPeriod(), oneR.getPeriod()) << i;
        ASSERT_EQ (pairL.getPeriod(), oneL.getPeriod()) << i;
    }
    // The signal reached the wet path and the tracker followed it.
    EXPECT_NE (pairL.getPeriod(), configured.getPeriod());
    EXPECT_NE (pairR.getPeriod(), configured.getPeriod());
}

TEST (DropTunePedal, EnginesSideBySideMatchThemOneAfterTheOther)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const int shift : { -1, -5, -8 })
        {
            expectPairMatchesOneAfterTheOther<float> (fs, shift);
            expectPairMatchesOneAfterTheOther<double> (fs, shift);
        }
}

// Different signals on the two channels, with the mix and level gliding:
// the right channel's steps stay those of its tones; its heads never jump
// to the left's while heard.
TEST (DropTunePedal, RightChannelDoesNotClickWhileSettingsGlide)
{
    const double fs = 44100.0;
    const size_t n = static_cast<size_t> (fs * 2.0);
    auto l = sine (330.0, fs, n, 0.5);
    auto r = sine (147.0, fs, n, 0.5, 1.0);
    ZEPH_DropTune<double> drop;
    drop.prepare (fs);
    std::vector<double> outL (n), outR (n);
    for (size_t i = 0; i < n; ++i)
    {
        if (i % 2205 == 0) // a new target every 50 ms keeps the settings gliding
        {
            const double t = static_cast<double> (i) / static_cast<double> (n);
            drop.setParameter ("fMix", 0.5 + 0.4 * std::sin (6.0 * t));
            drop.setParameter ("fLevel", 0.9 - 0.2 * t);
        }
        double a = l[i], b = r[i];
        drop.processStereo (a, b);
        outL[i] = a;
        outR[i] = b;
    }
    const size_t from = static_cast<size_t> (fs * 0.3);
    const double bound = 0.1 * peak (outR, from);
    EXPECT_LT (maxStep (outR, from), bound);
    EXPECT_LT (maxStep (outL, from), 0.1 * peak (outL, from));

}

TEST (WhammyPedal, ChannelsDoNotClickWhileThePedalGlides)
{
    const double fs = 48000.0;
    const size_t n = static_cast<size_t> (fs * 2.0);
    auto l = sine (330.0, fs, n, 0.5);
    auto r = sine (147.0, fs, n, 0.5, 1.0);
    ZEPH_Whammy<float> w;
    w.prepare (float (fs));
    w.setParameter ("iWhammyKind", 1.0f);
    std::vector<double> outL (n), outR (n);
    for (size_t i = 0; i < n; ++i)
    {
        if (i % 4800 == 0)
            w.setParameter ("fPitchShift", float (0.5 + 0.5 * std::sin (static_cast<double> (i) / fs * 3.0)));
        float a = float (l[i]), b = float (r[i]);
        w.processStereo (a, b);
        outL[i] = a;
        outR[i] = b;
    }
    const size_t from = static_cast<size_t> (fs * 0.1);
    EXPECT_LT (maxStep (outR, from), 0.1 * peak (outR, from));
    EXPECT_LT (maxStep (outL, from), 0.1 * peak (outL, from));
}

//==============================================================================
// Float against double.

template <template <typename> class Core>
void checkPrecisionsAgree (const char* name, std::function<void (Core<float>&, Core<double>&)> setup)
{
    SCOPED_TRACE (name);
    const double fs = 48000.0;
    const auto in = sine (220.0, fs, 36000, 0.5);
    Core<float> f;
    Core<double> d;
    setup (f, d);
    f.prepare (float (fs));
    d.prepare (fs);
    const auto yf = runMono (f, in);
    const auto yd = runMono (d, in);
    // Until the first splices the two precisions run the same arithmetic;
    // the sound of the whole run has the same level and the same pitch.
    double err = 0.0, ref = 0.0;
    for (size_t i = 0; i < 2400; ++i)
    {
        err += (yf[i] - yd[i]) * (yf[i] - yd[i]);
        ref += yd[i] * yd[i];
    }
    EXPECT_LT (std::sqrt (err / std::max (ref, 1e-30)), 1e-4);
    double ef = 0.0, ed = 0.0;
    for (size_t i = 12000; i < in.size(); ++i)
    {
        ef += yf[i] * yf[i];
        ed += yd[i] * yd[i];
    }
    EXPECT_NEAR (std::sqrt (ef / ed), 1.0, 0.03);
    const double pd = peakFrequency (yd, 12000, 24000, fs, 50, 1000);
    EXPECT_NEAR (peakFrequency (yf, 12000, 24000, fs, 0.8 * pd, 1.25 * pd), pd, 1.0);
}

TEST (PitchPedals, FloatAndDoubleAgree)
{
    checkPrecisionsAgree<ZEPH_Capo> ("capo", [] (auto&, auto&) {});
    checkPrecisionsAgree<ZEPH_DropTune> ("drop-tune", [] (auto&, auto&) {});
    checkPrecisionsAgree<ZEPH_Whammy> ("whammy", [] (auto& f, auto& d) {
        f.setParameter ("fPitchShift", 1.0f);
        d.setParameter ("fPitchShift", 1.0);
    });
}
//==============================================================================
// In a module, through qv-netrun: each pedal by its type name, in float and
// double, mono and stereo, tuned by parameters stored on its circuit.

class PitchPedalNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (PitchPedalNetrun, EachPedalShiftsInAModule)
{
    constexpr double rate = 44100.0;
    const struct
    {
        const char* type;
        const char* set;
        double semitones;
    } pedals[] = {
        { "whammyZEPH_circuit", "2:fPitchShift=1", -12 },
        { "dropTuneZEPH_circuit", "2:fMix=1", -7 },
        { "capoZEPH_circuit", "2:fMix=1", 12 },
    };
    const auto in = sine (220.0, rate, static_cast<size_t> (1.5 * rate));
    writeInput (std::vector<float> (in.begin(), in.end()), rate);
    for (const auto& p : pedals)
    {
        SCOPED_TRACE (p.type);
        const double expected = 220.0 * std::pow (1.0594630943592953, p.semitones);
        eachRun (single (p.type), { p.set }, static_cast<int> (in.size()),
                 [&] (const juce::AudioBuffer<float>& audio, bool)
                 { fxmodelchecks::expectEveryChannelPeaksAt (audio, rate, expected, 0.8 * expected, 1.25 * expected, 26460, 32768, 0.004); });
        if (HasFatalFailure())
            return;
    }
}
} // namespace
} // namespace
} // namespace pitchpedals_tests
