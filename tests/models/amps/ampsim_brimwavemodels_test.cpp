// The forty device-brand models as the registry and a module see them: the
// rows and their order, each row's record and published parameters, the
// rows that select a channel model directly, parameter writes and read-outs
// through the circuit, no allocation on a channel change, and runs through
// qv-netrun by type name.

#include "engine/circuitregistryfill.h"
#include "models/amps/device-brand/brimwavecircuit.h"
#include "models/amps/frame/ampregistration.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxmodelsweep.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace ampsim_brimwavemodels_tests
{
namespace
{
using kvtPX::BrimwaveAmp;

// row, model id, channel 0 level, reverb, published parameters (fTempo
// included).
struct Row
{
    int row;
    int32_t model;
    double level;
    bool reverb;
    size_t published;
};

constexpr Row rows[] = {
    { 1, 44, 4.1, false, 8 },    { 2, 46, 8.0, false, 47 },   { 3, 29, 6.9, false, 14 },  { 4, 1, 3.4, false, 8 },
    { 5, 0, 4.0, false, 5 },     { 6, 33, 2.6, false, 4 },    { 7, 3, 6.8, true, 13 },    { 8, 2, 5.2, true, 13 },
    { 9, 34, 5.3, true, 13 },    { 10, 35, 9.05, true, 13 },  { 11, 5, 4.3, true, 15 },   { 12, 4, 7.75, true, 15 },
    { 13, 6, 6.8, false, 10 },   { 14, 7, 3.7, false, 8 },    { 15, 8, 4.9, false, 12 },  { 16, 31, 20.0, false, 14 },
    { 17, 36, 6.5, false, 5 },   { 18, 28, 36.0, true, 17 },  { 19, 9, 10.25, true, 15 }, { 20, 11, 5.0, false, 9 },
    { 21, 30, 4.43, false, 14 }, { 22, 13, 4.1, false, 10 },  { 23, 32, 15.0, false, 14 }, { 24, 12, 5.0, false, 8 },
    { 25, 25, 6.98, false, 15 }, { 26, 27, 5.92, false, 14 }, { 27, 37, 6.35, false, 8 }, { 28, 14, 7.4, false, 8 },
    { 29, 39, 7.85, false, 9 },  { 30, 15, 4.9, true, 14 },   { 31, 19, 5.93, false, 9 }, { 32, 41, 8.55, false, 27 },
    { 33, 22, 6.2, false, 11 },  { 34, 39, 7.85, false, 9 },  { 35, 25, 6.98, false, 15 }, { 36, 21, 6.88, false, 8 },
    { 37, 11, 5.0, false, 9 },   { 38, 10, 6.1, false, 8 },   { 39, 18, 3.0, false, 13 },   { 40, 26, 12.86, false, 14 },
};

juce::String typeOf (int row)
{
    return "brimwave_model_" + juce::String (row).paddedLeft ('0', 2);
}

template <typename T>
BrimwaveAmp<T>& engineOf (II_circuit& c)
{
    return dynamic_cast<BrimwaveQuorvaneBase<T>&> (c).getCore();
}

class BrimwaveModels : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { fillCircuitRegistry(); }
};

TEST_F (BrimwaveModels, RegisteredInTheFamilysOrderWithTheirTexts)
{
    const int order[] = { 38, 20, 24, 21, 39, 40, 3, 5, 6, 4, 28, 29, 8, 7, 12, 11, 13, 9, 10, 19,
                          18, 14, 15, 16, 17, 22, 23, 25, 26, 27, 30, 31, 36, 33, 32, 1, 2, 37, 34, 35 };
    const auto& types = qv::amps::registeredAmpTypes();
    const int first = types.indexOf (typeOf (38));
    ASSERT_GE (first, 0);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (types[first + i], typeOf (order[i])) << i;

    const struct
    {
        int row;
        const char *search, *description, *date;
    } texts[] = {
        { 1, "brimwave_model_01 Model 01 Amp", "Model01-Ckt", "211130" },
        { 20, "brimwave_model_20 BW Model 20", "Model20 Ckt", "211122" },
        { 38, "brimwave_model_38 BW Model 38", "Model38 Ckt", "211121" },
        { 31, "brimwave_model_31 brimwave_model_31 Amp", "brimwave_model_31-Ckt", "211201" },
        { 34, "brimwave_model_34 Model 34 Amp", "Model34-Ckt", "221104" },
    };
    for (const auto& t : texts)
    {
        const auto* entry = circuitRegistry::find (typeOf (t.row));
        ASSERT_NE (entry, nullptr) << t.row;
        EXPECT_EQ (entry->searchText, t.search);
        EXPECT_EQ (entry->description, t.description);
        EXPECT_EQ (entry->date, t.date);
        EXPECT_EQ (entry->categories, juce::StringArray ("BrimwaveAmpModels"));
    }
}

TEST_F (BrimwaveModels, EveryRowSelectsItsOwnRecord)
{
    for (const auto& r : rows)
        for (bool is64 : { false, true })
        {
            SCOPED_TRACE (typeOf (r.row) + (is64 ? " double" : " float"));
            fxsweep::ModelRig rig ({ typeOf (r.row), is64 });
            ASSERT_NE (rig.circuit, nullptr);
            auto check = [&] (auto& engine)
            {
                const auto& m = engine.getCurrentModel();
                EXPECT_EQ (m.modelId, r.model);
                EXPECT_TRUE (m.tweakFixed);
                EXPECT_DOUBLE_EQ (m.outputLevelTweak[0], r.level);
                EXPECT_EQ (engine.isReverbEnabled(), r.reverb);
                const auto params = engine.getParameters();
                ASSERT_EQ (params.size(), r.published);
                for (size_t i = 0; i + 1 < params.size(); ++i)
                    EXPECT_EQ (params[i].name, juce::String (engine.binding (m.parameterIds[i]).name));
                EXPECT_EQ (params.back().name, "fTempo");
                EXPECT_EQ (rig.declaredParameters().size(), r.published);
            };
            if (is64)
                check (engineOf<double> (*rig.circuit));
            else
                check (engineOf<float> (*rig.circuit));

            // It plays the model it names, not model 0.
            rig.prepare (48000.0);
            const int32_t playing = is64 ? engineOf<double> (*rig.circuit).getAmpSim().modelIndex
                                         : engineOf<float> (*rig.circuit).getAmpSim().modelIndex;
            EXPECT_EQ (playing, r.model);
            std::vector<float> y;
            rig.play (48000.0, 9600, true, y);
            EXPECT_EQ (fxsweep::nonFinite (y), 0u);
            EXPECT_GT (fxsweep::rms (y, 4800, y.size()), 1e-4);
        }
}

TEST_F (BrimwaveModels, PublishedListsAndDefaults)
{
    BrimwaveAmp<float> e;
    ASSERT_TRUE (e.setModel (44));
    const auto p = e.getParameters();
    const char* names[] = { "fGain1", "fMaster", "fTreble", "fMid", "fBass", "fKVTOutputLevelTweak",
                            "iChannelSwitch", "fTempo" };
    ASSERT_EQ (p.size(), std::size (names));
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ (p[i].name, names[i]);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE (p[i].defaultValue.isDouble() && double (p[i].defaultValue) == 0.5) << i;
    EXPECT_TRUE (p[5].defaultValue.isDouble() && double (p[5].defaultValue) == 0.0);
    EXPECT_TRUE (p[6].defaultValue.isInt() && int (p[6].defaultValue) == 0);
    EXPECT_TRUE (p[7].defaultValue.isDouble() && double (p[7].defaultValue) == 120.0);

    // Switches publish integers; the three-channel family its own names.
    BrimwaveAmp<double> d;
    ASSERT_TRUE (d.setModel (46));
    bool sawDoubledI = false;
    for (const auto& q : d.getParameters())
    {
        if (q.name.startsWith ("i"))
        {
            EXPECT_TRUE (q.defaultValue.isInt()) << q.name;
        }
        sawDoubledI = sawDoubledI || q.name == "iiMidBoostSwitch_ch2";
    }
    EXPECT_TRUE (sawDoubledI);

    // Rows sharing a model id publish the same list.
    auto namesOf = [] (int row)
    {
        fxsweep::ModelRig rig ({ typeOf (row), false });
        return rig.declaredParameters();
    };
    EXPECT_EQ (namesOf (29), namesOf (34));
    EXPECT_EQ (namesOf (25), namesOf (35));
}

TEST_F (BrimwaveModels, CircuitPassesEveryNameAndReportsTheLevel)
{
    fxsweep::ModelRig rig ({ typeOf (5), false });
    rig.prepare (48000.0);
    auto& engine = engineOf<float> (*rig.circuit);
    // Not published by model 0, still applied.
    rig.set ("fResonance_ch3", 0.125);
    EXPECT_EQ (engine.storedValue (BrimwaveAmp<float>::kResonance, 3), 0.125f);
    EXPECT_DOUBLE_EQ (double (rig.circuit->getStoredValue ("fKVTOutputLevelTweak")), 4.0);
    EXPECT_DOUBLE_EQ (double (rig.circuit->getStoredValue ("fGain1")), 0.5);

    // A stereo run writes both results, a mono run the one to both sides.
    std::vector<float> y;
    rig.play (48000.0, 256, false, y);
    for (size_t i = 0; i < y.size(); i += 2)
        ASSERT_EQ (y[i], y[i + 1]);
}

TEST_F (BrimwaveModels, ChannelAndModelChangesDoNotAllocate)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    for (int row : { 39, 2, 31, 20 })
    {
        SCOPED_TRACE (row);
        fxsweep::ModelRig rig ({ typeOf (row), row == 2 });
        rig.prepare (44100.0);
        std::vector<float> y;
        y.reserve (1 << 16);
        const juce::String name ("iChannelSwitch");
        long allocations = 0;
        {
            qvtest::AllocationCount count;
            for (float c : { 1.0f, 2.0f, 3.0f, 0.0f, -1.0f, 2.0f })
            {
                if (row == 2)
                    engineOf<double> (*rig.circuit).setParameter (name, c);
                else
                    engineOf<float> (*rig.circuit).setParameter (name, c);
                rig.play (44100.0, 512, true, y);
            }
            allocations = qvtest::AllocationCount::allocations();
        }
        EXPECT_EQ (allocations, 0);
    }
}

// The level read-out is read without the lock while a writer switches
// channels: every answer is one of the channels' levels.
TEST_F (BrimwaveModels, LevelReadOutWhileChannelsSwitch)
{
    fxsweep::ModelRig rig ({ typeOf (31), false });
    rig.prepare (48000.0);
    std::atomic<bool> done { false };
    std::thread writer (
        [&]
        {
            for (int i = 0; i < 4000; ++i)
                rig.set ("iChannelSwitch", i % 4);
            done = true;
        });
    size_t reads = 0, odd = 0;
    while (! done)
    {
        const double v = rig.circuit->getStoredValue ("fKVTOutputLevelTweak");
        ++reads;
        // The float circuit reports in float.
        auto is = [v] (double level) { return v == double (float (level)); };
        if (! (is (5.93) || is (6.82) || is (5.2) || is (1.0)))
            ++odd;
    }
    writer.join();
    EXPECT_GT (reads, 0u);
    EXPECT_EQ (odd, 0u);
}

class BrimwaveNetrun : public fxmodelchecks::ModelNetrun
{
};

// By type name through a module, mono and stereo, float and double, as the
// engine plays alone.
TEST_F (BrimwaveNetrun, PlaysAsTheEngine)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.4);
    const std::vector<double> x (in.begin(), in.end());
    for (const auto& [row, model] : { std::pair { 18, 28 }, { 24, 12 }, { 2, 46 } })
    {
        SCOPED_TRACE (row);
        auto expected = [&x, model = model] (auto tag)
        {
            using T = decltype (tag);
            BrimwaveAmp<T> engine;
            EXPECT_TRUE (engine.setModel (model));
            engine.prepare (T (rate));
            engine.setParameter ("fGain1", T (0.8));
            std::vector<double> y (x.size());
            for (size_t i = 0; i < x.size(); ++i)
            {
                T v = T (float (x[i]));
                engine.processMono (v);
                y[i] = double (float (v));
            }
            return y;
        };
        expectPlaysAsTheCore (single (typeOf (row)), { "2:fGain1=0.8" }, expected (float()), expected (double()),
                              1e-4, 1e-6);
    }
}
} // namespace
} // namespace ampsim_brimwavemodels_tests
