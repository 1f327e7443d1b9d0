#include "circuits/netlist/spicecircuit.h"
#include "tests/circuits/tonestacks/tonestacktestsupport.h"

#include <eigen3/Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace tonestacksdual_tests
{
namespace
{

// The Staple 100, NV7000 and Brackenrig stacks and the two dual-path stacks:
// their switches and what each position takes out of the decks, pots, trims,
// and the dual-input stack against a nodal solution of its network. Their
// responses against the simulator are judged by the validation sweep
// (tonestackvalidation_test.cpp).
namespace
{
using cd = std::complex<double>;
using qvtest::dB;
using qvtest::settinglist;
constexpr double kPi = 3.141592653589793;
const double kCompareHz[] = { 100.0, 1000.0, 5000.0 };
// The fitted filters may stray this far from the nodal solution. The roots
// are mapped to z one by one and the gain is fitted below 1 kHz, so at 5 kHz
// these networks come out up to about 0.2 dB off.
const double kToleranceDb[] = { 0.1, 0.1, 0.25 };

class DualTonestacks : public qvtest::stagetest
{
protected:
    // The lines of the AC deck of one side as the circuit builds it now.
    template <typename T>
    static const juce::StringArray& deckLines(spicecircuit<T>& c, int side = 0)
    {
        return qvtest::buildDeck(c, qvtest::signalDeckFlags(side)).lines;
    }
};

TEST_F(DualTonestacks, DefinitionsCarryTheirPinsSwitchesAndDefaults)
{
    struct shapecase
    {
        const char* type;
        const char* inputs;
        std::vector<std::pair<const char*, int>> switches; // in push order, with their defaults
        const char* sourceRow;
    };
    const shapecase cases[] = {
        { "tonestack_passive_s100_guitar", "InA", { { "SWITCH_BRIGHT", 1 } }, "META_OUTZ_RIn" },
        { "tonestack_passive_s100_bass", "InA", { { "SWITCH_DEEP", 1 } }, "META_OUTZ_RIn" },
        { "tonestack_passive_bkrg_1st",
          "InA",
          { { "SWITCH_BRIGHT", 1 }, { "SWITCH_LEAD_CHANNEL", 1 }, { "SWITCH_RESISTOR_SHORT", 1 } },
          "META_OUTZ_RInA" },
        { "tonestack_passive_flathill_dual",
          "InA",
          { { "SWITCH_TREBLE_ROLLOFF", 1 }, { "SWITCH_LOUDER", 1 }, { "SWITCH_USE_RED", 1 } },
          "META_OUTZ_RInA" },
        { "tonestack_passive_f_dual_input", "InA InB", {}, "META_OUTZ_RInB" },
        { "tonestack_passive_bkrg_w_volume", "InA", { { "SWITCH_USE_RESISTOR", 0 } }, "META_OUTZ_RInA" },
        { "tonestack_passive_nv7000", "InA", { { "SWITCH_BRIGHT", 1 } }, "META_OUTZ_RInA" },
    };
    for (const auto& sc : cases)
    {
        SCOPED_TRACE(sc.type);
        auto c = make<float>(sc.type);
        const spicedefinition& d = c->modelA.definition;
        const bool twoInputs = juce::String(sc.inputs).contains(" ");
        EXPECT_EQ(d.kind, 1);
        EXPECT_EQ(d.inputPins, juce::StringArray::fromTokens(sc.inputs, " ", ""));
        EXPECT_EQ(d.outputPins, juce::StringArray("OutA"));
        EXPECT_TRUE(d.bInputA && d.bOutputA && !d.bOutputB);
        EXPECT_EQ(d.bInputB != 0, twoInputs);
        EXPECT_TRUE(d.parameterPins.empty() && d.nodeAliases.empty());
        qvtest::expectSwitchDefaults(*c, sc.switches);
        // The default source impedance is a declared number; the decks read
        // the pin's impedance whatever the row is called.
        EXPECT_TRUE(c->getParameterValue(sc.sourceRow).isDouble());

        const auto& full = d.netlistLines[spicedefinition::acNetlist];
        const auto& dc = d.netlistLines[spicedefinition::dcNetlist];
        EXPECT_EQ(dc.size(), full.size() + (twoInputs ? 0 : 1));
        for (const auto& line : dc)
            EXPECT_FALSE(line.startsWith("VA ") || line.startsWith("VB ")) << line;
        EXPECT_EQ(dc[dc.size() - 1], ".dc VDCINPUT 0 1 0.1");
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// What each switch setting keeps in the deck and what it leaves out.
TEST_F(DualTonestacks, SwitchPositionsLeaveOutTheirElements)
{
    const std::vector<qvtest::deckcase> cases = {
        { "tonestack_passive_s100_bass", {}, { "C5", "C4", "R2" }, {} },
        { "tonestack_passive_s100_bass", { { "SWITCH_DEEP", 0 } }, { "C4" }, { "C5" } },
        { "tonestack_passive_s100_guitar", { { "SWITCH_BRIGHT", 0 } }, { "C4", "R1.XU3" }, { "C5" } },
        { "tonestack_passive_nv7000", {}, { "C5", "R1.XU4", "R2.XU4" }, {} },
        // Defaults: the lead channel, N009 held at ground through 1 ohm; the
        // lower-case entries take out upper-case lines.
        { "tonestack_passive_bkrg_1st",
          {},
          { "C8", "R14", "R13", "C10", "R1", "C11", "R1.XU6", "R1.XU5", "R2.XU5" },
          { "R2", "R16" } },
        { "tonestack_passive_bkrg_1st",
          { { "SWITCH_LEAD_CHANNEL", 0 }, { "SWITCH_RESISTOR_SHORT", 0 }, { "SWITCH_BRIGHT", 0 } },
          { "R2", "R16", "R1.XU6", "C11" },
          { "R14", "R13", "C10", "R1", "C8" } },
        { "tonestack_passive_bkrg_1st",
          { { "SWITCH_LEAD_CHANNEL", 2 }, { "SWITCH_RESISTOR_SHORT", 3 } },
          { "R2", "R14", "R13", "C10", "R1", "R16" },
          {} },
        { "tonestack_passive_bkrg_w_volume", {}, { "R4", "C5", "R2" }, { "R5" } },
        { "tonestack_passive_bkrg_w_volume", { { "SWITCH_USE_RESISTOR", 1 } }, { "R5" }, {} },
        // Red plays by default; "u9" takes the one half of the presence pot.
        { "tonestack_passive_flathill_dual",
          {},
          { "R11", "C7", "R18", "C10", "R1.XU1", "R1.XU3", "R2.XU3", "R1.XU4", "R1.XU9", "C1", "R2" },
          { "C4", "R5", "R26", "R27", "R23", "R1", "R1.XU5", "R2.XU5", "R1.XU6", "R1.XU8" } },
        // Orange with its defaults: the louder bypass and the full roll-off.
        { "tonestack_passive_flathill_dual",
          { { "SWITCH_USE_RED", 0 } },
          { "C4", "R5", "R26", "C11", "R27", "R22", "C12", "R1", "R1.XU5", "R1.XU7", "R2.XU8" },
          { "R11", "C7", "R1.XU1", "R1.XU2", "R2.XU3", "R1.XU4", "R1.XU9", "R23" } },
        // "r1" takes out R1 and no half of any pot.
        { "tonestack_passive_flathill_dual",
          { { "SWITCH_USE_RED", 0 }, { "SWITCH_TREBLE_ROLLOFF", 0 }, { "SWITCH_LOUDER", 0 } },
          { "R23", "R26", "R1.XU5", "R2.XU5", "R1.XU6", "R1.XU7", "R1.XU8" },
          { "R1", "R27" } },
        { "tonestack_passive_flathill_dual",
          { { "SWITCH_USE_RED", 2 }, { "SWITCH_TREBLE_ROLLOFF", 3 } },
          { "R1.XU4", "R1.XU5", "R11", "R5", "R1", "R23", "R27" },
          {} },
    };
    expectDecks(cases);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// Pot halves as the decks play them: the knob through the pot's taper,
// the resistance rounded to E24 (250k plays as 240k), and nothing wired to
// InA, so the source resistor is 1 ohm.
TEST_F(DualTonestacks, PotsFollowTheirTapersAndE24Values)
{
    struct valuecase
    {
        const char* type;
        settinglist settings;
        std::vector<std::pair<const char*, double>> values; // element, ohms in the deck
    };
    const valuecase cases[] = {
        // Taper 10: 0.3 at half travel, 0.09 at the start.
        { "tonestack_passive_s100_bass", {}, { { "R1.XU4", 300001 }, { "R3", 1 }, { "R2", 8200 } } },
        { "tonestack_passive_s100_bass", { { "POSITION_RPOT_VOLUME", 0.0 } }, { { "R1.XU4", 90001 } } },
        // Taper 7 gives 0.15 at half travel, taper 3 reaches 1 at 0.95.
        { "tonestack_passive_bkrg_1st", {}, { { "R1.XU1", 36001 }, { "R1.XU2", 150001 }, { "R1.XU6", 1000001 } } },
        // Taper 9 gives 0.05 at half travel.
        { "tonestack_passive_bkrg_w_volume", {}, { { "R1.XU2", 50001 }, { "R1.XU4", 500001 }, { "R2", 3.9e6 } } },
        { "tonestack_passive_flathill_dual", {}, { { "R1.XU9", 500001 }, { "R1.XU1", 50001 }, { "R2.XU2", 12001 } } },
    };
    for (const auto& vc : cases)
    {
        SCOPED_TRACE(juce::String(vc.type) + " " + qvtest::settingsLabel(vc.settings));
        auto c = make<double>(vc.type);
        qvtest::applySettings(*c, vc.settings);
        const auto& lines = deckLines(*c);
        for (const auto& [element, ohms] : vc.values)
            EXPECT_NEAR(qvtest::deckValue(lines, element), ohms, ohms * 1e-5) << element;
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(DualTonestacks, TrimsScaleTheToneCapacitors)
{
    for (const char* type : { "tonestack_passive_s100_guitar", "tonestack_passive_nv7000" })
    {
        SCOPED_TRACE(type);
        auto c = make<double>(type);
        auto valueOf = [&](const char* element) { return qvtest::deckValue(deckLines(*c), element); };
        // 250 pF is no E24 value: it takes part as 240 pF.
        EXPECT_NEAR(valueOf("C1"), 240e-12, 240e-12 * 1e-5);
        c->storeAndApplyParameter("CPOT_TREBLE", 1.0, false, true);
        c->storeAndApplyParameter("CPOT_MID", -0.5, false, true);
        EXPECT_NEAR(valueOf("C1"), 240e-12 / std::exp(1.0), 240e-12 * 1e-5);
        EXPECT_NEAR(valueOf("C2"), 100e-9, 100e-9 * 1e-5);
        EXPECT_NEAR(valueOf("C3"), 47e-9 * std::exp(0.5), 47e-9 * 1e-5);
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// |OutA / In| of the dual-input stack by nodal analysis, one input driven
// with 1 V and the other grounded, both through 1 ohm (nothing wired to the
// pins). Every value is an E24 value already; taper 9 maps the bass knob.
double dualInputMagnitude(int side, double f, double treble, double bassMapped, double volume)
{
    enum { N001, N002, N003, N004, N005, N006, N007, N008, N009, OutA, count };
    const cd s(0.0, 2.0 * kPi * f);
    Eigen::MatrixXcd y = Eigen::MatrixXcd::Zero(count, count);
    Eigen::VectorXcd rhs = Eigen::VectorXcd::Zero(count);
    auto stamp = [&](int a, int b, cd g) { // -1 is ground
        if (a >= 0)
            y(a, a) += g;
        if (b >= 0)
            y(b, b) += g;
        if (a >= 0 && b >= 0)
        {
            y(a, b) -= g;
            y(b, a) -= g;
        }
    };
    auto r = [&](int a, int b, double ohms) { stamp(a, b, 1.0 / ohms); };
    auto c = [&](int a, int b, double farads) { stamp(a, b, s * farads); };

    // The two source resistors of 1 ohm, from a driven or grounded pin.
    y(N001, N001) += 1.0;
    y(N008, N008) += 1.0;
    rhs(side == 0 ? N001 : N008) += 1.0;
    c(N002, N001, 47e-12);
    c(N005, N004, 22e-9);
    c(N007, N004, 22e-9);
    r(N001, N004, 100000);
    r(N007, -1, 10000);
    r(OutA, N003, 220000);
    r(OutA, N006, 220000);
    c(N009, N008, 47e-9);
    r(N005, N003, 1e6 * treble + 1);
    r(N002, N003, 1e6 * (1 - treble) + 1);
    r(N005, N007, 1e6 * bassMapped + 1);
    r(-1, N007, 1e6 * (1 - bassMapped) + 1);
    r(-1, N006, 470000 * volume + 1);
    r(N009, N006, 470000 * (1 - volume) + 1);

    const Eigen::VectorXcd v = y.fullPivLu().solve(rhs);
    return std::abs(v(OutA));
}

TEST_F(DualTonestacks, DualInputPathsMatchNodalAnalysis)
{
    auto c = make<double>("tonestack_passive_f_dual_input");

    // Each side's deck grounds the other input, both sources 1 ohm.
    const auto& a = deckLines(*c, 0);
    EXPECT_TRUE(a.contains("R3 N001 InA 1"));
    EXPECT_TRUE(a.contains("R6 N008 0 1"));
    for (const auto& line : a)
        EXPECT_FALSE(line.startsWith("VB ")) << line;
    const auto& b = deckLines(*c, 1);
    EXPECT_TRUE(b.contains("R3 N001 0 1"));
    EXPECT_TRUE(b.contains("R6 N008 InB 1"));
    for (const auto& line : b)
        EXPECT_FALSE(line.startsWith("VA ")) << line;

    struct setting
    {
        double treble, bass, bassMapped, volume;
    };
    const setting settings[] = { { 0.5, 0.5, 0.05, 0.5 }, { 0.9, 1.0, 1.0, 0.2 }, { 0.1, 0.0, 0.0, 1.0 } };
    for (const auto& k : settings)
    {
        SCOPED_TRACE(juce::String(k.treble) + " " + juce::String(k.bass) + " " + juce::String(k.volume));
        c->storeAndApplyParameter("POSITION_RPOT_TREBLE", k.treble, false, true);
        c->storeAndApplyParameter("POSITION_RPOT_BASS", k.bass, false, true);
        c->storeAndApplyParameter("POSITION_RPOT_VOLUME", k.volume, false, true);
        qvtest::prepareAsModule(*c);
        for (int side = 0; side < 2; ++side)
        {
            const auto& filter = qvtest::settled(c->modelA.poleFilter[side]);
            ASSERT_TRUE(filter.designValid) << filter.designMessage;
            for (int at = 0; at < 3; ++at)
            {
                const double hz = kCompareHz[at];
                EXPECT_NEAR(dB(qvtest::filterResponse(filter, hz)),
                            dB(dualInputMagnitude(side, hz, k.treble, k.bassMapped, k.volume)), kToleranceDb[at])
                    << "side " << side << ", " << hz << " Hz";
            }
        }
    }

    // The volume knob reaches the tone path only through the load at R5, and
    // the tone knobs the volume path only through the load at R4: a small
    // change on the other path, a large one on its own.
    auto gainAt1k = [&](int side) { return dB(qvtest::pathResponse(*c, side, 1000.0)); };
    c->storeAndApplyParameter("POSITION_RPOT_VOLUME", 0.9, false, true);
    qvtest::prepareAsModule(*c);
    const double toneBefore = gainAt1k(0), volumeBefore = gainAt1k(1);
    c->storeAndApplyParameter("POSITION_RPOT_VOLUME", 0.1, false, true);
    qvtest::prepareAsModule(*c);
    EXPECT_LT(std::fabs(gainAt1k(0) - toneBefore), 1.0);
    EXPECT_GT(volumeBefore - gainAt1k(1), 6.0);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}
} // namespace
} // namespace
} // namespace tonestacksdual_tests
