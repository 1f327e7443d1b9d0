#include "circuits/netlist/spicecircuit.h"
#include "tests/circuits/tonestacks/tonestacktestsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace tonestacksodm_tests
{
namespace
{

// The Ostrel, Demon and Marlow stacks: which parts each switch position takes
// out of the decks, the Marlow's capacitor trims, and how a knob move re-fits
// a stack. Their responses against the simulator are judged by the
// validation sweep (tonestackvalidation_test.cpp).
namespace
{
using qvtest::settinglist;

const char* const kTypes[] = { "amp_ostrel_tk18_tonestack", "amp_ostrel_k20_tonestack", "amp_h_tonestack",
                               "marlow_tonestack" };

class OdmTonestacks : public qvtest::stagetest
{
};

TEST_F(OdmTonestacks, DefinitionsCarryTheirSwitchesAndDefaults)
{
    struct switchcase
    {
        const char* type;
        std::vector<std::pair<const char*, int>> defaults; // in push order
    };
    const switchcase cases[] = {
        { "amp_ostrel_tk18_tonestack", { { "SWITCH_IS_RYTHM", 1 }, { "SWITCH_USE_R5", 1 }, { "SWITCH_USE_R4", 1 } } },
        { "amp_ostrel_k20_tonestack", { { "SWITCH_IS_RYTHM", 1 }, { "SWITCH_USE_R5", 1 }, { "SWITCH_USE_R4", 1 } } },
        { "amp_h_tonestack", { { "SWITCH_CHANNEL", 0 } } },
        { "marlow_tonestack",
          { { "SWITCH_CLEAN_CHANNELS", 1 },
            { "SWITCH_LEAD_3_CHANNEL", 0 },
            { "SWITCH_CLEAN_1_CHANNEL", 1 },
            { "SWITCH_MID_BOOST", 0 },
            { "SWITCH_LEAD_3_BOTTOM", 0 },
            { "SWITCH_LEAD_4_BOTTOM", 0 } } },
    };
    for (const auto& sc : cases)
    {
        SCOPED_TRACE(sc.type);
        auto c = make<double>(sc.type);
        ASSERT_NE(c, nullptr);
        const spicedefinition& d = c->modelA.definition;
        EXPECT_EQ(d.kind, 1);
        EXPECT_EQ(d.inputPins, juce::StringArray("InA"));
        EXPECT_EQ(d.outputPins, juce::StringArray("OutA"));
        EXPECT_TRUE(d.bInputA && d.bOutputA && !d.bInputB && !d.bOutputB);
        qvtest::expectSwitchDefaults(*c, sc.defaults);
        // Only the capacitor lines leave the operating-point text; the DC
        // text keeps them and swaps the AC source for the sweep.
        for (const auto& line : d.netlistLines[spicedefinition::opNetlist])
            EXPECT_FALSE(line.startsWithIgnoreCase("C")) << line;
        const auto& full = d.netlistLines[spicedefinition::acNetlist];
        const auto& dc = d.netlistLines[spicedefinition::dcNetlist];
        EXPECT_EQ(full[1], "VA InA 0 0 AC 1 0");
        EXPECT_EQ(dc.size(), full.size() + 1);
        EXPECT_FALSE(dc.contains("VA InA 0 0 AC 1 0"));
        EXPECT_EQ(dc[dc.size() - 2], "VDCINPUT dcinput 0 0");
        EXPECT_EQ(dc[dc.size() - 1], ".dc VDCINPUT 0 1 0.1");
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// What each switch setting keeps in the deck and what it leaves out.
TEST_F(OdmTonestacks, SwitchPositionsLeaveOutTheirElements)
{
    const std::vector<qvtest::deckcase> cases = {
        { "amp_ostrel_tk18_tonestack", {}, { "C4", "R4", "C5", "R5", "R11" }, { "R9", "R10" } },
        // Mixed-case lists ("R9 r10") match upper-case element names.
        { "amp_ostrel_tk18_tonestack", { { "SWITCH_USE_R5", 0 } }, { "R9", "R10" }, { "R5", "R11" } },
        { "amp_ostrel_tk18_tonestack", { { "SWITCH_USE_R5", 2 } }, { "R5", "R9", "R10", "R11" }, {} },
        { "amp_ostrel_tk18_tonestack", { { "SWITCH_USE_R4", 0 }, { "SWITCH_IS_RYTHM", 0 } }, { "R2", "R5" },
          { "R4", "C5", "C4" } },
        { "amp_ostrel_k20_tonestack", {}, { "C4", "R4", "R5" }, {} },
        { "amp_ostrel_k20_tonestack",
          { { "SWITCH_IS_RYTHM", 0 }, { "SWITCH_USE_R5", 0 }, { "SWITCH_USE_R4", 0 } },
          { "R1", "R2", "R3", "R6" },
          { "C4", "R4", "R5" } },
        { "amp_h_tonestack",
          {},
          { "R9", "C5", "R1.XU1", "R2.XU1", "R1.XU7", "R1.XU8", "R14", "R2", "R3", "R22", "R23" },
          { "R1", "R10", "R15", "C8", "C11", "R1.XU4", "R2.XU4", "R1.XU9", "R1.XU10", "R1.XU14", "R1.XU15" } },
        // "xu1" takes both halves of XU1 only, not XU10, XU11 or XU14.
        { "amp_h_tonestack",
          { { "SWITCH_CHANNEL", 1 } },
          { "R10", "R1.XU4", "R2.XU4", "R1.XU10", "R1.XU11", "R1.XU14", "R1", "R3" },
          { "R9", "R1.XU1", "R2.XU1", "R1.XU7", "R2", "R15", "R1.XU15" } },
        { "amp_h_tonestack",
          { { "SWITCH_CHANNEL", 2 } },
          { "R15", "R1.XU9", "R2.XU9", "R1.XU12", "R1.XU13", "R1.XU15", "R1", "R2" },
          { "R9", "R10", "R1.XU1", "R1.XU14", "R3" } },
        { "amp_h_tonestack",
          { { "SWITCH_CHANNEL", 3 } },
          { "R1", "R2", "R3", "R9", "R10", "R15", "R1.XU1", "R1.XU4", "R1.XU9" },
          {} },
        // Defaults: the clean network through volume 1 and the clean treble pot.
        { "marlow_tonestack",
          {},
          { "R7", "C4", "C3", "R8", "C8", "R1.XU2", "R1.XU6", "R2.XU6", "R1.XU7", "R2.XU7", "R4", "R28", "C2" },
          { "R9", "C5", "R5", "R1.XU5", "R2.XU5", "R2", "R3", "R10", "C12", "C13", "C14", "R1.XU3", "R1.XU13",
            "R1.XU9" } },
        // The lead network with the boosted mid: "xu2" spares XU12.
        { "marlow_tonestack",
          { { "SWITCH_CLEAN_CHANNELS", 0 }, { "SWITCH_MID_BOOST", 1 } },
          { "R1.XU12", "R2.XU12", "R24", "C15", "C13", "C14", "R3", "R1.XU9" },
          { "R1.XU2", "R1.XU11", "R2.XU11", "C12", "C16", "R2", "R4", "R5", "R7", "R9", "R14", "R23" } },
        { "marlow_tonestack",
          { { "SWITCH_CLEAN_CHANNELS", 0 }, { "SWITCH_LEAD_3_CHANNEL", 1 }, { "SWITCH_LEAD_3_BOTTOM", 1 },
            { "SWITCH_LEAD_4_BOTTOM", 1 } },
          { "R2", "R1.XU11", "C12", "R14", "R23" },
          { "R3", "R24", "R1.XU12" } },
        { "marlow_tonestack",
          { { "SWITCH_LEAD_3_BOTTOM", 0 }, { "SWITCH_LEAD_4_BOTTOM", 0 }, { "SWITCH_CLEAN_CHANNELS", 0 } },
          { "R13" },
          { "R14", "R23" } },
        // Both networks, and all four volume wipers meet at the summing node.
        { "marlow_tonestack",
          { { "SWITCH_CLEAN_CHANNELS", 2 }, { "SWITCH_LEAD_3_CHANNEL", 3 }, { "SWITCH_CLEAN_1_CHANNEL", 2 } },
          { "R2", "R3", "R4", "R5", "R1.XU5", "R1.XU6", "R7", "R10" },
          {} },
    };
    expectDecks(cases);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(OdmTonestacks, MarlowTrimsScaleTheLeadCapacitors)
{
    auto c = make<double>("marlow_tonestack");
    ASSERT_NE(c, nullptr);
    c->storeAndApplyParameter("SWITCH_CLEAN_CHANNELS", 0, false, true);
    auto valueOf = [&](const char* element) { return qvtest::deckValue(qvtest::buildDeck(*c).lines, element); };
    EXPECT_NEAR(valueOf("C12"), 22e-9, 22e-9 * 1e-5);
    EXPECT_NEAR(valueOf("C13"), 22e-9, 22e-9 * 1e-5);
    EXPECT_NEAR(valueOf("C14"), 150e-12, 150e-12 * 1e-5);

    // Each trim scales its own capacitor by e^-trim.
    c->storeAndApplyParameter("CPOT_MID", 1.0, false, true);
    c->storeAndApplyParameter("CPOT_BASS", -0.5, false, true);
    EXPECT_NEAR(valueOf("C12"), 22e-9 / std::exp(1.0), 22e-9 * 1e-5);
    EXPECT_NEAR(valueOf("C13"), 22e-9 * std::exp(0.5), 22e-9 * 1e-5);
    EXPECT_NEAR(valueOf("C14"), 150e-12, 150e-12 * 1e-5);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// How long a prepare and one knob move take for each stack (reported, not
// judged), and that a move re-fits the response.
template <typename T>
void timeKnobMoves(std::unique_ptr<spicecircuit<T>> c, const char* type)
{
    ASSERT_NE(c, nullptr);
    const char* precision = std::is_same_v<T, float> ? "float" : "double";
    const auto prepared = std::chrono::steady_clock::now();
    qvtest::prepareAsModule(*c);
    std::printf("[ odm ] %s %s: prepare %.2f ms\n", type, precision,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - prepared).count());
    juce::String knob;
    for (const auto& row : c->modelA.definition.components)
        if (row.name.startsWith("POSITION_RPOT_TREBLE"))
        {
            knob = row.name;
            break;
        }
    ASSERT_TRUE(knob.isNotEmpty());
    const auto before = qvtest::pathResponse(*c, 0, 5000.0);
    const int runs = c->analysisRuns;
    const auto t0 = std::chrono::steady_clock::now();
    const int moves = 5;
    for (int i = 0; i < moves; ++i)
        c->storeAndApplyParameter(knob, 0.1 + 0.2 * i, false, true);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("[ odm ] %s %s: %.2f ms per %s move, %d analyses\n", type, precision, ms / moves, knob.toRawUTF8(),
                c->analysisRuns - runs);
    EXPECT_GT(c->analysisRuns, runs);
    EXPECT_NE(qvtest::pathResponse(*c, 0, 5000.0), before);
}

TEST_F(OdmTonestacks, KnobMovesRefitTheStack)
{
    for (const char* type : kTypes)
    {
        SCOPED_TRACE(type);
        timeKnobMoves(make<float>(type), type);
        timeKnobMoves(make<double>(type), type);
    }
}
} // namespace
} // namespace
} // namespace tonestacksodm_tests
