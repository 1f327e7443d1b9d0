#include "models/effects/pitch/detune.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace detune_tests
{
namespace
{

// The detune model: registry row and defaults, the derived delays and gains,
// the dry delay of both voices, the dry and wet paths, the voices' pitch,
// width and one-voice routing, and the module run.
namespace
{
using Detune = ZEPH_Detune<float>;

std::unique_ptr<Detune> detuneAt (double rate, const std::vector<std::pair<const char*, double>>& knobs = {})
{
    return fxmodelchecks::preparedWith<Detune> (rate, knobs);
}

// n stereo samples through the core; outputs appended.
void play (Detune& core, const std::vector<double>& l, const std::vector<double>& r, std::vector<double>& outL,
           std::vector<double>& outR)
{
    for (size_t i = 0; i < l.size(); ++i)
    {
        float a = float (l[i]), b = float (r[i]);
        core.processStereo (a, b);
        outL.push_back (a);
        outR.push_back (b);
    }
}

void silence (Detune& core, size_t n)
{
    std::vector<double> z (n, 0.0), l, r;
    play (core, z, z, l, r);
}
} // namespace

TEST (Detune, RegistryRowAndDefaults)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("DetuneZEPH_circuit", "DetuneZEPH_circuit Detune", "Detune Circuit",
                                                 "221110"),
               0);
    EXPECT_LT (effectrows::registryIndex ("CrybabyWah_circuit"), effectrows::registryIndex ("DetuneZEPH_circuit"));
    EXPECT_LT (effectrows::registryIndex ("DetuneZEPH_circuit"), effectrows::registryIndex ("dim_chorus_ZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<DetuneZEPH_circuit> ("DetuneZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "DetuneZEPH_circuit", { { "fDetune1", 0.35 }, { "fDetune2", 0.65 }, { "fMix", 0.5 }, { "fDelay1", 30.0 },
                                { "fDelay2", 30.0 }, { "fLowCut", 80.0 }, { "fHighCut", 7482.0 },
                                { "fLevel", 0.90909 }, { "fWidth", 1.0 }, { "iVoices", 1 } });
}

// The derived values of the knobs, by hand from their rules.
TEST (Detune, DerivedValues)
{
    EXPECT_EQ (DetuneChannel::latencyAllowance (44100.0f), 749u);
    EXPECT_EQ (DetuneChannel::latencyAllowance (96000.0f), 1632u);
    struct Case
    {
        float ms, fs;
        uint64_t samples;
    };
    for (const auto& c : { Case { 30.0f, 44100.0f, 575 }, Case { 30.9f, 44100.0f, 575 }, Case { 18.0f, 44100.0f, 45 },
                           Case { 17.0f, 44100.0f, 1 }, Case { 10.0f, 44100.0f, 1 }, Case { -500.0f, 44100.0f, 1 },
                           Case { 30.0f, 96000.0f, 1249 }, Case { 600.0f, 48000.0f, 27985 } })
    {
        SCOPED_TRACE (testing::Message() << c.ms << " ms at " << c.fs);
        EXPECT_EQ (DetuneChannel::readDelayFor (c.ms, c.fs), c.samples);
    }
    // Far beyond any line, without overflow: the engine limits it.
    EXPECT_GT (DetuneChannel::readDelayFor (1e30f, 48000.0f), 1u << 30);

    const double cent = std::pow (2.0, 1.0 / 1200.0);
    EXPECT_NEAR (DetuneChannel::speedFor (0.0f), std::pow (cent, -50.0) - 1.0, 2e-7);
    EXPECT_NEAR (DetuneChannel::speedFor (0.35f), std::pow (cent, -15.0) - 1.0, 2e-7);
    EXPECT_NEAR (DetuneChannel::speedFor (0.65f), std::pow (cent, 15.0) - 1.0, 2e-7);
    EXPECT_NEAR (DetuneChannel::speedFor (1.0f), std::pow (cent, 50.0) - 1.0, 2e-7);
    EXPECT_NEAR (DetuneChannel::speedFor (0.5f), 0.0, 1e-7);
    // Knobs beyond their ends shift no further than the ends.
    EXPECT_EQ (DetuneChannel::speedFor (1e30f), DetuneChannel::speedFor (1.0f));
    EXPECT_EQ (DetuneChannel::speedFor (-1e30f), DetuneChannel::speedFor (0.0f));

    EXPECT_NEAR (DetuneChannel::outputGainFor (0.0f), 1e-3, 1e-9);
    EXPECT_NEAR (DetuneChannel::outputGainFor (0.90909f), 1.0, 1e-5);
    EXPECT_NEAR (DetuneChannel::outputGainFor (1.0f), std::pow (10.0, 0.3), 1e-5);
    EXPECT_EQ (DetuneChannel::outputGainFor (1e30f), DetuneChannel::outputGainFor (1.0f));
}

// At the defaults and 44.1 kHz: both voices read 575 samples late, the dry
// path one sample, an equal-power mix at 0 dB with voice 1 left and voice 2
// right, and the engine's lengths.
TEST (Detune, DefaultsAt44k)
{
    auto core = detuneAt (44100.0);
    silence (*core, 44100);
    const auto& ch = core->getChannel();
    EXPECT_EQ (ch.engine.readDelay[0], 575u);
    EXPECT_EQ (ch.engine.readDelay[1], 575u);
    EXPECT_EQ (ch.dryDelay, 1u);
    EXPECT_FLOAT_EQ (ch.dryGain, 0.70710677f);
    EXPECT_FLOAT_EQ (ch.wetGain, 0.70710677f);
    EXPECT_NEAR (ch.outputGain, 0.99999, 1e-5);
    EXPECT_FLOAT_EQ (ch.engine.width(), 1.0f);
    EXPECT_TRUE (ch.engine.twoVoices());
    EXPECT_NEAR (ch.engine.speed[0], std::pow (2.0, -15.0 / 1200.0) - 1.0, 2e-7);
    EXPECT_NEAR (ch.engine.speed[1], std::pow (2.0, 15.0 / 1200.0) - 1.0, 2e-7);

    EXPECT_FLOAT_EQ (ch.engine.fadeLength(), 441.0f);
    EXPECT_FLOAT_EQ (ch.engine.minimumHeadDelay(), 442.0f);
    EXPECT_EQ (ch.engine.historyLength(), 14113u);
    EXPECT_FLOAT_EQ (ch.engine.headLimit(), 0.15625f * 44100.0f);
    EXPECT_EQ (ch.engine.decimation(), 4);
    EXPECT_EQ (ch.engine.voiceLine (0).size(), 26505u);

    // Above 48 kHz the correlation decimates by 8, so its lags keep their
    // span in milliseconds.
    auto fast = detuneAt (96000.0);
    silence (*fast, 8);
    EXPECT_EQ (fast->getChannel().engine.decimation(), 8);
    EXPECT_FLOAT_EQ (fast->getChannel().engine.fadeLength(), 960.0f);
}

// The dry delay is one sample while either voice reads later than one
// sample, and the shifter's own lag (749 samples at 44.1 kHz) only when both
// read at once, whichever delay was written last.
TEST (Detune, DryDelayFollowsBothVoices)
{
    auto core = detuneAt (44100.0);
    silence (*core, 8);
    struct Step
    {
        const char* name;
        float ms;
        uint64_t dry;
    };
    for (const auto& s : { Step { "fDelay2", 10.0f, 1 }, Step { "fDelay1", 10.0f, 749 }, Step { "fDelay2", 30.0f, 1 },
                           Step { "fDelay2", 17.0f, 749 }, Step { "fDelay1", 18.0f, 1 } })
    {
        SCOPED_TRACE (testing::Message() << s.name << " = " << s.ms);
        core->setParameter (s.name, s.ms);
        silence (*core, 4);
        EXPECT_EQ (core->getChannel().dryDelay, s.dry);
    }
    // Each delay sets its own voice only.
    EXPECT_EQ (core->getChannel().engine.readDelay[0], 45u);
    EXPECT_EQ (core->getChannel().engine.readDelay[1], 1u);
}

// Mix 0 passes the dry signal alone, delayed by the dry delay and scaled by
// the level; mix 1 the voices alone, which reach the output no sooner than
// their read delay plus the shortest head delay.
TEST (Detune, DryAndWetPaths)
{
    const auto x = fxsignals::sine (330.0, 44100.0, 8192, 0.5);
    for (const float delayMs : { 30.0f, 10.0f })
    {
        SCOPED_TRACE (delayMs);
        auto core = detuneAt (44100.0, { { "fMix", 0.0 }, { "fDelay1", delayMs }, { "fDelay2", delayMs }, { "fLevel", 0.5 } });
        // Past the dry lines' glides (0.2 s each: to the one-sample delay of
        // the first samples, then to the delay set).
        silence (*core, 32768);
        std::vector<double> l, r;
        play (*core, x, x, l, r);
        const size_t lag = delayMs > 17.0f ? 1 : 749;
        const double g = std::pow (10.0, 3.3 * 0.5 - 3.0);
        double worst = 0.0;
        for (size_t i = lag; i < x.size(); ++i)
            worst = std::max ({ worst, std::abs (l[i] - g * float (x[i - lag])), std::abs (r[i] - g * float (x[i - lag])) });
        EXPECT_LT (worst, 1e-6);
    }

    auto wet = detuneAt (44100.0, { { "fMix", 1.0 } });
    silence (*wet, 8192);
    std::vector<double> impulse (4096, 0.0), l, r;
    impulse[0] = 1.0;
    play (*wet, impulse, impulse, l, r);
    const size_t earliest = 575 + 442 - 1;
    // The dry gain at mix 1 is cos (pi / 2) in float, not quite 0.
    for (size_t i = 0; i < earliest; ++i)
        ASSERT_LT (std::abs (l[i]), 1e-7) << i;
    EXPECT_GT (fxsignals::rms (l, earliest, l.size()), 1e-4);
}

// Each voice plays the input shifted by its detune, voice 1 on the left
// and voice 2 on the right: +-50 cents at the ends of the knobs, whatever
// the rate.
TEST (Detune, VoicesShiftByTheirCents)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto core = detuneAt (rate, { { "fDetune1", 1.0 }, { "fDetune2", 0.0 }, { "fMix", 1.0 } });
        const auto n = size_t (rate * 2.0);
        const auto x = fxsignals::sine (440.0, rate, n, 0.3);
        std::vector<double> l, r;
        play (*core, x, x, l, r);
        const auto from = size_t (rate * 0.5);
        EXPECT_NEAR (fxsignals::peakFrequency (l, from, n - from, rate, 400.0, 480.0), 440.0 * std::pow (2.0, 50.0 / 1200.0), 1.0);
        EXPECT_NEAR (fxsignals::peakFrequency (r, from, n - from, rate, 400.0, 480.0), 440.0 * std::pow (2.0, -50.0 / 1200.0), 1.0);
    }
}

// Width 1 keeps the voices on their sides, -1 swaps them exactly, 0 puts
// their average on both; with one voice both sides carry voice 1 (through
// the two read delays, equal here).
TEST (Detune, WidthAndOneVoice)
{
    const auto l = fxsignals::sine (220.0, 48000.0, 24000, 0.3);
    const auto r = fxsignals::sine (330.0, 48000.0, 24000, 0.3);
    auto run = [&] (std::vector<std::pair<const char*, double>> knobs, std::vector<double>& oL, std::vector<double>& oR) {
        knobs.push_back ({ "fMix", 1.0 });
        auto core = detuneAt (48000.0, knobs);
        play (*core, l, r, oL, oR);
    };
    std::vector<double> aL, aR, bL, bR, cL, cR, dL, dR;
    run ({ { "fWidth", 1.0 } }, aL, aR);
    run ({ { "fWidth", -1.0 } }, bL, bR);
    run ({ { "fWidth", 0.0 } }, cL, cR);
    run ({ { "iVoices", 0.0 } }, dL, dR);
    // After the width's glide from its starting value.
    const size_t from = 12000;
    double swapped = 0.0, centred = 0.0, oneVoice = 0.0;
    for (size_t i = from; i < l.size(); ++i)
    {
        swapped = std::max ({ swapped, std::abs (bL[i] - aR[i]), std::abs (bR[i] - aL[i]) });
        centred = std::max (centred, std::abs (cL[i] - cR[i]));
        oneVoice = std::max (oneVoice, std::abs (dL[i] - dR[i]));
    }
    EXPECT_LT (swapped, 1e-6);
    EXPECT_LT (centred, 1e-6);
    EXPECT_LT (oneVoice, 1e-6);
    EXPECT_GT (fxsignals::rms (dR, from, dR.size()), 1e-2);
    EXPECT_GT (fxsignals::relativeError (aL, aR, from, l.size()), 0.5);
}

// Engine rules by hand at 44.1 kHz. Without detune the heads stand still:
// a head above SLo + Dmin (1.002 Dlag + 442 on silence, where every period
// search gives Dlag = 0.033 fs) jumps down by SLo once per sample until it
// is at or below that bound. A jump of the input closes the onset gate for
// 0.021 fs samples.
TEST (Detune, EngineHeadsAndOnsetGate)
{
    DetuneEngineSettings s;
    s.init (44100.0f);
    auto engine = std::make_unique<DetuneEngine>();
    engine->configure (s);
    engine->speed[0] = engine->speed[1] = 0.0f;
    engine->readDelay[0] = engine->readDelay[1] = 1;
    for (int i = 0; i < 4; ++i)
        engine->process (0.0f, 0.0f);
    const float lag = 0.033f * 44100.0f;
    EXPECT_FLOAT_EQ (engine->period(), lag);
    const float splice = 1.002f * lag;
    const float expected = 0.09166667f * 44100.0f - 2.0f * splice;
    EXPECT_NEAR (engine->voice (0).lowA, expected, 1e-2);
    EXPECT_NEAR (engine->voice (1).highA, 0.09166667f * 44100.0f - 2.0f * 0.994f * lag, 1e-2);
    for (int i = 0; i < 1000; ++i)
        engine->process (0.0f, 0.0f);
    EXPECT_NEAR (engine->voice (0).lowA, expected, 1e-2);

    // A settled low signal, then a step.
    for (int i = 0; i < 8000; ++i)
        engine->process (1e-3f * float (std::sin (i * 0.05)), 0.0f);
    EXPECT_EQ (engine->onsetGate().gate, 1.0f);
    engine->process (0.5f, 0.5f);
    engine->process (0.5f, 0.5f);
    EXPECT_EQ (engine->onsetGate().gate, 0.0f);
    int open = 0;
    while (engine->onsetGate().gate == 0.0f && open < 5000)
    {
        engine->process (0.5f, 0.5f);
        ++open;
    }
    EXPECT_NEAR (open, 0.021 * 44100.0, 3.0);
}

// The period search finds the first correlation peak of the input within
// the lag range (33 .. 87 ms): a 100 Hz tone repeats every 10 ms, so 40 ms.
TEST (Detune, PeriodOfAPeriodicInput)
{
    for (const float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        DetuneEngineSettings s;
        s.init (rate);
        auto engine = std::make_unique<DetuneEngine>();
        engine->configure (s);
        engine->speed[0] = -0.01f;
        engine->speed[1] = 0.01f;
        engine->readDelay[0] = engine->readDelay[1] = 1;
        const auto n = int (rate * 0.6f);
        for (int i = 0; i < n; ++i)
        {
            const float x = 0.3f * float (std::sin (2.0 * M_PI * 100.0 * i / rate));
            engine->process (x, x);
        }
        EXPECT_NEAR (engine->period(), 0.04f * rate, 0.002f * rate);
    }
}

class DetuneNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (DetuneNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.5);
    // Equal voices give both channels of a stereo run the mono output.
    const auto f = fxmodelchecks::coreOutput<Detune> (in, rate, { { "fDetune2", 0.35 } });
    expectPlaysAsTheCore (single ("DetuneZEPH_circuit"), { "2:fDetune2=0.35" }, f, 1e-4, 1.0);
}

// A cut set to 0 leaves its stage at the frequency it had; any other value
// redesigns both voices' stages at once.
TEST (Detune, CutOfZeroLeavesTheStage)
{
    DetuneEngineSettings s;
    s.init (48000.0f);
    auto engine = std::make_unique<DetuneEngine>();
    engine->configure (s);
    s.lowCut.set (80.0f);
    s.highCut.set (7482.0f);
    engine->configure (s);
    const auto low = engine->lowCutStage (1);
    const auto high = engine->highCutStage (0);
    EXPECT_NE (low.b0, 0.0f);
    s.lowCut.set (0.0f);
    s.highCut.set (0.0f);
    engine->configure (s);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (engine->lowCutStage (i).a1, low.a1);
        EXPECT_EQ (engine->lowCutStage (i).b0, low.b0);
        EXPECT_EQ (engine->highCutStage (i).a1, high.a1);
        EXPECT_EQ (engine->highCutStage (i).b0, high.b0);
    }
    s.lowCut.set (200.0f);
    engine->configure (s);
    EXPECT_NE (engine->lowCutStage (0).a1, low.a1);
    EXPECT_EQ (engine->lowCutStage (0).a1, engine->lowCutStage (1).a1);
    // Both sections of a cut follow it.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (engine->lowCutStage (i, 1).a1, engine->lowCutStage (i, 0).a1);
        EXPECT_EQ (engine->lowCutStage (i, 1).b0, engine->lowCutStage (i, 0).b0);
        EXPECT_EQ (engine->highCutStage (i, 1).a2, engine->highCutStage (i, 0).a2);
    }
}

// |H| of one RBJ low-pass or high-pass section at f.
double sectionGain (bool highpass, double corner, double f, double fs)
{
    const double q = 0.70710677, w0 = 2.0 * M_PI * corner / fs, alpha = std::sin (w0) / (2.0 * q), c = std::cos (w0);
    const double b0 = highpass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0, b1 = highpass ? -(1.0 + c) : 1.0 - c;
    const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * f / fs);
    const std::complex<double> num = b0 + b1 * z + b0 * z * z;
    const std::complex<double> den = (1.0 + alpha) - 2.0 * c * z + (1.0 - alpha) * z * z;
    return std::abs (num / den);
}

double toDb (double g) { return 20.0 * std::log10 (g); }

// Amplitude of the f component of x, over whole cycles.
double amplitudeAt (const std::vector<float>& x, double f, double fs)
{
    std::complex<double> sum;
    for (size_t i = 0; i < x.size(); ++i)
        sum += double (x[i]) * std::polar (1.0, -2.0 * M_PI * f * double (i) / fs);
    return 2.0 * std::abs (sum) / double (x.size());
}

// The cuts are each two sections in series: -6.02 dB at the corner and the
// square of one section's slope beyond it. Two engines with the voices
// unshifted hear the same sine and differ only in one cut, so the ratio of
// their outputs is that cut's response over the other setting's.
TEST (Detune, CutsFallAsTwoSectionsInSeries)
{
    constexpr float fs = 48000.0f;
    struct Case
    {
        bool highpass;
        float corner, f;
    };
    for (const auto& c : { Case { true, 200.0f, 200.0f }, Case { true, 200.0f, 100.0f }, Case { true, 200.0f, 50.0f },
                           Case { true, 200.0f, 400.0f }, Case { false, 2000.0f, 2000.0f },
                           Case { false, 2000.0f, 4000.0f }, Case { false, 2000.0f, 1000.0f } })
    {
        SCOPED_TRACE (testing::Message() << (c.highpass ? "low cut " : "high cut ") << c.corner << " Hz at " << c.f);
        DetuneEngineSettings cut, wide;
        cut.init (fs);
        wide.init (fs);
        auto a = std::make_unique<DetuneEngine>();
        auto b = std::make_unique<DetuneEngine>();
        a->configure (cut);
        b->configure (wide);
        (c.highpass ? cut.lowCut : cut.highCut).set (c.corner);
        a->configure (cut);

        std::vector<float> outA, outB;
        const int settle = int (fs / 2), window = int (fs);
        for (int i = 0; i < settle + window; ++i)
        {
            const auto x = float (0.25 * std::sin (2.0 * M_PI * c.f * i / fs));
            a->process (x, x);
            b->process (x, x);
            if (i >= settle)
            {
                outA.push_back (a->outL);
                outB.push_back (b->outL);
            }
        }
        const double other = c.highpass ? wide.lowCut.value : wide.highCut.value;
        const double want = 2.0 * (toDb (sectionGain (c.highpass, c.corner, c.f, fs))
                                   - toDb (sectionGain (c.highpass, other, c.f, fs)));
        EXPECT_NEAR (toDb (amplitudeAt (outA, c.f, fs) / amplitudeAt (outB, c.f, fs)), want, 0.05);
        if (c.f == c.corner)
        {
            EXPECT_NEAR (2.0 * toDb (sectionGain (c.highpass, c.corner, c.f, fs)), -6.02, 0.01);
        }
    }
}
// The double circuit runs the same float core as the float circuit, cuts
// and all: a sample of one is a sample of the other.
template <class C>
struct CircuitRig
{
    CircuitRig() : circuit (std::make_unique<C> ("fx", 1, juce::ValueTree ("circuit"), nullptr, nullptr))
    {
        circuit->declareParameters();
        circuit->addParameter ("fLowCut", juce::var (300.0), true);
        circuit->addParameter ("fHighCut", juce::var (2500.0), true);
        circuit->getInputPin (0)->value = in;
        circuit->sampleRate = 48000.0;
        circuit->reset();
        if (circuit->needsParameterReplay())
            circuit->replayParameters();
    }
    std::pair<float, float> step (float l, float r)
    {
        in[0] = l;
        in[1] = r;
        circuit->getKernel (false)();
        const float* out = circuit->getOutputValuePtr (0);
        return { out[0], out[1] };
    }
    std::unique_ptr<C> circuit;
    float in[2] {};
};

TEST (Detune, FloatAndDoubleCircuitsAgree)
{
    CircuitRig<DetuneZEPH_circuit<float>> f;
    CircuitRig<DetuneZEPH_circuit<double>> d;
    double energy = 0.0;
    for (int i = 0; i < 24000; ++i)
    {
        const float l = float (0.5 * std::sin (0.07 * i)), r = float (0.3 * std::sin (0.011 * i));
        const auto a = f.step (l, r);
        ASSERT_EQ (a, d.step (l, r)) << i;
        energy += double (a.first) * a.first;
    }
    EXPECT_GT (energy, 1.0);
}
} // namespace
} // namespace detune_tests
