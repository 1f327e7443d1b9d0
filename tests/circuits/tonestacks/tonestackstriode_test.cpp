#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "tests/circuits/tonestacks/tonestacktestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tonestackstriode_tests
{
namespace
{

// The 2870 and Trax II stacks: the two that hold their triode (supply pin,
// operating point, transconductance, DC text) and the two clean networks
// (channel and fat switches). Their responses against the simulator are
// judged by the validation sweep (tonestackvalidation_test.cpp).
namespace
{
using qvtest::settinglist;

class TriodeTonestacks : public qvtest::stagetest
{
};

TEST_F(TriodeTonestacks, DefinitionsCarryTheirShapeAndDecks)
{
    struct shapecase
    {
        const char* type;
        int kind;
        const char* inputs;
        size_t rows;
        std::vector<std::pair<const char*, int>> switches; // name, default, in push order
    };
    const shapecase cases[] = {
        { "tonestack_traxii", 7, "InA VPP", 54, { { "SWITCH_CHANNEL_ULTRA", 0 } } },
        { "tonestack_2870", 7, "InA VPP", 50, { { "SWITCH_CHANNEL_ULTRA", 0 } } },
        { "tonestack_clean_traxii", 1, "InA", 35,
          { { "SWITCH_CHANNEL", 0 }, { "SWITCH_FAT_ULTRA", 0 }, { "SWITCH_FAT_CRUNCH", 0 } } },
        { "tonestack_clean_2870", 1, "InA", 34, { { "SWITCH_CHANNEL", 0 } } },
    };
    for (const auto& sc : cases)
    {
        SCOPED_TRACE(sc.type);
        auto c = make<double>(sc.type);
        const spicedefinition& d = c->modelA.definition;
        EXPECT_EQ(d.kind, sc.kind);
        EXPECT_EQ(d.inputPins, juce::StringArray::fromTokens(sc.inputs, false));
        EXPECT_EQ(d.outputPins, juce::StringArray("OutA"));
        EXPECT_TRUE(d.bInputA && d.bOutputA && !d.bInputB && !d.bOutputB);
        EXPECT_EQ(d.components.size(), sc.rows);
        EXPECT_TRUE(d.parameterPins.empty() && d.nodeAliases.empty());
        qvtest::expectSwitchDefaults(*c, sc.switches);
        for (const auto& row : d.components)
            EXPECT_EQ(row.taper, row.name.startsWith("RPOT_") ? 7.0 : 0.0) << row.name;

        const auto& full = d.netlistLines[spicedefinition::acNetlist];
        const auto& free = d.netlistLines[spicedefinition::opNetlist];
        const auto& dc = d.netlistLines[spicedefinition::dcNetlist];
        ASSERT_GT(full.size(), 2);
        EXPECT_EQ(full[0], juce::String("* Circuit name: ") + sc.type);
        EXPECT_EQ(full[1], "VA InA 0 0 AC 1 0");
        int capacitors = 0;
        for (const auto& line : full)
            capacitors += line.startsWith("C") ? 1 : 0;
        EXPECT_EQ(free.size(), full.size() - capacitors);
        for (const auto& line : free)
            EXPECT_FALSE(line.startsWithIgnoreCase("C")) << line;

        if (sc.kind == 7)
        {
            // The triode's own short DC text: no tone network, no coupling.
            const juce::StringArray expected = { juce::String("* Circuit name: ") + sc.type,
                                                 "VHT VPP 0 {VHT}",
                                                 "R3 cathode 0 {R3}",
                                                 "R4 VPP N014 {R4}",
                                                 ";tran 0.1",
                                                 "XV1a N014 dcinput cathode 12AX7A_KR",
                                                 "R1.XU4 0 N005 {RPOT_CRUNCH_VOLUME*POSITION_RPOT_CRUNCH_VOLUME+1}",
                                                 "R2.XU4 N003 N005 {RPOT_CRUNCH_VOLUME*(1-POSITION_RPOT_CRUNCH_VOLUME)+1}",
                                                 "VDCINPUT dcinput 0 0",
                                                 ".dc VDCINPUT 0 1 0.1" };
            EXPECT_EQ(dc, expected);
            EXPECT_EQ(c->getParameterValue("V1a").toString(), "12AX7A_KR");
            EXPECT_EQ((double) c->getParameterValue("VHT"), 300.0);
            EXPECT_TRUE(c->getParameterValue("<VPPInZ>").isVoid());
            EXPECT_TRUE(c->getParameterValue("<gm.v1a>").isVoid());
        }
        else
        {
            // The clean DC texts keep the capacitors and swap the source.
            EXPECT_EQ(dc.size(), full.size() + 1);
            EXPECT_FALSE(dc.contains("VA InA 0 0 AC 1 0"));
            EXPECT_EQ(dc[dc.size() - 2], "VDCINPUT dcinput 0 0");
            EXPECT_EQ(dc[dc.size() - 1], ".dc VDCINPUT 0 1 0.1");
        }
    }

    // A stored switch value survives the reload.
    juce::ValueTree tree("circuit");
    tree.setProperty("SWITCH_CHANNEL_ULTRA", 1, nullptr);
    auto stored = make<float>("tonestack_2870", tree);
    EXPECT_EQ((int) stored->getParameterValue("SWITCH_CHANNEL_ULTRA"), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(TriodeTonestacks, SwitchesLeaveOutTheirNetworks)
{
    const std::vector<const char*> crunch = { "R1.XU1", "R2.XU1", "R1.XU2", "R2.XU3", "R13", "R6", "R8", "R11", "C3",
                                              "C6" };
    const std::vector<const char*> ultra = { "R1.XU5", "R2.XU5", "R1.XU6", "R2.XU7", "R22", "R15", "R17", "R20", "C9",
                                             "C12" };
    // The triode's line becomes its small-signal model's elements.
    const std::vector<const char*> always = { "G1.V1A", "R1.XU4", "R2.XU4", "R1.XU8", "R2.XU8", "C1", "R1", "R14" };
    auto join = [](std::vector<const char*> a, const std::vector<const char*>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<qvtest::deckcase> cases = {
        { "tonestack_2870", {}, join(crunch, always), ultra },
        { "tonestack_2870", { { "SWITCH_CHANNEL_ULTRA", 1 } }, join(ultra, always), crunch },
        { "tonestack_2870", { { "SWITCH_CHANNEL_ULTRA", 2 } }, join(join(crunch, ultra), always), {} },
        { "tonestack_2870", { { "SWITCH_CHANNEL_ULTRA", 3 } }, join(crunch, ultra), {} },
        // The Trax II's extra parts go with their own channel.
        { "tonestack_traxii", {}, join({ "R7", "R12", "C7" }, crunch), join({ "R16" }, ultra) },
        { "tonestack_traxii", { { "SWITCH_CHANNEL_ULTRA", 1 } }, join({ "R16" }, ultra),
          join({ "R7", "R12", "C7" }, crunch) },
        { "tonestack_clean_2870",
          {},
          { "C1", "R1", "R8", "R13", "R14", "C9", "R1.XU3", "R1.XU4", "R1.XU5", "R2.XU6" },
          { "C2", "R15", "R4", "R7", "R12", "R10", "R11", "R6", "R5", "C4", "R1.XU1", "R1.XU2" } },
        { "tonestack_clean_2870",
          { { "SWITCH_CHANNEL", 1 } },
          { "C2", "R4", "R5", "C4", "R7", "R11", "R12", "R1.XU1" },
          { "R15", "R1.XU2", "R10", "R13", "R6" } },
        { "tonestack_clean_2870",
          { { "SWITCH_CHANNEL", 2 } },
          { "C2", "R15", "R1.XU2", "R12" },
          { "R1.XU1", "R10", "R13", "R6" } },
        { "tonestack_clean_2870",
          { { "SWITCH_CHANNEL", 3 } },
          { "C2", "R15", "R4", "R6", "R7", "R10", "R11", "R12", "R13", "R1.XU1", "R1.XU2" },
          {} },
        { "tonestack_clean_traxii",
          {},
          { "R10", "R13", "R3", "C3", "R1.XU1", "R1.XU2" },
          { "RFATULTRA", "RFATCRUNCH", "R7", "R12", "R11", "R6" } },
        // A fat resistor is in only with its own channel and its own switch on.
        { "tonestack_clean_traxii",
          { { "SWITCH_CHANNEL", 1 }, { "SWITCH_FAT_CRUNCH", 1 } },
          { "RFATCRUNCH", "R1.XU1", "R12", "R11", "R6", "R7" },
          { "RFATULTRA", "R1.XU2", "R10", "R13" } },
        { "tonestack_clean_traxii",
          { { "SWITCH_CHANNEL", 2 }, { "SWITCH_FAT_CRUNCH", 1 } },
          { "R1.XU2", "R7" },
          { "RFATCRUNCH", "RFATULTRA", "R1.XU1", "R10", "R13", "R6" } },
        { "tonestack_clean_traxii",
          { { "SWITCH_CHANNEL", 2 }, { "SWITCH_FAT_ULTRA", 1 } },
          { "RFATULTRA", "R1.XU2" },
          { "RFATCRUNCH" } },
        { "tonestack_clean_traxii",
          { { "SWITCH_CHANNEL", 3 }, { "SWITCH_FAT_ULTRA", 1 }, { "SWITCH_FAT_CRUNCH", 1 } },
          { "RFATULTRA", "RFATCRUNCH", "R1.XU1", "R1.XU2", "R6", "R7", "R10", "R11", "R12", "R13" },
          {} },
    };
    expectDecks(cases);

    // The triode's DC text keeps the crunch volume in every position.
    for (int position : { 0, 1, 2 })
    {
        auto c = make<double>("tonestack_traxii");
        c->storeAndApplyParameter("SWITCH_CHANNEL_ULTRA", position, false, true);
        const auto names = qvtest::deckElements(qvtest::buildDeck(*c, qv::deckDCSweep));
        EXPECT_EQ(names.count("R1.XU4"), 1u) << position;
        EXPECT_EQ(names.count("R2.XU4"), 1u) << position;
        EXPECT_EQ(names.count("R1.XU1") + names.count("R1.XU8") + names.count("R6"), 0u) << position;
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// Operating point against the simulator -----------------------------------------

double valueIn(const spicevaluelist& list, const juce::String& name)
{
    const auto* v = qv::spiceFindValue(list, name);
    return v != nullptr ? v->second : std::nan("");
}

// The operating point of the built DC text with the grid held at 'grid'.
spicevaluelist gridHeldAt(const juce::StringArray& dcLines, double grid)
{
    juce::StringArray lines;
    for (const auto& line : dcLines)
    {
        if (line.startsWithIgnoreCase(".dc"))
            continue;
        lines.add(line.startsWith("VDCINPUT ") ? "VDCINPUT dcinput 0 " + juce::String(grid, 6) : line);
    }
    lines.add(".op");
    spicevaluelist values;
    EXPECT_EQ(SpiceRunOperatingPoint(lines, &values), 0) << qv::spiceLastFailureText();
    return values;
}

// Minus the slope of the plate current over the grid-to-cathode voltage,
// from two solutions of the built DC text 10 mV apart around the idle grid.
template <typename T>
double measuredTransconductance(spicecircuit<T>& c)
{
    c.simulate(c.modelA, qv::deckDCSweep, 0, T(1));
    const auto low = gridHeldAt(c.modelA.dcDeck.lines, -0.005);
    const auto high = gridHeldAt(c.modelA.dcDeck.lines, 0.005);
    const double slope = (valueIn(high, "IR4") - valueIn(low, "IR4"))
                         / (0.01 - (valueIn(high, "Vcathode") - valueIn(low, "Vcathode")));
    return -std::abs(slope);
}

// The derived transconductance of the triode, null until a DC transfer
// analysis has yielded it.
template <typename T>
const double* transconductanceOf(const spicecircuit<T>& c)
{
    for (const auto& e : c.modelA.definition.derivedValues)
        if (e.first.equalsIgnoreCase("gm.v1a"))
            return &e.second;
    return nullptr;
}

TEST_F(TriodeTonestacks, TriodeIdlesWhereTheSimulatorPutsIt)
{
    for (const char* type : { "tonestack_traxii", "tonestack_2870" })
    {
        for (double supply : { 300.0, 250.0 })
        {
            SCOPED_TRACE(juce::String(type) + " at " + juce::String(supply) + " V");
            auto c = make<double>(type);
            if (supply != 300.0)
                c->storeAndApplyParameter("VHT", supply, false, true);
            qvtest::prepareAsModule(*c);
            c->simulate(c->modelA, qv::deckOperatingPoint, 0, 1.0);
            ASSERT_TRUE(c->modelA.opDeck.valid) << c->modelA.opDeck.problems.joinIntoString("\n");
            spicevaluelist op;
            ASSERT_EQ(SpiceRunOperatingPoint(c->modelA.opDeck.lines, &op), 0) << qv::spiceLastFailureText();

            // Unconnected, the stage runs at its own VHT. One current flows
            // from the supply through R4, the valve and R3; the grid sits at
            // ground through its leak.
            const double vpp = valueIn(op, "VVPP");
            const double plate = valueIn(op, "VN014");
            const double cathode = valueIn(op, "Vcathode");
            EXPECT_NEAR(vpp, supply, 1e-6);
            EXPECT_NEAR(valueIn(op, "Vdcinput"), 0.0, 1e-3);
            EXPECT_GT(cathode, 0.5);
            EXPECT_LT(cathode, 3.0);
            EXPECT_GT(plate, 0.3 * supply);
            EXPECT_LT(plate, 0.9 * supply);
            const double plateCurrent = (vpp - plate) / 100000.0;
            EXPECT_NEAR(valueIn(op, "IR4"), plateCurrent, 1e-3 * plateCurrent);
            EXPECT_NEAR(cathode / 1500.0, plateCurrent, 1e-3 * plateCurrent);

            // The supply's load question.
            const juce::var inz = c->getInputMeta(1, "InZ");
            ASSERT_TRUE(inz.isDouble() || inz.isInt());
            EXPECT_NEAR((double) inz, vpp / plateCurrent, 1e-3 * vpp / plateCurrent);

            // The prepare's DC transfer measures gm over the grid sweep
            // whether or not anything is wired to OutA.
            const double* gm = transconductanceOf(*c);
            ASSERT_NE(gm, nullptr) << "the prepare's DC transfer gave no gm.v1a";
            const double slope = measuredTransconductance(*c);
            EXPECT_LT(*gm, 0.0);
            EXPECT_NEAR(*gm, slope, 0.05 * std::abs(slope));
        }
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

} // namespace
} // namespace
} // namespace tonestackstriode_tests
