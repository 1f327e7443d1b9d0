#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/tubes/stagesjcm.h"
#include "circuits/tubes/stagestessel30.h"
#include "tests/circuits/tubes/tubetestsupport.h"
#include "tests/support/preparestage.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>

namespace tesseljcm_tests
{
namespace
{

// The Tessel 30 and JCM stages: what their definitions promise beyond the
// family's common checks, and how their circuits behave in the simulator.
// Gains are read from the simulator's own AC analysis of the deck the stage
// builds (large-signal models, biased by the simulator itself), so they do
// not depend on the engine's fitting.
namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;

using qvtest::words;

template <template <typename> class Stage, typename T = double>
std::unique_ptr<Stage<T>> makeStage(const char* type, juce::ValueTree properties = juce::ValueTree("circuit"),
                                    jcModuleServices* module = nullptr)
{
    return qvtest::makeStage<Stage<T>>(type, properties, module);
}

bool deckHasElement(const juce::StringArray& lines, const juce::String& element)
{
    return qvtest::deckHas(lines, element);
}

// Definitions ----------------------------------------------------------------

struct Shape
{
    const char* type;
    std::function<void(spicedefinition&, II_circuit*)> define;
    int kind;
    const char* inputs;
    const char* outputs;
    const char* flags; // "ABac" = InA InB OutA OutB OutC ...
};

template <template <typename> class Stage>
std::function<void(spicedefinition&, II_circuit*)> definer()
{
    return [](spicedefinition& d, II_circuit* c) { Stage<float>::defineNetlist(d, c); };
}

const Shape kShapes[] = {
    { "t30_a", definer<t30_a>(), 2, "InA VPP", "OutA", "Aa" },
    { "t30_b", definer<t30_b>(), 1, "InA", "OutA OutB", "Aab" },
    { "t30_c", definer<t30_c>(), 2, "InA VPP", "OutA", "Aa" },
    { "t30_d", definer<t30_d>(), 2, "InA VPP", "OutA", "Aa" },
    { "t30_e", definer<t30_e>(), 1, "InA", "OutA", "Aa" },
    { "t30_f", definer<t30_f>(), 2, "InA InB VPP", "OutC", "ABac" },
    { "t30_g", definer<t30_g>(), 1, "InA", "OutA", "Aa" },
    { "t30_h", definer<t30_h>(), 2, "InA InB VPP", "OutA", "ABa" },
    { "t30_i", definer<t30_i>(), 2, "InA VPP", "OutA OutB", "Aab" },
    { "jcm_a", definer<jcm_a>(), 2, "InA VPP", "OutA", "Aa" },
    { "jcm_b", definer<jcm_b>(), 2, "InA InB VPP", "OutA", "ABa" },
    { "jcm_c", definer<jcm_c>(), 4, "InA", "OutA", "Aa" },
    { "jcm_d", definer<jcm_d>(), 2, "InA VPP", "OutA", "Aa" },
    { "jcm_e", definer<jcm_e>(), 1, "InA VPP", "OutA", "Aa" },
    { "jcm_f", definer<jcm_f>(), 5, "InA", "OutA", "Aa" },
    { "jcm_ltp", definer<jcm_ltp>(), 2, "InA InB VPP", "OutA OutB", "ABab" },
};

TEST(TesselJcmDefinitions, KindsPinsAndFlags)
{
    for (const auto& s : kShapes)
    {
        SCOPED_TRACE(s.type);
        spicedefinition d;
        s.define(d, nullptr);
        EXPECT_EQ(d.kind, s.kind);
        EXPECT_EQ(d.inputPins, words(s.inputs));
        EXPECT_EQ(d.outputPins, words(s.outputs));
        const juce::String f(s.flags);
        EXPECT_EQ(d.bInputA, f.containsChar('A') ? 1 : 0);
        EXPECT_EQ(d.bInputB, f.containsChar('B') ? 1 : 0);
        EXPECT_EQ(d.bOutputA, f.containsChar('a') ? 1 : 0);
        EXPECT_EQ(d.bOutputB, f.containsChar('b') ? 1 : 0);
        EXPECT_EQ(d.bOutputC, f.containsChar('c') ? 1 : 0);
        EXPECT_EQ(d.bOutputD + d.bOutputE + d.bKernelFlag1 + d.bKernelFlag2, 0);
        EXPECT_EQ(d.bVaryComponents + d.bOutzFollowsParameters, 0);
        EXPECT_TRUE(d.netlistText[0].startsWith(juce::String("* Circuit name: ") + s.type + "\n"));

        // Only triode stages carry a valve, derived rows and a supply; the
        // one stage with a fixed transconductance has a constant supply load.
        bool valve = false, derived = false, supply = false;
        for (const auto& row : d.components)
        {
            valve |= row.text.startsWithIgnoreCase("12AX7");
            derived |= row.name.startsWithChar('<');
            supply |= row.name.startsWith("VHT") || row.name == "VPP" || row.name == "fVPPdefault";
        }
        const bool triode = s.kind == 2;
        EXPECT_EQ(valve, triode);
        EXPECT_EQ(supply, words(s.inputs).contains("VPP"));
        EXPECT_EQ(derived, triode || juce::String(s.type) == "jcm_e");
    }
}

TEST(TesselJcmDefinitions, BothPrecisionsDefineTheSame)
{
    auto f = makeStage<jcm_ltp, float>("jcm_ltp");
    auto d = makeStage<jcm_ltp, double>("jcm_ltp");
    const auto& a = f->modelA.definition;
    const auto& b = d->modelA.definition;
    ASSERT_EQ(a.components.size(), b.components.size());
    for (size_t i = 0; i < a.components.size(); ++i)
    {
        EXPECT_EQ(a.components[i].name, b.components[i].name);
        EXPECT_EQ(a.components[i].value, b.components[i].value);
        EXPECT_EQ(a.components[i].text, b.components[i].text);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.netlistText[i], b.netlistText[i]);
    EXPECT_EQ(a.parameterPins, b.parameterPins);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f->getInputPinName(i), d->getInputPinName(i));
}

TEST(TesselJcmDefinitions, FixedSupplyOfTheThirdStageDoesNotSag)
{
    auto stage = makeStage<t30_c>("t30_c");
    EXPECT_TRUE(stage->getStoredValue("VHT2").isVoid());
    EXPECT_EQ((double) stage->getStoredValue("fVPPdefault"), 300.0);

    // The same 300 V in the nominal and in a sagged model.
    stage->simulate(stage->modelA, qv::deckOperatingPoint, 0, 1.0);
    stage->simulate(stage->modelB, qv::deckOperatingPoint, 0, 0.5);
    EXPECT_TRUE(stage->modelA.opDeck.lines.contains("VHT2 VPP 0 300"));
    EXPECT_TRUE(stage->modelB.opDeck.lines.contains("VHT2 VPP 0 300"));

    // Its neighbours take the supply the feeding circuit publishes and sag.
    auto next = makeStage<t30_d>("t30_d");
    next->simulate(next->modelB, qv::deckOperatingPoint, 0, 0.5);
    EXPECT_TRUE(next->modelB.opDeck.lines.contains("VHT2 VPP 0 150"));
}

TEST(TesselJcmDefinitions, BoostSwitchOfTheToneStack)
{
    auto stage = makeStage<t30_g>("t30_g");
    ASSERT_EQ(stage->modelA.definition.switches.size(), 1u);
    EXPECT_EQ((int) stage->getParameterValue("SWITCH_BOOST"), 1);
    auto acDeck = [&] {
        stage->simulate(stage->modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0);
        return stage->modelA.acDeck[0].lines;
    };
    EXPECT_TRUE(deckHasElement(acDeck(), "R6"));
    stage->storeAndApplyParameter("SWITCH_BOOST", 0, false, false);
    auto cut = acDeck();
    EXPECT_FALSE(deckHasElement(cut, "R6"));
    EXPECT_TRUE(deckHasElement(cut, "C2") && deckHasElement(cut, "R2"));
    for (int p : { 2, 3 })
    {
        stage->storeAndApplyParameter("SWITCH_BOOST", p, false, false);
        EXPECT_TRUE(deckHasElement(acDeck(), "R6")) << p;
    }

    // A value the circuit already holds survives the declaration.
    juce::ValueTree stored("circuit");
    stored.setProperty("SWITCH_BOOST", 0, nullptr);
    auto restored = makeStage<t30_g>("t30_g", stored);
    EXPECT_EQ((int) restored->getParameterValue("SWITCH_BOOST"), 0);
    restored->simulate(restored->modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0);
    EXPECT_FALSE(deckHasElement(restored->modelA.acDeck[0].lines, "R6"));
}

TEST(TesselJcmDefinitions, ToneCapacitorsOfTheFifthStageFollowTheirKnobs)
{
    auto stage = makeStage<jcm_e>("jcm_e");
    auto capacitor = [&](const char* name) {
        stage->simulate(stage->modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0);
        for (const auto& l : stage->modelA.acDeck[0].lines)
            if (l.startsWith(juce::String(name) + " "))
                return l.fromLastOccurrenceOf(" ", false, false).getDoubleValue();
        return -1.0;
    };
    // At CPOT 0 each capacitor has its nominal value.
    EXPECT_NEAR(capacitor("C2"), 4.7e-10, 1e-15);
    EXPECT_NEAR(capacitor("C3"), 2.2e-8, 1e-13);
    EXPECT_NEAR(capacitor("C4"), 2.2e-8, 1e-13);
    stage->storeAndApplyParameter("CPOT_TREBLE", 1.0, false, false);
    stage->storeAndApplyParameter("CPOT_MID", -0.5, false, false);
    EXPECT_NEAR(capacitor("C2"), 4.7e-10 * std::exp(-1.0), 1e-15);
    EXPECT_NEAR(capacitor("C3"), 2.2e-8, 1e-13);
    EXPECT_NEAR(capacitor("C4"), 2.2e-8 * std::exp(0.5), 1e-13);
}

TEST(TesselJcmDefinitions, PresenceConcernsOnlyTheFeedbackInput)
{
    auto stage = makeStage<jcm_ltp>("jcm_ltp");
    const auto& pins = stage->modelA.definition.parameterPins;
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].first, "POSITION_RPOT_PRESENCE");
    EXPECT_EQ(pins[0].second, "InB");
    EXPECT_EQ(stage->getInputPinName(1), "InB");
    EXPECT_EQ(stage->getOutputPinName(0), "OutA");
    EXPECT_EQ(stage->getOutputPinName(1), "OutB");
}

// In the simulator --------------------------------------------------------------

// The simulator's AC response at the given nodes (V(node) per volt of the
// measured source) of a deck built by the stage; its own analysis cards and
// the output-impedance probe are left out. The answer stops short at the
// first node the run did not report, so a caller can tell.
std::vector<cd> simulatorResponse(const juce::StringArray& deckLines, double hz, const juce::StringArray& nodes)
{
    const auto values = qvtest::simulatorAcAt(deckLines, hz);
    std::vector<cd> result;
    for (const auto& n : nodes)
    {
        const auto it = values.find(n.toLowerCase().toStdString());
        if (it == values.end())
            break;
        result.push_back(it->second);
    }
    return result;
}

double dB(cd h)
{
    return 20.0 * std::log10(std::abs(h));
}

// The phase of b against a in degrees, folded into -180..180.
double phaseBetween(cd a, cd b)
{
    return std::arg(b / a) * 180.0 / kPi;
}

// How far the phase of h is from the given one, in degrees (0..180).
double phaseDistance(cd h, double degrees)
{
    return std::fabs(phaseBetween(std::polar(1.0, degrees * kPi / 180.0), h));
}

template <class Stage>
std::vector<cd> responseOf(Stage& stage, bool fromB, double hz, const juce::StringArray& nodes)
{
    stage.simulate(stage.modelA, qv::deckOutputImpedance | qv::deckAC | (fromB ? 2 : 0), 0, 1.0);
    return simulatorResponse(stage.modelA.outzDeck.lines, hz, nodes);
}

struct Bias
{
    const char* plate;
    double plateLow, plateHigh, cathodeLow, cathodeHigh;
};

template <template <typename> class Stage>
void expectBias(const char* type, const Bias& b)
{
    SCOPED_TRACE(type);
    auto stage = makeStage<Stage>(type);
    stage->simulate(stage->modelA, qv::deckOperatingPoint, 0, 1.0);
    spicevaluelist op;
    ASSERT_EQ(SpiceRunOperatingPoint(stage->modelA.opDeck.lines, &op), 0) << qv::spiceLastFailureText();
    const auto* plate = qv::spiceFindValue(op, juce::String("V") + b.plate);
    const auto* cathode = qv::spiceFindValue(op, "Vcathode");
    ASSERT_TRUE(plate != nullptr && cathode != nullptr);
    EXPECT_GT(plate->second, b.plateLow);
    EXPECT_LT(plate->second, b.plateHigh);
    EXPECT_GT(cathode->second, b.cathodeLow);
    EXPECT_LT(cathode->second, b.cathodeHigh);
}

class TesselJcmInSimulator : public ::testing::Test
{
protected:
    void SetUp() override { SpiceInitialise(); }
};

TEST_F(TesselJcmInSimulator, TriodesSitWhereWorkingStagesDo)
{
    // Common cathode on 300 V: a volt or two on the cathode, the plate
    // between half and four fifths of the supply.
    const Bias commonCathode { "OutA", 150, 240, 0.8, 2.5 };
    expectBias<t30_a>("t30_a", commonCathode);
    expectBias<t30_c>("t30_c", commonCathode);
    expectBias<t30_d>("t30_d", commonCathode);
    expectBias<t30_f>("t30_f", commonCathode);
    expectBias<t30_h>("t30_h", commonCathode);
    expectBias<jcm_a>("jcm_a", commonCathode);
    expectBias<jcm_b>("jcm_b", commonCathode);
    expectBias<jcm_d>("jcm_d", commonCathode);

    // The split-load inverter: equal loads put plate and cathode about a
    // fifth of the supply from either rail, the grid a volt or two below the
    // cathode.
    expectBias<t30_i>("t30_i", { "OutA", 220, 250, 55, 80 });
}

// The second stage has one input and two outputs: the impedance of its
// second output is measured on a side-B deck that keeps the only source.
TEST_F(TesselJcmInSimulator, TheSecondOutputOfAOneInputStageHasAnImpedance)
{
    auto stage = makeStage<t30_b>("t30_b");
    qvtest::prepareAsModule(*stage);
    const juce::var outz = stage->getOutputMeta(1, "outz");
    ASSERT_TRUE(outz.isDouble() || outz.isInt()) << outz.toString();
    EXPECT_GT((double) outz, 100.0);
    EXPECT_LT((double) outz, 1e6);
}

TEST_F(TesselJcmInSimulator, GainsAndPhasesAtOneKilohertz)
{
    struct Case
    {
        const char* what;
        std::function<std::vector<cd>()> run;
        double lowDb, highDb;
        double phase; // of the output against the input, degrees
    };
    auto t30f = makeStage<t30_f>("t30_f");
    auto t30h = makeStage<t30_h>("t30_h");
    auto t30a = makeStage<t30_a>("t30_a");
    auto jcmd = makeStage<jcm_d>("jcm_d");
    auto jcmb = makeStage<jcm_b>("jcm_b");
    const Case cases[] = {
        // Bypassed input stage: full gain, inverted.
        { "t30_a from A", [&] { return responseOf(*t30a, false, 1000, { "OutA" }); }, 30, 40, 180 },
        // Unbypassed stage: less gain.
        { "jcm_d from A", [&] { return responseOf(*jcmd, false, 1000, { "OutA" }); }, 25, 34, 180 },
        // The mixer's feedback holds both inputs to a modest inverting gain,
        // the larger input resistor giving the smaller one.
        { "t30_f from A", [&] { return responseOf(*t30f, false, 1000, { "OutC" }); }, 17, 23, 180 },
        { "t30_f from B", [&] { return responseOf(*t30f, true, 1000, { "OutC" }); }, 14, 20, 180 },
        // The cathode input of the eighth stage comes out in phase.
        { "t30_h from A", [&] { return responseOf(*t30h, false, 1000, { "OutA" }); }, 26, 36, 180 },
        { "t30_h from B", [&] { return responseOf(*t30h, true, 1000, { "OutA" }); }, -15, 0, 0 },
        // The feedback input of the second stage, into the cathode foot.
        { "jcm_b from B", [&] { return responseOf(*jcmb, true, 1000, { "OutA" }); }, 12, 25, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto r = c.run();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_GT(dB(r[0]), c.lowDb);
        EXPECT_LT(dB(r[0]), c.highDb);
        EXPECT_LT(phaseDistance(r[0], c.phase), 40.0);
    }

    // Both mixer inputs see the same virtual earth, so their gains differ
    // by the ratio of their input resistances (the undriven source
    // resistors stand at 1 ohm).
    const double a = dB(responseOf(*t30f, false, 1000, { "OutC" })[0]);
    const double b = dB(responseOf(*t30f, true, 1000, { "OutC" })[0]);
    EXPECT_NEAR(a - b, 20.0 * std::log10(220001.0 / 150001.0), 0.1);
}

TEST_F(TesselJcmInSimulator, PhaseInvertersGiveTwoEqualOppositeOutputs)
{
    auto cathodyne = makeStage<t30_i>("t30_i");
    auto pair = makeStage<jcm_ltp>("jcm_ltp");
    for (double hz : { 100.0, 1000.0, 5000.0 })
    {
        SCOPED_TRACE(hz);
        const auto c = responseOf(*cathodyne, false, hz, { "OutA", "OutB" });
        ASSERT_EQ(c.size(), 2u);
        EXPECT_NEAR(dB(c[0]), dB(c[1]), 0.5);
        EXPECT_GT(dB(c[0]), -2.0);
        EXPECT_LT(dB(c[0]), 0.0);
        EXPECT_NEAR(std::fabs(phaseBetween(c[0], c[1])), 180.0, 3.0);

        const auto p = responseOf(*pair, false, hz, { "OutA", "OutB" });
        ASSERT_EQ(p.size(), 2u);
        EXPECT_NEAR(dB(p[0]), dB(p[1]), 1.0);
        EXPECT_GT(dB(p[0]), 20.0);
        EXPECT_NEAR(std::fabs(phaseBetween(p[0], p[1])), 180.0, 5.0);
    }
}

TEST_F(TesselJcmInSimulator, OpampStageGainIsOnePlusRheostatOverR3)
{
    // The gain rheostat (taper 7: 0.0495 at a quarter, 0.15 at half travel)
    // over the 150k to ground, each pot half 1 ohm above its share.
    auto stage = makeStage<jcm_f>("jcm_f");
    const std::pair<double, double> positions[] = { { 0.0, 0.0 }, { 0.25, 0.0495 }, { 0.5, 0.15 }, { 1.0, 1.0 } };
    for (const auto& [position, share] : positions)
    {
        SCOPED_TRACE(position);
        stage->storeAndApplyParameter("POSITION_RPOT_GAIN", position, false, false);
        const double expected = 1.0 + (1e6 * share + 1.0) / 150000.0;
        const auto r = responseOf(*stage, false, 200.0, { "OutA" });
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(std::abs(r[0]), expected, 2e-3 * expected);
        EXPECT_NEAR(std::arg(r[0]), 0.0, 0.05);
    }
}

TEST_F(TesselJcmInSimulator, DriverOfTheToneStackIsADividedFollower)
{
    // Below the stack's corners the cathode carries the input through the
    // 470k/47k divider and a follower of gm 0.4 mS over 100k, loaded by the
    // stack's own 33k slope resistor and treble path.
    auto stage = makeStage<jcm_e>("jcm_e");
    const auto r = responseOf(*stage, false, 20.0, { "cathode", "OutA" });
    ASSERT_EQ(r.size(), 2u);
    const double divider = 47000.0 / (470000.0 + 47000.0 + 1.0);
    const double follower = 0.0004 * 100000.0 / (1.0 + 0.0004 * 100000.0);
    EXPECT_LT(dB(r[0]), dB(divider * follower) + 0.05);
    EXPECT_GT(dB(r[0]), dB(divider * follower) - 0.6);
    EXPECT_NEAR(std::arg(r[0]), 0.0, 0.1);
    // The stack only loses more.
    EXPECT_LT(dB(r[1]), dB(r[0]));
}

TEST_F(TesselJcmInSimulator, ClipperTransferLimitsBothHalves)
{
    qv::NetrunModule module { "clipper" };
    juce::StringArray alerts;
    auto previous = qv::setAlertSink([&](const juce::String& t) { alerts.add(t); });
    auto stage = makeStage<jcm_c>("jcm_c", juce::ValueTree("circuit"), &module);
    stage->sampleRate = 48000.0;
    stage->sampleRateChanged();
    stage->analyseDc();
    stage->updateModel();
    qv::setAlertSink(previous);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");

    // Over the sweep the output stays inside the diode knees, the half with
    // one more diode in its way a little lower; near zero it passes the
    // gain pot's share.
    const auto& table = stage->modelA.flatFilter.table;
    ASSERT_GT(table.pointCount, 10);
    double lowest = 0.0, highest = 0.0, slopeNearZero = 0.0;
    for (int i = 0; i < table.pointCount; ++i)
    {
        if (std::fabs(table.pointX[i]) > 9.0)
            continue;
        lowest = std::min(lowest, (double) table.pointY[i]);
        highest = std::max(highest, (double) table.pointY[i]);
        if (std::fabs(table.pointX[i]) > 0.01 && std::fabs(table.pointX[i]) < 0.6)
            slopeNearZero = table.pointY[i] / table.pointX[i];
    }
    EXPECT_GT(highest, 0.25);
    EXPECT_LT(highest, 0.6);
    EXPECT_LT(lowest, -0.25);
    EXPECT_GT(lowest, -0.6);
    EXPECT_LT(highest, -lowest);
    EXPECT_NEAR(slopeNearZero, 150001.0 / 1000002.0, 0.005);

    // The small-signal path is fitted, not left as a pass-through.
    EXPECT_TRUE(stage->modelA.poleFilter[0].designValid);
    EXPECT_GT(stage->modelA.poleFilter[0].active.sectionCount, 0);
}
} // namespace
} // namespace
} // namespace tesseljcm_tests
