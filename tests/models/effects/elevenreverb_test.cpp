#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/reverb/elevenreverb.h"
#include "models/effects/reverb/elevenreverbdefaults.h"
#include "tests/models/effects/elevenchecks.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace elevenreverb_tests
{
namespace
{

// The Eleven reverb model: its registration and parameters, what the knobs
// make of a room, room selection and its name, the pre-delay's glide and
// limit, decay times that hold at every rate, and the rebuild of a room or
// rate without allocating.
namespace
{
using Core = ZEPH_Reverb11<float>;

// A core at `rate` with the values written after its prepare and the
// first tick run (so a room or rate rebuild has happened).
std::unique_ptr<Core> coreAt (double rate, const std::vector<std::pair<const char*, double>>& values = {})
{
    auto core = std::make_unique<Core>();
    core->prepare (float (rate));
    for (const auto& [name, value] : values)
        core->setParameter (name, float (value));
    for (int i = 0; i < 4; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core->processStereo (l, r);
    }
    return core;
}

void run (Core& core, int samples, float x = 0.0f)
{
    for (int i = 0; i < samples; ++i)
    {
        float l = x, r = x;
        core.processStereo (l, r);
    }
}

// Left and right for an impulse on both inputs, then silence.
std::vector<double> impulseResponse (Core& core, size_t n, std::vector<double>* right = nullptr)
{
    std::vector<double> y (n);
    for (size_t i = 0; i < n; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        core.processStereo (l, r);
        y[i] = double (l);
        if (right != nullptr)
            right->push_back (double (r));
    }
    return y;
}

double energy (const std::vector<double>& y, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < y.size(); ++i)
        e += y[i] * y[i];
    return e;
}
} // namespace

TEST (ElevenReverb, RegistrationAndParameters)
{
    const int row = fxmodelchecks::expectRegistryRow ("reverb11ZEPH_circuit", "reverb11ZEPH_circuit Eleven Reverb",
                                                      "Eleven Reverb Circuit", "220809");
    ASSERT_GE (row, 0);
    fxmodelchecks::expectCreatesBothPrecisions<reverb11ZEPH_circuit> ("reverb11ZEPH_circuit");
    Core core;
    fxmodelchecks::expectParameters (core.getParameters(),
                                     { { "fDecay", 0.5 }, { "fTone", 0.5 }, { "fPreDelay", 20.0 }, { "fMix", 0.3 },
                                       { "iMode", 1 }, { "iTails", 0 }, { "iReverbList", "Studio" } },
                                     true);

    // The circuit reads the name of the room that plays back.
    juce::ValueTree tree ("circuit");
    tree.setProperty ("iMode", 16, nullptr);
    auto circuit = createDoubleCircuit ("reverb11ZEPH_circuit", 4, tree, nullptr, nullptr);
    ASSERT_NE (circuit, nullptr);
    EXPECT_EQ (circuit->getStoredValue ("iReverbList").toString(), "Studio");
    circuit->setParameter ("iMode", 16);
    EXPECT_EQ (circuit->getStoredValue ("iReverbList").toString(), "Cathedral");
    EXPECT_EQ (static_cast<int> (circuit->getStoredValue ("iMode")), 16);
}

// The defaults: "Studio" with both knobs at 0.5 keeps its 0.221 s, 3000 Hz
// damping and 4000 Hz tone; 20 ms pre-delay gives early offset 20 and late
// offset 20.0048 ms; mix 0.3, dry 1 and wet 0.6. The knob curve halves at 0
// and doubles at 1, held outside; tone corners stop at 0.49999 fs.
TEST (ElevenReverb, KnobsOnTheRoom)
{
    Core fresh;
    const auto& r = fresh.getSettings().engine.room;
    EXPECT_FLOAT_EQ (r.decaySeconds.applied, 0.221f);
    EXPECT_FLOAT_EQ (r.dampingHz.applied, 3000.0f);
    EXPECT_FLOAT_EQ (r.toneHz.applied, 4000.0f);
    EXPECT_FLOAT_EQ (r.earlyOffsetMs.applied, 20.0f);
    EXPECT_FLOAT_EQ (r.lateOffsetMs.applied, 20.0048f);
    EXPECT_FLOAT_EQ (fresh.getEngine().dryGain(), 1.0f);
    EXPECT_FLOAT_EQ (fresh.getEngine().wetGain(), 0.6f);

    struct Case
    {
        double knob, factor;
    };
    for (const Case c : { Case { 0.0, 0.5 }, Case { 0.25, 0.75 }, Case { 0.75, 1.5 }, Case { 1.0, 2.0 },
                          Case { 5.0, 2.0 }, Case { -3.0, 0.5 } })
    {
        auto core = coreAt (44100.0, { { "iMode", 10 }, { "fDecay", c.knob }, { "fTone", c.knob } });
        const auto& room = core->getSettings().engine.room;
        EXPECT_NEAR (room.decaySeconds.applied, 1.9 * c.factor, 1e-6) << c.knob;
        EXPECT_NEAR (room.dampingHz.applied, 4500.0 * c.factor, 1e-3) << c.knob;
        EXPECT_NEAR (room.toneHz.applied, 5700.0 * c.factor, 1e-3) << c.knob;
    }

    // "Medium Plate" damps at 22000 Hz: unchanged at 44.1 kHz, held at
    // 0.49999 x 32000 Hz at 32 kHz, as its 13500 Hz tone doubled is.
    auto at44 = coreAt (44100.0, { { "iMode", 19 } });
    EXPECT_FLOAT_EQ (at44->getSettings().engine.room.dampingHz.applied, 22000.0f);
    auto at32 = coreAt (32000.0, { { "iMode", 19 }, { "fTone", 1.0 } });
    EXPECT_FLOAT_EQ (at32->getSettings().engine.room.dampingHz.applied, 0.49999f * 32000.0f);
    EXPECT_FLOAT_EQ (at32->getSettings().engine.room.toneHz.applied, 0.49999f * 32000.0f);
}

// iMode keeps its low eight bits for the room; 25 .. 255 play record 0,
// sample for sample, and the name follows the sound. Other names answer
// nothing.
TEST (ElevenReverb, RoomSelectionAndName)
{
    auto reference = coreAt (48000.0, { { "iMode", 0 } });
    const auto expected = impulseResponse (*reference, 6000);
    struct Case
    {
        double mode;
        const char* name;
        bool playsRoom0;
    };
    for (const Case c : { Case { 0, "Echo Room Short", true }, Case { 25, "Echo Room Short", true },
                          Case { 255, "Echo Room Short", true }, Case { -1, "Echo Room Short", true },
                          Case { 1e30, "Echo Room Short", true }, Case { 24.9, "Early Reflection 2", false },
                          Case { 257, "Studio", false }, Case { 16, "Cathedral", false } })
    {
        auto core = coreAt (48000.0, { { "iMode", c.mode } });
        juce::String text;
        EXPECT_TRUE (core->queryText ("iReverbList", text));
        EXPECT_EQ (text, c.name) << c.mode;
        const auto y = impulseResponse (*core, expected.size());
        EXPECT_EQ (y == expected, c.playsRoom0) << c.mode;
    }
    auto core = coreAt (48000.0, { { "iMode", 257 } });
    auto studio = coreAt (48000.0, { { "iMode", 1 } });
    EXPECT_EQ (impulseResponse (*core, 3000), impulseResponse (*studio, 3000));

    juce::String text = "stale";
    EXPECT_FALSE (core->queryText ("iMode", text));
    EXPECT_TRUE (text.isEmpty());
}

// Writing the room that plays keeps the tail; another room starts from
// silence at the next tick, with the pre-delay at its target at once.
TEST (ElevenReverb, RoomChangeRebuilds)
{
    auto core = coreAt (44100.0, { { "iMode", 13 }, { "fMix", 1.0 } });
    run (*core, 2000, 0.3f);
    core->setParameter ("iMode", 13.0f);
    core->setParameter ("fPreDelay", 100.0f);
    run (*core, 8);
    float l = 0.0f, r = 0.0f;
    core->processStereo (l, r);
    EXPECT_NE (l, 0.0f);
    // The new pre-delay glides.
    const float early = core->getSettings().engine.room.earlyOffsetMs.applied;
    EXPECT_GT (early, 20.0f);
    EXPECT_LT (early, 30.0f);

    core->setParameter ("iMode", 14.0f);
    run (*core, 4);
    for (int i = 0; i < 200; ++i)
    {
        float a = 0.0f, b = 0.0f;
        core->processStereo (a, b);
        ASSERT_EQ (a, 0.0f) << i;
        ASSERT_EQ (b, 0.0f) << i;
    }
    EXPECT_FLOAT_EQ (core->getSettings().engine.room.earlyOffsetMs.applied, 100.0f);
    EXPECT_FLOAT_EQ (core->getSettings().engine.room.lateOffsetMs.applied, 100.0261f);
}

// A pre-delay jump glides over 0.125 s, ceil (fs 0.125 / 4) ticks (1379 at
// 44.1 kHz), moving every early, feed and direct tap with it, and lands on
// its target.
TEST (ElevenReverb, PreDelayGlides)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        auto core = coreAt (rate);
        core->setParameter ("fPreDelay", 100.0f);
        run (*core, int (0.03 * rate));
        EXPECT_EQ (core->getSettings().coeffs.steps, uint64_t (std::ceil (rate * 0.125 / 4.0)));
        const float partway = core->getSettings().engine.room.earlyOffsetMs.applied;
        EXPECT_GT (partway, 30.0f) << rate;
        EXPECT_LT (partway, 95.0f) << rate;
        const float feed = core->getEngine().feedDelay (0, 0);
        EXPECT_NEAR (feed, (partway + 0.0048) * 0.001 * rate, 0.05 * rate * 0.001);
        run (*core, int (0.13 * rate));
        EXPECT_FLOAT_EQ (core->getSettings().engine.room.earlyOffsetMs.applied, 100.0f);
        EXPECT_NEAR (core->getEngine().earlyDelay (0), (0.36 * 0.0262 + 0.1) * rate, 0.02);
    }
}

// The early lines hold 0.75 s: a pre-delay beyond what a room's longest tap
// leaves (308 ms for "Cathedral", whose last feed tap sits at 442 ms) stops
// there, so every tap keeps its place in the pattern inside the line; a
// negative one stops at 0.
TEST (ElevenReverb, PreDelayStopsAtTheLine)
{
    EXPECT_NEAR (Core::preDelayLimitMs (16), 308.0, 0.5);
    EXPECT_NEAR (Core::preDelayLimitMs (22), 308.0, 0.5);
    for (const double rate : { 22050.0, 48000.0, 192000.0 })
        for (const int room : { 1, 16, 17 })
        {
            auto base = coreAt (rate, { { "iMode", room }, { "fPreDelay", 0.0 } });
            for (const double pre : { 5000.0, 1e30, -50.0 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, room " << room << ", " << pre << " ms");
                auto core = coreAt (rate, { { "iMode", room }, { "fPreDelay", pre } });
                const auto& e = core->getEngine();
                const auto& b = base->getEngine();
                const double shift = (pre > 0.0 ? Core::preDelayLimitMs (uint32_t (room)) : 0.0) * 0.001 * rate;
                const auto n = e.earlyLineLength();
                for (int i = 0; i < 6; ++i)
                {
                    EXPECT_LT (e.earlyWhole (i), n);
                    if (b.earlyTapGain (i) != 0.0f)
                    {
                        EXPECT_NEAR (e.earlyDelay (i) - b.earlyDelay (i), shift, 1e-4 * rate);
                    }
                }
                for (int side = 0; side < 2; ++side)
                {
                    for (int tap = 0; tap < Reverb11Engine::kFeedTaps; ++tap)
                    {
                        EXPECT_LT (e.feedWhole (side, tap), n);
                        EXPECT_NEAR (e.feedDelay (side, tap) - b.feedDelay (side, tap), shift, 1e-4 * rate);
                    }
                    EXPECT_LT (e.directWhole (side), n);
                }
                std::vector<double> right;
                const auto y = impulseResponse (*core, size_t (rate), &right);
                for (size_t i = 0; i < y.size(); ++i)
                    ASSERT_TRUE (std::isfinite (y[i]) && std::isfinite (right[i]));
            }
        }
}

// The decay time stays with the room's T at every rate: the energy decay of
// the reverb alone falls 60 dB in about 1.04 T (the loop's length over its
// time constant) for "Medium Plate", whose bands decay alike, and each room
// keeps its own time within a few % from 44.1 to 96 kHz.
TEST (ElevenReverb, DecayTimeHoldsAtEveryRate)
{
    for (const int room : { 6, 13, 19 })
    {
        double at44 = 0.0;
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            auto core = coreAt (rate, { { "iMode", room }, { "fMix", 1.0 }, { "fPreDelay", 0.0 } });
            const double t = reverb11Room (uint32_t (room)).decaySeconds;
            const auto y = impulseResponse (*core, size_t ((1.2 * t + 0.6) * 3.0 * rate));
            const double t60 = elevenchecks::energyDecayT60 (y, rate);
            RecordProperty ("T60/T room " + std::to_string (room) + " at " + std::to_string (int (rate)),
                            std::to_string (t60 / t));
            if (rate == 44100.0)
                at44 = t60;
            EXPECT_NEAR (t60 / at44, 1.0, 0.05) << room << " " << rate;
            if (room == 19)
            {
                EXPECT_NEAR (t60 / t, 1.04, 0.08) << rate;
            }
        }
    }
}

// After an impulse the reverb is silent within its tail: what remains past
// tailSeconds is 60 dB below the energy before it, also with a long
// pre-delay in front of a room without early reflections (where the output
// is silent for a while before the tank sounds).
TEST (ElevenReverb, TailCoversTheDecay)
{
    struct Case
    {
        int room;
        double pre;
    };
    for (const Case c : { Case { 19, 300.0 }, Case { 16, 20.0 }, Case { 1, 0.0 } })
    {
        const double rate = 48000.0;
        auto core = coreAt (rate, { { "iMode", c.room }, { "fMix", 1.0 }, { "fPreDelay", c.pre } });
        run (*core, int (0.2 * rate)); // let the pre-delay land
        core->reset();
        const double tail = core->tailSeconds();
        EXPECT_GT (tail, 0.001 * c.pre + reverb11Room (uint32_t (c.room)).decaySeconds);
        const auto y = impulseResponse (*core, size_t ((tail + 1.0) * rate));
        const auto end = size_t (tail * rate);
        EXPECT_LT (energy (y, end, y.size()), 1e-6 * energy (y, 0, end)) << c.room;
    }
}

// Mono x plays (yL + yR) / 2 of the pair (x, x), sample for sample.
TEST (ElevenReverb, MonoIsTheMeanOfThePair)
{
    auto mono = coreAt (44100.0, { { "iMode", 17 } });
    auto pair = coreAt (44100.0, { { "iMode", 17 } });
    std::mt19937 random (9);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (int i = 0; i < 20000; ++i)
    {
        const float x = i < 4000 ? uniform (random) : 0.0f;
        float m = x, l = x, r = x;
        mono->processMono (m);
        pair->processStereo (l, r);
        ASSERT_EQ (m, (l + r) * 0.5f) << i;
    }
}

// Every room at the module's lowest and highest rates plays finite and
// dies away: no corner above half the rate, no unstable section.
TEST (ElevenReverb, EveryRoomAtTheEdgeRates)
{
    for (const double rate : { 11025.0, 384000.0 })
        for (int room = 0; room < kReverb11RoomCount; ++room)
        {
            auto core = coreAt (rate, { { "iMode", room }, { "fMix", 1.0 }, { "fTone", 1.0 } });
            const double t = 2.0 * reverb11Room (uint32_t (room)).decaySeconds;
            const auto y = impulseResponse (*core, size_t (std::min (t, 3.0) * rate));
            double peak = 0.0;
            for (const double v : y)
            {
                ASSERT_TRUE (std::isfinite (v)) << rate << " " << room;
                peak = std::max (peak, std::abs (v));
            }
            EXPECT_GT (energy (y, 0, y.size()), 0.0) << rate << " " << room;
            EXPECT_LT (peak, 2.0) << rate << " " << room;
            const size_t n = y.size();
            EXPECT_LT (energy (y, n - n / 10, n), energy (y, 0, n / 10)) << rate << " " << room;
        }
}

// A room or rate change is laid into the lines reserved in prepare: no
// allocation on the audio thread however the rooms and rates follow.
TEST (ElevenReverb, RebuildsNeverAllocate)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    Core core;
    const juce::String mode ("iMode"), pre ("fPreDelay"), decay ("fDecay");
    for (const double rate : { 22050.0, 384000.0, 11025.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        core.prepare (float (rate));
        long allocations = 0;
        {
            qvtest::AllocationCount count;
            for (int room = 0; room < 27; ++room)
            {
                core.setParameter (mode, float (room));
                core.setParameter (pre, float (room * 40));
                core.setParameter (decay, float (room % 3) * 0.5f);
                run (core, 64, 0.1f);
            }
            allocations = qvtest::AllocationCount::allocations();
        }
        EXPECT_EQ (allocations, 0);
    }
}

class ElevenNetrun : public fxmodelchecks::ModelNetrun
{
};

// In a module, mono and stereo, float and double: what the core plays alone
// (the mono routine, or the pair (x, x) on the two outputs).
TEST_F (ElevenNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 1.0);
    std::vector<double> l, r;
    const auto expectedMono = fxmodelchecks::coreOutput<Core> (in, rate, { { "iMode", 12 }, { "fMix", 0.6 } });
    {
        Core stereo;
        stereo.setParameter ("iMode", 12.0f);
        stereo.setParameter ("fMix", 0.6f);
        stereo.prepare (float (rate));
        for (const float x : in)
        {
            float a = x, b = x;
            stereo.processStereo (a, b);
            l.push_back (a);
            r.push_back (b);
        }
    }
    eachRun (single ("reverb11ZEPH_circuit"), { "2:iMode=12", "2:fMix=0.6" }, int (in.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             {
                 const bool isMono = audio.getNumChannels() == 1
                                     || std::equal (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples(),
                                                    audio.getReadPointer (1));
                 double err = 0.0, sig = 0.0;
                 for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                 {
                     const auto& expected = isMono ? expectedMono : (ch == 0 ? l : r);
                     for (size_t i = 0; i < in.size(); ++i)
                     {
                         const double y = audio.getSample (ch, int (i));
                         ASSERT_TRUE (std::isfinite (y));
                         err += (y - expected[i]) * (y - expected[i]);
                         sig += expected[i] * expected[i];
                     }
                 }
                 EXPECT_GT (sig, 1.0);
                 EXPECT_LT (std::sqrt (err / sig), 1e-4);
             });
}
} // namespace
} // namespace elevenreverb_tests
