#include "circuits/netlist/linearpolezero.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/tubes/standardstages.h"
#include "tests/circuits/tubes/tubetestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <set>

namespace standardstages_tests
{
namespace
{

// The generic stages 01-19: how the variants relate to each other, the
// cathode-capacitor switch, the source resistors, and the circuits as the
// simulator sees them (bias, gain, pots, phase splitting).
namespace
{
using stageptr = std::unique_ptr<spicecircuit<double>>;

// A stage whose input pins are driven by circuits publishing these output
// impedances ("OUTZ"), keyed by pin index.
template <class Stage>
class drivenstage : public Stage
{
public:
    using Stage::Stage;
    std::map<int, double> sourceOhms;

    juce::var getInputSourceMeta(int pin, const juce::String& key) override
    {
        const auto it = sourceOhms.find(pin);
        if (key == "OUTZ" && it != sourceOhms.end())
            return it->second;
        return {};
    }
};

template <template <typename> class Stage>
stageptr build(juce::ValueTree properties, std::map<int, double> sourceOhms)
{
    auto s = std::make_unique<drivenstage<Stage<double>>>(Stage<double>::getTable().typeName, 1, properties, nullptr,
                                                          nullptr);
    s->sourceOhms = std::move(sourceOhms);
    s->loadNetlist();
    s->declareParameters();
    return s;
}

struct typeentry
{
    const char* name;
    stageptr (*make)(juce::ValueTree, std::map<int, double>);
};

const typeentry kTypes[] = {
    { "tubecircuit_standard_01", &build<tubecircuit_standard_01> },
    { "tubecircuit_standard_02", &build<tubecircuit_standard_02> },
    { "tubecircuit_standard_03", &build<tubecircuit_standard_03> },
    { "tubecircuit_standard_04", &build<tubecircuit_standard_04> },
    { "tubecircuit_standard_05", &build<tubecircuit_standard_05> },
    { "tubecircuit_standard_06", &build<tubecircuit_standard_06> },
    { "tubecircuit_standard_07", &build<tubecircuit_standard_07> },
    { "tubecircuit_standard_08", &build<tubecircuit_standard_08> },
    { "tubecircuit_standard_09", &build<tubecircuit_standard_09> },
    { "tubecircuit_standard_10", &build<tubecircuit_standard_10> },
    { "tubecircuit_standard_11", &build<tubecircuit_standard_11> },
    { "tubecircuit_standard_12", &build<tubecircuit_standard_12> },
    { "tubecircuit_standard_13", &build<tubecircuit_standard_13> },
    { "tubecircuit_standard_14", &build<tubecircuit_standard_14> },
    { "tubecircuit_standard_15", &build<tubecircuit_standard_15> },
    { "tubecircuit_standard_16", &build<tubecircuit_standard_16> },
    { "tubecircuit_standard_17", &build<tubecircuit_standard_17> },
    { "tubecircuit_standard_18", &build<tubecircuit_standard_18> },
    { "tubecircuit_standard_19", &build<tubecircuit_standard_19> },
};

stageptr make(const juce::String& type, juce::ValueTree properties = juce::ValueTree("circuit"),
              std::map<int, double> sourceOhms = {})
{
    for (const auto& t : kTypes)
        if (type == t.name)
            return t.make(properties, std::move(sourceOhms));
    ADD_FAILURE() << "unknown type " << type;
    return nullptr;
}

juce::String typeName(int n)
{
    return "tubecircuit_standard_" + juce::String(n).paddedLeft('0', 2);
}

juce::StringArray tokensOf(const juce::String& line)
{
    juce::StringArray t;
    t.addTokens(line, " ", "");
    t.removeEmptyStrings();
    return t;
}

const juce::String& fullText(const juce::String& type)
{
    static const juce::String none;
    const auto* t = qv::netlistlibrary::get().find(type);
    return t != nullptr ? t->full : none;
}

juce::String retitled(const juce::String& text, const juce::String& from, const juce::String& to)
{
    return text.replace("* Circuit name: " + from + "\n", "* Circuit name: " + to + "\n");
}

// ---------------------------------------------------------------------------
// Texts

// A variant is its base with one element left out (08 alone spells its
// source-resistor variable without the pin's letter).
TEST(StandardStageTexts, VariantsAreTheirBaseLessOneElement)
{
    struct variant
    {
        int type, base;
        const char* dropped;
    };
    const variant cases[] = {
        { 3, 1, "C21" },  { 4, 2, "C21" },  { 7, 5, "C21" },  { 8, 6, "C21" },  { 9, 5, "C2" },
        { 10, 6, "C2" },  { 11, 7, "C2" },  { 12, 8, "C2" },  { 16, 1, nullptr },
    };
    for (const auto& c : cases)
    {
        const juce::String type = typeName(c.type), base = typeName(c.base);
        SCOPED_TRACE(type.toStdString());
        juce::StringArray expected;
        for (const auto& line : qv::splitNetlistLines(retitled(fullText(base), base, type)))
            if (c.dropped == nullptr || qv::elementNameOf(line) != c.dropped)
                expected.add(line);
        // Only 08 reads the pin-less source variable.
        for (auto& line : expected.strings)
        {
            line = line.replace("{META_OUTZ_RIn}", "{META_OUTZ_RInA}");
            if (c.type == 8)
                line = line.replace("{META_OUTZ_RInA}", "{META_OUTZ_RIn}");
        }
        EXPECT_EQ(qv::splitNetlistLines(fullText(type)), expected);
    }

    // Neither 03 nor 12 holds a capacitor.
    for (int n : { 3, 12 })
        EXPECT_EQ(qv::netlistlibrary::get().find(typeName(n))->capacitorFree, fullText(typeName(n)));
}

// Every variable of the texts is a row of the table (or resolves by prefix),
// every row with a value is read by the texts, and the flags follow the pins.
TEST(StandardStageDefinitions, TablesAndTextsAgree)
{
    for (const auto& t : kTypes)
    {
        SCOPED_TRACE(t.name);
        auto s = t.make(juce::ValueTree("circuit"), {});
        const auto& d = s->modelA.definition;

        std::set<juce::String> rowNames;
        for (const auto& row : d.components)
            rowNames.insert(row.name.toUpperCase());

        std::set<juce::String> used, nodes;
        for (const auto& line : qv::splitNetlistLines(d.netlistText[0]))
        {
            if (line.startsWithChar('*') || line.startsWithChar(';'))
                continue;
            const auto tokens = tokensOf(line);
            const bool device = line.startsWithIgnoreCase("X");
            if (device)
            {
                EXPECT_EQ(rowNames.count(tokens[0].substring(1).toUpperCase()), 1u) << line;
            }
            for (int i = 1; i < (device ? tokens.size() - 1 : 3); ++i)
                nodes.insert(tokens[i]);

            const juce::String expression = line.fromFirstOccurrenceOf("{", false, false).upToFirstOccurrenceOf("}", false, false);
            juce::StringArray names;
            names.addTokens(expression, "*+-/() ", "");
            names.removeEmptyStrings();
            for (auto name : names)
            {
                if (name.containsOnly("0123456789."))
                    continue;
                name = name.toUpperCase();
                used.insert(name);
                if (name.startsWith("POSITION_"))
                {
                    EXPECT_EQ(rowNames.count(name.substring(9)), 1u) << line;
                }
                else if (!name.startsWith("META_OUTZ_R"))
                {
                    EXPECT_EQ(rowNames.count(name), 1u) << line;
                }
            }
        }
        for (const auto& row : d.components)
            if (row.text.isEmpty() && !row.name.startsWithIgnoreCase("META_OUTZ_R"))
            {
                EXPECT_EQ(used.count(row.name.toUpperCase()), 1u) << "row read by no text: " << row.name;
            }

        // Derived rows read resistors of the text.
        for (const auto& row : d.components)
            if (row.name.startsWithChar('<'))
            {
                juce::StringArray names;
                names.addTokens(row.text, "{}*+-/() ", "");
                for (const auto& name : names)
                    if (name.startsWith("dIR") || name.startsWith("IR"))
                    {
                        EXPECT_TRUE(d.netlistText[0].contains("\n" + name.fromFirstOccurrenceOf("I", false, false) + " "))
                            << row.name;
                    }
            }

        for (const auto& pin : d.inputPins)
            EXPECT_EQ(nodes.count(pin), 1u) << pin;
        for (const auto& pin : d.outputPins)
            EXPECT_EQ(nodes.count(pin), 1u) << pin;
        EXPECT_EQ(d.kind, 2);
        EXPECT_EQ(d.bInputA, 1);
        EXPECT_EQ(d.bInputB != 0, d.inputPins.contains("InB"));
        EXPECT_EQ(d.bOutputA, 1);
        EXPECT_EQ(d.bOutputB != 0, nodes.count("OutB") == 1);
        EXPECT_EQ(d.bOutputC != 0, d.outputPins.contains("OutC"));
        EXPECT_EQ(d.bOutputD != 0, d.outputPins.contains("OutD"));
        EXPECT_EQ(d.bOutputE, 0);
        EXPECT_EQ(d.bVaryComponents, 0);
        EXPECT_EQ(d.inputPins[d.inputPins.size() - 1], "VPP");
        EXPECT_TRUE(d.nodeAliases.empty());
        EXPECT_TRUE(d.parameterPins.empty());
    }

    // The volume-pot splitter plays its wipers only and re-announces its
    // output impedance when a pot moves.
    auto s14 = make(typeName(14));
    EXPECT_EQ(s14->modelA.definition.outputPins, juce::StringArray("OutC", "OutD"));
    EXPECT_EQ(s14->modelA.definition.bOutzFollowsParameters, 1);
    EXPECT_EQ(make(typeName(13))->modelA.definition.bOutzFollowsParameters, 0);
}

// ---------------------------------------------------------------------------
// Decks

bool deckHas(const qv::spicedeck& deck, const char* element)
{
    for (const auto& l : deck.lines)
        if (qv::elementNameOf(l).equalsIgnoreCase(element))
            return true;
    return false;
}

const int kAnalyses[] = { qv::deckPoleZero, qv::deckAC | qv::deckPoleZero, qv::deckDCSweep,
                          qv::deckOutputImpedance | qv::deckAC, qv::deckOperatingPoint };

juce::String deckOf(spicecircuit<double>& s, int flags)
{
    s.simulate(s.modelA, flags, 0, 1.0);
    const qv::spicedeck* deck = qv::selectDeckSlot(s.modelA, flags);
    return deck != nullptr ? deck->text : juce::String();
}

// Parameters are given as stored values before the stage declares its own,
// so no change re-analyses a stage whose DC analysis has not run.
juce::ValueTree with(const char* name, double value)
{
    juce::ValueTree properties("circuit");
    properties.setProperty(name, value, nullptr);
    return properties;
}

// 16 is 01 with the bypass switchable: declared unbypassed (03), switched on
// it builds 01's decks for every analysis.
TEST(StandardStageSwitch, SixteenIsOneOrThree)
{
    auto s16 = make(typeName(16)), s16on = make(typeName(16), with("SWITCH_USE_CAP", 1));
    EXPECT_EQ((int) s16->getParameterValue("SWITCH_USE_CAP"), 0);
    EXPECT_EQ((int) s16on->getParameterValue("SWITCH_USE_CAP"), 1); // a stored value survives
    auto s01 = make(typeName(1)), s03 = make(typeName(3));
    for (int flags : kAnalyses)
    {
        EXPECT_EQ(retitled(deckOf(*s16, flags), typeName(16), typeName(3)), deckOf(*s03, flags)) << flags;
        EXPECT_EQ(retitled(deckOf(*s16on, flags), typeName(16), typeName(1)), deckOf(*s01, flags)) << flags;
    }
}

TEST(StandardStageSwitch, OnlyPositionZeroTakesTheCapacitorOut)
{
    for (int n : { 17, 19 })
    {
        SCOPED_TRACE(n);
        auto s = make(typeName(n));
        const int ac = qv::deckAC | qv::deckPoleZero;
        deckOf(*s, ac);
        EXPECT_FALSE(deckHas(s->modelA.acDeck[0], "C21"));
        EXPECT_TRUE(deckHas(s->modelA.acDeck[0], "C1")); // the lower-case entry removes C21 alone
        for (int position : { 1, 2, 3, 5, -1 })
        {
            auto switched = make(typeName(n), with("SWITCH_USE_CAP", position));
            deckOf(*switched, ac);
            EXPECT_TRUE(deckHas(switched->modelA.acDeck[0], "C21")) << position;
        }
    }
}

juce::String lineOf(const qv::spicedeck& deck, const char* element)
{
    for (const auto& l : deck.lines)
        if (qv::elementNameOf(l) == element)
            return l;
    return {};
}

// The source resistors take the impedance of what drives their pin; 08's
// variable names no pin and stays at 1 ohm.
TEST(StandardStageDecks, SourceResistorsFollowTheirDrivers)
{
    for (int n : { 1, 6, 8, 13 })
    {
        auto s = make(typeName(n), juce::ValueTree("circuit"), { { 0, 47000.0 } });
        deckOf(*s, qv::deckAC | qv::deckPoleZero);
        const auto r5 = tokensOf(lineOf(s->modelA.acDeck[0], "R5"));
        ASSERT_EQ(r5.size(), 4) << n;
        EXPECT_EQ(r5[2], "InA") << n;
        EXPECT_DOUBLE_EQ(r5[3].getDoubleValue(), n == 8 ? 1.0 : 47000.0) << n;
    }

    // 15's second input has no row of its own and still follows InB's driver.
    auto s = make(typeName(15), juce::ValueTree("circuit"), { { 0, 47000.0 }, { 1, 22000.0 } });
    deckOf(*s, qv::deckAC | qv::deckPoleZero | 2);
    const auto& fromB = s->modelA.acDeck[1];
    EXPECT_EQ(lineOf(fromB, "R3"), "R3 N003 InB 22000");
    EXPECT_EQ(lineOf(fromB, "R5"), "R5 N001 0 47000");
    EXPECT_FALSE(deckHas(fromB, "VA"));
}

// ---------------------------------------------------------------------------
// In the simulator

struct response
{
    bool ran = false;
    double plate = 0, cathode = 0, supply = 0;
    std::map<juce::String, std::complex<double>> at750; // "InA_OutA" ... at 750 Hz
    std::map<juce::String, std::vector<spicecomplex>> zeros;
};

using qvtest::opValue;

// Bias on the capacitor-free deck, the transconductances from the DC sweep,
// then the small-signal transfers from both inputs.
response analyse(spicecircuit<double>& s)
{
    response r;
    s.runOperatingPoint(s.modelA, 1.0);
    if (s.modelA.opValues.empty() || !s.analyseDcTransfer(s.modelA, 1.0, 0.0f, 0.0f))
        return r;
    r.plate = opValue(s, "VOutA");
    r.cathode = opValue(s, "Vcathode");
    r.supply = opValue(s, "VVPP");

    for (int fromB = 0; fromB <= s.modelA.definition.bInputB; ++fromB)
    {
        const int flags = qv::deckAC | qv::deckPoleZero | (fromB ? 2 : 0);
        s.simulate(s.modelA, flags, 0, 1.0);
        spicetransfers transfers;
        transfers.wantAll();
        spicepolezeros poleZeros;
        poleZeros.wantAll();
        if (SpiceRunTransfer(qv::selectDeckSlot(s.modelA, flags)->lines, fromB ? "InB" : "InA", &transfers, &poleZeros,
                             &s.modelA.definition.nodeAliases)
            != 0)
            return r;
        for (int e = 0; e < spiceNumTransfers; ++e)
            if (transfers.isComplete(e) && !transfers.entries[e].values.empty())
            {
                r.at750[spicetransfers::entryName(e)] = transfers.entries[e].values.back();
                auto& zeros = r.zeros[spicetransfers::entryName(e)];
                zeros = poleZeros.entries[e].zeros;
                // Half of the DC pair on a stage without dcoutput is never
                // searched (nothing plays it): its roots come from the deck.
                std::vector<spicecomplex> poles;
                if (zeros.empty() && poleZeros.entries[e].poles.empty())
                    qv::spiceLinearTransferRoots(qv::selectDeckSlot(s.modelA, flags)->lines, e, fromB == 0,
                                                 s.modelA.definition.analysisOptions, &s.modelA.definition.nodeAliases,
                                                 poles, zeros);
            }
    }
    r.ran = true;
    return r;
}

double db(std::complex<double> v)
{
    return 20.0 * std::log10(std::abs(v));
}

double degreesBetween(std::complex<double> a, std::complex<double> b)
{
    return std::fabs(std::arg(a / b)) * 180.0 / M_PI;
}

// Each stage at its defaults: a 12AX7 biased where a working stage sits and
// the gain its plate load and cathode give (mu about 100, ra about 62k).
TEST(StandardStagesInSimulator, BiasAndGainAtTheirDefaults)
{
    struct window
    {
        double low, high;
    };
    struct expectation
    {
        int type;
        window cathodeVolts, plateFraction, gainDb; // gain: InA to the first output pin
    };
    const window cc { 0.8, 2.5 }, plate { 0.45, 0.75 };
    const window bypassed { 33, 38 }, unbypassed { 28, 34 };
    const window ltpCathode { 40, 110 }, ltpPlate { 0.6, 0.85 };
    const expectation cases[] = {
        { 1, cc, plate, bypassed },    { 2, cc, plate, bypassed },    { 3, cc, plate, unbypassed },
        { 4, cc, plate, unbypassed },  { 5, cc, plate, { 28, 33 } },  { 6, cc, plate, bypassed },
        { 7, cc, plate, { 26, 31 } },  { 8, cc, plate, unbypassed },  { 9, cc, plate, { 33, 38 } },
        { 10, cc, plate, bypassed },   { 11, cc, plate, unbypassed }, { 12, cc, plate, unbypassed },
        { 13, ltpCathode, ltpPlate, { 20, 27 } },                     { 14, ltpCathode, ltpPlate, { 20, 27 } },
        { 15, ltpCathode, ltpPlate, { 16, 23 } },                     { 16, cc, plate, unbypassed },
        { 17, cc, plate, unbypassed }, { 19, cc, { 0.35, 0.65 }, { 30, 35 } },
        // A 39k unbypassed cathode resistor starves the triode: a few
        // tenths of a milliamp at most and single-digit gain.
        { 18, { 2.5, 5 }, { 0.9, 0.99 }, { 2, 10 } },
    };
    for (const auto& c : cases)
    {
        const juce::String type = typeName(c.type);
        SCOPED_TRACE(type.toStdString());
        auto s = make(type);
        const response r = analyse(*s);
        ASSERT_TRUE(r.ran) << qv::spiceLastFailureText();

        EXPECT_GE(r.cathode, c.cathodeVolts.low);
        EXPECT_LE(r.cathode, c.cathodeVolts.high);
        EXPECT_GE(r.plate / r.supply, c.plateFraction.low);
        EXPECT_LE(r.plate / r.supply, c.plateFraction.high);

        const juce::String out = s->modelA.definition.outputPins[0];
        const auto gain = out == "OutC" ? r.at750.at("InA_OutA") * r.at750.at("OutA_OutC") : r.at750.at("InA_Out" + out.getLastCharacters(1));
        EXPECT_GE(db(gain), c.gainDb.low);
        EXPECT_LE(db(gain), c.gainDb.high);
        EXPECT_GT(degreesBetween(gain, -1.0), 0.0);
        EXPECT_LT(degreesBetween(gain, -1.0), 20.0) << "a plate inverts";

        if (s->modelA.definition.bOutputB != 0)
        {
            // The pair's plates: opposite phases, nearly equal swings.
            const auto a = r.at750.at("InA_OutA"), b = r.at750.at("InA_OutB");
            EXPECT_GT(degreesBetween(a, b), 170.0);
            EXPECT_LT(std::fabs(db(a) - db(b)), 2.0);
        }
    }
}

bool hasZeroAt(const std::vector<spicecomplex>& zeros, double radians)
{
    for (const auto& z : zeros)
        if (std::fabs(z.imag()) < 1e-6 * radians && std::fabs(z.real() + radians) < 1e-3 * radians)
            return true;
    return false;
}

// The gain pot (250k, declared as its E24 240k) is a divider to the grid:
// with its top driven from a 1 ohm source, the grid sees the lower leg's
// share. The bright cap bridges the upper leg, so the path to the grid has a
// zero at 1/(upper leg x C2), and only where that cap exists.
TEST(StandardStagesInSimulator, GainPotDividesTheGrid)
{
    for (double position : { 0.1, 0.25, 0.5, 1.0 })
    {
        SCOPED_TRACE(position);
        const double lower = 240000.0 * position + 1, upper = 240000.0 * (1 - position) + 1;
        auto plain = make(typeName(12), with("POSITION_RPOT_GAIN", position));
        const response r = analyse(*plain);
        ASSERT_TRUE(r.ran);
        EXPECT_NEAR(std::abs(r.at750.at("InA_DcIn")), lower / (lower + upper), 0.005);

        auto bright = make(typeName(6), with("POSITION_RPOT_GAIN", position));
        auto unbright = make(typeName(10), with("POSITION_RPOT_GAIN", position));
        const response b = analyse(*bright), u = analyse(*unbright);
        ASSERT_TRUE(b.ran && u.ran);
        const double corner = 1.0 / (upper * 1e-10);
        EXPECT_TRUE(hasZeroAt(b.zeros.at("InA_DcIn"), corner));
        EXPECT_FALSE(hasZeroAt(u.zeros.at("InA_DcIn"), corner));
    }
}

// 14's volume pots (taper 7: 0.15 at mid travel) each scale one phase.
TEST(StandardStagesInSimulator, SplitterVolumesScaleTheirOwnPhase)
{
    auto s = make(typeName(14), with("POSITION_RPOT_POS", 0.5));
    const response r = analyse(*s);
    ASSERT_TRUE(r.ran);
    const double lower = 1e6 * 0.15 + 1, upper = 1e6 * 0.85 + 1;
    EXPECT_NEAR(db(r.at750.at("OutA_OutC")), 20 * std::log10(lower / (lower + upper)), 0.1);
    EXPECT_NEAR(db(r.at750.at("OutB_OutD")), 0.0, 0.05);
}

// 15 mixes its inputs through R2 (InA) and R4 (InB) into one node: whatever
// loads that node, InB reaches the plates R2/R4 as strongly as InA.
TEST(StandardStagesInSimulator, MixerWeighsItsInputs)
{
    auto s = make(typeName(15));
    const response r = analyse(*s);
    ASSERT_TRUE(r.ran);
    for (const char* out : { "OutA", "OutB" })
    {
        const auto a = r.at750.at(juce::String("InA_") + out), b = r.at750.at(juce::String("InB_") + out);
        EXPECT_NEAR(db(b) - db(a), 20 * std::log10(220000.0 / 470000.0), 0.05) << out;
        EXPECT_LT(degreesBetween(a, b), 1.0) << out;
    }
}
} // namespace
} // namespace
} // namespace standardstages_tests
