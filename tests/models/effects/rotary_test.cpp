#include "models/effects/modulation/rotary.h"

#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace rotary_tests
{
namespace
{

namespace
{
using Rotary = ZEPH_Rotary<float>;

// Runs n mono samples of a constant input.
void run (Rotary& core, int n, float x = 0.0f)
{
    for (int i = 0; i < n; ++i)
    {
        float s = x;
        core.processMono (s);
    }
}

std::unique_ptr<Rotary> preparedAt (float rate)
{
    auto core = std::make_unique<Rotary>();
    core->prepare (rate);
    run (*core, 8);
    return core;
}
} // namespace

TEST (Rotary, RegistryRowCircuitParametersAndSpeedTexts)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("rotary_ZEPH_circuit", "rotary_ZEPH_circuit Rotary Speaker",
                                                 "Rotary Speaker Circuit", "220623"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<rotary_ZEPH_circuit> ("rotary_ZEPH_circuit");
    const fxmodelchecks::ParameterDefaults defaults { { "fBalance", 0.0 },        { "fMix", 1.0 },
                                                      { "iCabinet", 1 },          { "iSpeedKind", 0 },
                                                      { "iMove", 1 },             { "iSpeedList_0", "Thru" },
                                                      { "iSpeedList_1", "Break" } };
    Rotary core;
    fxmodelchecks::expectParameters (core.getParameters(), defaults, true);

    // The core's labels win for display; the declared texts stay stored.
    juce::ValueTree tree ("circuit");
    tree.setProperty ("iMove", 0, nullptr);
    auto created = createFloatCircuit ("rotary_ZEPH_circuit", 3, tree, nullptr, nullptr);
    ASSERT_NE (created, nullptr);
    EXPECT_EQ (created->getStoredValue ("iSpeedList_0").toString(), "Slow");
    EXPECT_EQ (created->getStoredValue ("iSpeedList_1").toString(), "Fast");
    created->setParameter ("iMove", 0);
    EXPECT_EQ (created->getStoredValue ("iSpeedList_0").toString(), "Thru");
    EXPECT_EQ (created->getStoredValue ("iSpeedList_1").toString(), "Brake");
    EXPECT_EQ (tree.getProperty ("iSpeedList_1").toString(), "Break");
    EXPECT_EQ (static_cast<int> (created->getStoredValue ("iMove")), 0);

    juce::String text = "stale";
    EXPECT_FALSE (core.queryText ("fBalance", text));
    EXPECT_TRUE (text.isEmpty());
    float value = 3.0f;
    EXPECT_FALSE (core.queryValue ("iCabinet", value));
}

// A new core is configured for 44.1 kHz, cabinet 1 and Slow, plays the wet
// signal alone, and glides its mix and balance over 0.425 s of ticks.
TEST (Rotary, ConstructedState)
{
    Rotary core;
    const auto& ch = core.getChannel (0);
    EXPECT_NEAR (ch.config.gains.dryGain, -4.371139e-8f, 1e-12f);
    EXPECT_EQ (ch.config.gains.wetGain, 1.0f);
    EXPECT_EQ (core.getSettings().fadeLength, 1103u);
    EXPECT_EQ (core.getSettings().speed.applied, RotarySlow);
    EXPECT_NEAR (ch.config.inputGain, 1.7763f, 1e-4f);
    EXPECT_FLOAT_EQ (ch.config.hornTarget, 0.6f);
    EXPECT_FLOAT_EQ (ch.config.drumTarget, 0.5f);
    EXPECT_EQ (ch.hornSpeed, 0.0f);
    EXPECT_EQ (ch.config.hornGain, -0.5f);
    EXPECT_EQ (ch.config.drumGain, 0.5f);
    core.setParameter ("fMix", 0.5f);
    run (core, 4);
    EXPECT_EQ (core.getSettings().coeffs.steps, 4686u);
    EXPECT_EQ (core.getSettings().coeffs.controlInterval, 4u);
    EXPECT_GT (ch.hornSpeed, 0.0f);
}

// The Doppler depth of each rotor at a few rates, held at 63 where the
// product of depth and angle value would leave 32 bits and the delay the
// 128-sample ring.
TEST (Rotary, DopplerDepthsAndTheirLimit)
{
    struct Case
    {
        float rate;
        int cabinet;
        int horn, drum;
    };
    for (const auto& c : { Case { 44100.0f, 1, 11, 10 }, Case { 192000.0f, 1, 49, 44 }, Case { 192000.0f, 7, 63, 63 },
                           Case { 384000.0f, 7, 63, 63 }, Case { 384000.0f, 1, 63, 63 }, Case { 22050.0f, 7, 7, 7 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " cabinet " << c.cabinet);
        Rotary core;
        core.setParameter ("iCabinet", float (c.cabinet));
        core.setParameter ("iSpeedKind", 1.0f);
        core.prepare (c.rate);
        run (core, 8);
        EXPECT_EQ (core.getChannel (0).config.hornDepth, c.horn);
        EXPECT_EQ (core.getChannel (0).config.drumDepth, c.drum);

        // A full-scale input through the deepest taps stays within the gain
        // the taps can give (no wrapped delay product reading stale halves).
        float peak = 0.0f;
        for (int i = 0; i < int (c.rate); ++i)
        {
            float s = (i / 40) % 2 ? 1.0f : -1.0f;
            core.processMono (s);
            ASSERT_TRUE (std::isfinite (s));
            peak = std::max (peak, std::abs (s));
        }
        EXPECT_LT (peak, 12.0f);
    }
}

// The cabinet is the low byte of the truncated number; 0 and every byte
// past 11 select cabinet 0.
TEST (Rotary, CabinetNumbers)
{
    struct Case
    {
        float value;
        unsigned preset;
    };
    for (const auto& c : { Case { 0.0f, 0 }, Case { 12.0f, 0 }, Case { -1.0f, 0 }, Case { 1e30f, 0 }, Case { 4.9f, 4 },
                           Case { 267.0f, 11 }, Case { 11.0f, 11 }, Case { -0.5f, 0 }, Case { 1.0f, 1 } })
    {
        SCOPED_TRACE (c.value);
        Rotary core;
        core.setParameter ("iCabinet", 4.0f); // a change to leave
        run (core, 4);
        core.setParameter ("iCabinet", c.value);
        run (core, 4);
        const auto& p = rotaryCabinetPreset (c.preset);
        const auto& cfg = core.getChannel (0).config;
        EXPECT_FLOAT_EQ (cfg.inputGain, std::pow (10.0f, 0.005f * p.inputLevel));
        EXPECT_FLOAT_EQ (cfg.hornSlowSpeed, 0.1f * p.hornSlow);
        EXPECT_FLOAT_EQ (cfg.drumFastSpeed, 0.1f * p.drumFast);
        EXPECT_FLOAT_EQ (cfg.drumBrakeCoef, 1.0f - std::exp (-10.0f / (p.drumBrake * 44100.0f)));
    }
}

// The speed switch: which changes fade the rotor path and which only move
// the rotor targets, and the mode each ends in.
TEST (Rotary, SpeedChangesFadeOnlyThroughThru)
{
    struct Step
    {
        const char* name;
        float value;
        int samples;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        bool fades;
        uint8_t mode;
    };
    const std::vector<Case> cases {
        { "slow to fast", { { "iSpeedKind", 1.0f, 4000 } }, false, RotaryFast },
        { "fast to slow", { { "iSpeedKind", 1.0f, 400 }, { "iSpeedKind", 0.0f, 4000 } }, false, RotarySlow },
        { "fast to brake", { { "iSpeedKind", 1.0f, 400 }, { "iMove", 0.0f, 4000 } }, false, RotaryBrake },
        { "slow to thru", { { "iMove", 0.0f, 4000 } }, true, RotaryThru },
        { "thru to slow", { { "iMove", 0.0f, 4000 }, { "iMove", 1.0f, 4000 } }, true, RotarySlow },
        { "away and back", { { "iMove", 0.0f, 100 }, { "iMove", 1.0f, 4000 } }, true, RotarySlow },
        { "NaN stops", { { "iMove", std::nanf (""), 4000 } }, true, RotaryThru },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto core = preparedAt (44100.0f);
        float lowest = 1.0f;
        for (const auto& s : c.steps)
        {
            core->setParameter (s.name, s.value);
            for (int i = 0; i < s.samples; ++i)
            {
                run (*core, 1);
                lowest = std::min (lowest, core->getChannel (0).fade);
            }
        }
        EXPECT_EQ (lowest < 1.0f, c.fades);
        EXPECT_EQ (core->getChannel (0).fade, 1.0f);
        EXPECT_EQ (core->getSettings().speed.applied, c.mode);
        EXPECT_EQ (core->getSettings().engine.mode.applied, c.mode);
    }
}

// Slow to Thru: the path reaches 0 in 552 samples at 44.1 kHz (two fade
// steps of 1/1103 a sample), the mode changes at the next control tick and
// the path fades in over the same length. Setting the switch back before
// the fade-out ends restores the full path at the next tick.
TEST (Rotary, ThruFadeTiming)
{
    auto core = preparedAt (44100.0f);
    const int countdown = core->getControlCountdown();
    core->setParameter ("iMove", 0.0f);
    run (*core, countdown - 1); // the next sample holds the tick that starts the fade-out
    int toZero = 0;
    while (core->getChannel (0).fade > 0.0f && toZero < 5000)
    {
        run (*core, 1);
        ++toZero;
    }
    EXPECT_EQ (toZero, 552);
    EXPECT_EQ (core->getSettings().speed.applied, RotarySlow);
    int toMode = 0;
    while (core->getSettings().speed.applied != RotaryThru && toMode < 10)
    {
        run (*core, 1);
        ++toMode;
    }
    EXPECT_LE (toMode, 4);
    EXPECT_EQ (core->getChannel (0).config.hornDepth, 0);
    EXPECT_EQ (core->getChannel (0).hornSpeed, 0.0f);
    int toOne = 0;
    while (core->getChannel (0).fade < 1.0f && toOne < 5000)
    {
        run (*core, 1);
        ++toOne;
    }
    EXPECT_NEAR (toOne, 552, 1);

    auto back = preparedAt (44100.0f);
    back->setParameter ("iMove", 0.0f);
    run (*back, 200);
    const float partway = back->getChannel (0).fade;
    EXPECT_GT (partway, 0.0f);
    EXPECT_LT (partway, 1.0f);
    back->setParameter ("iMove", 1.0f);
    run (*back, 4);
    EXPECT_EQ (back->getChannel (0).fade, 1.0f);
    EXPECT_EQ (back->getSettings().speed.applied, RotarySlow);
}

// In the running modes a balance of -100 leaves the drum alone and +100 the
// horn; in Thru the horn's polarity turns and both are scaled.
TEST (Rotary, BalanceGains)
{
    struct Case
    {
        float balance;
        bool thru;
        float horn, drum;
    };
    for (const auto& c : { Case { -100.0f, false, 0.0f, 1.0f }, Case { 100.0f, false, -1.0f, 0.0f },
                           Case { 0.0f, true, 0.125f, 0.25f }, Case { 40.0f, false, -0.7f, 0.3f } })
    {
        SCOPED_TRACE (c.balance);
        auto core = preparedAt (48000.0f);
        core->setParameter ("fBalance", c.balance);
        if (c.thru)
            core->setParameter ("iMove", 0.0f);
        run (*core, 48000);
        EXPECT_FLOAT_EQ (core->getChannel (0).config.hornGain, c.horn);
        EXPECT_FLOAT_EQ (core->getChannel (0).config.drumGain, c.drum);
    }
}

// A prepare at the applied rate keeps the rotors turning and only clears
// the signal; one at another rate rebuilds and stops them.
TEST (Rotary, PrepareAtTheSameAndAnotherRate)
{
    auto core = preparedAt (48000.0f);
    run (*core, 20000, 0.5f);
    const float speed = core->getChannel (0).hornSpeed;
    ASSERT_GT (speed, 0.1f);
    core->prepare (48000.0f);
    EXPECT_EQ (core->getChannel (0).hornPhase, 0.0f);
    EXPECT_EQ (core->getChannel (0).crossState2, 0.0f);
    run (*core, 4);
    EXPECT_NEAR (core->getChannel (0).hornSpeed, speed, 1e-3f);
    core->prepare (96000.0f);
    run (*core, 4);
    EXPECT_LT (core->getChannel (0).hornSpeed, 1e-3f);
    EXPECT_FLOAT_EQ (core->getChannel (0).config.invRate, 1.0f / 96000.0f);
}

// Stereo: updates made while mono reach the right channel at the first
// stereo step; the right keeps its own rotor speeds (it brakes toward 0 on
// entering Thru where the left stops at once), and a fade the left ends at
// once ends on the right as well.
TEST (Rotary, StereoChannelsShareTheConfiguration)
{
    auto core = preparedAt (48000.0f);
    core->setParameter ("iCabinet", 7.0f);
    run (*core, 8);
    EXPECT_EQ (core->getChannel (0).config.hornDepth, 15);
    EXPECT_EQ (core->getChannel (1).config.hornDepth, 11); // still the constructor's 44.1 kHz
    float l = 0.0f, r = 0.0f;
    core->processStereo (l, r);
    EXPECT_EQ (core->getChannel (1).config.hornDepth, 15);
    EXPECT_EQ (core->getChannel (1).config.hornSlowSpeed, core->getChannel (0).config.hornSlowSpeed);

    for (int i = 0; i < 48000; ++i)
        core->processStereo (l, r);
    core->setParameter ("iMove", 0.0f);
    for (int i = 0; i < 1200; ++i)
        core->processStereo (l, r);
    EXPECT_EQ (core->getChannel (0).hornSpeed, 0.0f);
    EXPECT_GT (core->getChannel (1).hornSpeed, 0.0f);

    auto back = preparedAt (48000.0f);
    back->setParameter ("iMove", 0.0f);
    for (int i = 0; i < 200; ++i)
        back->processStereo (l, r);
    back->setParameter ("iMove", 1.0f);
    for (int i = 0; i < 8; ++i)
        back->processStereo (l, r);
    EXPECT_EQ (back->getChannel (0).fade, 1.0f);
    EXPECT_EQ (back->getChannel (1).fade, 1.0f);

    // A new rate starts both channels afresh: the same input on both then
    // plays the same on both, whatever the rotors did before.
    auto rate = preparedAt (48000.0f);
    for (int i = 0; i < 48000; ++i)
    {
        float a = 0.3f, b = -0.2f;
        rate->processStereo (a, b);
    }
    rate->prepare (96000.0f);
    for (int i = 0; i < 96000; ++i)
    {
        float a = float (std::sin (0.05 * i)), b = a;
        rate->processStereo (a, b);
        ASSERT_EQ (a, b) << i;
    }
}
} // namespace
} // namespace rotary_tests
