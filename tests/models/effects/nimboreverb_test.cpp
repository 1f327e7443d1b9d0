#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/reverb/nimboreverb.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace nimboreverb_tests
{
namespace
{

// The NIMBO reverb model: its mix law, rooms, tone filter and glides, the
// guards against runaway settings, the allocation-free room change, and the
// circuit's block hooks that the engine's global reverb runs through.
namespace
{
constexpr double kPi = 3.141592653589793;

using Core = ZEPH_NimboReverb<float>;

// A core at `rate` whose glides have ended, with cleared lines.
std::unique_ptr<Core> settledCore (double rate, std::vector<std::pair<const char*, double>> values = {})
{
    auto core = std::make_unique<Core>();
    core->prepare (float (rate));
    for (const auto& [name, value] : values)
        core->setParameter (name, float (value));
    for (int i = 0; i < int (0.2 * rate) + 8; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core->processStereo (l, r);
    }
    core->reset();
    return core;
}

// Noise bursts, the same for every run.
std::vector<float> burst (size_t n, unsigned seed = 3)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> x (n, 0.0f);
    for (size_t i = 0; i < n / 4; ++i)
        x[i] = uniform (random);
    return x;
}

// Left outputs for the signal on both inputs (the right input a sample late).
std::vector<double> playStereo (Core& core, const std::vector<float>& x)
{
    std::vector<double> y;
    y.reserve (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        float l = x[i], r = i > 0 ? x[i - 1] : 0.0f;
        core.processStereo (l, r);
        y.push_back (double (l));
    }
    return y;
}

std::complex<double> onePoleResponse (const FxOnePoleFilter<float>& f, double w)
{
    const auto z1 = std::polar (1.0, -w);
    return (double (f.b0) + double (f.b1) * z1) / (1.0 + double (f.a1) * z1);
}

std::unique_ptr<II_circuit> reverbCircuit (double rate)
{
    fillCircuitRegistry();
    std::unique_ptr<II_circuit> c (createFloatCircuit ("nimboReverbZEPH_circuit", 0, juce::ValueTree ("circuit"), nullptr, nullptr));
    if (c != nullptr)
    {
        c->sampleRate = rate;
        c->reset();
    }
    return c;
}
} // namespace

// fMix 0 is the input itself; at any mix the output is cos (m pi / 2) dry
// plus sin (m pi / 2) of the same reverb, so fMix 1 is the reverb alone;
// mono is the average of the two outputs of (x, x).
TEST (NimboReverb, MixLawAndMono)
{
    const auto x = burst (20000);
    auto dry = settledCore (44100.0, { { "fMix", 0.0 } });
    const auto y0 = playStereo (*dry, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y0[i], double (x[i])) << i;

    auto wet = settledCore (44100.0, { { "fMix", 1.0 } });
    const auto reverb = playStereo (*wet, x);
    double energy = 0.0;
    for (double v : reverb)
        energy += v * v;
    EXPECT_GT (energy, 1.0);
    for (const double m : { 0.3, 0.5, 0.85 })
    {
        auto core = settledCore (44100.0, { { "fMix", m } });
        const auto y = playStereo (*core, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (y[i], std::cos (m * kPi / 2) * x[i] + std::sin (m * kPi / 2) * reverb[i], 2e-6) << m << " " << i;
    }

    auto mono = settledCore (44100.0), pair = settledCore (44100.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        float m = x[i], l = x[i], r = x[i];
        mono->processMono (m);
        pair->processStereo (l, r);
        ASSERT_EQ (m, (l + r) * 0.5f) << i;
    }
}

// iMode truncates toward zero and selects a room of the table; anything
// outside it is room 0, never a room wrapped back in. Rooms 2 and 6 delay
// the late network by 8 and 6 ms (352 and 264 samples at 44.1 kHz).
TEST (NimboReverb, RoomSelection)
{
    struct Case
    {
        double value;
        uint8_t room;
    };
    for (const Case c : { Case { 0, 0 }, Case { 3, 3 }, Case { 7.9, 7 }, Case { 8, 0 }, Case { -1, 0 }, Case { -0.5, 0 },
                          Case { 263, 0 }, Case { 1e30, 0 }, Case { -1e30, 0 }, Case { 2, 2 }, Case { 6.5, 6 } })
    {
        SCOPED_TRACE (c.value);
        auto core = settledCore (44100.0, { { "iMode", c.value } });
        EXPECT_EQ (core->getControls().roomModel.applied, c.room);
        const double late = double (nimboRoomModels[c.room].lateDelayMs) * 44.1;
        EXPECT_NEAR (double (core->getEngine().lateDelay), late, 1e-3);
    }
    EXPECT_EQ (size_t (settledCore (44100.0, { { "iMode", 2 } })->getEngine().lateDelay), 352u);
    EXPECT_EQ (size_t (settledCore (44100.0, { { "iMode", 6 } })->getEngine().lateDelay), 264u);

    // "iTails" changes nothing.
    const auto x = burst (8000);
    auto a = settledCore (48000.0), b = settledCore (48000.0, { { "iTails", 1 } });
    EXPECT_EQ (playStereo (*a, x), playStereo (*b, x));
}

// The tone low-pass is -3 dB at the colour, 1 at DC and 0 at Nyquist, both
// channels alike; the default colour of 20 kHz above a low rate's Nyquist is
// taken just below it, so the filter stays stable and nearly flat.
TEST (NimboReverb, ToneFilterAndColourGlide)
{
    for (const double rate : { 22050.0, 32000.0, 44100.0, 96000.0 })
        for (const double colour : { 500.0, 2676.0, 8000.0, 20000.0, 1e9, 0.0, -100.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, colour " << colour);
            auto core = settledCore (rate, { { "fColor", colour } });
            const auto& tone = core->getEngine().toneL;
            ASSERT_TRUE (std::isfinite (tone.a1) && std::isfinite (tone.b0) && std::isfinite (tone.b1));
            EXPECT_LT (std::abs (double (tone.a1)), 1.0);
            EXPECT_EQ (core->getEngine().toneR.a1, tone.a1);
            EXPECT_EQ (core->getEngine().toneR.b0, tone.b0);
            const double corner = std::min (colour, 0.4999 * rate);
            // Down at the design's floor (colour 0 and below) the float pole rounds.
            if (colour > 0.0)
            {
                EXPECT_NEAR (std::abs (onePoleResponse (tone, 2 * kPi * corner / rate)), std::sqrt (0.5), 1e-4);
            }
            EXPECT_NEAR (std::abs (onePoleResponse (tone, 0.0)), 1.0, colour > 0.0 ? 1e-5 : 1e-2);
            EXPECT_NEAR (std::abs (onePoleResponse (tone, kPi)), 0.0, 1e-5);

            // A burst's tail dies away at every colour.
            auto y = playStereo (*core, burst (size_t (rate * 4)));
            double first = 0.0, last = 0.0;
            for (size_t i = 0; i < y.size() / 4; ++i)
                first = std::max (first, std::abs (y[i]));
            for (size_t i = 3 * y.size() / 4; i < y.size(); ++i)
                last = std::max (last, std::abs (y[i]));
            EXPECT_LT (last, 0.1 * first);
        }

    // A colour change glides in control ticks: 1379 ticks of 4 samples at
    // 44.1 kHz (44100 0.125 / 4 rounded up), both channels
    // moving together and the tail going on.
    auto core = settledCore (44100.0);
    core->setParameter ("fColor", 3000.0f);
    int ticks = 0;
    float previous = core->getControls().colour.current;
    for (int i = 0; i < 4 * 1400; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core->processStereo (l, r);
        if (core->getControls().colour.current != previous)
        {
            ++ticks;
            previous = core->getControls().colour.current;
            EXPECT_EQ (core->getEngine().toneR.a1, core->getEngine().toneL.a1);
        }
    }
    EXPECT_EQ (ticks, 1379);
    EXPECT_EQ (core->getControls().colour.current, 3000.0f);
}

// Time, size and mix beyond 0 .. 1 are taken at the nearer end: the loop
// gain never passes 1 and no stage reads beyond its line. Setting the same
// size twice starts no second glide.
TEST (NimboReverb, RunawaySettingsAreTakenAtTheirLimits)
{
    const auto x = burst (30000);
    auto limit = settledCore (44100.0, { { "fTime", 1.0 }, { "fSize", 1.0 }, { "fMix", 1.0 } });
    auto beyond = settledCore (44100.0, { { "fTime", 5.0 }, { "fSize", 3.0 }, { "fMix", 40.0 } });
    EXPECT_EQ (playStereo (*beyond, x), playStereo (*limit, x));
    auto below = settledCore (44100.0, { { "fTime", -3.0 }, { "fSize", -1.0 }, { "fMix", -2.0 } });
    auto zero = settledCore (44100.0, { { "fTime", 0.0 }, { "fSize", 0.0 }, { "fMix", 0.0 } });
    EXPECT_EQ (playStereo (*below, x), playStereo (*zero, x));

    // At the longest time the tail of a burst still falls.
    auto longest = settledCore (44100.0, { { "fTime", 1e30 }, { "fMix", 1.0 } });
    std::vector<float> input (size_t (44100 * 12), 0.0f);
    std::copy (x.begin(), x.begin() + 4000, input.begin());
    const auto y = playStereo (*longest, input);
    auto energy = [&] (double from, double to) {
        double e = 0.0;
        for (size_t i = size_t (from * 44100); i < size_t (to * 44100); ++i)
            e += y[i] * y[i];
        return e;
    };
    EXPECT_LT (energy (10.0, 12.0), 0.9 * energy (1.0, 3.0));
    EXPECT_GT (energy (10.0, 12.0), 0.0);

    auto core = settledCore (44100.0, { { "fSize", 0.5 } });
    core->setParameter ("fSize", 0.5f);
    auto& controls = const_cast<NimboReverbControls<float>&> (core->getControls());
    EXPECT_FALSE (controls.checkChanged());
}

// A room change rebuilds the engine and cuts the tail; a time change moves
// only the decay gains and the tail goes on; a prepare at the same rate
// only clears the tail. A room change while the size
// glides lands the size on its target.
TEST (NimboReverb, RoomChangeCutsTheTailTimeChangeKeepsIt)
{
    const auto x = burst (8000);
    auto tail = [&] (const char* name, float value) {
        auto core = settledCore (44100.0, { { "fMix", 1.0 } });
        playStereo (*core, x);
        core->setParameter (name, value);
        return playStereo (*core, std::vector<float> (4000, 0.0f));
    };
    const auto cut = tail ("iMode", 5.0f);
    for (size_t i = 4; i < cut.size(); ++i)
        ASSERT_EQ (cut[i], 0.0) << i;
    const auto kept = tail ("fTime", 0.2f);
    double e = 0.0;
    for (size_t i = 4; i < kept.size(); ++i)
        e += kept[i] * kept[i];
    EXPECT_GT (e, 1e-3);

    // A prepare at the same rate clears the tail and keeps the room.
    {
        auto same = settledCore (44100.0, { { "fMix", 1.0 }, { "iMode", 3.0 } });
        playStereo (*same, x);
        same->prepare (44100.0f);
        const auto after = playStereo (*same, std::vector<float> (4000, 0.0f));
        for (double v : after)
            ASSERT_EQ (v, 0.0);
        EXPECT_EQ (same->getControls().roomModel.applied, 3u);
        EXPECT_EQ (same->getControls().mix.current, 1.0f);
    }

    auto core = settledCore (44100.0);
    core->setParameter ("fSize", 0.2f);
    for (int i = 0; i < 400; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core->processStereo (l, r);
    }
    ASSERT_GT (core->getControls().size.current, 0.25f);
    core->setParameter ("iMode", 4.0f);
    for (int i = 0; i < 4; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core->processStereo (l, r);
    }
    EXPECT_EQ (core->getControls().size.current, 0.2f);
    EXPECT_EQ (core->getControls().settings.lateSettings.size.applied, 0.2f);
}

// Every line is sized for the highest rate in prepare: changing the room on
// every block, and the rate between runs, never allocates while playing.
TEST (NimboReverb, RoomChangesNeverAllocate)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    auto circuit = reverbCircuit (48000.0);
    auto* nimbo = dynamic_cast<nimboReverbZEPH_circuit<float>*> (circuit.get());
    ASSERT_NE (nimbo, nullptr);
    std::vector<float> l (64), r (64);
    const juce::String mode ("iMode"); // a name built from text allocates
    for (const double rate : { 48000.0, 192000.0, 22050.0, 384000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        circuit->sampleRate = rate;
        circuit->reset();
        circuit->replayParameters();
        long allocations = 0;
        {
            qvtest::AllocationCount count;
            for (int block = 0; block < 200; ++block)
            {
                nimbo->getCore().setParameter (mode, float (block % 9));
                std::fill (l.begin(), l.end(), 0.1f);
                std::fill (r.begin(), r.end(), -0.1f);
                circuit->processBlockStereo (l.data(), r.data(), 64, 0.4f);
                circuit->processBlockMono (l.data(), 64, 0.4f);
            }
            allocations = qvtest::AllocationCount::allocations();
        }
        EXPECT_EQ (allocations, 0);
    }
}

// The block hooks add the input times a gain gliding over 10 ms to the
// model's output: with the global reverb's gain m equal to fMix, a sample
// leaves as (cos (m pi / 2) + m) in + sin (m pi / 2) reverb, so the dry part
// is 0 dB at m = 0 and 1 and +1.64 dB at 0.5; gain 0 leaves the model's own
// output. After a reset the gain starts from the fMix default, 0.3, and
// reaches a new gain in floor (0.01 fs) samples (441 at 44.1 kHz).
TEST (NimboReverb, BlockHooksMixLaw)
{
    constexpr double rate = 44100.0;
    const auto x = burst (16384, 9);
    std::vector<float> xr (x.size(), 0.0f);
    for (size_t i = 1; i < x.size(); ++i)
        xr[i] = -0.5f * x[i - 1];

    // A circuit at fMix, its mix glide and gain ramp run out on silence (which
    // leaves every line empty), then the burst through the hook.
    auto run = [&] (double fMix, double gain, bool mono) {
        auto c = reverbCircuit (rate);
        c->storeAndApplyParameter ("fMix", fMix, false, true);
        std::vector<float> l (8192, 0.0f), r (8192, 0.0f);
        c->processBlockStereo (l.data(), r.data(), 8192, float (gain));
        std::vector<float> left (x), right (xr);
        if (mono)
            c->processBlockMono (left.data(), int (left.size()), float (gain));
        else
            c->processBlockStereo (left.data(), right.data(), int (left.size()), float (gain));
        return std::make_pair (left, right);
    };

    for (const bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        const auto reverb = run (1.0, 0.0, mono);
        for (const double m : { 0.0, 0.5, 1.0 })
        {
            SCOPED_TRACE (m);
            const auto y = run (m, m, mono);
            const double dry = std::cos (m * kPi / 2) + m, wet = std::sin (m * kPi / 2);
            for (size_t i = 0; i < x.size(); ++i)
            {
                if (m == 0.0)
                {
                    ASSERT_EQ (y.first[i], x[i]) << i;
                }
                ASSERT_NEAR (y.first[i], dry * x[i] + wet * reverb.first[i], 2e-6) << i;
                if (! mono)
                {
                    ASSERT_NEAR (y.second[i], dry * xr[i] + wet * reverb.second[i], 2e-6) << i;
                }
            }
        }
        // Gain 0: the model's own output, cos dry plus sin reverb.
        const auto plain = run (0.5, 0.0, mono);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (plain.first[i], std::sqrt (0.5) * (x[i] + reverb.first[i]), 2e-6) << i;
    }

    auto c = reverbCircuit (rate);
    auto* nimbo = dynamic_cast<nimboReverbZEPH_circuit<float>*> (c.get());
    ASSERT_NE (nimbo, nullptr);
    EXPECT_EQ (nimbo->getBlockGain(), 0.3f);
    for (int k = 1; k <= 450; ++k)
    {
        float l = 0.0f, r = 0.0f;
        nimbo->processBlockStereo (&l, &r, 1, 0.8f);
        const float expected = k >= 441 ? 0.8f : 0.3f + float (k) * (0.5f / 441.0f);
        ASSERT_NEAR (nimbo->getBlockGain(), expected, 1e-5) << k;
    }
    EXPECT_EQ (nimbo->getBlockGain(), 0.8f);
}

class EffectNetrunNimbo : public fxmodelchecks::ModelNetrun
{
};

// By type name through qv-netrun: a burst leaves a tail that dies away, and
// fMix 0 passes the input through once its glide has ended.
TEST_F (EffectNetrunNimbo, PlaysThroughNetrun)
{
    constexpr double rate = 48000.0;
    const auto file = single ("nimboReverbZEPH_circuit");
    std::vector<float> x (size_t (4.0 * rate), 0.0f);
    const auto b = burst (size_t (0.2 * rate));
    std::copy (b.begin(), b.end(), x.begin());
    writeInput (x, rate);
    eachRun (file, { "2:fTime=0.4" }, int (x.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             {
                 const float* y = audio.getReadPointer (0);
                 double tail = 0.0, end = 0.0;
                 for (size_t i = 0; i < x.size(); ++i)
                 {
                     ASSERT_TRUE (std::isfinite (y[i]));
                     const double v = double (y[i]);
                     if (i >= size_t (0.1 * rate) && i < size_t (0.6 * rate))
                         tail += v * v;
                     if (i >= x.size() - size_t (0.5 * rate))
                         end += v * v;
                 }
                 EXPECT_GT (tail, 1e-3);
                 EXPECT_LT (end, 1e-3 * tail);
             });
    if (HasFatalFailure())
        return;
    eachRun (file, { "2:fMix=0" }, int (x.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             {
                 for (size_t i = size_t (0.2 * rate); i < x.size(); ++i)
                     ASSERT_EQ (audio.getSample (0, int (i)), x[i]) << i;
             });
}
} // namespace
} // namespace nimboreverb_tests
