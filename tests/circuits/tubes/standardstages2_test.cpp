#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/tubes/standardstages2.h"
#include "tests/circuits/tubes/tubetestsupport.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standardstages2_tests
{
namespace
{

namespace
{
using cd = std::complex<double>;
using stageptr = std::unique_ptr<spicecircuit<double>>;

qv::NetrunModule& testModule()
{
    static qv::NetrunModule module { "standardstages2" };
    return module;
}

template <template <typename> class Stage>
stageptr build(juce::ValueTree properties)
{
    return qvtest::makeStage<Stage<double>>(Stage<double>::getTable().typeName, properties, &testModule(), 1);
}

struct typeentry
{
    const char* name;
    stageptr (*make)(juce::ValueTree);
    bool hasB;
};

const typeentry kTypes[] = {
    { "tubecircuit_standard_20", &build<tubecircuit_standard_20>, false },
    { "tubecircuit_standard_21", &build<tubecircuit_standard_21>, true },
    { "tubecircuit_standard_22", &build<tubecircuit_standard_22>, false },
    { "tubecircuit_standard_23", &build<tubecircuit_standard_23>, true },
    { "tubecircuit_standard_24", &build<tubecircuit_standard_24>, false },
    { "tubecircuit_standard_25", &build<tubecircuit_standard_25>, true },
    { "tubecircuit_standard_26", &build<tubecircuit_standard_26>, true },
    { "tubecircuit_standard_27", &build<tubecircuit_standard_27>, false },
    { "tubecircuit_standard_28", &build<tubecircuit_standard_28>, true },
    { "tubecircuit_standard_29", &build<tubecircuit_standard_29>, false },
    { "tubecircuit_standard_30", &build<tubecircuit_standard_30>, false },
    { "tubecircuit_standard_31", &build<tubecircuit_standard_31>, false },
    { "tubecircuit_standard_32", &build<tubecircuit_standard_32>, false },
    { "tubecircuit_standard_33", &build<tubecircuit_standard_33>, false },
    { "tubecircuit_standard_34", &build<tubecircuit_standard_34>, false },
    { "tubecircuit_standard_35", &build<tubecircuit_standard_35>, false },
};

const typeentry& typeNamed(const std::string& name)
{
    return qvtest::typeNamed(kTypes, name);
}

stageptr make(const std::string& name, std::vector<std::pair<const char*, double>> settings = {})
{
    auto s = typeNamed(name).make(juce::ValueTree("circuit"));
    for (const auto& [n, v] : settings)
        s->storeAndApplyParameter(n, v, false, true);
    return s;
}

// The operating point of the stage's capacitor-free deck, by node name
// (lower case, as the simulator reports it).
std::map<std::string, double> operatingPoint(spicecircuit<double>& s)
{
    s.simulate(s.modelA, qv::deckOperatingPoint, 0, 1.0);
    spicevaluelist op;
    std::map<std::string, double> v;
    if (!s.modelA.opDeck.valid || SpiceRunOperatingPoint(s.modelA.opDeck.lines, &op) != 0)
        return v;
    for (const auto& e : op)
        v[e.first.toLowerCase().toStdString()] = e.second;
    return v;
}

// Small-signal node voltages at one frequency with input A (or B) at 1 V,
// the other input grounded, from the full deck with the large-signal tube
// models linearised at their bias.
std::map<std::string, cd> response(spicecircuit<double>& s, bool fromB, double hz)
{
    s.simulate(s.modelA, qv::deckOutputImpedance | qv::deckAC | (fromB ? qv::deckSideB : 0), 0, 1.0);
    std::map<std::string, cd> result;
    std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    std::vector<std::string> cards;
    for (const auto& l : s.modelA.outzDeck.lines)
        if (!(l.startsWith(".") || l.startsWith("Rout_OUTZ")))
            cards.push_back(l.toStdString());
    cards.push_back(".end");
    if (session.load(cards) != 0)
        return result;
    const juce::String command = "ac lin 1 " + juce::String(hz) + " " + juce::String(hz);
    if (session.analyse(command.toStdString()) == 0)
    {
        qv::spiceplot plot;
        session.readPlot(plot);
        for (const auto& v : plot.vectors)
            if (!v.values.empty())
            {
                juce::String n = juce::String(v.name).toLowerCase();
                if (n.startsWith("v(") && n.endsWith(")"))
                    n = n.substring(2, n.length() - 1);
                result[n.toStdString()] = v.values[0];
            }
    }
    session.unload();
    return result;
}

double dB(cd v)
{
    return 20 * std::log10(std::abs(v));
}

// Moves one control over the settings and gives the response at a node.
std::vector<double> sweep(const char* type, const char* control, std::vector<double> settings, bool fromB,
                          const char* node, double hz, std::vector<std::pair<const char*, double>> others = {})
{
    std::vector<double> levels;
    for (double v : settings)
    {
        auto s = make(type, others);
        s->storeAndApplyParameter(control, v, false, true);
        levels.push_back(dB(response(*s, fromB, hz)[node]));
    }
    return levels;
}

class StandardStages2 : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SpiceInitialise(); }
};

// Every stage prepares without a report, and its triodes sit where the
// topology puts them: common-cathode 12AX7 halves with a volt or two on the
// cathode and the plate a third to four fifths up the supply; the 12AU7 pair
// on its shared 1.5k much lower; the split-load stages with the cathode far
// up, at I x (bias + cathode load).
TEST_F(StandardStages2, EveryStagePreparesSilentlyWithPlausibleBias)
{
    struct bias
    {
        const char* plate;
        double plateLow, plateHigh; // fraction of the supply
        double cathodeLow, cathodeHigh;
    };
    const bias commonCathode { "outa", 0.35, 0.8, 0.6, 2.5 };
    const std::map<std::string, bias> special = {
        { "tubecircuit_standard_20", { "n002", 0.35, 0.8, 0.6, 2.5 } },
        { "tubecircuit_standard_21", { "outa", 0.2, 0.5, 3.0, 8.0 } },
        { "tubecircuit_standard_22", { "outa", 0.85, 0.97, 15.0, 40.0 } },
        { "tubecircuit_standard_27", { "outa", 0.6, 0.85, 60.0, 110.0 } },
    };
    for (const auto& t : kTypes)
    {
        SCOPED_TRACE(t.name);
        auto s = make(t.name);
        juce::StringArray alerts;
        auto previous = qv::setAlertSink([&](const juce::String& a) { alerts.add(a); });
        s->sampleRate = 48000.0;
        s->sampleRateChanged();
        s->analyseDc();
        s->updateModel();
        qv::setAlertSink(previous);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");

        auto op = operatingPoint(*s);
        ASSERT_FALSE(op.empty());
        const auto it = special.find(t.name);
        const bias& b = it != special.end() ? it->second : commonCathode;
        const double supply = op["vvpp"];
        const double plate = op[std::string("v") + b.plate];
        EXPECT_GT(plate / supply, b.plateLow);
        EXPECT_LT(plate / supply, b.plateHigh);
        EXPECT_GT(op["vcathode"], b.cathodeLow);
        EXPECT_LT(op["vcathode"], b.cathodeHigh);
    }
}

// 20's plate current runs through R4 and R6 in series to the supply, so the
// output tap carries R6/(R4+R6) of the plate's swing and of its drop, in
// phase, at any frequency.
TEST_F(StandardStages2, SplitPlateLoadTapsItsOutputBetweenTheResistors)
{
    auto s = make("tubecircuit_standard_20");
    const double tap = 100000.0 / (100000.0 + 47000.0);
    auto op = operatingPoint(*s);
    EXPECT_NEAR((op["vvpp"] - op["vouta"]) / (op["vvpp"] - op["vn002"]), tap, 1e-3);
    for (double hz : { 100.0, 1000.0, 10000.0 })
    {
        auto r = response(*s, false, hz);
        const cd ratio = r["outa"] / r["n002"];
        EXPECT_NEAR(std::abs(ratio), tap, 1e-3 * tap) << hz;
        EXPECT_NEAR(std::arg(ratio), 0.0, 1e-3) << hz;
        EXPECT_GT(dB(r["n002"]), 30.0) << hz; // a bypassed 12AX7 into 147k
    }
}

// In 21 both plate currents come from the supply through R15 alone and pass
// R16||C5 on the way, so the common node swings (R15 + R16||C5)/R15 times
// the output, whichever input drives; the two identical halves answer their
// inputs alike.
TEST_F(StandardStages2, MixerCarriesBothPlateCurrentsThroughOneLoad)
{
    auto s = make("tubecircuit_standard_21");
    const double hz = 1000.0;
    const cd z16 = 1.0 / (1.0 / 47000.0 + cd(0, 2 * M_PI * hz * 4.7e-9));
    const cd expected = (15000.0 + z16) / 15000.0;
    auto a = response(*s, false, hz);
    auto b = response(*s, true, hz);
    for (auto* r : { &a, &b })
    {
        const cd ratio = (*r)["n005"] / (*r)["oute"];
        EXPECT_NEAR(std::abs(ratio - expected), 0.0, 5e-3 * std::abs(expected));
    }
    EXPECT_NEAR(dB(a["oute"]), dB(b["oute"]), 0.05);
    EXPECT_NEAR(dB(a["outa"]), dB(b["outb"]), 0.05);
    EXPECT_GT(dB(a["outa"]), 12.0); // a 12AU7 half, degenerated by the shared cathode
    EXPECT_LT(dB(a["outa"]), 24.0);
}

// 23's halves are alike, each gains what a bypassed 12AX7 gives into 220k
// (mu*RL/(ra+RL), 37-38 dB), and the shared bypassed cathode keeps the other
// half's plate far below.
TEST_F(StandardStages2, TwinHalvesAnswerAlikeAndStayApart)
{
    auto s = make("tubecircuit_standard_23");
    auto a = response(*s, false, 1000.0);
    auto b = response(*s, true, 1000.0);
    EXPECT_NEAR(dB(a["outa"]), dB(b["outb"]), 0.05);
    EXPECT_GT(dB(a["outa"]), 35.0);
    EXPECT_LT(dB(a["outa"]), 39.5);
    EXPECT_NEAR(std::abs(std::arg(a["outa"])), M_PI, 0.1);
    EXPECT_LT(dB(a["outb"]), dB(a["outa"]) - 40.0);
    EXPECT_LT(dB(b["outa"]), dB(b["outb"]) - 40.0);
}

// The split-load stages: plate and cathode side swing in opposite phase; the
// cathode side follows the grid just under unity. 22's loads are equal, so
// its two sides match within 2 dB; 27's cathode is loaded further at AC by
// the shiftclass path, so its plate swings more.
TEST_F(StandardStages2, SplitLoadStagesSwingTheirTwoSidesInOppositePhase)
{
    struct sides
    {
        const char* type;
        const char* plate;
        const char* cathodeSide;
        double maxImbalanceDb;
    };
    for (const sides& c : { sides { "tubecircuit_standard_22", "outa", "n002", 2.0 },
                            sides { "tubecircuit_standard_27", "outa", "cathode", 8.0 } })
    {
        SCOPED_TRACE(c.type);
        auto s = make(c.type);
        auto r = response(*s, false, 1000.0);
        const cd p = r[c.plate], k = r[c.cathodeSide];
        EXPECT_NEAR(std::abs(std::arg(p / k)), M_PI, 5 * M_PI / 180);
        EXPECT_LT(std::abs(dB(p) - dB(k)), c.maxImbalanceDb);
        EXPECT_LT(dB(r["cathode"]), 0.0);
        EXPECT_GT(dB(r["cathode"]), -1.0);
    }
}

// Each control moves its path the way its name says, from one end of its
// travel to the other, without turning on the way.
TEST_F(StandardStages2, ControlsTurnTheWayTheirNamesSay)
{
    struct control
    {
        const char* type;
        const char* name;
        bool fromB;
        const char* node;
        double hz;
        bool rising;
    };
    const control controls[] = {
        { "tubecircuit_standard_24", "POSITION_RPOT_GAIN", false, "outa", 1000, true },
        { "tubecircuit_standard_30", "POSITION_RPOT_GAIN", false, "outa", 1000, true },
        { "tubecircuit_standard_33", "POSITION_RPOT_GAIN", false, "outa", 1000, true },
        { "tubecircuit_standard_29", "POSITION_RPOT_VOLUME", false, "outa", 1000, true },
        { "tubecircuit_standard_29", "POSITION_RPOT_TREBLE", false, "outa", 5000, true },
        { "tubecircuit_standard_29", "POSITION_RPOT_BASS", false, "outa", 100, true },
        { "tubecircuit_standard_29", "POSITION_RPOT_MID", false, "outa", 1000, true },
        { "tubecircuit_standard_28", "POSITION_RPOT_GAIN_II", false, "outa", 1000, true },
        { "tubecircuit_standard_28", "POSITION_RPOT_GAIN_I", true, "outa", 1000, true },
        { "tubecircuit_standard_27", "POSITION_RPOT_SHIFTCLASS", false, "outd", 1000, true },
        // More resonance resistance lets less low-frequency feedback through;
        // more presence leaves C1 unshorted to bleed the feedback's treble.
        { "tubecircuit_standard_26", "POSITION_RPOT_RESONANCE", true, "outa", 100, false },
        { "tubecircuit_standard_26", "POSITION_RPOT_PRESENCE", true, "outa", 5000, false },
    };
    for (const auto& c : controls)
    {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        const auto l = sweep(c.type, c.name, { 0.0, 0.5, 1.0 }, c.fromB, c.node, c.hz);
        const double sign = c.rising ? 1.0 : -1.0;
        EXPECT_GT(sign * (l[1] - l[0]), 0.0);
        EXPECT_GT(sign * (l[2] - l[1]), 0.0);
        EXPECT_GT(sign * (l[2] - l[0]), 1.0);
    }
}

bool deckHolds(const juce::StringArray& lines, const juce::String& element)
{
    for (const auto& l : lines)
        if (l.upToFirstOccurrenceOf(" ", false, false).equalsIgnoreCase(element))
            return true;
    return false;
}

// The switch lists name their elements in either case; with the declared
// defaults 21 runs without C1, 25 without R8 but with R9, 29 without C3 but
// with R8; the other positions put back or take out what their lists say.
TEST_F(StandardStages2, SwitchesTakeOutExactlyTheirElements)
{
    struct state
    {
        const char* type;
        std::vector<std::pair<const char*, double>> settings;
        std::vector<const char*> present, absent;
    };
    const state states[] = {
        { "tubecircuit_standard_21", {}, { "R19", "C3" }, { "C1" } },
        { "tubecircuit_standard_21", { { "SWITCH_USE_TREMOLO_CAP", 1 } }, { "C1" }, {} },
        { "tubecircuit_standard_25", {}, { "R9", "R6", "R2" }, { "R8" } },
        { "tubecircuit_standard_25", { { "SWITCH_CAP_TO_GROUND", 1 }, { "SWITCH_SILENCE_FEEDBACK", 0 } }, { "R8", "R6" },
          { "R9" } },
        { "tubecircuit_standard_25", { { "SWITCH_CAP_TO_GROUND", 1 }, { "SWITCH_FORCE_NO_FEEDBACK_NO_GAIN", 1 } },
          { "R9", "R7", "R2" }, { "R8", "R6" } },
        { "tubecircuit_standard_29", {}, { "R8", "C8" }, { "C3" } },
        { "tubecircuit_standard_29", { { "SWITCH_BRIGHT", 1 }, { "SWITCH_BOOST", 1 } }, { "C3" }, { "R8" } },
    };
    for (const auto& st : states)
    {
        SCOPED_TRACE(st.type);
        auto s = make(st.type, st.settings);
        for (int flags : { qv::deckAC | qv::deckPoleZero, int(qv::deckOperatingPoint) })
        {
            s->simulate(s->modelA, flags, 0, 1.0);
            const auto& lines = flags == qv::deckOperatingPoint ? s->modelA.opDeck.lines : s->modelA.acDeck[0].lines;
            for (const char* e : st.present)
            {
                const bool capacitorFree = flags == qv::deckOperatingPoint && e[0] == 'C';
                EXPECT_EQ(deckHolds(lines, e), !capacitorFree) << e;
            }
            for (const char* e : st.absent)
                EXPECT_FALSE(deckHolds(lines, e)) << e;
        }
    }
}

// What the switches do to the sound: 25's capacitor to ground bypasses the
// 2.2k cathode resistor (about the (mu+1)Rk/(ra+RL) degeneration, 5-6 dB),
// its feedback input is silent until R9 is lifted, and forcing no feedback
// cuts that path again; 29's bright cap lifts the treble at half volume and
// its boost lifts the tone stack's return.
TEST_F(StandardStages2, SwitchesReshapeTheResponse)
{
    const auto bypass = sweep("tubecircuit_standard_25", "SWITCH_CAP_TO_GROUND", { 0, 1 }, false, "outa", 1000);
    EXPECT_GT(bypass[1] - bypass[0], 3.0);
    EXPECT_LT(bypass[1] - bypass[0], 8.0);

    const auto feedback = sweep("tubecircuit_standard_25", "SWITCH_SILENCE_FEEDBACK", { 1, 0 }, true, "outa", 1000);
    EXPECT_LT(feedback[0], -80.0);
    EXPECT_GT(feedback[1], -20.0);
    const auto forced = sweep("tubecircuit_standard_25", "SWITCH_FORCE_NO_FEEDBACK_NO_GAIN", { 0, 1 }, true, "outa",
                              1000, { { "SWITCH_SILENCE_FEEDBACK", 0 } });
    EXPECT_NEAR(forced[0], feedback[1], 1e-6);
    EXPECT_LT(forced[1], -80.0);

    const auto bright = sweep("tubecircuit_standard_29", "SWITCH_BRIGHT", { 0, 1 }, false, "outa", 5000);
    EXPECT_GT(bright[1] - bright[0], 2.0);
    const auto boost = sweep("tubecircuit_standard_29", "SWITCH_BOOST", { 0, 1 }, false, "outa", 1000);
    EXPECT_GT(boost[1] - boost[0], 3.0);
}
} // namespace
} // namespace
} // namespace standardstages2_tests
