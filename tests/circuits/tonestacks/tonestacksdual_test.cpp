#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicenumber.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/tonestacks/tonestacksdual.h"
#include "circuits/tonestacks/tonestackss100.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <eigen3/Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The Staple 100, NV7000 and Brackenrig stacks and the two dual-path stacks:
// their switches and what each position takes out of the decks, and the
// fitted response of every path against the simulator's own AC solution of
// the deck the stage built (the dual-input stack also against a nodal
// solution of its network).
namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;
const double kCompareHz[] = { 100.0, 1000.0, 5000.0 };
// The fitted filters may stray this far from the deck's own solution. The
// roots are mapped to z one by one and the gain is fitted below 1 kHz, so
// at 5 kHz these networks come out up to about 0.2 dB off.
const double kToleranceDb[] = { 0.1, 0.1, 0.25 };
// Below this a path is silent (a volume at zero) and its level is not judged.
constexpr double kSilenceDb = -80.0;

struct stagetype
{
    const char* type;
    circuitCreator<float> createFloat;
    circuitCreator<double> createDouble;
};

#define QV_STAGE_TYPE(t) { #t, &t<float>::createFloat, &t<float>::createDouble }
const stagetype kTypes[] = {
    QV_STAGE_TYPE(tonestack_passive_s100_guitar),  QV_STAGE_TYPE(tonestack_passive_s100_bass),
    QV_STAGE_TYPE(tonestack_passive_bkrg_1st),     QV_STAGE_TYPE(tonestack_passive_flathill_dual),
    QV_STAGE_TYPE(tonestack_passive_f_dual_input), QV_STAGE_TYPE(tonestack_passive_bkrg_w_volume),
    QV_STAGE_TYPE(tonestack_passive_nv7000),
};
#undef QV_STAGE_TYPE

const stagetype& typeNamed(const juce::String& name)
{
    for (const auto& t : kTypes)
        if (name == t.type)
            return t;
    ADD_FAILURE() << "unknown type " << name;
    return kTypes[0];
}

using settinglist = std::vector<std::pair<juce::String, juce::var>>;

juce::String labelOf(const settinglist& settings)
{
    juce::StringArray parts;
    for (const auto& [name, value] : settings)
        parts.add(name + "=" + value.toString());
    return parts.isEmpty() ? juce::String("default") : parts.joinIntoString(", ");
}

double dB(double magnitude)
{
    return 20.0 * std::log10(std::max(magnitude, 1e-30));
}

class DualTonestacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    template <typename T>
    std::unique_ptr<spicecircuit<T>> make(const stagetype& t)
    {
        jcCircuit<T>* made = nullptr;
        if constexpr (std::is_same_v<T, float>)
            made = t.createFloat(t.type, 1, juce::ValueTree("circuit"), nullptr, &module);
        else
            made = t.createDouble(t.type, 1, juce::ValueTree("circuit"), nullptr, &module);
        std::unique_ptr<spicecircuit<T>> c(dynamic_cast<spicecircuit<T>*>(made));
        c->loadNetlist();
        c->declareParameters();
        return c;
    }

    template <typename T>
    static void apply(spicecircuit<T>& c, const settinglist& settings)
    {
        for (const auto& [name, value] : settings)
            c.storeAndApplyParameter(name, value, false, true);
    }

    // The lines of the AC deck of one side as the circuit builds it now.
    template <typename T>
    static const juce::StringArray& deckLines(spicecircuit<T>& c, int side = 0)
    {
        c.simulate(c.modelA, qv::deckAC | qv::deckPoleZero | (side == 1 ? qv::deckSideB : 0), 0, T(1));
        EXPECT_TRUE(c.modelA.acDeck[side].valid) << c.modelA.acDeck[side].problems.joinIntoString("\n");
        return c.modelA.acDeck[side].lines;
    }

    template <typename T>
    static std::set<juce::String> deckElements(spicecircuit<T>& c)
    {
        std::set<juce::String> names;
        for (const auto& line : deckLines(c))
            names.insert(line.upToFirstOccurrenceOf(" ", false, false).toUpperCase());
        return names;
    }

    qv::NetrunModule module { "dual" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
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
        auto c = make<float>(typeNamed(sc.type));
        const spicedefinition& d = c->modelA.definition;
        const bool twoInputs = juce::String(sc.inputs).contains(" ");
        EXPECT_EQ(d.kind, 1);
        EXPECT_EQ(d.inputPins, juce::StringArray::fromTokens(sc.inputs, " ", ""));
        EXPECT_EQ(d.outputPins, juce::StringArray("OutA"));
        EXPECT_TRUE(d.bInputA && d.bOutputA && !d.bOutputB);
        EXPECT_EQ(d.bInputB != 0, twoInputs);
        EXPECT_TRUE(d.parameterPins.empty() && d.nodeAliases.empty());
        ASSERT_EQ(d.switches.size(), sc.switches.size());
        for (size_t i = 0; i < sc.switches.size(); ++i)
        {
            EXPECT_EQ(d.switches[i].name, sc.switches[i].first);
            EXPECT_EQ(d.switches[i].currentPosition, -1);
            EXPECT_EQ((int) c->getParameterValue(sc.switches[i].first), sc.switches[i].second);
        }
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
    struct deckcase
    {
        const char* type;
        settinglist settings;
        std::vector<const char*> kept;
        std::vector<const char*> gone;
    };
    const deckcase cases[] = {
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
    for (const auto& dc : cases)
    {
        SCOPED_TRACE(juce::String(dc.type) + " " + labelOf(dc.settings));
        auto c = make<float>(typeNamed(dc.type));
        apply(*c, dc.settings);
        const auto names = deckElements(*c);
        for (const char* e : dc.kept)
            EXPECT_EQ(names.count(e), 1u) << e << " should stay";
        for (const char* e : dc.gone)
            EXPECT_EQ(names.count(e), 0u) << e << " should be left out";
        for (const auto& sw : c->modelA.definition.switches)
            EXPECT_EQ(sw.currentPosition, (int) c->getParameterValue(sw.name)) << sw.name;
    }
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
        SCOPED_TRACE(juce::String(vc.type) + " " + labelOf(vc.settings));
        auto c = make<double>(typeNamed(vc.type));
        apply(*c, vc.settings);
        const auto& lines = deckLines(*c);
        for (const auto& [element, ohms] : vc.values)
        {
            const juce::String prefix = juce::String(element) + " ";
            const juce::String* line = nullptr;
            for (const auto& l : lines)
                if (l.startsWith(prefix))
                    line = &l;
            ASSERT_NE(line, nullptr) << element;
            EXPECT_NEAR(qv::readSpiceValue(line->fromLastOccurrenceOf(" ", false, false)), ohms, ohms * 1e-5) << *line;
        }
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(DualTonestacks, TrimsScaleTheToneCapacitors)
{
    for (const char* type : { "tonestack_passive_s100_guitar", "tonestack_passive_nv7000" })
    {
        SCOPED_TRACE(type);
        auto c = make<double>(typeNamed(type));
        auto valueOf = [&](const char* element) {
            for (const auto& line : deckLines(*c))
                if (line.startsWith(juce::String(element) + " "))
                    return qv::readSpiceValue(line.fromLastOccurrenceOf(" ", false, false));
            ADD_FAILURE() << element << " not in the deck";
            return 0.0;
        };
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

// Fitted responses against the simulator -----------------------------------------

// The simulator's AC node voltages of a built deck at one frequency.
std::map<std::string, cd> simulatorAc(const juce::StringArray& deckLines, double hz)
{
    std::map<std::string, cd> result;
    const std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    if (!session.start())
        return result;
    std::vector<std::string> cards;
    for (const auto& l : deckLines)
    {
        const juce::String card = l.upToFirstOccurrenceOf(" ", false, false).toLowerCase();
        if (card == ".ac" || card == ".pz" || card == ".op" || card == ".dc")
            continue;
        cards.push_back(l.toStdString());
    }
    cards.push_back(".end");
    if (session.load(cards) == 0)
    {
        const std::string command = "ac lin 1 " + std::to_string(hz) + " " + std::to_string(hz);
        if (session.analyse(command) == 0)
        {
            qv::spiceplot plot;
            session.readPlot(plot);
            for (const auto& v : plot.vectors)
                if (!v.values.empty())
                {
                    std::string name = v.name;
                    if (name.rfind("v(", 0) == 0 && name.back() == ')')
                        name = name.substr(2, name.size() - 3);
                    result[name] = v.values[0];
                }
        }
    }
    session.unload();
    return result;
}

// The z-domain response of a designed pole filter.
cd filterResponse(const polefilter<double, 24>& f, double hz)
{
    const auto& s = f.active;
    const double fs = f.sampleRate > 0.0 ? f.sampleRate : kRate;
    const cd w = std::polar(1.0, -2.0 * kPi * hz / fs);
    cd h = s.gain;
    const int full = s.poleCount / 2;
    for (int r = 0; r < full; ++r)
    {
        const double* k = s.coefficients + 4 * r;
        h *= (1.0 + k[1] * w + k[0] * w * w) / (1.0 - k[3] * w - k[2] * w * w);
    }
    if ((s.poleCount & 1) != 0)
    {
        const double* k = s.coefficients + 4 * full;
        h *= (1.0 + k[0] * w) / (1.0 - k[2] * w);
    }
    return h;
}

// A re-fit cross-fades to its new coefficients over some samples; the
// response judged is the one the fade ends on.
polefilter<double, 24>& settled(polefilter<double, 24>& f)
{
    while (f.transitionRemaining != 0)
        f.processSample(0.0, 0);
    return f;
}

template <typename T>
void prepare(spicecircuit<T>& c)
{
    c.preparePhase = 1;
    c.analyseSupply();
    c.preparePhase = 2;
    c.analyseLoads();
    c.preparePhase = 3;
    c.analyseDc();
    c.preparePhase = 4;
    c.sampleRate = kRate;
    c.sampleRateChanged();
    c.updateModel();
    c.preparePhase = 0;
}

// Every knob of the stack at one position.
template <typename T>
settinglist allKnobs(const spicecircuit<T>& c, double position)
{
    settinglist s;
    for (const auto& row : c.modelA.definition.components)
        if (row.name.startsWith("POSITION_"))
            s.emplace_back(row.name, position);
    return s;
}

settinglist joined(settinglist a, const settinglist& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The defaults and every knob at either end, in each switch setting that
// brings in another part of the network.
template <typename T>
std::vector<settinglist> checkedSettings(const spicecircuit<T>& c, const juce::String& type)
{
    std::vector<settinglist> contexts = { {} };
    if (type == "tonestack_passive_bkrg_1st")
        contexts = { {}, { { "SWITCH_LEAD_CHANNEL", 0 } }, { { "SWITCH_LEAD_CHANNEL", 2 }, { "SWITCH_RESISTOR_SHORT", 0 } } };
    if (type == "tonestack_passive_flathill_dual")
        contexts = { {}, { { "SWITCH_USE_RED", 0 } }, { { "SWITCH_USE_RED", 0 }, { "SWITCH_TREBLE_ROLLOFF", 0 }, { "SWITCH_LOUDER", 0 } },
                     { { "SWITCH_USE_RED", 2 } } };
    if (type == "tonestack_passive_s100_bass")
        contexts.push_back({ { "SWITCH_DEEP", 0 } });
    if (type == "tonestack_passive_bkrg_w_volume")
        contexts.push_back({ { "SWITCH_USE_RESISTOR", 1 } });

    std::vector<settinglist> out;
    for (const auto& context : contexts)
        for (const settinglist& knobs : { settinglist(), allKnobs(c, 0.0), allKnobs(c, 1.0) })
            out.push_back(joined(knobs, context));
    return out;
}

// Compares the fitted filter of every input's path to OutA with the
// simulator's solution of the deck built for that input.
template <typename T>
void checkResponses(spicecircuit<T>& c, const juce::String& type, juce::StringArray& misfits)
{
    const auto& d = c.modelA.definition;
    for (const auto& settings : checkedSettings(c, type))
    {
        const juce::String label = type + (std::is_same_v<T, float> ? " float " : " double ") + labelOf(settings);
        SCOPED_TRACE(label);
        settinglist previous;
        for (const auto& [name, value] : settings)
            previous.emplace_back(name, c.getParameterValue(name));
        for (const auto& [name, value] : settings)
            c.storeAndApplyParameter(name, value, false, true);
        prepare(c);
        for (int side = 0; side < (d.bInputB != 0 ? 2 : 1); ++side)
        {
            c.simulate(c.modelA, qv::deckAC | qv::deckPoleZero | (side == 1 ? qv::deckSideB : 0), 0, T(1));
            const auto& filter = settled(c.modelA.poleFilter[side]); // InA_OutA, InB_OutA
            if (!filter.designValid)
            {
                misfits.add(label + " side " + juce::String(side) + ": " + juce::String(filter.designMessage));
                continue;
            }
            for (int k = 0; k < 3; ++k)
            {
                const double hz = kCompareHz[k];
                const auto nodes = simulatorAc(c.modelA.acDeck[side].lines, hz);
                const char* input = side == 0 ? "ina" : "inb";
                ASSERT_EQ(nodes.count("outa"), 1u) << c.modelA.acDeck[side].text;
                ASSERT_EQ(nodes.count(input), 1u) << c.modelA.acDeck[side].text;
                const double want = dB(std::abs(nodes.at("outa") / nodes.at(input)));
                const double got = dB(std::abs(filterResponse(filter, hz)));
                if (want < kSilenceDb)
                    EXPECT_LT(got, kSilenceDb + 10.0) << "side " << side << ", " << hz << " Hz";
                else
                    EXPECT_NEAR(got, want, kToleranceDb[k]) << "side " << side << ", " << hz << " Hz";
            }
        }
        for (const auto& [name, value] : previous)
            c.storeAndApplyParameter(name, value, false, true);
    }
}

TEST_F(DualTonestacks, FittedResponsesMatchTheSimulator)
{
    juce::StringArray misfits;
    for (const auto& t : kTypes)
    {
        auto f = make<float>(t);
        checkResponses(*f, t.type, misfits);
        auto d = make<double>(t);
        checkResponses(*d, t.type, misfits);
    }
    EXPECT_TRUE(misfits.isEmpty()) << misfits.joinIntoString("\n");
    for (const auto& a : alerts)
        EXPECT_FALSE(a.contains("could not be resolved")) << a;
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
    auto c = make<double>(typeNamed("tonestack_passive_f_dual_input"));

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
        prepare(*c);
        for (int side = 0; side < 2; ++side)
        {
            const auto& filter = settled(c->modelA.poleFilter[side]);
            ASSERT_TRUE(filter.designValid) << filter.designMessage;
            for (int at = 0; at < 3; ++at)
            {
                const double hz = kCompareHz[at];
                EXPECT_NEAR(dB(std::abs(filterResponse(filter, hz))),
                            dB(dualInputMagnitude(side, hz, k.treble, k.bassMapped, k.volume)), kToleranceDb[at])
                    << "side " << side << ", " << hz << " Hz";
            }
        }
    }

    // The volume knob reaches the tone path only through the load at R5, and
    // the tone knobs the volume path only through the load at R4: a small
    // change on the other path, a large one on its own.
    auto gainAt1k = [&](int side) { return dB(std::abs(filterResponse(settled(c->modelA.poleFilter[side]), 1000.0))); };
    c->storeAndApplyParameter("POSITION_RPOT_VOLUME", 0.9, false, true);
    prepare(*c);
    const double toneBefore = gainAt1k(0), volumeBefore = gainAt1k(1);
    c->storeAndApplyParameter("POSITION_RPOT_VOLUME", 0.1, false, true);
    prepare(*c);
    EXPECT_LT(std::fabs(gainAt1k(0) - toneBefore), 1.0);
    EXPECT_GT(volumeBefore - gainAt1k(1), 6.0);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}
} // namespace
