#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/tonestacks/tonestacks7410.h"
#include "circuits/tonestacks/tonestacksvolume.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The volume networks, the splitter/merger and the 7410 stacks: what their
// definitions hold, what each switch position takes out of the deck, and the
// fitted response of every path against the simulator's AC solution of the
// same deck (and against closed forms where the network is simple enough).
namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;
const double kCompareHz[] = { 100.0, 1000.0, 5000.0 };
// The engine maps the simulator's roots onto the z-plane as about exp(s/fs),
// which by 5 kHz at 48 kHz bends a steep slope by up to a quarter of a dB
// (at 96 kHz these stages hold 0.1 dB there too).
const double kToleranceDb[] = { 0.1, 0.1, 0.3 };

struct stagetype
{
    const char* type;
    circuitCreator<float> createFloat;
    circuitCreator<double> createDouble;
};

#define QV_STAGE_TYPE(t) { #t, &t<float>::createFloat, &t<float>::createDouble }
const stagetype kTypes[] = {
    QV_STAGE_TYPE(flathill_gain_a),         QV_STAGE_TYPE(passive_tremchan_volume),
    QV_STAGE_TYPE(simple_splitter),         QV_STAGE_TYPE(qt_merger_splitter),
    QV_STAGE_TYPE(qt_volume_treblebleed),   QV_STAGE_TYPE(tonestack_7410),
    QV_STAGE_TYPE(tonestack_7410plus_rythm), QV_STAGE_TYPE(tonestack_7410plus_clean),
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

// The z-domain response of the filter a path plays: the sounding set, or the
// one a knob move is crossfading to.
cd filterResponse(const polefilter<double, 24>& f, double hz, bool settled = false)
{
    const auto& s = settled ? f.designed : f.active;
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

double dB(double magnitude)
{
    return 20.0 * std::log10(std::max(magnitude, 1e-30));
}

// One fitted path: which deck side drives it, which filter holds it, and the
// node it ends on.
struct transferpath
{
    const char* label;
    int side;   // 0: InA drives, 1: InB drives
    int filter; // poleFilter index
    const char* inNode;
    const char* outNode;
};
const transferpath kPathInAOutA { "InA->OutA", 0, 0, "ina", "outa" };
const transferpath kMergerPaths[] = {
    kPathInAOutA,
    { "InB->OutA", 1, 1, "inb", "outa" },
    { "InA->OutB", 0, 2, "ina", "outb" },
    { "InB->OutB", 1, 3, "inb", "outb" },
};

template <typename T>
void applySettings(spicecircuit<T>& c, const settinglist& settings)
{
    for (const auto& [name, value] : settings)
        c.storeAndApplyParameter(name, value, false, true);
}

template <typename T>
void prepareStage(spicecircuit<T>& c)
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
    c.reset();
}

template <typename T>
const qv::spicedeck& buildDeck(spicecircuit<T>& c, int side)
{
    c.simulate(c.modelA, qv::deckAC | qv::deckPoleZero | (side == 1 ? qv::deckSideB : 0), 0, T(1));
    const auto& deck = c.modelA.acDeck[side];
    EXPECT_TRUE(deck.valid) << deck.problems.joinIntoString("\n");
    return deck;
}

// The element names of the AC deck the circuit builds now.
template <typename T>
std::set<juce::String> deckElements(spicecircuit<T>& c)
{
    std::set<juce::String> names;
    for (const auto& line : buildDeck(c, 0).lines)
        names.insert(line.upToFirstOccurrenceOf(" ", false, false).toUpperCase());
    return names;
}

class VolumeAnd7410Stacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    template <typename T>
    std::unique_ptr<spicecircuit<T>> make(const stagetype& t, juce::ValueTree tree = juce::ValueTree("circuit"))
    {
        jcCircuit<T>* made = nullptr;
        if constexpr (std::is_same_v<T, float>)
            made = t.createFloat(t.type, 1, tree, nullptr, &module);
        else
            made = t.createDouble(t.type, 1, tree, nullptr, &module);
        std::unique_ptr<spicecircuit<T>> c(dynamic_cast<spicecircuit<T>*>(made));
        c->loadNetlist();
        c->declareParameters();
        return c;
    }

    qv::NetrunModule module { "vol7410" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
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
        auto c = make<double>(typeNamed(sc.type));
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
        ASSERT_EQ(d.switches.size(), sc.switches.size());
        for (size_t i = 0; i < sc.switches.size(); ++i)
        {
            EXPECT_EQ(d.switches[i].name, sc.switches[i].first);
            EXPECT_EQ(d.switches[i].currentPosition, -1);
            EXPECT_EQ((int) c->getParameterValue(sc.switches[i].first), sc.switches[i].second);
        }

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
    auto c = make<float>(typeNamed("tonestack_7410"), tree);
    EXPECT_EQ((int) c->getParameterValue("SWITCH_K2B"), 0);
    const auto names = deckElements(*c);
    EXPECT_EQ(names.count("RLEAD"), 0u);
    EXPECT_EQ(names.count("RCRUNCH"), 1u);
}

// What each switch setting keeps in the deck and what it leaves out.
TEST_F(VolumeAnd7410Stacks, SwitchPositionsLeaveOutTheirElements)
{
    struct deckcase
    {
        const char* type;
        settinglist settings;
        std::vector<const char*> kept;
        std::vector<const char*> gone;
    };
    const deckcase cases[] = {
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
    for (const auto& dc : cases)
    {
        SCOPED_TRACE(juce::String(dc.type) + " " + labelOf(dc.settings));
        auto c = make<float>(typeNamed(dc.type));
        applySettings(*c, dc.settings);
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

// Every POSITION_ row of the stage set to one knob position.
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

// The defaults, every knob near and at either end, and the switch settings
// that bring in the other parts.
template <typename T>
std::vector<settinglist> checkedSettings(const spicecircuit<T>& c, const juce::String& type)
{
    std::vector<settinglist> out = { {}, allKnobs(c, 0.0), allKnobs(c, 1.0), allKnobs(c, 0.1), allKnobs(c, 0.9) };
    std::vector<settinglist> switched;
    if (type == "flathill_gain_a")
        switched = { { { "SWITCH_USE_RED_POT", 0 } }, { { "SWITCH_USE_RED_POT", 2 } }, { { "SWITCH_LOUDER", 0 } } };
    if (type == "tonestack_7410")
        switched = { { { "SWITCH_K2B", 0 } }, { { "SWITCH_K2B", 2 } } };
    if (type == "tonestack_7410plus_clean")
        switched = { { { "SWITCH_BRIGHT", 1 } },
                     { { "SWITCH_CRUNCH", 1 } },
                     { { "SWITCH_BRIGHT", 1 }, { "SWITCH_CRUNCH", 1 } } };
    for (const auto& s : switched)
    {
        out.push_back(s);
        out.push_back(joined(allKnobs(c, 0.1), s));
        out.push_back(joined(allKnobs(c, 0.9), s));
    }
    return out;
}

template <typename T>
void checkResponses(spicecircuit<T>& c, const juce::String& type, juce::StringArray& misfits)
{
    const bool merger = type == "qt_merger_splitter";
    const auto paths = merger ? std::vector<transferpath>(std::begin(kMergerPaths), std::end(kMergerPaths))
                              : std::vector<transferpath> { kPathInAOutA };
    for (const auto& settings : checkedSettings(c, type))
    {
        const juce::String label = type + (std::is_same_v<T, float> ? " float " : " double ") + labelOf(settings);
        SCOPED_TRACE(label);
        settinglist previous;
        for (const auto& [name, value] : settings)
            previous.emplace_back(name, c.getParameterValue(name));
        applySettings(c, settings);
        prepareStage(c);
        for (const auto& p : paths)
        {
            SCOPED_TRACE(p.label);
            const auto& filter = c.modelA.poleFilter[p.filter];
            if (!filter.designValid)
            {
                misfits.add(label + " " + p.label + ": " + juce::String(filter.designMessage));
                continue;
            }
            const qv::spicedeck& deck = buildDeck(c, p.side);
            for (int k = 0; k < 3; ++k)
            {
                const double hz = kCompareHz[k];
                const auto nodes = simulatorAc(deck.lines, hz);
                ASSERT_EQ(nodes.count(p.outNode), 1u) << deck.text;
                ASSERT_EQ(nodes.count(p.inNode), 1u) << deck.text;
                const double want = dB(std::abs(nodes.at(p.outNode) / nodes.at(p.inNode)));
                const double got = dB(std::abs(filterResponse(filter, hz, true)));
                // Far below the signal (a volume at zero) only the silence matters.
                if (want < -100.0)
                    EXPECT_LT(got, -90.0) << hz << " Hz";
                else
                    EXPECT_NEAR(got, want, kToleranceDb[k]) << hz << " Hz";
            }
        }
        applySettings(c, previous);
    }
}

TEST_F(VolumeAnd7410Stacks, FittedResponsesMatchTheSimulator)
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
        EXPECT_FALSE(a.contains("could not be resolved") || a.contains("no filter fits")) << a;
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
            auto c = make<double>(typeNamed(pc.type));
            applySettings(*c, settings);
            prepareStage(*c);
            EXPECT_TRUE(c->modelA.poleFilter[0].designValid) << labelOf(settings);
            std::vector<double> levels;
            for (double hz : kCompareHz)
                levels.push_back(dB(std::abs(filterResponse(c->modelA.poleFilter[0], hz, true))));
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
    auto c = make<double>(typeNamed("simple_splitter"));
    prepareStage(*c);
    ASSERT_TRUE(c->modelA.poleFilter[0].designValid);
    const double r1 = 220000, r2 = 220000, rs = 1, c1 = 47e-9;
    for (double hz : kCompareHz)
    {
        const cd zc = 1.0 / cd(0.0, 2.0 * kPi * hz * c1);
        const double want = dB(std::abs(r1 / (r1 + r2 + rs + zc)));
        EXPECT_NEAR(dB(std::abs(filterResponse(c->modelA.poleFilter[0], hz))), want, 0.05) << hz << " Hz";
    }
}

// Volume at zero: the wiper sits on ground through 1 ohm, so the send carries
// nothing of InA and OutA only the return divided by R4 and R1.
TEST_F(VolumeAnd7410Stacks, MergerAtZeroVolumePassesOnlyTheReturn)
{
    auto c = make<double>(typeNamed("qt_merger_splitter"));
    applySettings(*c, { { "POSITION_RPOT_VOLUME", 0.0 } });
    prepareStage(*c);
    const auto& f = c->modelA.poleFilter;
    ASSERT_TRUE(f[1].designValid);
    const double ratio = (220000.0 + 1.0) / (1000000.0 + 220000.0 + 1.0);
    EXPECT_NEAR(dB(std::abs(filterResponse(f[1], 1000.0))), dB(ratio), 0.02);
    EXPECT_LT(dB(std::abs(filterResponse(f[2], 1000.0))), -90.0);
}

// The kernel plays all four paths: a 1 kHz tone on one input reaches each
// output with the magnitude of that path's fitted filter.
TEST_F(VolumeAnd7410Stacks, MergerKernelPlaysAllFourPaths)
{
    auto c = make<float>(typeNamed("qt_merger_splitter"));
    prepareStage(*c);
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(c->modelA.poleFilter[k].designValid) << kMergerPaths[k].label;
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
            EXPECT_NEAR(dB(amplitude / 0.5), dB(std::abs(filterResponse(c->modelA.poleFilter[filter], 1000.0))), 0.05)
                << "output " << o;
        }
    }
}
} // namespace
