// The amplifiers' levels as a player meets them: every model record played
// through its device-brand model at the default (middle) knob positions,
// with a guitar-level sine. Siblings are the records of one topology (the
// record's topology field) and the channels of one device-brand model;
// each lot sits within 3 dB. The channels named clean, crunch and lead
// drive harder in that order, and every model stays finite and bounded
// with all its knobs at 0 or all at 1.
#include "engine/circuitregistryfill.h"
#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/device-brand/brimwavecircuit.h"
#include "tests/models/effects/fxmodelsweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace ampsim_recordlevels_test_tests
{
namespace
{
constexpr double rate = 48000.0;
// 100 samples a period: the harmonics fall on exact bins.
constexpr double hz = 480.0;
constexpr double pi = 3.141592653589793;

juce::String typeOf (int row)
{
    return "brimwave_model_" + juce::String (row).paddedLeft ('0', 2);
}

int playingModel (II_circuit& c)
{
    return dynamic_cast<BrimwaveQuorvaneBase<float>&> (c).getCore().getAmpSim().modelIndex;
}

bool hasParameter (fxsweep::ModelRig& rig, const char* name)
{
    const auto names = rig.declaredParameters();
    return std::find (names.begin(), names.end(), juce::String (name)) != names.end();
}

// Power at harmonic k of the sine over whole periods.
double harmonicPower (const std::vector<float>& y, size_t from, int k)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < y.size(); ++i)
    {
        const double w = 2.0 * pi * hz * k * double (i - from) / rate;
        re += y[i] * std::cos (w);
        im += y[i] * std::sin (w);
    }
    const double n = double (y.size() - from);
    return 2.0 * (re * re + im * im) / (n * n);
}

struct Channel
{
    int row, channel, model;
    double levelDb, distortion;
};

// Every row and each of its channels that plays a model of its own.
const std::vector<Channel>& playedChannels()
{
    static const std::vector<Channel> played = []
    {
        fillCircuitRegistry();
        std::vector<Channel> out;
        for (int row = 1; row <= 40; ++row)
        {
            std::vector<int> seen;
            for (int channel = 0; channel < 4; ++channel)
            {
                fxsweep::ModelRig rig ({ typeOf (row), false });
                if (rig.circuit == nullptr)
                    break;
                if (channel > 0 && ! hasParameter (rig, "iChannelSwitch"))
                    break;
                rig.prepare (rate);
                if (channel > 0)
                    rig.set ("iChannelSwitch", channel);
                const int model = playingModel (*rig.circuit);
                if (std::find (seen.begin(), seen.end(), model) != seen.end())
                    continue;
                seen.push_back (model);
                std::vector<float> y;
                rig.play (rate, size_t (rate * 0.6), true, y, hz, 0.2);
                const size_t from = y.size() / 2;
                const double all = fxsweep::rms (y, from, y.size());
                const double fundamental = harmonicPower (y, from, 1);
                out.push_back ({ row, channel, model, 20.0 * std::log10 (all + 1e-30),
                                 std::max (0.0, 1.0 - fundamental / (all * all + 1e-30)) });
            }
        }
        return out;
    }();
    return played;
}

TEST (AmpRecordLevels, SiblingsOfOneTopologySitWithinThreeDecibels)
{
    std::map<int, std::vector<const Channel*>> byTopology;
    for (const auto& c : playedChannels())
        byTopology[ampsim::ampModelTable[c.model].topology].push_back (&c);
    EXPECT_GE (byTopology.size(), 15u);
    for (const auto& [topology, members] : byTopology)
    {
        const auto [lo, hi] = std::minmax_element (members.begin(), members.end(),
                                                   [] (auto* a, auto* b) { return a->levelDb < b->levelDb; });
        EXPECT_LE ((*hi)->levelDb - (*lo)->levelDb, 3.0)
            << "topology " << topology << ": model " << (*lo)->model << " at " << (*lo)->levelDb << " dB, model "
            << (*hi)->model << " at " << (*hi)->levelDb << " dB";
    }
}

TEST (AmpRecordLevels, ChannelsOfOneModelSitWithinThreeDecibels)
{
    std::map<int, std::vector<const Channel*>> byRow;
    for (const auto& c : playedChannels())
        byRow[c.row].push_back (&c);
    ASSERT_EQ (byRow.size(), 40u);
    for (const auto& [row, channels] : byRow)
        for (const auto* c : channels)
        {
            EXPECT_NEAR (c->levelDb, channels.front()->levelDb, 3.0)
                << "row " << row << " channel " << c->channel << " (model " << c->model << ")";
            // Guitar level in, a usable line level out: neither buried
            // under the noise of a module chain nor clipping it.
            EXPECT_GT (c->levelDb, -20.0) << "row " << row << " model " << c->model;
            EXPECT_LT (c->levelDb, 0.0) << "row " << row << " model " << c->model;
        }
}

// Of two channels of one model, the one whose first gain stage has at
// least 10 dB more level distorts more at the same knob positions.
TEST (AmpRecordLevels, ChannelsWithMoreGainDistortMore)
{
    std::map<int, std::vector<const Channel*>> byRow;
    for (const auto& c : playedChannels())
        byRow[c.row].push_back (&c);
    int pairs = 0;
    for (const auto& [row, channels] : byRow)
        for (const auto* a : channels)
            for (const auto* b : channels)
                if (ampsim::ampModelTable[b->model].gain1LevelDb >= ampsim::ampModelTable[a->model].gain1LevelDb + 10.0)
                {
                    ++pairs;
                    EXPECT_LT (a->distortion, b->distortion)
                        << "row " << row << ": model " << a->model << " against model " << b->model;
                }
    // The three-channel head's clean, crunch and lead, the boogie's two
    // channels and the lead 800 with its bass mod.
    EXPECT_GE (pairs, 5);
}

TEST (AmpRecordLevels, EveryModelStaysBoundedWithAllKnobsAtEitherEnd)
{
    fillCircuitRegistry();
    const char* knobs[] = { "fGain1", "fGain2", "fMaster", "fPresence", "fTreble", "fMid", "fBass", "fResonance" };
    for (int row = 1; row <= 40; ++row)
        for (double corner : { 0.0, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "row " << row << " knobs at " << corner);
            fxsweep::ModelRig rig ({ typeOf (row), false });
            ASSERT_NE (rig.circuit, nullptr);
            rig.prepare (rate);
            for (const auto& name : rig.declaredParameters())
                for (const char* knob : knobs)
                    if (name.startsWith (knob))
                        rig.set (name, corner);
            std::vector<float> y;
            rig.play (rate, size_t (rate * 0.4), true, y, 110.0, 0.8);
            ASSERT_EQ (fxsweep::nonFinite (y), 0u);
            const size_t q = y.size() / 4;
            EXPECT_LT (fxsweep::peak (y, 0, y.size()), 100.0);
            // A filter on the edge of stability would still be growing.
            EXPECT_LE (fxsweep::rms (y, 3 * q, y.size()), 2.0 * fxsweep::rms (y, q, 2 * q) + 1e-6);
        }
}

// A module prepares again on a rate change: the amp plays its steady level
// from the first moments, with nothing left gliding from the old rate.
TEST (AmpRecordLevels, APreparedAgainAmpPlaysItsSteadyLevelFromTheStart)
{
    fillCircuitRegistry();
    for (int row : { 5, 22, 30 })
        for (double before : { 44100.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << "row " << row << ", before at " << before);
            fxsweep::ModelRig rig ({ typeOf (row), false });
            ASSERT_NE (rig.circuit, nullptr);
            std::vector<float> y;
            rig.prepare (before);
            rig.play (before, size_t (before * 0.4), false, y, 440.0, 0.5);
            const double next = 48000.0;
            rig.prepare (next);
            y.clear();
            rig.play (next, size_t (next), true, y, 440.0, 0.5);
            const size_t tenth = y.size() / 10;
            const double settled = fxsweep::rms (y, 7 * tenth, y.size());
            for (size_t k = 1; k < 7; ++k)
                EXPECT_NEAR (20.0 * std::log10 (fxsweep::rms (y, k * tenth, (k + 1) * tenth) / settled), 0.0, 1.5)
                    << "at " << 0.1 * double (k) << " s";
        }
}
} // namespace
} // namespace ampsim_recordlevels_test_tests
