// The amp-sim process object: the oversampling factor and smoothing steps a
// prepare gives at every rate, the lead 100 W model's load against numbers
// worked by hand from its record, what the parameter ids recompute, hostile
// ids and values, and no allocation on the audio path or in the updates.
#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimtransfertables.h"
#include "models/amps/ampsim/tonestackcoefs.h"
#include "tests/models/amps/ampsimprocesstesting.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace ampsim_process_test_tests
{
namespace
{
using namespace ampsim;
using ampsimtesting::allFinite;
using ampsimtesting::ProcessProbe;
using ampsimtesting::rms;

double db (double v)
{
    return std::pow (10.0, v / 20.0);
}

TEST (AmpSimProcess, PrepareSetsTheOversamplingAndSmoothingForEveryRate)
{
    struct Case
    {
        int rate, factor;
    };
    for (const Case c : { Case { 22050, 4 }, Case { 44100, 4 }, Case { 48000, 4 }, Case { 88200, 2 },
                          Case { 96000, 2 }, Case { 176400, 1 }, Case { 192000, 1 }, Case { 384000, 1 } })
    {
        SCOPED_TRACE (c.rate);
        for (int block : { 1, 16 })
        {
            auto p = std::make_unique<ProcessProbe>();
            p->prepare (c.rate, block);
            EXPECT_EQ (p->getOversamplingFactor(), c.factor);
            EXPECT_EQ (p->getOversampledLength(), c.factor * block);
            EXPECT_DOUBLE_EQ (p->oversampledRate(), static_cast<double> (c.factor) * c.rate);
            // A gain change is 90 % done after 80 ms and a filter change
            // after 150 ms, whatever the block.
            EXPECT_NEAR (std::pow (1.0 - p->slowStep, c.rate * 0.08 / block), 0.1, 1e-9);
            EXPECT_NEAR (std::pow (1.0 - p->filterStep, c.rate * 0.15 / block), 0.1, 1e-9);
            EXPECT_DOUBLE_EQ (p->toneStep, 0.5 * p->slowStep);
        }
        // The lead model plays at every rate.
        auto p = std::make_unique<ProcessProbe>();
        p->ownerPrepare (c.rate, 14);
        const auto y = p->sine (440.0, 0.1f, c.rate / 4, c.rate);
        EXPECT_TRUE (allFinite (y));
        EXPECT_GT (rms (y, y.size() / 2), 1e-3);
    }
}

TEST (AmpSimProcess, BeforeAnyModelTheBlockPassesTheInputSectionAndResamplers)
{
    auto p = std::make_unique<ProcessProbe>();
    p->prepare (48000, 1);
    p->snapToTargets();
    EXPECT_EQ (p->getTopology(), 18);
    EXPECT_EQ (p->getInputLevelGain (0), 1.0f);
    EXPECT_EQ (p->getOutputLevelGain (0), 1.0f);
    // Unity gains and undesigned filters: a quiet 1 kHz tone comes out at
    // its own level, delayed and band-limited by the oversampler only.
    const auto y = p->sine (1000.0, 0.01f, 9600, 48000);
    EXPECT_NEAR (rms (y, 4800), 0.01 / std::sqrt (2.0), 0.01 * 0.03);

    // Without its arena the object plays silence instead of writing
    // through a null buffer.
    ampsim::CAmpSimProcessASRTAS bare;
    bare.prepare (48000, 1);
    float in = 0.5f, out = 1.0f;
    float* ip = &in;
    float* op = &out;
    bare.processBlockAt (&ip, &op, 0);
    EXPECT_EQ (out, 0.0f);
}

TEST (AmpSimProcess, LeadModelLoadMatchesItsRecordByHand)
{
    auto p = std::make_unique<ProcessProbe>();
    p->gain1 = 0.3;
    p->master = 0.6;
    p->ownerPrepare (48000, 14);

    EXPECT_EQ (p->getTopology(), 4);
    EXPECT_EQ (p->getToneStackType(), 21);
    // Stage gains 6, 0 and 32 dB, the first times 0.7.
    EXPECT_NEAR (p->stageGains[0], 0.7 * db (6.0), 1e-5);
    EXPECT_NEAR (p->stageGains[1], 1.0, 1e-6);
    EXPECT_NEAR (p->stageGains[2], db (32.0), 1e-4);
    EXPECT_NEAR (p->gain1Scale, db (18.0), 1e-9);
    // Drive 3 over the 14 dB power output.
    EXPECT_NEAR (p->powerDrive, 3.0 / db (14.0), 1e-6);
    // Output: -3.5 dB times 0.631 x 0.45, master level 1 for this model.
    EXPECT_NEAR (p->outputGain, db (-3.5) * 0.6309999823570251 * 0.45, 1e-9);
    EXPECT_EQ (p->masterLevel, 1.0f);
    // Grid gain: +17 dB times the master amount on curve 2.
    EXPECT_NEAR (p->masterGain, taper (2, 0.6), 1e-12);
    EXPECT_NEAR (p->gridGain, db (17.0) * taper (2, 0.6), 1e-5);
    // Gain 1 on curve 39 at +18 dB, over the gain shelf (curve 46).
    EXPECT_NEAR (p->gainShelfGain, taper (46, 0.3f), 1e-12);
    EXPECT_NEAR (p->preampGainA, taper (39, 0.3) * db (18.0) / taper (46, 0.3f), 1e-9);
    // Push and pull sit at -0.4 less the second power table's offset (-4).
    EXPECT_NEAR (p->pushPullOffset, 3.6f, 1e-6);
    EXPECT_NEAR (p->powerShaperA.getInputLow(), -1.5f, 1e-6);
    EXPECT_EQ (p->biasShiftGain, 1.0f);
    EXPECT_EQ (p->biasShiftLimit, 0.5f);
    EXPECT_EQ (p->rippleAmount, 0.0f);
    EXPECT_NEAR (p->detectorExpandScale, db (8.0), 1e-6);
    EXPECT_NEAR (p->detectorCompressScale, db (6.0), 1e-6);
    // The -1000000 dB input shelf is a 10 Hz high-pass: no DC, full top.
    const auto in = p->inputShelf.getCoefficients();
    EXPECT_NEAR ((in.b0 + in.b1) / (1.0f + in.a1), 0.0f, 1e-3);
    EXPECT_NEAR ((in.b0 - in.b1) / (1.0f - in.a1), 1.0f, 1e-3);
    // K8: the flat presence shelf times the 4 Hz high-pass at half gain.
    EXPECT_NEAR (p->getPowerConstant (8), 0.5f, 1e-3);
}

TEST (AmpSimProcess, ParameterIdsApplyTheirFields)
{
    auto p = std::make_unique<ProcessProbe>();
    p->ownerPrepare (48000, 14);

    // Id 0 changes the output gain only: the model's level replaces what
    // the owner stored.
    const double level = p->outputGain;
    p->outputGain = 7.0;
    p->inputGain = 0.25;
    p->parameterChanged (0);
    EXPECT_EQ (p->outputGain, level);
    EXPECT_EQ (p->inputGain, 0.25);

    // Gain 1 moves the preamp gain along curve 39 over the shelf's gain.
    for (double g : { 0.0, 0.2, 0.8, 1.0 })
    {
        p->gain1 = g;
        p->parameterChanged (6);
        EXPECT_NEAR (p->preampGainA, taper (39, g) * db (18.0) / taper (46, static_cast<float> (g)), 1e-9) << g;
    }

    // The tone stack is CToneStackCoefs of the record's type at the
    // oversampled rate.
    p->treble = 0.2;
    p->mid = 0.9;
    p->bass = 0.6;
    p->parameterChanged (8);
    p->parameterChanged (9);
    p->parameterChanged (10);
    CToneStackCoefs reference;
    reference.setSampleRate (p->oversampledRate());
    reference.calculate (0.2, 0.9, 0.6, p->presence, p->gain1, 21);
    for (int k = 0; k < 10; ++k)
        EXPECT_DOUBLE_EQ (p->toneStack.filter4.activeTarget()[k], reference.filter4.activeTarget()[k]) << k;
    EXPECT_TRUE (p->toneStack.filter4.isSmoothing());

    // Tremolo rate: one step of the phase per block at the block rate.
    p->tremoloSpeed = 2.5;
    p->parameterChanged (4);
    EXPECT_NEAR (p->tremoloLfo.increment, 2.5 / 48000.0, 1e-12);

    // This model's waveform is the flat table: the depth stays 0; switching
    // the tremolo off clears the depth field as well.
    p->tremoloOn = true;
    p->tremoloDepth = 0.8;
    p->parameterChanged (17);
    EXPECT_EQ (p->tremoloDepthTarget, 0.0f);
    p->tremoloOn = false;
    p->parameterChanged (17);
    EXPECT_EQ (p->tremoloDepth, 0.0);
}

TEST (AmpSimProcess, TremoloFollowsTheDepthOfAModelWithAWaveform)
{
    const int model = static_cast<int> (ampsimtesting::CurveTable::tremoloModel);
    auto p = std::make_unique<ProcessProbe>();
    p->ownerPrepare (48000, model);
    p->tremoloOn = true;
    p->tremoloDepth = 0.6;
    p->parameterChanged (17);
    EXPECT_FLOAT_EQ (p->tremoloDepthTarget, 0.6f);
    // Depth 0: the tremolo gains are exactly 1.
    p->blockTremoloDepth = 0.0f;
    float T[16];
    p->makeTremoloGains (T);
    EXPECT_EQ (T[0], 1.0f);
    // With depth 0.6 the gains swing from 1 - 0.6 (the waveform's trough)
    // to 1 (its crest), once per period of the rate.
    p->tremoloSpeed = 5.0;
    p->parameterChanged (4);
    p->blockTremoloDepth = 0.6f;
    float lowest = 2.0f, highest = 0.0f;
    int lowestAt = 0;
    for (int i = 0; i < 48000; ++i)
    {
        p->makeTremoloGains (T);
        if (i >= 9600 && i < 19200 && T[0] < lowest)
        {
            lowest = T[0];
            lowestAt = i;
        }
        highest = std::max (highest, T[0]);
    }
    EXPECT_NEAR (lowest, 0.4f, 0.01f);
    EXPECT_NEAR (highest, 1.0f, 0.01f);
    // The trough half a period in, late by the 100 Hz smoother's time
    // constant, fs / (2 pi 100) samples.
    EXPECT_NEAR (lowestAt % 9600, 4800 + 48000 / (2.0 * 3.141592653589793 * 100.0), 15);
    // And the audio follows.
    p->snapToTargets();
    const auto y = p->sine (1000.0, 0.05f, 48000, 48000);
    double lo = 1e9, hi = 0.0;
    for (std::size_t b = 24000; b + 480 <= y.size(); b += 480)
    {
        const double r = rms (std::vector<float> (y.begin() + static_cast<long> (b), y.begin() + static_cast<long> (b) + 480));
        lo = std::min (lo, r);
        hi = std::max (hi, r);
    }
    EXPECT_GT (hi / lo, 1.15);
}

TEST (AmpSimProcess, BrightSwitchOfTheThreeChannelModelActsInverted)
{
    auto p = std::make_unique<ProcessProbe>();
    p->ownerPrepare (48000, 41);
    // Off: the shelf at the record's -3 dB; on: flat.
    p->brightSwitch = false;
    p->parameterChanged (12);
    EXPECT_NEAR (p->brightShelfGain, db (-3.0), 1e-9);
    p->brightSwitch = true;
    p->parameterChanged (12);
    EXPECT_EQ (p->brightShelfGain, 1.0);
}

TEST (AmpSimProcess, HostileIdsAndValuesKeepTheOutputFinite)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    auto p = std::make_unique<ProcessProbe>();
    p->ownerPrepare (48000, 41);

    // Ids outside 0..18 change nothing.
    const double level = p->outputGain;
    for (int id : { -1, 16, 19, 1000, std::numeric_limits<int>::min() })
        p->parameterChanged (id);
    EXPECT_EQ (p->outputGain, level);
    EXPECT_EQ (p->getTopology(), 12);

    // A model index without a record keeps the model that plays.
    for (int bad : { -1, 57, 1 << 30 })
    {
        p->modelIndex = bad;
        p->parameterChanged (1);
        EXPECT_EQ (p->getTopology(), 12);
        EXPECT_EQ (p->currentModel(), 41);
    }

    double ProcessProbe::* fields[] { &ProcessProbe::inputGain, &ProcessProbe::gain1,    &ProcessProbe::gain2,
                                     &ProcessProbe::master,    &ProcessProbe::presence, &ProcessProbe::resonance,
                                     &ProcessProbe::treble,    &ProcessProbe::mid,      &ProcessProbe::bass,
                                     &ProcessProbe::midFrequency, &ProcessProbe::tremoloSpeed,
                                     &ProcessProbe::tremoloDepth, &ProcessProbe::outputGain };
    for (int model : { 14, 41 })
        for (double v : { nan, inf, -inf, 1e30, -1e30, 0.0, -3.0, 10.0 })
        {
            auto q = std::make_unique<ProcessProbe>();
            q->ownerPrepare (48000, model);
            for (auto f : fields)
                (*q).*f = v;
            q->tremoloOn = true;
            for (int id = 0; id <= 18; ++id)
                q->parameterChanged (id);
            const auto y = q->sine (220.0, 0.5f, 4800, 48000);
            EXPECT_TRUE (allFinite (y)) << model << " " << v;
            // Hostile input samples too.
            for (float x : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -1e30f, 1e30f })
                EXPECT_TRUE (std::isfinite (q->tick (x))) << model << " " << v << " " << x;
            EXPECT_TRUE (allFinite (q->sine (220.0, 0.5f, 480, 48000)));
        }

    // Hostile prepares play as a usable rate and block.
    for (int rate : { 0, -48000 })
    {
        auto q = std::make_unique<ProcessProbe>();
        q->prepare (rate, 1);
        EXPECT_EQ (q->getSampleRate(), 44100);
    }
    auto q = std::make_unique<ProcessProbe>();
    q->prepare (48000, 1000);
    EXPECT_EQ (q->getBlockSize(), 16);
    q->prepare (48000, 0);
    EXPECT_EQ (q->getBlockSize(), 1);
}

TEST (AmpSimProcess, NeitherBlocksNorParameterUpdatesAllocate)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    for (int model : { 14, 41 })
    {
        auto p = std::make_unique<ProcessProbe>();
        p->ownerPrepare (48000, model);
        float in = 0.0f, out = 0.0f;
        float* ip = &in;
        float* op = &out;
        long allocations = 0;
        {
            qvtest::AllocationCount count;
            for (int i = 0; i < 4096; ++i)
            {
                in = 0.3f * static_cast<float> (std::sin (0.05 * i));
                p->processBlockAt (&ip, &op, 0);
                if (i % 512 == 0)
                {
                    p->gain1 = (i % 1024) / 1024.0;
                    p->resendAll();
                    p->parameterChanged (13);
                    p->parameterChanged (14);
                    p->parameterChanged (18);
                }
            }
            allocations = qvtest::AllocationCount::allocations();
        }
        EXPECT_EQ (allocations, 0) << model;
    }
}
} // namespace
} // namespace ampsim_process_test_tests
