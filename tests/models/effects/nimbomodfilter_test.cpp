#include "models/effects/modulation/nimbomodfilter.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace nimbomodfilter_tests
{
namespace
{

// The swept ladder of the modulated filter and the auto-wah: its small-signal
// responses against the ladder's closed form, the mode crossfade, the tempo
// sync, the output level, the LFO and envelope sweeps, the mended faults
// (modes past the last response, rates the converter cannot double, a rate
// change in the middle of a ramp), and both models as registry and qv-netrun
// see them.
namespace
{
using cplx = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// The ladder linearised around silence at one internal rate, where the
// soft curve's slope is 2 and the coefficient warp (g < 0.2) vanishes:
// each stage is G (1 + z^-1) / (1 - (1 - 2G) z^-1), the feedback takes the
// fourth stage's previous output less F times the input, and the responses
// are read off the stage outputs.
cplx ladderResponse (int mode, double g, double resonance, double fatness, double w)
{
    const double G = g * ((1.0 - g) * 0.8 + 1.0);
    const double q = (0.6 - g) * (0.6 - g);
    const double R = 0.9 * resonance + 0.05;
    const double F = 8.0 * fatness * fatness * fatness;
    const double c = 2.0 * ((q * 3.5 + 3.02) * q + 0.68) * R;
    const cplx zi = std::polar (1.0, -w);
    const cplx H = G * (1.0 + zi) / (1.0 - (1.0 - 2.0 * G) * zi);
    const cplx V = (1.0 + c * F) / (1.0 + c * zi * H * H * H * H);
    switch (mode)
    {
        case 0: return V * H * H * H * H;
        case 1: return V * H * H * H;
        case 2: return V * H * H;
        case 3: return V * (H * H * H - H);
        default: return V * (1.0 - 2.0 * H + H * H);
    }
}

// The 10 Hz highpass after the ladder, as a first-order section.
cplx dcBlock (double fs, double hz) { return fxresponse::highpass1 (fs, 10.0, hz); }

template <class Core>
void setAll (Core& core, std::initializer_list<std::pair<const char*, double>> knobs)
{
    for (const auto& [name, value] : knobs)
        core.setParameter (name, static_cast<typename Core::sample_type> (value));
}

template <class Core>
void run (Core& core, std::size_t n, double amplitude = 0.0, double hz = 440.0, double fs = 44100.0)
{
    using T = typename Core::sample_type;
    for (std::size_t i = 0; i < n; ++i)
    {
        T x = T (amplitude * std::sin (2.0 * kPi * hz * double (i) / fs));
        core.processMono (x);
    }
}

double relativeError (cplx got, cplx want) { return std::abs (got - want) / std::abs (want); }
} // namespace

// At 192 kHz the ladder runs at the host rate, so a small sine sees exactly
// the linear ladder: every response, with resonance and fatness, at held
// modulation (depth 0).
TEST (NimboModFilter, SmallSignalResponsesAreTheLaddersAtHeldModulation)
{
    constexpr double fs = 192000.0;
    struct Case
    {
        int mode;
        double cutoff, resonance, fatness;
    };
    const Case cases[] = {
        { 0, 1000.0, 0.0, 0.0 }, { 1, 2000.0, 0.3, 0.0 }, { 2, 1500.0, 0.6, 0.5 },
        { 3, 800.0, 0.5, 0.0 },  { 4, 3000.0, 0.2, 0.3 },
    };
    for (const auto& c : cases)
    {
        ZEPH_NimboModFilter<double> core;
        setAll (core, { { "iMode", c.mode }, { "fFrequency", c.cutoff }, { "fResonance", c.resonance }, { "fFatness", c.fatness } });
        core.prepare (fs);
        run (core, 4);
        ASSERT_EQ (core.getChannel().getInternalRate(), fs);
        const double g = NimboModFilterChannel<double>::coefficientFor (c.cutoff, fs, fs);
        for (const double hz : { 400.0, c.cutoff, 2.0 * c.cutoff, 5000.0 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << c.mode << " at " << hz << " Hz");
            const cplx want = ladderResponse (c.mode, g, c.resonance, c.fatness, 2.0 * kPi * hz / fs) * dcBlock (fs, hz);
            const cplx got = fxresponse::measure (core, fs, hz, 1e-4, 0.4, 0.5);
            EXPECT_LT (relativeError (got, want), 0.01) << "got " << got << ", want " << want;
        }
    }
}

// The cutoff in Hz is the same at doubled rates, at the rates the converter
// cannot double (32 kHz runs the ladder at the host rate) and at 192 kHz:
// the two-pole lowpass is near -5.2 dB at its cutoff (two stages at -3 dB,
// less the loss of the base resonance). An octave off would be 5 dB away.
TEST (NimboModFilter, CutoffHoldsAcrossRates)
{
    for (const double fs : { 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        ZEPH_NimboModFilter<float> core;
        setAll (core, { { "fFrequency", 1000.0 } });
        core.prepare (float (fs));
        const double db = fxresponse::toDb (std::abs (fxresponse::measure (core, fs, 1000.0, 1e-3, 0.3, 0.5)));
        EXPECT_NEAR (db, -5.2, 0.8);
        EXPECT_GT (core.getChannel().phases(), 0u);
    }
}

// The default is a fixed two-pole lowpass at the top of the band: 20 kHz
// asks for more than the sweep's ceiling 40000 / 88200, which is used; the
// wet share glides in from 0 after construction.
TEST (NimboModFilter, DefaultsSitAtTheCeilingFullyWet)
{
    ZEPH_NimboModFilter<float> core;
    EXPECT_GT (core.getChannel().getBaseCoefficient(), core.getChannel().getMaximumCoefficient());
    EXPECT_FLOAT_EQ (core.getChannel().getMaximumCoefficient(), 40000.0f / 88200.0f);
    EXPECT_LT (core.getSettings().mix.current, 0.01f);
    core.prepare (44100.0f);
    run (core, 44100, 0.3);
    EXPECT_FLOAT_EQ (core.getSettings().mix.current, 1.0f);
    const double g = core.getChannel().getMaximumCoefficient();
    EXPECT_FLOAT_EQ (core.getChannel().getCoefficient(), float (g));
    // The passband is the ladder's at 88.2 kHz: its base resonance costs
    // 0.6 dB.
    const double db = fxresponse::toDb (std::abs (fxresponse::measure (core, 44100.0, 1000.0, 1e-3, 0.1, 0.5)));
    const double want = fxresponse::toDb (std::abs (ladderResponse (2, g, 0.0, 0.0, 2.0 * kPi * 1000.0 / 88200.0)));
    EXPECT_NEAR (db, want, 0.3);
}

// A change of response fades over 20000 samples; one that arrives during a
// fade waits for its end; the response in use again starts no fade; modes
// past the last one (or negative, which saturate to 0) play the last (the
// first) and read nothing outside the ladder's outputs.
TEST (NimboModFilter, ModeChangesCrossfadeAndOutOfRangeModesClamp)
{
    ZEPH_NimboModFilter<float> core;
    core.prepare (44100.0f);
    run (core, 4096, 0.3);
    EXPECT_EQ (core.getChannel().getCurrentMode(), 2);

    core.setParameter ("iMode", 0.0f);
    run (core, 8);
    EXPECT_EQ (core.getChannel().getCurrentMode(), 0);
    EXPECT_EQ (core.getChannel().getPreviousMode(), 2);
    run (core, 10000);
    EXPECT_NEAR (core.getChannel().getFade(), 0.5f, 0.01f);
    core.setParameter ("iMode", 4.0f);
    run (core, 9980);
    EXPECT_EQ (core.getChannel().getCurrentMode(), 0) << "the second change waits";
    run (core, 40);
    EXPECT_EQ (core.getChannel().getCurrentMode(), 4);
    EXPECT_EQ (core.getChannel().getPreviousMode(), 0);
    run (core, 20040);
    EXPECT_FLOAT_EQ (core.getChannel().getFade(), 1.0f);

    core.setParameter ("iMode", 4.0f);
    run (core, 64);
    EXPECT_FLOAT_EQ (core.getChannel().getFade(), 1.0f) << "the same mode starts no fade";

    for (const auto& [asked, plays] : { std::pair { 7.0f, 4 }, { 1e9f, 4 }, { -3.0f, 0 }, { 255.0f, 4 } })
    {
        SCOPED_TRACE (asked);
        core.setParameter ("iMode", asked);
        run (core, 45000, 0.3);
        EXPECT_EQ (core.getChannel().getCurrentMode(), plays);
        float x = 0.2f;
        core.processMono (x);
        EXPECT_TRUE (std::isfinite (x));
    }
}

// The synced rate is 999.99994 / period in ms, held within 0.1 .. 10 Hz;
// a free rate received while synced replaces it until sync, index or tempo
// come again; sync switched off before any free rate stands the LFO still.
TEST (NimboModFilter, TempoSyncRates)
{
    ZEPH_NimboModFilter<float> core;
    const auto rate = [&] { return core.getSettings().lfoRate.value; };
    core.setParameter ("iSync", 0.0f);
    EXPECT_EQ (rate(), 0.0f);
    core.setParameter ("iSync", 1.0f);
    EXPECT_FLOAT_EQ (rate(), 999.99994f / 500.0f);
    for (const auto& [index, hz] : { std::pair { 0.0f, 10.0f }, { 17.0f, 0.5f }, { -2.0f, 0.5f }, { 13.0f, 1.0f } })
    {
        core.setParameter ("iSyncIndex", index);
        EXPECT_FLOAT_EQ (rate(), hz) << index;
    }
    core.setParameter ("fTempo", 3.0f);
    EXPECT_FLOAT_EQ (rate(), 0.1f);
    core.setParameter ("fLFORate", 2.0f);
    EXPECT_FLOAT_EQ (rate(), 2.0f);
    core.setParameter ("fTempo", 120.0f);
    EXPECT_FLOAT_EQ (rate(), 999.99994f / 1000.0f);
    core.setParameter ("iSync", 0.0f);
    EXPECT_FLOAT_EQ (rate(), 2.0f);
}

// With the ramp shape the sweep coefficient swings between base e^-4d^2 and
// base e^4d^2 over one LFO cycle.
TEST (NimboModFilter, LfoSweepSpansTheClosedFormRange)
{
    ZEPH_NimboModFilter<float> core;
    setAll (core, { { "fFrequency", 200.0 }, { "fLFODepth", 1.0 }, { "fLFORate", 2.0 } });
    core.prepare (44100.0f);
    run (core, 8192);
    const double base = core.getChannel().getBaseCoefficient();
    const double e = 200.0 * 0.87271 / 44100.0;
    EXPECT_NEAR (base, (e * 0.426 + 1.0) * e, 1e-7);
    double lo = 1e9, hi = 0.0;
    for (int i = 0; i < 22050; ++i)
    {
        float x = 0.0f;
        core.processMono (x);
        lo = std::min (lo, double (core.getChannel().getCoefficient()));
        hi = std::max (hi, double (core.getChannel().getCoefficient()));
    }
    EXPECT_NEAR (lo / base, std::exp (-4.0), 0.002);
    EXPECT_NEAR (hi / base, std::exp (4.0), 0.5);
}

// -200 dB silences dry and wet, -199.9 is still a (tiny) level, +6 dB is
// 1.9952623 times 0 dB.
TEST (NimboModFilter, OutputLevel)
{
    const auto level = [] (double db)
    {
        ZEPH_NimboModFilter<float> core;
        setAll (core, { { "fGain_dB", db }, { "fMix", 0.5 }, { "fFrequency", 2000.0 } });
        core.prepare (44100.0f);
        run (core, 8192, 0.5);
        return std::abs (fxresponse::measure (core, 44100.0, 500.0, 0.5, 0.0, 0.2));
    };
    const double unity = level (0.0);
    EXPECT_EQ (level (-200.0), 0.0);
    EXPECT_NEAR (level (-199.9) / unity, std::pow (10.0, -199.9 / 20.0), 1e-12);
    EXPECT_NEAR (level (6.0) / unity, 1.9952623, 1e-4);
}

// The rate rebuild at the first tick after a prepare restarts the sweep at
// 0 and ramps it up over the next 32 samples; the ramp that ran before the
// rebuild (pointing down from the old rate's coefficient) never carries it
// below 0, where the ladder would grow without bound.
TEST (NimboModFilter, RateChangeRestartsTheRampFromZero)
{
    ZEPH_NimboAutoWah<float> core;
    core.prepare (11025.0f);
    run (core, 20000, 0.5, 440.0, 11025.0);
    core.prepare (16000.0f);
    double lo = 1.0, peak = 0.0;
    for (int i = 0; i < 16000; ++i)
    {
        float x = float (0.5 * std::sin (2.0 * kPi * 440.0 * i / 16000.0));
        core.processMono (x);
        if (i >= 3)
            lo = std::min (lo, double (core.getChannel().getCoefficient()));
        peak = std::max (peak, double (std::abs (x)));
        if (i == 3)
        {
            EXPECT_GT (core.getChannel().getCoefficient(), 0.0f);
        }
    }
    EXPECT_GE (lo, 0.0);
    EXPECT_LT (peak, 4.0);
}

// The follower rises and falls by 20 dB in 100 ms: after 4410 samples of a
// steady level it holds 0.9 of it, and 4410 samples of silence take it to a
// tenth.
TEST (NimboAutoWah, EnvelopeAttackAndReleaseInSamples)
{
    ZEPH_NimboAutoWah<double> core;
    core.prepare (44100.0);
    run (core, 4);
    for (int i = 0; i < 4410; ++i)
    {
        double x = 0.5;
        core.processMono (x);
    }
    EXPECT_NEAR (core.getChannel().getEnvelope(), 0.45, 1e-9);
    run (core, 4410);
    EXPECT_NEAR (core.getChannel().getEnvelope(), 0.045, 1e-9);
}

// Silence leaves the cutoff at its base, depth 0 keeps it there under a
// loud input, and a loud input at the default depth drives it to the
// ceiling within a block of 32 samples once the envelope has risen.
TEST (NimboAutoWah, EnvelopeSweepsUpFromTheBase)
{
    {
        ZEPH_NimboAutoWah<float> core;
        core.prepare (44100.0f);
        run (core, 8192);
        EXPECT_FLOAT_EQ (core.getChannel().getCoefficient(), core.getChannel().getBaseCoefficient());
    }
    {
        ZEPH_NimboAutoWah<float> core;
        core.setParameter ("fLFODepth", 0.0f);
        core.prepare (44100.0f);
        run (core, 8192, 0.8);
        EXPECT_NEAR (core.getChannel().getCoefficient(), core.getChannel().getBaseCoefficient(), 1e-7);
    }
    {
        ZEPH_NimboAutoWah<float> core;
        core.prepare (44100.0f);
        run (core, 64);
        for (int i = 0; i < 256; ++i)
        {
            float x = 0.8f;
            core.processMono (x);
        }
        EXPECT_GT (core.getChannel().getEnvelope(), 0.05f);
        for (int i = 0; i < 64; ++i)
        {
            float x = 0.8f;
            core.processMono (x);
        }
        EXPECT_FLOAT_EQ (core.getChannel().getCoefficient(), core.getChannel().getMaximumCoefficient());
    }
}

TEST (NimboAutoWah, AnswersNoQueries)
{
    ZEPH_NimboAutoWah<float> core;
    float out = 7.0f;
    EXPECT_FALSE (core.queryValue ("fFrequency", out));
    EXPECT_EQ (out, 0.0f);
}

TEST (NimboModFilter, FloatFollowsDouble)
{
    const auto x = fxsignals::sine (330.0, 48000.0, 24000, 0.4);
    EXPECT_LT ((fxmodelchecks::floatAgainstDouble<ZEPH_NimboModFilter> (
                   48000.0, { { "fFrequency", 900.0 }, { "fResonance", 0.7 }, { "fLFODepth", 0.6 }, { "fLFORate", 3.0 } }, x)),
               1e-3);
    EXPECT_LT ((fxmodelchecks::floatAgainstDouble<ZEPH_NimboAutoWah> (48000.0, { { "fLFODepth", 0.4 } }, x)), 1e-3);
}

TEST (NimboModFilter, RegistryRowsAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("nimbo_modfilter_ZEPH_circuit", "nimbo_modfilter_ZEPH_circuit Nimbo Modulated Filter",
                                                 "Nimbo ModFilter Circuit", "220621"),
               0);
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("nimbo_autowah_ZEPH_circuit", "nimbo_autowah_ZEPH_circuit Nimbo Autowah Filter",
                                                 "Nimbo Autowah Circuit", "220622"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<nimbo_modfilter_ZEPH_circuit> ("nimbo_modfilter_ZEPH_circuit");
    fxmodelchecks::expectCreatesBothPrecisions<nimbo_autowah_ZEPH_circuit> ("nimbo_autowah_ZEPH_circuit");
    // The level's declared default is the linear 1, built from 0 dB.
    fxmodelchecks::expectParameters (ZEPH_NimboModFilter<float>().getParameters(),
                                     { { "fFrequency", 20000.0 }, { "fResonance", 0.0 }, { "fFatness", 0.0 }, { "fGain_dB", 1.0 },
                                       { "fLFORate", 1.0 }, { "fLFODepth", 0.0 }, { "fMix", 1.0 }, { "iMode", 2 },
                                       { "iSync", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } },
                                     true);
    fxmodelchecks::expectParameters (ZEPH_NimboAutoWah<float>().getParameters(),
                                     { { "fFrequency", 300.0 }, { "fResonance", 0.85 }, { "fFatness", 0.4 }, { "fGain_dB", 1.0 },
                                       { "fLFODepth", 0.5 }, { "fMix", 1.0 }, { "iMode", 2 } },
                                     true);
}

class NimboModFilterNetrun : public fxmodelchecks::ModelNetrun
{
};

// In a module by type name the circuits play the float core (the stored
// level default 1 replays as +1 dB), in float and double, mono and stereo.
TEST_F (NimboModFilterNetrun, BothPlayInAModuleAsTheCoreDoes)
{
    constexpr double rate = 44100.0;
    std::vector<float> in (static_cast<size_t> (0.4 * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / rate) + 0.1 * std::sin (2.0 * kPi * 1700.0 * double (i) / rate));
    writeInput (in, rate);
    {
        SCOPED_TRACE ("modulated filter");
        const auto expected = fxmodelchecks::coreOutput<ZEPH_NimboModFilter<float>> (
            in, rate, { { "fFrequency", 800.0 }, { "fLFODepth", 0.5 }, { "fResonance", 0.5 }, { "fGain_dB", 1.0 } });
        expectPlaysAsTheCore (single ("nimbo_modfilter_ZEPH_circuit"),
                              { "2:fFrequency=800", "2:fLFODepth=0.5", "2:fResonance=0.5" }, expected, expected, 1e-3, 1.0);
    }
    {
        SCOPED_TRACE ("auto-wah");
        const auto expected = fxmodelchecks::coreOutput<ZEPH_NimboAutoWah<float>> (in, rate, { { "fGain_dB", 1.0 } });
        expectPlaysAsTheCore (single ("nimbo_autowah_ZEPH_circuit"), {}, expected, expected, 1e-3, 1.0);
    }
}
} // namespace
} // namespace nimbomodfilter_tests
