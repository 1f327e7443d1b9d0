// The device-brand engine on its own: which channel a parameter name
// reaches and where a value is copied, the channel groups, what the amp-sim
// is told and in which order, the tremolo rate, the output level and the
// resonance shelf, and the guards on hostile control values.

#include "models/amps/device-brand/brimwaveamp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace ampsim_brimwaveengine_tests
{
namespace
{
using kvtPX::BrimwaveAmpEngine;

// The amp-sim as the engine drives it, noting every announcement the
// engine makes (not the ones the process makes to itself); -1 marks a
// reset, -2 a snap to targets.
struct RecordingProcess : ampsim::CAmpSimProcessASRTAS
{
    std::array<int, 512> log {};
    size_t count = 0;
    int depth = 0;

    template <typename F>
    void note (int id, F&& call)
    {
        if (depth == 0 && count < log.size())
            log[count++] = id;
        ++depth;
        call();
        --depth;
    }
    void parameterChanged (int id) override
    {
        note (id, [&] { CAmpSimProcessASRTAS::parameterChanged (id); });
    }
    void reset() override
    {
        note (-1, [&] { CAmpSimProcessASRTAS::reset(); });
    }
    void snapToTargets() override
    {
        note (-2, [&] { CAmpSimProcessASRTAS::snapToTargets(); });
    }
    std::vector<int> taken()
    {
        std::vector<int> ids (log.begin(), log.begin() + static_cast<long> (count));
        count = 0;
        return ids;
    }
};

using Engine = BrimwaveAmpEngine<float, RecordingProcess>;
using K = Engine::Knob;

std::unique_ptr<Engine> prepared (int32_t model, float rate = 48000.0f)
{
    auto e = std::make_unique<Engine>();
    EXPECT_TRUE (e->setModel (model));
    e->prepare (rate);
    e->getAmpSim().taken();
    return e;
}

TEST (BrimwaveEngine, ChannelGroupsMoveTheModel)
{
    // Starting model, then the model channels 0..3 select (a channel past
    // the group keeps what the previous channel chose).
    const struct
    {
        int32_t start;
        std::array<int32_t, 4> channels;
    } groups[] = {
        { 18, { 18, 17, 16, 16 } }, { 11, { 11, 12, 10, 10 } }, { 39, { 39, 14, 37, 37 } },
        { 15, { 15, 38, 38, 38 } }, { 25, { 25, 27, 27, 27 } }, { 19, { 19, 40, 20, 20 } },
        { 22, { 22, 23, 24, 24 } }, { 41, { 41, 42, 43, 43 } }, { 44, { 44, 45, 45, 45 } },
        { 46, { 46, 47, 48, 49 } }, { 0, { 0, 0, 0, 0 } },        { 30, { 30, 30, 30, 30 } },
    };
    for (const auto& g : groups)
    {
        SCOPED_TRACE (g.start);
        auto e = prepared (g.start);
        EXPECT_EQ (e->getAmpSim().modelIndex, g.start);
        for (uint32_t c = 0; c < 4; ++c)
        {
            e->setParameter ("iChannelSwitch", float (c));
            EXPECT_EQ (e->getChannel(), c);
            EXPECT_EQ (e->getCurrentModel().modelId, g.channels[c]);
            EXPECT_EQ (e->getAmpSim().modelIndex, g.channels[c]);
        }
        e->setParameter ("iChannelSwitch", 0.0f);
        EXPECT_EQ (e->getAmpSim().modelIndex, g.start);
    }
}

TEST (BrimwaveEngine, ModelChangeResendsInOrderThenTheChannelsValues)
{
    auto e = prepared (18);
    e->setParameter ("fGain1_ch2", 0.9f);
    e->setParameter ("fTreble_ch2", 0.1f);
    e->getAmpSim().taken();

    e->setParameter ("iChannelSwitch", 2.0f);
    const std::vector<int> expected { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 17, 5, -1, -2, 6, 8, 11 };
    EXPECT_EQ (e->getAmpSim().taken(), expected);
    EXPECT_EQ (e->getAmpSim().modelIndex, 16);
    EXPECT_DOUBLE_EQ (e->getAmpSim().gain1, double (0.9f));
    EXPECT_DOUBLE_EQ (e->getAmpSim().treble, double (0.1f));

    // Within a group with no model for the channel only the values move.
    auto f = prepared (15);
    f->setParameter ("fGain1_ch2", 0.3f);
    f->getAmpSim().taken();
    f->setParameter ("iChannelSwitch", 2.0f);
    EXPECT_EQ (f->getAmpSim().modelIndex, 15);
    EXPECT_DOUBLE_EQ (f->getAmpSim().gain1, double (0.3f));
    f->getAmpSim().taken();
    f->setParameter ("iChannelSwitch", 2.0f);
    EXPECT_TRUE (f->getAmpSim().taken().empty());
}

TEST (BrimwaveEngine, ValuesReachTheirChannelsAndTheLinkedSlots)
{
    // model, name, the slots (bit k = channel k) that take the value.
    const struct
    {
        int32_t model;
        const char* name;
        K knob;
        unsigned slots;
    } cases[] = {
        { 18, "fMaster", K::kMaster, 0b0011 },     { 18, "fMaster_ch2", K::kMaster, 0b0100 },
        { 16, "fBass", K::kBass, 0b0111 },         { 44, "fBass", K::kBass, 0b0011 },
        { 41, "fBass", K::kBass, 0b0001 },         { 22, "iMidBoostSwitch", K::kMidBoost, 0b0111 },
        { 11, "fGain2", K::kGain2, 0b0111 },       { 15, "fGain2", K::kGain2, 0b0011 },
        { 18, "fResonance", K::kResonance, 0b0001 }, { 39, "iBrightSwitch", K::kBright, 0b0111 },
        { 25, "fPresence", K::kPresence, 0b0011 }, { 0, "fTreble", K::kTreble, 0b0001 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SCOPED_TRACE (c.model);
        auto e = prepared (c.model);
        std::array<float, 4> before {};
        for (uint32_t k = 0; k < 4; ++k)
            before[k] = e->storedValue (c.knob, k);
        e->setParameter (c.name, 0.7f);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ (e->storedValue (c.knob, k), (c.slots >> k) & 1u ? 0.7f : before[k]) << k;
    }

    // Every suffixed name writes its own channel's slot only (model 0 links
    // nothing), and the mid boost of channel 2 answers to its doubled "i".
    auto e = prepared (0);
    for (int id = 25; id <= 60; ++id)
    {
        const auto& b = e->binding (id);
        const auto knob = static_cast<K> ((id - 25) / 3);
        const uint32_t ch = static_cast<uint32_t> ((id - 25) % 3 + 1);
        EXPECT_EQ (b.channel, ch) << b.name;
        e->setParameter (b.name, 0.25f);
        EXPECT_EQ (e->storedValue (knob, ch), 0.25f) << b.name;
        EXPECT_NE (e->storedValue (knob, 0), 0.25f) << b.name;
    }
    EXPECT_EQ (e->binding (59).name, "iiMidBoostSwitch_ch2");
    e->setParameter ("iMidBoostSwitch_ch2", 0.0f);
    EXPECT_EQ (e->storedValue (K::kMidBoost, 2), 0.25f);
}

TEST (BrimwaveEngine, UnchangedValuesTellTheAmpSimNothing)
{
    auto e = prepared (22);
    e->setParameter ("fGain1", 0.5f);
    e->setParameter ("fTremoloSpeed", 5.5f);
    e->setParameter ("iBrightSwitch", 0.0f);
    EXPECT_EQ (e->getAmpSim().taken(), std::vector<int> {});
    // A change on a channel that is not current is stored, not sent.
    e->setParameter ("fGain1_ch3", 0.8f);
    EXPECT_TRUE (e->getAmpSim().taken().empty());
    e->setParameter ("fGain1", 0.6f);
    EXPECT_EQ (e->getAmpSim().taken(), std::vector<int> { 6 });
}

TEST (BrimwaveEngine, SyncedTremoloRate)
{
    const struct
    {
        float index, tempo, hz;
    } cases[] = { { 10, 120, 2.0f }, { 20, 120, 0.5f }, { -1, 120, 0.5f }, { 10, 0, 0.25f },
                  { 0, 300, 20.0f }, { 10, 1e30f, 20.0f }, { 10, -120, 0.25f } };
    for (const auto& c : cases)
    {
        auto e = prepared (30);
        e->setParameter ("iTremoloSyncIndex", c.index);
        e->setParameter ("fTempo", c.tempo);
        e->setParameter ("iTremoloSync", 1.0f);
        EXPECT_NEAR (e->getAmpSim().tremoloSpeed, c.hz, 1e-6) << c.index << " " << c.tempo;
        e->setParameter ("iTremoloSync", 0.0f);
        EXPECT_DOUBLE_EQ (e->getAmpSim().tremoloSpeed, 5.5);
    }
}

TEST (BrimwaveEngine, OutputLevels)
{
    // Fixed levels are the channel's factor; the control only reports it.
    auto e = prepared (30);
    EXPECT_FLOAT_EQ (e->getOutputGain(), 4.43f);
    e->setParameter ("fKVTOutputLevelTweak", 0.9f);
    EXPECT_FLOAT_EQ (e->getOutputGain(), 4.43f);
    float v = 0;
    EXPECT_TRUE (e->queryValue ("fKVTOutputLevelTweak", v));
    EXPECT_FLOAT_EQ (v, 4.43f);
    EXPECT_FALSE (e->queryValue ("fGain1", v));

    auto g = prepared (19);
    g->setParameter ("iChannelSwitch", 2.0f);
    EXPECT_FLOAT_EQ (g->getOutputGain(), 5.2f);
    EXPECT_TRUE (g->queryValue ("fKVTOutputLevelTweak", v));
    EXPECT_FLOAT_EQ (v, 5.2f);

    // The family of 16..18 plays each channel at its own model's level.
    auto h = prepared (18);
    for (const auto& [c, level] : { std::pair { 0.0f, 3.0f }, { 1.0f, 6.0f }, { 2.0f, 1.45f } })
    {
        h->setParameter ("iChannelSwitch", c);
        EXPECT_FLOAT_EQ (h->getOutputGain(), level) << c;
    }

    // The control's map, for an engine without a record's fixed levels.
    Engine free;
    EXPECT_NEAR (free.getOutputGain(), 0.2511886f, 1e-6f);
    EXPECT_NEAR (free.applyOutputLevel (0.5f), std::pow (10.0f, 0.7f), 1e-3f);
    EXPECT_NEAR (free.applyOutputLevel (7.0f), 100.0f, 1e-3f);
    EXPECT_NEAR (free.applyOutputLevel (-3.0f), 0.2511886f, 1e-6f);
}

// Runs n samples of a 100 Hz sine; the last output.
float run (Engine& e, int n, float rate = 48000.0f)
{
    float y = 0;
    for (int i = 0; i < n; ++i)
    {
        y = 0.1f * std::sin (6.2831853f * 100.0f * float (i) / rate);
        e.processMono (y);
    }
    return y;
}

TEST (BrimwaveEngine, ResonanceShelfFollowsTheChannelThroughPrepares)
{
    auto e = prepared (18);
    run (*e, 12000);
    ASSERT_NE (e->getShelfSettings(), nullptr);
    EXPECT_EQ (e->getShelfSettings()->filterType, 13);
    EXPECT_FLOAT_EQ (e->getShelfSettings()->frequency, 180.0f);
    EXPECT_NEAR (e->getShelfSettings()->gainDb, 5.0f, 1e-4f);

    e->prepare (96000.0f);
    run (*e, 24000, 96000.0f);
    EXPECT_NEAR (e->getShelfSettings()->gainDb, 5.0f, 1e-4f);

    e->setParameter ("fResonance_ch1", 0.2f);
    e->setParameter ("iChannelSwitch", 1.0f);
    run (*e, 24000, 96000.0f);
    EXPECT_NEAR (e->getShelfSettings()->gainDb, 2.0f, 1e-4f);
    // Back on channel 0 the shelf returns to that channel's resonance.
    e->setParameter ("iChannelSwitch", 0.0f);
    run (*e, 24000, 96000.0f);
    EXPECT_NEAR (e->getShelfSettings()->gainDb, 5.0f, 1e-4f);

    // Held to the knob's range: 10 is +10 dB, not +100.
    e->setParameter ("fResonance_ch1", 10.0f);
    run (*e, 24000, 96000.0f);
    EXPECT_NEAR (e->getShelfSettings()->gainDb, 10.0f, 1e-4f);
}

TEST (BrimwaveEngine, HostileControlValuesStayInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [value, expected] : { std::pair { nan, 0u }, { -1.0f, 0u }, { 7.0f, 3u }, { 1e30f, 3u },
                                           { -inf, 0u }, { 2.9f, 2u } })
    {
        auto e = prepared (46);
        e->setChannel (value, 0);
        EXPECT_EQ (e->getChannel(), expected) << value;
    }

    // A master of 10 is full level, not an inverted +38 dB; knobs past their
    // range reach the amp-sim held to 0..1.
    auto e = prepared (31);
    e->setParameter ("fMaster", 10.0f);
    e->setParameter ("fTreble", -5.0f);
    e->setParameter ("fBass", 1e30f);
    e->setParameter ("fMid", nan);
    EXPECT_DOUBLE_EQ (e->getAmpSim().treble, 0.0);
    EXPECT_DOUBLE_EQ (e->getAmpSim().bass, 1.0);
    EXPECT_DOUBLE_EQ (e->getAmpSim().mid, 0.5);
    float peak = 0;
    for (int i = 0; i < 24000; ++i)
    {
        float y = 0.2f * std::sin (6.2831853f * 220.0f * float (i) / 48000.0f);
        e->processMono (y);
        ASSERT_TRUE (std::isfinite (y));
        peak = std::max (peak, std::abs (y));
    }
    EXPECT_FLOAT_EQ (e->getChannelGain (0), 1.0f);
    EXPECT_GT (peak, 0.0f);
}

TEST (BrimwaveEngine, StereoIsTheMonoOfTheSum)
{
    auto a = prepared (28);
    auto b = prepared (28);
    for (int i = 0; i < 2000; ++i)
    {
        const float x = 0.3f * std::sin (0.05f * float (i));
        float l = x + 1.0f, r = x - 1.0f, m = (l + r) * 0.5f;
        a->processStereo (l, r);
        b->processMono (m);
        ASSERT_EQ (l, r);
        ASSERT_EQ (l, m);
    }
}

TEST (BrimwaveEngine, MasterAtZeroFadesOut)
{
    auto e = prepared (31);
    e->setParameter ("fMaster", 0.5f);
    run (*e, 48000 / 8 + 100);
    EXPECT_FLOAT_EQ (e->getChannelGain (0), 0.75f);
    e->setParameter ("fMaster", 0.0f);
    run (*e, 48000 / 8 + 100);
    EXPECT_EQ (e->getChannelGain (0), 0.0f);
    EXPECT_EQ (run (*e, 10), 0.0f);
}

TEST (BrimwaveEngine, ReverbOnlyWhereTheModelHasIt)
{
    Engine e;
    EXPECT_FALSE (e.setModel (50));
    EXPECT_TRUE (e.getParameters().empty());
    EXPECT_FALSE (e.isReverbEnabled());
    Engine r;
    ASSERT_TRUE (r.setModel (2));
    EXPECT_TRUE (r.isReverbEnabled());
    Engine n;
    ASSERT_TRUE (n.setModel (0));
    EXPECT_FALSE (n.isReverbEnabled());

    // An engine without a record plays nothing rather than some other amp.
    e.prepare (48000.0f);
    float y = 0.5f;
    e.processMono (y);
    EXPECT_EQ (y, 0.0f);
}
} // namespace
} // namespace ampsim_brimwaveengine_tests
