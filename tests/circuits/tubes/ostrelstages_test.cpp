#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/tubes/stagesfoxflathill.h"
#include "circuits/tubes/stagesostrel.h"
#include "circuits/tubes/stagess100moodsmith.h"
#include "tests/circuits/tubes/tubetestsupport.h"
#include "tests/support/playablecircuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <mutex>

namespace ostrelstages_tests
{
namespace
{

// Checks particular to the stages of the Ostrel, F, Flathill, S100, Moodsmith
// and NV7000 amplifiers: what their switches leave in the decks, where the
// output probe lands, and how the circuits bias and amplify in the simulator.
namespace
{
using qvtest::playable;
using cd = std::complex<double>;

// Switch positions are written straight into the parameter tree: the decks
// read them there, and nothing is analysed on the way.
template <class Stage>
std::unique_ptr<playable<Stage>> makeStage(juce::ValueTree properties = juce::ValueTree("circuit"))
{
    return qvtest::makeStage<playable<Stage>>(Stage::getTable().typeName, properties);
}

using qvtest::deckHas;

template <class Stage>
const qv::spicedeck& acDeckOf(playable<Stage>& stage)
{
    stage.simulate(stage.modelA, qv::deckAC | qv::deckPoleZero, 0, typename Stage::sample_type(1));
    return stage.modelA.acDeck[0];
}

// Which elements of the two-input second stages each (bright, channel)
// setting keeps: the channel switch keeps one input path, and the bright
// capacitor sits on the rhythm path, so only the rhythm channel can lose it.
struct ChannelCase
{
    int brite, channelIsDrive;
    bool drivePath, rhythmPath, brightCap;
};

const ChannelCase kChannelCases[] = {
    { 1, 1, true, false, false },
    { 0, 1, true, false, false },
    { 1, 0, false, true, true },
    { 0, 0, false, true, false },
    { 1, 2, true, true, true }, // a position with an empty list removes nothing
};

template <class Stage>
void checkChannels(bool hasRhythmBleed)
{
    SCOPED_TRACE(Stage::getTable().typeName);
    const char* drive[] = { "R4", "C3", "R3", "R1.XU3", "R2.XU3" };
    const char* rhythm[] = { "R7", "C5", "R5", "R1.XU1", "R2.XU1" };

    auto stage = makeStage<Stage>();
    EXPECT_EQ((int) stage->getParameterValue("SWITCH_BRITE"), 1);
    EXPECT_EQ((int) stage->getParameterValue("SWITCH_CHANNEL_IS_DRIVE"), 1);

    for (const auto& c : kChannelCases)
    {
        SCOPED_TRACE(testing::Message() << "brite " << c.brite << " channel " << c.channelIsDrive);
        stage->addParameter("SWITCH_BRITE", c.brite, true);
        stage->addParameter("SWITCH_CHANNEL_IS_DRIVE", c.channelIsDrive, true);
        const auto& deck = acDeckOf(*stage);
        for (auto* e : drive)
            EXPECT_EQ(deckHas(deck, e), c.drivePath) << e;
        for (auto* e : rhythm)
            EXPECT_EQ(deckHas(deck, e), c.rhythmPath) << e;
        EXPECT_EQ(deckHas(deck, "C6"), c.brightCap);
        EXPECT_EQ(deckHas(deck, "C2"), hasRhythmBleed && c.rhythmPath);
        // The triode and its plate and cathode network stay in every setting.
        for (auto* e : { "R1", "C1", "R2", "VHT1" })
            EXPECT_TRUE(deckHas(deck, e)) << e;
    }

    // A channel already stored when the definition is written survives it.
    juce::ValueTree stored("circuit");
    stored.setProperty("SWITCH_CHANNEL_IS_DRIVE", 0, nullptr);
    auto rhythmStage = makeStage<Stage>(stored);
    EXPECT_EQ((int) rhythmStage->getParameterValue("SWITCH_CHANNEL_IS_DRIVE"), 0);
    const auto& deck = acDeckOf(*rhythmStage);
    EXPECT_FALSE(deckHas(deck, "R4") || deckHas(deck, "C3") || deckHas(deck, "R3") || deckHas(deck, "R1.XU3"));
    EXPECT_TRUE(deckHas(deck, "R7") && deckHas(deck, "R1.XU1") && deckHas(deck, "C6"));
}

TEST(OstrelStageDecks, ChannelSwitchesKeepOneInputPath)
{
    checkChannels<amp_ostrel_tk18_v2<float>>(true);
    checkChannels<amp_ostrel_k20_v2<double>>(false);
}

TEST(FlathillStageDecks, FeedbackSwitches)
{
    struct Case
    {
        int more, use;
        bool r10, r12, r13;
    };
    const Case cases[] = {
        { 1, 1, true, true, false }, // as created: both feedback resistors, the loop closed
        { 0, 1, false, true, false },
        { 1, 0, true, false, true },
        { 0, 0, false, false, true },
        { 3, 3, true, true, true },
    };

    auto stage = makeStage<amp_flathill_dual_ltp<double>>();
    EXPECT_EQ((int) stage->getParameterValue("SWITCH_MORE_FEEDBACK"), 1);
    EXPECT_EQ((int) stage->getParameterValue("SWITCH_USE_FEEDBACK"), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "more " << c.more << " use " << c.use);
        stage->addParameter("SWITCH_MORE_FEEDBACK", c.more, true);
        stage->addParameter("SWITCH_USE_FEEDBACK", c.use, true);
        const auto& deck = acDeckOf(*stage);
        EXPECT_EQ(deckHas(deck, "R10"), c.r10);
        EXPECT_EQ(deckHas(deck, "R12"), c.r12);
        EXPECT_EQ(deckHas(deck, "R13"), c.r13);
        EXPECT_TRUE(deckHas(deck, "R4"));
    }

    juce::ValueTree stored("circuit");
    stored.setProperty("SWITCH_USE_FEEDBACK", 0, nullptr);
    auto open = makeStage<amp_flathill_dual_ltp<float>>(stored);
    EXPECT_EQ((int) open->getParameterValue("SWITCH_USE_FEEDBACK"), 0);
    EXPECT_EQ((int) open->getParameterValue("SWITCH_MORE_FEEDBACK"), 1);
}

// The output-impedance probe follows the output flags and the node pairs.
template <class Stage>
juce::String probeLine(bool fromB)
{
    auto stage = makeStage<Stage>();
    stage->simulate(stage->modelA, qv::deckOutputImpedance | qv::deckAC | (fromB ? qv::deckSideB : 0), 0,
                    typename Stage::sample_type(1));
    const auto& lines = stage->modelA.outzDeck.lines;
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
}

TEST(OstrelFamilyStageDecks, OutputProbeLandsOnTheOutputNode)
{
    // The followers of the K20 have no OutA node: their output is the cathode.
    EXPECT_EQ(probeLine<amp_ostrel_k20_driver<float>>(false), "Rout_OUTZ 0 cathode 100meg");
    EXPECT_EQ(probeLine<amp_ostrel_k20_driver_2<double>>(false), "Rout_OUTZ 0 cathode 100meg");
    // The Flathill driver's output is a tap of its own below the cathode.
    EXPECT_EQ(probeLine<amp_flathill_dual_driver<float>>(false), "Rout_OUTZ 0 OutA 100meg");
    // The K20 splitter delivers behind its coupling capacitors.
    EXPECT_EQ(probeLine<amp_ostrel_k20_ltp<float>>(false), "Rout_OUTZ 0 OutC 100meg");
    EXPECT_EQ(probeLine<amp_ostrel_k20_ltp<float>>(true), "Rout_OUTZ 0 OutD 100meg");
    // The merger's only output is the volume wiper, whichever input is measured.
    EXPECT_EQ(probeLine<s100_merger_stage<double>>(false), "Rout_OUTZ 0 OutE 100meg");
    EXPECT_EQ(probeLine<s100_merger_stage<double>>(true), "Rout_OUTZ 0 OutE 100meg");
    EXPECT_EQ(probeLine<moodsmith_ltp<float>>(true), "Rout_OUTZ 0 OutB 100meg");
}

TEST(OstrelFamilyStageDecks, MergerSweepsBothGridsAndFollowsItsVolume)
{
    const auto* texts = qv::netlistlibrary::get().find("s100_merger_stage");
    ASSERT_NE(texts, nullptr);
    EXPECT_TRUE(texts->full.contains("\nXU2 N003 N004 cathode 12AX7A_KR\n"));
    EXPECT_TRUE(texts->dc.contains("\nXU1 N002 dcinput cathode 12AX7A_KR\n"));
    EXPECT_TRUE(texts->dc.contains("\nXU2 N003 dcinput cathode 12AX7A_KR\n"));
    EXPECT_FALSE(texts->dc.contains("N004"));

    auto merger = makeStage<s100_merger_stage<float>>();
    const auto& d = merger->modelA.definition;
    EXPECT_EQ(d.outputPins, juce::StringArray("OutE"));
    EXPECT_EQ(d.bOutzFollowsParameters, 1);
    EXPECT_EQ(d.bVaryComponents, 0);
    EXPECT_EQ(d.bOutputA + d.bOutputB + d.bOutputE, 3);

    // Nothing else of these families announces a new output impedance on a
    // control change.
    EXPECT_EQ(makeStage<s100_ltp<float>>()->modelA.definition.bOutzFollowsParameters, 0);
    EXPECT_EQ(makeStage<amp_ostrel_k20_v1<float>>()->modelA.definition.bOutzFollowsParameters, 0);
}

TEST(OstrelFamilyStageDecks, FixedDefaultSupplyDoesNotSag)
{
    auto nv = makeStage<nv7000_tube1<double>>();
    nv->simulate(nv->modelB, qv::deckOperatingPoint, 0, 0.5);
    EXPECT_TRUE(nv->modelB.opDeck.lines.contains("VHT VPP 0 235"));

    // The second stages' VHT1 keeps its table value but still sags.
    auto v2 = makeStage<amp_ostrel_k20_v2<double>>();
    v2->simulate(v2->modelB, qv::deckOperatingPoint, 0, 0.5);
    EXPECT_TRUE(v2->modelB.opDeck.lines.contains("VHT1 VPP 0 150"));
}

// Simulator -----------------------------------------------------------------

// Node voltages of the AC analysis at one frequency, with the deck's measured
// source at 1 V. A node the run did not report reads 0; a run that failed
// reads nothing at all.
std::vector<cd> acAt(const juce::StringArray& deckLines, double hz, const std::vector<std::string>& nodes)
{
    const auto values = qvtest::simulatorAcAt(deckLines, hz);
    std::vector<cd> result;
    if (values.empty())
        return result;
    for (const auto& n : nodes)
    {
        const auto it = values.find(n);
        result.push_back(it == values.end() ? cd(0) : it->second);
    }
    return result;
}

double dB(cd v)
{
    return 20.0 * std::log10(std::abs(v));
}

double phaseApart(cd a, cd b)
{
    return std::abs(std::remainder(std::arg(a) - std::arg(b), 2.0 * juce::MathConstants<double>::pi)) * 180.0
           / juce::MathConstants<double>::pi;
}

struct Measured
{
    spicevaluelist op;
    std::vector<cd> ac; // per node asked
    bool ran = false;

    double volts(const char* node) const
    {
        const auto* v = qv::spiceFindValue(op, juce::String("V") + node);
        return v != nullptr ? v->second : -1e30;
    }
};

template <class Stage>
Measured measure(bool fromB, const std::vector<std::string>& nodes,
                 const std::vector<std::pair<const char*, int>>& switches = {})
{
    SpiceInitialise();
    auto stage = makeStage<Stage>();
    for (const auto& [name, value] : switches)
        stage->addParameter(name, value, true);

    Measured m;
    stage->simulate(stage->modelA, qv::deckOperatingPoint, 0, typename Stage::sample_type(1));
    if (SpiceRunOperatingPoint(stage->modelA.opDeck.lines, &m.op) != 0)
        return m;
    stage->simulate(stage->modelA, qv::deckOutputImpedance | qv::deckAC | (fromB ? qv::deckSideB : 0), 0,
                    typename Stage::sample_type(1));
    m.ac = acAt(stage->modelA.outzDeck.lines, 1000.0, nodes);
    m.ran = m.ac.size() == nodes.size();
    return m;
}

// Common-cathode stages: the operating point a working 12AX7 stage sits at,
// and the gain from the grid to the plate at 1 kHz with the cathode bypassed.
struct GainCase
{
    const char* name;
    Measured (*run)();
    double supply;
    double gridToPlateLowDb, gridToPlateHighDb;
};

template <class Stage, int Channel = -1>
Measured runGainStage()
{
    std::vector<std::pair<const char*, int>> switches;
    if (Channel >= 0)
        switches.push_back({ "SWITCH_CHANNEL_IS_DRIVE", Channel });
    return measure<Stage>(Channel == 0, { "dcinput", "outa" }, switches);
}

TEST(OstrelFamilyStagesInSimulator, GainStagesBiasAndAmplify)
{
    const GainCase cases[] = {
        { "amp_ostrel_tk18_v1", &runGainStage<amp_ostrel_tk18_v1<double>>, 300, 32, 40 },
        { "amp_ostrel_k20_v1", &runGainStage<amp_ostrel_k20_v1<double>>, 300, 32, 40 },
        { "amp_ostrel_tk18_v2 drive", &runGainStage<amp_ostrel_tk18_v2<double>, 1>, 300, 32, 40 },
        { "amp_ostrel_tk18_v2 rhythm", &runGainStage<amp_ostrel_tk18_v2<double>, 0>, 300, 32, 40 },
        { "amp_ostrel_k20_v2 drive", &runGainStage<amp_ostrel_k20_v2<double>, 1>, 300, 32, 40 },
        { "amp_ostrel_k20_v2 rhythm", &runGainStage<amp_ostrel_k20_v2<double>, 0>, 300, 32, 40 },
        { "nv7000_tube1", &runGainStage<nv7000_tube1<double>>, 235, 32, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Measured m = c.run();
        ASSERT_TRUE(m.ran) << qv::spiceLastFailureText();
        EXPECT_DOUBLE_EQ(m.volts("vpp"), c.supply);
        EXPECT_GT(m.volts("cathode"), 0.7);
        EXPECT_LT(m.volts("cathode"), 3.0);
        EXPECT_GT(m.volts("outa"), 0.4 * c.supply);
        EXPECT_LT(m.volts("outa"), 0.75 * c.supply);
        EXPECT_NEAR(m.volts("dcinput"), 0.0, 1e-6);

        const double gain = dB(m.ac[1] / m.ac[0]);
        EXPECT_GT(gain, c.gridToPlateLowDb);
        EXPECT_LT(gain, c.gridToPlateHighDb);
        EXPECT_GT(phaseApart(m.ac[1], m.ac[0]), 150.0) << "a common-cathode stage inverts";
    }
}

TEST(OstrelFamilyStagesInSimulator, DriversFollowTheDirectCoupledGrid)
{
    // The grid sits 50 V up, where the previous plate would hold it; the
    // cathode settles a volt or three above it.
    struct Case
    {
        const char* name;
        Measured (*run)();
        const char* output;
        double expectedDb; // the follower's own loss, or its tap's divider
        double toleranceDb;
    };
    const Case cases[] = {
        { "amp_ostrel_k20_driver", [] { return measure<amp_ostrel_k20_driver<double>>(false, { "cathode" }); },
          "cathode", -0.2, 0.3 },
        { "amp_ostrel_k20_driver_2", [] { return measure<amp_ostrel_k20_driver_2<double>>(false, { "cathode" }); },
          "cathode", -0.2, 0.3 },
        // The tap divides the follower's output by R2 / (R7 + R2).
        { "amp_flathill_dual_driver", [] { return measure<amp_flathill_dual_driver<double>>(false, { "outa" }); },
          "outa", 20.0 * std::log10(47.0 / 115.0) - 0.2, 0.3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Measured m = c.run();
        ASSERT_TRUE(m.ran) << qv::spiceLastFailureText();
        EXPECT_NEAR(m.volts("dcinput"), 50.0, 1e-6);
        EXPECT_GT(m.volts("cathode") - m.volts("dcinput"), 1.0);
        EXPECT_LT(m.volts("cathode") - m.volts("dcinput"), 4.0);
        EXPECT_NEAR(dB(m.ac[0]), c.expectedDb, c.toleranceDb);
        EXPECT_LT(std::abs(std::arg(m.ac[0])), 0.1) << "a follower does not invert";
    }
}

TEST(OstrelFamilyStagesInSimulator, SplittersDriveTheirOutputsInAntiphase)
{
    struct Case
    {
        const char* name;
        Measured (*run)();
        double balanceDb; // how far the two outputs may differ; < 0: not balanced by design
        double cathodeLow, cathodeHigh;
    };
    const Case cases[] = {
        // A tail of only 4.7k leaves the driven half about 3 dB ahead.
        { "amp_f_ltp", [] { return measure<amp_f_ltp<double>>(false, { "outa", "outb" }); }, 3.5, 5, 15 },
        { "amp_f_ltp from B", [] { return measure<amp_f_ltp<double>>(true, { "outb", "outa" }); }, 3.5, 5, 15 },
        { "amp_flathill_dual_ltp", [] { return measure<amp_flathill_dual_ltp<double>>(false, { "outa", "outb" }); },
          1.5, 20, 60 },
        { "moodsmith_ltp", [] { return measure<moodsmith_ltp<double>>(false, { "outa", "outb" }); }, 1.5, 20, 60 },
        // 12AT7 halves on a 33k tail run hot: the pair's cathodes sit high.
        { "s100_ltp", [] { return measure<s100_ltp<double>>(false, { "outa", "outb" }); }, 1.5, 80, 160 },
        // Both grids return to ground through their sources; the pair idles
        // cold, and its plate loads (100k and 27k) differ.
        { "amp_ostrel_k20_ltp", [] { return measure<amp_ostrel_k20_ltp<double>>(false, { "outc", "outd" }); },
          -1, 1, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Measured m = c.run();
        ASSERT_TRUE(m.ran) << qv::spiceLastFailureText();
        EXPECT_GT(m.volts("cathode"), c.cathodeLow);
        EXPECT_LT(m.volts("cathode"), c.cathodeHigh);
        EXPECT_LT(m.volts("outa"), m.volts("vpp"));
        EXPECT_LT(m.volts("cathode"), m.volts("outb"));

        EXPECT_GT(dB(m.ac[0]), 20.0);
        EXPECT_LT(dB(m.ac[0]), 35.0);
        EXPECT_GT(dB(m.ac[1]), 10.0);
        EXPECT_GT(phaseApart(m.ac[0], m.ac[1]), 170.0);
        if (c.balanceDb >= 0.0)
        {
            EXPECT_NEAR(dB(m.ac[0]), dB(m.ac[1]), c.balanceDb);
        }
    }
}

TEST(OstrelFamilyStagesInSimulator, FeedbackInputsReachTheSplitters)
{
    // Feedback at the foot of the tail (or on the second grid) moves both
    // plates, in antiphase, more weakly than the signal input does.
    const Measured s100 = measure<s100_ltp<double>>(true, { "outa", "outb" });
    const Measured mood = measure<moodsmith_ltp<double>>(true, { "outa", "outb" });
    const Measured k20 = measure<amp_ostrel_k20_ltp<double>>(true, { "outc", "outd" });
    for (const Measured* m : { &s100, &mood, &k20 })
    {
        ASSERT_TRUE(m->ran) << qv::spiceLastFailureText();
        EXPECT_GT(dB(m->ac[0]), 0.0);
        EXPECT_LT(dB(m->ac[0]), 28.0);
        EXPECT_GT(phaseApart(m->ac[0], m->ac[1]), 170.0);
    }
}

TEST(OstrelFamilyStagesInSimulator, MergerSumsItsTwoInputsAlike)
{
    const Measured a = measure<s100_merger_stage<double>>(false, { "oute", "outa", "outb" });
    const Measured b = measure<s100_merger_stage<double>>(true, { "oute", "outa", "outb" });
    ASSERT_TRUE(a.ran && b.ran) << qv::spiceLastFailureText();

    // Two identical triodes on one bypassed cathode.
    EXPECT_NEAR(a.volts("outa"), a.volts("outb"), 1e-6);
    EXPECT_GT(a.volts("cathode"), 1.0);
    EXPECT_LT(a.volts("cathode"), 3.5);

    // Each input comes out of the wiper as strongly, with the same polarity,
    // and mostly through its own plate.
    EXPECT_NEAR(dB(a.ac[0]), dB(b.ac[0]), 0.05);
    EXPECT_LT(phaseApart(a.ac[0], b.ac[0]), 1.0);
    EXPECT_GT(dB(a.ac[0]), 10.0);
    EXPECT_LT(dB(a.ac[0]), 25.0);
    EXPECT_GT(dB(a.ac[1]), dB(a.ac[2]) + 15.0);
    EXPECT_GT(dB(b.ac[2]), dB(b.ac[1]) + 15.0);
}
} // namespace
} // namespace
} // namespace ostrelstages_tests
