// The block path of the engine: chains A and B with their mix, branches and
// a merger, mono and stereo, the busy state, the output stages, and block
// sizes and rates that must not change what is played.

#include "tests/engine/enginefixture.h"

#include <cmath>

namespace engineblock_tests
{
namespace
{

using namespace enginetest;

namespace
{
float gainOf (double dB) { return static_cast<float> (std::exp (dB / 8.656)); }

void setParam (jcModule* m, const juce::String& name, double value)
{
    m->say (name, value, false);
}

// A slow sine well below the limiter's threshold.
std::vector<float> sine (int n, double freq, double rate, float amplitude, int start = 0)
{
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * freq * (start + i) / rate));
    return x;
}

float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

long callsOf (jcModule* m)
{
    long calls = 0;
    for (auto* c : m->getCircuits())
        if (auto* s = dynamic_cast<moduletest::source<float>*> (c))
            calls += s->calls;
    return calls;
}
} // namespace

TEST_F (EngineTest, EmptyChainsPassTheConditionedInputUnchanged)
{
    auto left = sine (512, 440.0, rate, 0.3f), right = sine (512, 660.0, rate, 0.2f);
    const auto l0 = left, r0 = right;
    engine->setGlobalSetting ("monoize", 0, true, true);
    run (left, &right);
    EXPECT_EQ (left, l0);
    EXPECT_EQ (right, r0);
}

TEST_F (EngineTest, ModulesOfChainARunInOrder)
{
    auto* g = add (gainUuid, 0, 0);
    auto* o = add (offsetUuid, 0, 0);
    setParam (g, "fGainDB", 8.656);
    setParam (o, "fOffset", 0.125);
    auto x = constant (64, 0.1f);
    run (x, nullptr);
    EXPECT_NEAR (x[63], 0.1f * gainOf (8.656) + 0.125f, 1e-6f);

    // Moved behind the offset, the gain scales it too.
    engine->moveModuleWithinSubChain (0, 0, 1, 0);
    auto y = constant (64, 0.1f);
    run (y, nullptr);
    EXPECT_NEAR (y[63], (0.1f + 0.125f) * gainOf (8.656), 1e-6f);
}

TEST_F (EngineTest, BusyBlocksAreSilentAndRunNoModule)
{
    auto* o = add (offsetUuid, 0, 0);
    setParam (o, "fOffset", 0.25);
    auto x = constant (128, 0.1f);
    run (x, nullptr);
    const long before = callsOf (o);
    EXPECT_GT (before, 0);

    engine->raiseBusyCounter();
    auto left = constant (128, 0.1f), right = constant (128, 0.1f);
    run (left, &right);
    engine->lowerBusyCounter();
    EXPECT_EQ (left, constant (128, 0.0f));
    EXPECT_EQ (right, constant (128, 0.0f));
    EXPECT_EQ (callsOf (o), before);
}

TEST_F (EngineTest, ChainBAloneReplacesChainA)
{
    auto* b = add (gainUuid, 1, 0);
    setParam (b, "fGainDB", -8.656);
    // Pans, mix and polarity belong to the mix of two chains.
    engine->setGlobalSetting ("chain_mix", 0.9, true, true);
    engine->setGlobalSetting ("chain_b_invert", 1, true, true);
    engine->setGlobalSetting ("chain_b_pan", 0.0, true, true);
    auto x = constant (64, 0.2f);
    run (x, nullptr);
    EXPECT_NEAR (x[0], 0.2f * gainOf (-8.656), 1e-6f);
    EXPECT_NEAR (x[63], 0.2f * gainOf (-8.656), 1e-6f);
}

// Both chains: weights from chain_mix, chain B's polarity, pans as gains of
// 2(1-p) and 2p, and the chain delays of two samples at 0 ms.
TEST_F (EngineTest, TwoChainsMixWithWeightsPolarityAndPans)
{
    auto* a = add (gainUuid, 0, 0);
    auto* b = add (gainUuid, 1, 0);
    setParam (a, "fGainDB", 0.0);
    setParam (b, "fGainDB", -8.656);
    const float gb = gainOf (-8.656);

    struct Case
    {
        double mix;
        int invert;
        double panA, panB;
        float left, right; // per unit of input
    };
    const Case cases[] = {
        { 0.5, 0, 0.5, 0.5, 0.5f * (1 + gb), 0.5f * (1 + gb) },
        { 0.25, 1, 0.5, 0.5, 0.75f - 0.25f * gb, 0.75f - 0.25f * gb },
        { 0.5, 0, 0.0, 1.0, 0.5f * 2.0f, 0.5f * 2.0f * gb },
        { 0.5, 0, 0.25, 0.5, 0.5f * 1.5f + 0.5f * gb, 0.5f * 0.5f + 0.5f * gb },
    };
    for (const auto& c : cases)
    {
        engine->setGlobalSetting ("chain_mix", c.mix, true, true);
        engine->setGlobalSetting ("chain_b_invert", c.invert, true, true);
        engine->setGlobalSetting ("chain_a_pan", c.panA, true, true);
        engine->setGlobalSetting ("chain_b_pan", c.panB, true, true);
        auto left = constant (256, 0.2f), right = constant (256, 0.2f);
        run (left, &right);
        EXPECT_NEAR (left[255], 0.2f * c.left, 1e-5f) << c.mix << " " << c.panA << " " << c.panB;
        EXPECT_NEAR (right[255], 0.2f * c.right, 1e-5f) << c.mix << " " << c.panA << " " << c.panB;
    }
}

TEST_F (EngineTest, TwoChainsAreDelayedByTheChainDelays)
{
    add (gainUuid, 0, 0);
    add (gainUuid, 1, 0);
    engine->setGlobalSetting ("chain_b_delay_ms", 1.0, true, true); // 48 samples at 48 kHz
    // The delay slews to its target at 0.15 samples per sample; let it settle.
    for (int i = 0; i < 4; ++i)
    {
        auto warm = constant (512, 0.0f);
        run (warm, nullptr);
    }
    auto x = constant (512, 0.0f);
    x[100] = 0.5f;
    run (x, nullptr);
    // Chain A: 0 ms is two samples; chain B: 48 samples plus the read offset.
    EXPECT_NEAR (x[102], 0.25f, 1e-6f);
    EXPECT_NEAR (x[100 + 49], 0.25f, 1e-6f);
    EXPECT_NEAR (x[101], 0.0f, 1e-6f);
}

// A split: [1] opens branch 1, modules after it run on branch 1, [2] restarts
// from the signal at the split, the merger sums the branches and the chain
// goes on from its own buffers.
TEST_F (EngineTest, BranchesRestartFromTheSplitAndTheMergerJoinsThem)
{
    auto* split1 = add (branch1Uuid, 0, 0);
    auto* inBranch = add (offsetUuid, 0, 0);
    auto* split2 = add (branch2Uuid, 0, 0);
    add (mergerUuid, 0, 0);
    auto* after = add (gainUuid, 0, 0);
    setParam (split1, "fGainDB", 8.656);
    setParam (inBranch, "fOffset", 0.05);
    setParam (split2, "fGainDB", -8.656);
    setParam (after, "fGainDB", -8.656);

    auto x = constant (64, 0.1f);
    run (x, nullptr);
    const float branch1 = 0.1f * gainOf (8.656) + 0.05f;
    const float branch2 = 0.1f * gainOf (-8.656);
    EXPECT_NEAR (x[63], (branch1 + branch2) * gainOf (-8.656), 1e-6f);
}

TEST_F (EngineTest, AMonoHostForcesStereoModulesToMono)
{
    auto* fx = add (gainUuid, 0, qv::kEffects); // effects modules start stereo
    EXPECT_EQ (fx->getNumChannels(), 2);
    auto x = constant (64, 0.3f);
    run (x, nullptr);
    EXPECT_NEAR (x[63], 0.3f, 1e-6f);

    // In stereo the module keeps both sides apart.
    auto left = constant (64, 0.3f), right = constant (64, -0.1f);
    engine->setGlobalSetting ("monoize", 0, true, true);
    run (left, &right);
    EXPECT_NEAR (left[63], 0.3f, 1e-6f);
    EXPECT_NEAR (right[63], -0.1f, 1e-6f);
}

TEST_F (EngineTest, InputAndOutputGainsUseTheProgramsDecibels)
{
    engine->setGlobalSetting ("inputadjustdb", 8.656, true, true);
    engine->setGlobalSetting ("outputadjustdb", -4.328, true, true);
    // The ramps glide over 50 ms.
    for (int i = 0; i < 6; ++i)
    {
        auto warm = constant (512, 0.01f);
        run (warm, nullptr);
    }
    auto x = constant (512, 0.1f);
    run (x, nullptr);
    EXPECT_NEAR (x[511], 0.1f * gainOf (8.656) * gainOf (-4.328), 1e-6f);
}

TEST_F (EngineTest, TheLimiterHoldsTheOutputAtThreeQuartersAndNeverSticksOnNaN)
{
    auto* o = add (offsetUuid, 0, 0);
    auto x = sine (4800, 100.0, rate, 1.0f);
    run (x, nullptr);
    float peak = 0.0f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    EXPECT_LE (peak, 0.75f + 1e-6f);
    EXPECT_GT (peak, 0.7f);

    // A module that produces nonsense is silenced at the output, and the
    // output recovers once it stops.
    setParam (o, "fOffset", std::numeric_limits<double>::quiet_NaN());
    auto bad = constant (512, 0.1f);
    run (bad, nullptr);
    for (auto v : bad)
        ASSERT_TRUE (std::isfinite (v));
    setParam (o, "fOffset", 0.0);
    for (int i = 0; i < 200; ++i)
    {
        auto quiet = constant (512, 0.1f);
        run (quiet, nullptr);
    }
    // The module is started again by the parameter thread.
    settleParamThread();
    for (int i = 0; i < 200; ++i)
    {
        auto quiet = constant (512, 0.1f);
        run (quiet, nullptr);
    }
    auto good = constant (512, 0.1f);
    run (good, nullptr);
    EXPECT_NEAR (good[511], 0.1f, 1e-3f);
}

// While a capture runs only the capture module plays: the other chain's copy
// of the input must not reach the output beside it, and the output gain
// after it must not take it past the ceiling.
TEST_F (EngineTest, ACaptureHearsOnlyItsOwnChainAndStaysUnderTheCeiling)
{
    jcModule* chains[2] = { add (gainUuid, 0, 0), add (gainUuid, 1, 0) };
    for (int captured : { 0, 1 })
        for (double adjustDb : { 0.0, 12.0, 32.0 })
        {
            // The capture sends nothing (a profiler with its output muted);
            // the other chain would pass the guitar.
            setParam (chains[captured], "fGainDB", -400.0);
            setParam (chains[1 - captured], "fGainDB", 0.0);
            engine->setCaptureModule (chains[captured]);
            engine->setGlobalSetting ("outputadjustdb", adjustDb, true, true);
            // The peak of the last 20 of 40 blocks of the sine.
            auto settledPeak = [&] {
                float p = 0.0f;
                for (int b = 0; b < 40; ++b)
                {
                    auto x = sine (512, 220.0, rate, 0.5f, b * 512);
                    run (x, nullptr);
                    if (b >= 20)
                        for (auto v : x)
                            p = std::max (p, std::abs (v));
                }
                return p;
            };
            float peak = settledPeak();
            EXPECT_LT (peak, 1e-6f) << "chain " << captured << " captures, output +" << adjustDb << " dB";

            // What the capture itself sends plays, under the ceiling.
            setParam (chains[captured], "fGainDB", 12.0);
            peak = settledPeak();
            EXPECT_LE (peak, 0.75f) << "chain " << captured << " captures, output +" << adjustDb << " dB";
            EXPECT_GT (peak, adjustDb == 0.0 ? 0.74f : 0.7f);
            engine->setCaptureModule (nullptr);
        }
}

TEST_F (EngineTest, NonFiniteHostInputNeverReachesTheOutput)
{
    add (gainUuid, 0, 0);
    auto x = constant (64, 0.1f);
    x[10] = std::numeric_limits<float>::infinity();
    x[11] = std::numeric_limits<float>::quiet_NaN();
    run (x, nullptr);
    for (auto v : x)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_NEAR (x[63], 0.1f, 1e-6f);
}

// A module that plays a constant level (here an offset of 0.5; a loop
// latched at its rail plays the same) used to reach the speakers at it for
// good; the output's high-pass takes it out within a second. One input
// sample of 1e30 held the limiter down for seconds (-446 dB a second after
// it, -16 dB six seconds after); it is held at +24 dBFS, the player told
// once, and a tone is back as it was within half a second.
TEST_F (EngineTest, NeitherAConstantLevelNorOneHugeInputSampleLasts)
{
    jcEngineTestAccess::setOutputHighPass (*engine, true);
    auto* o = add (offsetUuid, 0, 0);
    setParam (o, "fOffset", 0.5);
    std::vector<float> x;
    for (int i = 0; i < 94; ++i) // a second
    {
        x = constant (512, 0.0f);
        run (x, nullptr);
    }
    EXPECT_LT (peakOf (x), 1e-5f);
    setParam (o, "fOffset", 0.0);

    // The same tone twice, the second with two huge samples in its second
    // block; from half a second after them on the two play alike.
    const int blocks = 200;
    std::vector<float> clean, held;
    for (const bool huge : { false, true })
    {
        engine->prepare();
        auto& out = huge ? held : clean;
        for (int b = 0; b < blocks; ++b)
        {
            auto y = sine (512, 220.0, rate, 0.25f, b * 512);
            if (huge && b == 1)
                y[100] = y[300] = 1e30f;
            run (y, nullptr);
            out.insert (out.end(), y.begin(), y.end());
        }
    }
    EXPECT_LE (peakOf (held), 0.75f);
    double worst = 0.0;
    for (size_t i = 512 + 300 + (size_t) (0.5 * rate); i < clean.size(); ++i)
        worst = std::max (worst, (double) std::abs (held[i] - clean[i]));
    EXPECT_LT (worst, 1e-4);
    settleParamThread();
    const juce::ScopedLock lock (noteLock);
    int told = 0;
    for (const auto& note : notes)
        told += note.contains ("+24 dBFS");
    EXPECT_EQ (told, 1) << notes.joinIntoString ("\n");
}

TEST_F (EngineTest, MuteRoutingSilencesAndCleanRoutingSkipsTheChains)
{
    auto* g = add (gainUuid, 0, 0);
    setParam (g, "fGainDB", -8.656);
    engine->setGlobalSetting ("globalclean", 1, true, true);
    auto x = constant (64, 0.2f);
    run (x, nullptr);
    EXPECT_NEAR (x[63], 0.2f, 1e-6f);
    engine->setGlobalSetting ("globalclean", 0, true, true);
    engine->setGlobalSetting ("global_streaming_routing_mute_toggle", 0, true, true);
    EXPECT_TRUE (host.muted);
    auto y = constant (64, 0.2f);
    run (y, nullptr);
    EXPECT_EQ (y, constant (64, 0.0f));
}

// What a player hears must not depend on how the host cuts the stream into
// blocks: the bundled overdrive into the amplifier, rendered in blocks of 1
// to 4096 samples (odd ones included), at each of the usual rates. Each
// rendering starts from freshly made modules: a prepare keeps the circuits'
// states (the amplifier's feedback loop holds the last sample it played).
TEST_F (EngineTest, BlockSizesAndRatesDoNotChangeWhatIsPlayed)
{
    for (double r : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        engine->setSampleRate (static_cast<float> (r));
        const int total = 8192;
        const auto input = sine (total, 220.0, r, 0.2f);

        std::vector<float> reference;
        for (int block : { 4096, 4096, 1, 7, 64, 511, 1000 })
        {
            engine->clearModules();
            add (overdriveUuid, 0, 0);
            add (ampUuid, 0, 1);
            engine->prepare();
            std::vector<float> out;
            out.reserve (static_cast<size_t> (total));
            for (int pos = 0; pos < total; pos += block)
            {
                const int n = std::min (block, total - pos);
                std::vector<float> x (input.begin() + pos, input.begin() + pos + n);
                run (x, nullptr);
                out.insert (out.end(), x.begin(), x.end());
            }
            float peak = 0.0f;
            for (auto v : out)
            {
                ASSERT_TRUE (std::isfinite (v));
                peak = std::max (peak, std::abs (v));
            }
            EXPECT_GT (peak, 0.01f) << r << " Hz, block " << block;
            if (reference.empty())
            {
                reference = out;
                continue;
            }
            double diff = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
                diff = std::max (diff, static_cast<double> (std::abs (out[i] - reference[i])));
            EXPECT_LT (diff, 1e-4 * peak) << r << " Hz, block " << block;
        }
    }
}

// The power stage asks for the cabinet's impedance after every prepare, and
// the answer came through the parameter thread as an edit: its busy blocks
// played silence whenever they met a block (a difference of 0.11 where
// 1.2e-5 is allowed, once, under load), whether or not there was anything to
// deliver. The engine answers within the prepare, and a delivery with
// nothing new is no edit. Here the parameter thread is held inside its
// delivery, at the processing lock, for the whole render.
TEST_F (EngineTest, WhatARenderPlaysDoesNotWaitForTheParameterThread)
{
    const int total = 16384, block = 64;
    const auto input = sine (total, 110.0, rate, 0.2f);
    auto render = [&] (bool held) {
        engine->clearModules();
        add (overdriveUuid, 0, 0);
        add (ampUuid, 0, 1);
        add ("241a1f58bd2e875fa6ae034d39e41034", 0, 1);
        settleParamThread();
        std::unique_ptr<juce::ScopedLock> hold;
        if (held)
        {
            // The thread waits for its turn through the prepare, then stops
            // at the processing lock, which an edit takes after its busy
            // count (the locks taken in the engine's order).
            const juce::ScopedLock turn (engine->getParamThread()->getWorkLock());
            engine->prepare();
            hold = std::make_unique<juce::ScopedLock> (engine->getProcessingLock());
        }
        else
            engine->prepare();
        if (held)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        else
            settleParamThread();
        std::vector<float> out;
        for (int pos = 0; pos < total; pos += block)
        {
            std::vector<float> x (input.begin() + pos, input.begin() + pos + block);
            run (x, nullptr);
            out.insert (out.end(), x.begin(), x.end());
        }
        hold.reset();
        settleParamThread();
        return out;
    };
    const auto settled = render (false);
    const auto held = render (true);
    EXPECT_GT (peakOf (settled), 0.01f);
    double diff = 0.0;
    for (size_t i = 0; i < settled.size(); ++i)
        diff = std::max (diff, (double) std::abs (held[i] - settled[i]));
    EXPECT_EQ (diff, 0.0);
}

TEST_F (EngineTest, APrepareAtANewRatePreparesTheModulesAtThatRate)
{
    auto* amp = add (ampUuid, 0, 1);
    for (double r : { 96000.0, 44100.0 })
    {
        engine->setSampleRate (static_cast<float> (r));
        engine->prepare();
        // The module runs at twice or half the host rate where its resample
        // preference asks for it.
        const int mode = amp->getResampleMode();
        const double moduleRate = mode == 1 ? 2.0 * r : mode == 2 ? 0.5 * r : r;
        bool anyNetlist = false;
        for (auto* c : amp->getCircuits())
        {
            if (! c->isSpiceCircuit())
                continue;
            anyNetlist = true;
            EXPECT_DOUBLE_EQ (c->sampleRate, qv::circuitSampleRate (*c, moduleRate)) << c->getName();
        }
        EXPECT_TRUE (anyNetlist);
    }
}

// The gate listens for slope: a steady level with none closes it down to the
// floor of its amount (-80 dB at 1), a gate set below 0.005 never acts.
TEST_F (EngineTest, TheNoiseGateClosesOnASignalWithoutSlope)
{
    for (double amount : { 0.004, 1.0 })
    {
        engine->setGlobalSetting ("noisegate", amount, true, true);
        std::vector<float> x;
        for (int i = 0; i < 100; ++i) // about a second
        {
            x = constant (512, 0.1f);
            run (x, nullptr);
        }
        if (amount < 0.005)
            EXPECT_NEAR (x[511], 0.1f, 1e-6f);
        else
            EXPECT_NEAR (x[511], 0.1f * gainOf (-80.0), 1e-7f);
    }
}
} // namespace
} // namespace engineblock_tests
