#include "circuits/netlist/spicecircuit.h"
#include "tests/circuits/tonestacks/tonestacktestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace tonestacksvolume_tests
{
namespace
{

// The volume networks, the splitter/merger and the 7410 stacks: what their
// definitions hold, what each switch position takes out of the deck, which
// knob a switch picks, and closed forms where the network is simple enough.
// Their responses against the simulator are judged by the validation sweep
// (tonestackvalidation_test.cpp).
namespace
{
using cd = std::complex<double>;
using qvtest::dB;
using qvtest::settinglist;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = qvtest::kStageRate;
const double kCompareHz[] = { 100.0, 1000.0, 5000.0 };

// The merger's four fitted paths, by poleFilter index.
const char* const kMergerPaths[] = { "InA->OutA", "InB->OutA", "InA->OutB", "InB->OutB" };

// The response the filter heading for its new design plays (a knob move
// cross-fades to it).
template <typename T>
cd designedResponse(spicecircuit<T>& c, int filter, double hz)
{
    return qvtest::filterResponse(c.modelA.poleFilter[filter], hz, true);
}

// Prepared as a module prepares it, from silence.
template <typename T>
void prepareStage(spicecircuit<T>& c)
{
    qvtest::prepareAsModule(c);
    c.reset();
}

class VolumeAnd7410Stacks : public qvtest::stagetest
{
};

TEST_F(VolumeAnd7410Stacks, DefinitionsCarryPinsSwitchesAndDerivedTexts)
{
    struct shapecase
    {
        const char* type;
        juce::StringArray inputs, outputs;
        size_t rows;
        std::vector<std::pair<const char*, int>> switches; // name, default, in push order
        std::vector<const char*> sourceLines;              // left out of the DC text
    };
    const shapecase cases[] = {
        { "flathill_gain_a", { "InA" }, { "OutA" }, 13, { { "SWITCH_USE_RED_POT", 1 }, { "SWITCH_LOUDER", 1 } },
          { "VA InA 0 0 AC 1" } },
        { "passive_tremchan_volume", { "InA" }, { "OutA" }, 10, {}, { "VA InA 0 0 AC 1" } },
        { "simple_splitter", { "InA" }, { "OutA" }, 4, {}, { "VA InA 0 0 AC 1 0" } },
        { "qt_merger_splitter", { "InA", "InB" }, { "OutA", "OutB" }, 7, {},
          { "VA InA 0 SINE(0 10 1000) AC 1 0", "VB InB 0 SINE(0 10 1000) AC 1 0" } },
        { "qt_volume_treblebleed", { "InA" }, { "OutA" }, 8, {}, { "VA InA 0 SINE(0 10 1000) AC 1 0" } },
        { "tonestack_7410", { "InA" }, { "OutA" }, 18, { { "SWITCH_K2B", 1 } }, { "VA InA 0 0 AC 1" } },
        { "tonestack_7410plus_rythm", { "InA" }, { "OutA" }, 15, {}, { "VA InA 0 0 AC 1" } },
        { "tonestack_7410plus_clean", { "InA" }, { "OutA" }, 22, { { "SWITCH_BRIGHT", 0 }, { "SWITCH_CRUNCH", 0 } },
          { "VA InA 0 0 AC 1" } },
    };
    for (const auto& sc : cases)
    {
        SCOPED_TRACE(sc.type);
        auto c = make<double>(sc.type);
        const spicedefinition& d = c->modelA.definition;
        EXPECT_EQ(d.kind, 1);
        EXPECT_EQ(d.inputPins, sc.inputs);
        EXPECT_EQ(d.outputPins, sc.outputs);
        const bool two = sc.inputs.size() == 2;
        EXPECT_TRUE(d.bInputA && d.bOutputA);
        EXPECT_EQ(d.bInputB != 0, two);
        EXPECT_EQ(d.bOutputB != 0, two);
        EXPECT_TRUE(d.parameterPins.empty() && d.nodeAliases.empty());
        EXPECT_EQ(d.components.size(), sc.rows);
        for (const auto& row : d.components)
        {
            EXPECT_TRUE(row.text.isEmpty()) << row.name;
            if (row.name.startsWith("POSITION_"))
            {
                EXPECT_EQ(row.value, 0.5) << row.name;
            }
            if (!row.name.startsWith("RPOT_"))
            {
                EXPECT_EQ(row.taper, 0.0) << row.name;
            }
        }
        qvtest::expectSwitchDefaults(*c, sc.switches);

        // DC text: the full text less its AC sources, plus the sweep; the
        // operating-point text: the full text less every capacitor line.
        const auto& full = d.netlistLines[spicedefinition::acNetlist];
        const auto& dc = d.netlistLines[spicedefinition::dcNetlist];
        const auto& op = d.netlistLines[spicedefinition::opNetlist];
        EXPECT_EQ(full[0], "* Circuit name: " + juce::String(sc.type));
        juce::StringArray expectedDc = full;
        for (const char* source : sc.sourceLines)
        {
            EXPECT_TRUE(full.contains(source)) << source;
            expectedDc.removeString(source);
        }
        expectedDc.add("VDCINPUT dcinput 0 0");
        expectedDc.add(".dc VDCINPUT 0 1 0.1");
        EXPECT_EQ(dc, expectedDc);
        juce::StringArray expectedOp;
        for (const auto& line : full)
            if (!line.startsWithIgnoreCase("C"))
                expectedOp.add(line);
        EXPECT_EQ(op, expectedOp);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(d.netlistText[k].endsWithChar('\n'));
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(VolumeAnd7410Stacks, StoredSwitchValuesSurviveTheLoad)
{
    juce::ValueTree tree("circuit");
    tree.setProperty("SWITCH_K2B", 0, nullptr);
    auto c = make<float>("tonestack_7410", tree);
    EXPECT_EQ((int) c->getParameterValue("SWITCH_K2B"), 0);
    const auto names = qvtest::deckElements(qvtest::buildDeck(*c));
    EXPECT_EQ(names.count("RLEAD"), 0u);
    EXPECT_EQ(names.count("RCRUNCH"), 1u);
}

// What each switch setting keeps in the deck and what it leaves out.
TEST_F(VolumeAnd7410Stacks, SwitchPositionsLeaveOutTheirElements)
{
    const std::vector<qvtest::deckcase> cases = {
        // The red pot plays by default; "xu2" takes both halves of XU2.
        { "flathill_gain_a", {}, { "C8", "C9", "R4", "R5", "C11", "R1.XU2", "R2.XU2" }, { "C10", "R1.XU1", "R2.XU1" } },
        { "flathill_gain_a", { { "SWITCH_USE_RED_POT", 0 } }, { "C10", "R1.XU1", "R2.XU1" },
          { "C11", "R1.XU2", "R2.XU2" } },
        { "flathill_gain_a", { { "SWITCH_USE_RED_POT", 2 } }, { "C10", "C11", "R1.XU1", "R2.XU1", "R1.XU2", "R2.XU2" },
          {} },
        { "flathill_gain_a", { { "SWITCH_USE_RED_POT", 3 }, { "SWITCH_LOUDER", 0 } },
          { "C9", "R5", "C10", "C11", "R1.XU1", "R1.XU2" }, { "C8", "R4" } },
        { "tonestack_7410", {}, { "RLEAD", "R1.XU4", "R2.XU4", "R1.XU5", "R2.XU5" }, { "RCRUNCH" } },
        { "tonestack_7410", { { "SWITCH_K2B", 0 } }, { "RCRUNCH", "R1.XU4", "R1.XU5" }, { "RLEAD" } },
        { "tonestack_7410", { { "SWITCH_K2B", 2 } }, { "RLEAD", "RCRUNCH" }, {} },
        { "tonestack_7410", { { "SWITCH_K2B", 3 } }, { "RLEAD", "RCRUNCH" }, {} },
        { "tonestack_7410plus_clean", {}, { "R5", "C5", "R7" }, { "R2", "C6", "R8" } },
        { "tonestack_7410plus_clean", { { "SWITCH_BRIGHT", 1 } }, { "R7", "R1.XU1", "R2.XU1", "R6" },
          { "R5", "C5", "R2", "C6", "R8" } },
        { "tonestack_7410plus_clean", { { "SWITCH_CRUNCH", 1 }, { "SWITCH_BRIGHT", 2 } },
          { "R2", "C6", "R8", "R5", "C5", "R7" }, {} },
    };
    expectDecks(cases);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// The two volume pots of the 7410 and the two gain pots of the Flathill are
// alike, so a switch picks a knob: swapping both knob positions and the
// switch gives the same response, flipping the switch alone does not.
TEST_F(VolumeAnd7410Stacks, SwitchesPickWhichKnobPlays)
{
    struct pickcase
    {
        const char* type;
        settinglist picked, swapped, flipped;
    };
    const pickcase cases[] = {
        { "tonestack_7410",
          { { "POSITION_RPOT_LEAD", 0.2 }, { "POSITION_RPOT_CRUNCH", 0.8 }, { "SWITCH_K2B", 1 } },
          { { "POSITION_RPOT_LEAD", 0.8 }, { "POSITION_RPOT_CRUNCH", 0.2 }, { "SWITCH_K2B", 0 } },
          { { "POSITION_RPOT_LEAD", 0.2 }, { "POSITION_RPOT_CRUNCH", 0.8 }, { "SWITCH_K2B", 0 } } },
        { "flathill_gain_a",
          { { "POSITION_RPOT_RED", 0.2 }, { "POSITION_RPOT_ORANGE", 0.8 }, { "SWITCH_USE_RED_POT", 1 } },
          { { "POSITION_RPOT_RED", 0.8 }, { "POSITION_RPOT_ORANGE", 0.2 }, { "SWITCH_USE_RED_POT", 0 } },
          { { "POSITION_RPOT_RED", 0.2 }, { "POSITION_RPOT_ORANGE", 0.8 }, { "SWITCH_USE_RED_POT", 0 } } },
    };
    for (const auto& pc : cases)
    {
        SCOPED_TRACE(pc.type);
        auto responseOf = [&](const settinglist& settings) {
            auto c = make<double>(pc.type);
            qvtest::applySettings(*c, settings);
            prepareStage(*c);
            EXPECT_TRUE(c->modelA.poleFilter[0].designValid) << qvtest::settingsLabel(settings);
            std::vector<double> levels;
            for (double hz : kCompareHz)
                levels.push_back(dB(designedResponse(*c, 0, hz)));
            return levels;
        };
        const auto picked = responseOf(pc.picked);
        const auto swapped = responseOf(pc.swapped);
        const auto flipped = responseOf(pc.flipped);
        // The Flathill's bright capacitor bypasses its pot at the top, so
        // the knob tells most at the low end.
        double widest = 0.0;
        for (size_t k = 0; k < picked.size(); ++k)
        {
            EXPECT_NEAR(picked[k], swapped[k], 0.01) << kCompareHz[k] << " Hz";
            widest = std::max(widest, std::abs(picked[k] - flipped[k]));
        }
        EXPECT_GT(widest, 3.0);
    }
}

// With nothing wired to InA the source element is 1 ohm, so the splitter is
// the coupling capacitor into a plain divider.
TEST_F(VolumeAnd7410Stacks, SplitterFollowsItsClosedForm)
{
    auto c = make<double>("simple_splitter");
    prepareStage(*c);
    ASSERT_TRUE(c->modelA.poleFilter[0].designValid);
    const double r1 = 220000, r2 = 220000, rs = 1, c1 = 47e-9;
    for (double hz : kCompareHz)
    {
        const cd zc = 1.0 / cd(0.0, 2.0 * kPi * hz * c1);
        const double want = dB(std::abs(r1 / (r1 + r2 + rs + zc)));
        EXPECT_NEAR(dB(qvtest::filterResponse(c->modelA.poleFilter[0], hz)), want, 0.05) << hz << " Hz";
    }
}

// Volume at zero: the wiper sits on ground through 1 ohm, so the send carries
// nothing of InA and OutA only the return divided by R4 and R1.
TEST_F(VolumeAnd7410Stacks, MergerAtZeroVolumePassesOnlyTheReturn)
{
    auto c = make<double>("qt_merger_splitter");
    qvtest::applySettings(*c, { { "POSITION_RPOT_VOLUME", 0.0 } });
    prepareStage(*c);
    const auto& f = c->modelA.poleFilter;
    ASSERT_TRUE(f[1].designValid);
    const double ratio = (220000.0 + 1.0) / (1000000.0 + 220000.0 + 1.0);
    EXPECT_NEAR(dB(qvtest::filterResponse(f[1], 1000.0)), dB(ratio), 0.02);
    EXPECT_LT(dB(qvtest::filterResponse(f[2], 1000.0)), -90.0);
}

// The kernel plays all four paths: a 1 kHz tone on one input reaches each
// output with the magnitude of that path's fitted filter.
TEST_F(VolumeAnd7410Stacks, MergerKernelPlaysAllFourPaths)
{
    auto c = make<float>("qt_merger_splitter");
    prepareStage(*c);
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(c->modelA.poleFilter[k].designValid) << kMergerPaths[k];
    const auto kernel = c->getKernel(true);
    ASSERT_TRUE(kernel);

    for (int side = 0; side < 2; ++side)
    {
        SCOPED_TRACE(side == 0 ? "InA driven" : "InB driven");
        c->reset();
        float in[2][2] = {};
        c->getInputPin(0)->value = in[0];
        c->getInputPin(1)->value = in[1];
        const int settle = 9600, measured = 4800; // whole periods of 1 kHz at 48 kHz
        cd sum[2] = {};
        for (int n = 0; n < settle + measured; ++n)
        {
            const double phase = 2.0 * kPi * 1000.0 * n / kRate;
            in[side][0] = in[side][1] = (float) (0.5 * std::sin(phase));
            kernel();
            if (n >= settle)
                for (int o = 0; o < 2; ++o)
                    sum[o] += (double) c->getOutputValuePtr(o)[0] * std::polar(1.0, -phase);
        }
        for (int o = 0; o < 2; ++o)
        {
            const double amplitude = 2.0 * std::abs(sum[o]) / measured;
            const int filter = o == 0 ? side : 2 + side;
            EXPECT_NEAR(dB(amplitude / 0.5), dB(qvtest::filterResponse(c->modelA.poleFilter[filter], 1000.0)), 0.05)
                << "output " << o;
        }
    }
}
} // namespace
} // namespace
} // namespace tonestacksvolume_tests
