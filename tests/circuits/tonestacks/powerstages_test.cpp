/*
 * Checks the power-stage circuits against one table of expected figures, working from the outside
 * in. Registry entries come first, then component rows and deck texts, then the operating point
 * and rail loads, and last the gain at small signals. Each row of the table drives the tests that
 * loop over it, so the same figures are held against the definition, the built decks and the
 * simulator's results. Single stages are made directly by the fixture for the static checks, while
 * the gain test wires a stage into a push-pull network and plays a sine through it. The fixture
 * collects alerts during a test, and the tests that build and analyse circuits end by requiring
 * that none were raised.
 */
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicenumber.h"
#include "circuits/tonestacks/powerstages.h"
#include "tests/circuits/tonestacks/tonestacktestsupport.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netrunspice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace powerstages_tests
{
namespace
{

// The fifteen power stages: their registry entries, definitions and decks,
// and what the simulator makes of the decks (operating point, loads on the
// rails, small-signal gain) against the figures the stages report.
namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;
// NaN compares unequal even to itself, so a row must be tested with std::isnan; comparing biasVolt
// with kNoBias would be false for the cathode-biased stages too.
constexpr double kNoBias = std::numeric_limits<double>::quiet_NaN(); // cathode-biased

// One expected stage. The fields are filled by position in the table below, so a new field has to
// go in at the same place in every row.
struct powercase
{
    const char* type;
    const char* description;
    const char* keywords;
    const char* date;
    // Counts all component rows of the definition, the derived ones in angle brackets included, so
    // it is larger than the number of parameters those rows declare.
    size_t rows;
    // Number of valves in one half. It is checked against the U rows and the XU deck lines, and it
    // scales the plate current up to the load current and the transconductance up to that of the
    // whole half.
    int valves;
    const char* model;
    // Rail voltages, then the full transformer impedance. The decks load the stage with half of
    // tranny, so 4000 puts 2000 ohms between OutA and HT.
    double vht, vht2, tranny;
    double biasVolt;    // fixed grid bias, kNoBias for a cathode-biased stage
    double htInZmin;    // E24 values: a 250 ohm row plays as 240
    bool cathodeNode;   // the decks have a node "cathode" (no node pair)
    const char* platePin; // resistor whose current is the first valve's plate current
    // Screen resistors, one per valve. The magnitudes of their currents add up to the load on HT2.
    std::vector<const char*> screens;
    // Whole lines of the full AC deck, spelt exactly as they stand there, that must be missing
    // from the DC deck.
    std::vector<const char*> leftOutOfDc; // empty: the DC text is given whole below
    // The same for the capacitor-free operating-point deck. The drive lines and the grid resistors
    // are not listed here, because that deck keeps them.
    std::vector<const char*> leftOutOfNoCap;
};

// Compared as one string, so line order, the lines starting with a semicolon and the final newline
// all count. Both grid resistors meet at dcinput, which the zero-volt source VDCINPUT holds and
// the .dc line sweeps from 0 to 1 V.
const char* const kMarlowDc = "* Circuit name: marlow_power\n"
                              "R42 gridu2 dcinput {R42}\n"
                              "R49 gridu1 dcinput {R49}\n"
                              "R29 screenu2 HT2 {R29}\n"
                              "R32 screenu1 HT2 {R32}\n"
                              "VHT HT 0 {VHT}\n"
                              "R5 OutA plateu1 {R5}\n"
                              "R6 OutA plateu2 {R6}\n"
                              "VHT2 HT2 0 {VHT2}\n"
                              "VBIAS N003 0 {BIAS_VOLT}\n"
                              "RTRANNYHALF OutA HT {TRANNY_IMPEDANCE_OHM*0.5}\n"
                              ";dc va -500 500 0.1\n"
                              ";op\n"
                              "XU1 plateu1 screenu1 gridu1 0 6l6gc_vl\n"
                              "XU2 plateu2 screenu2 gridu2 0 6l6gc_vl\n"
                              "VDCINPUT dcinput 0 0\n"
                              ".dc VDCINPUT 0 1 0.1\n";

// Three valves in parallel here, each with its own grid, screen and plate resistor. R33, R8 and R9
// all run from dcinput to the bias node N004, and the sweep drives dcinput directly.
const char* const kDemonDc = "* Circuit name: standard_powerstage_h\n"
                             "R42 gridu2 dcinput {R42}\n"
                             "R49 gridu1 dcinput {R49}\n"
                             "R29 screenu2 HT2 {R29}\n"
                             "R32 screenu1 HT2 {R32}\n"
                             "R33 dcinput N004 {R33}\n"
                             "VHT HT 0 {VHT}\n"
                             "R5 OutA plateu1 {R5}\n"
                             "R6 OutA plateu2 {R6}\n"
                             "VHT2 HT2 0 {VHT2}\n"
                             "VBIAS N004 0 {BIAS_VOLT}\n"
                             "R3 gridu3 dcinput {R3}\n"
                             "R4 screenu3 HT2 {R4}\n"
                             "R7 OutA plateu3 {R7}\n"
                             "R8 dcinput N004 {R8}\n"
                             "R9 dcinput N004 {R9}\n"
                             "RTRANNYHALF OutA HT {TRANNY_IMPEDANCE_OHM*0.5}\n"
                             ";dc v1 -500 500 0.1\n"
                             ";op\n"
                             "XU1 plateu1 screenu1 gridu1 0 6l6gc_vl\n"
                             "XU2 plateu2 screenu2 gridu2 0 6l6gc_vl\n"
                             "XU3 plateu3 screenu3 gridu3 0 6l6gc_vl\n"
                             "VDCINPUT dcinput 0 0\n"
                             ".dc VDCINPUT 0 1 0.1\n";

// Expands to two list elements, the signal source and the resistor in series with it. Twelve or
// more rows would otherwise repeat them, and the macro is undefined again right after the table.
#define QV_DRIVE "VA InA 0 0 AC 1 0", "R1 N001 InA {META_OUTZ_RInA}"

// In registration order.
const std::vector<powercase>& stages()
{
    // The order is part of what is tested: entry i is compared with the i-th newly registered
    // circuit, and positions 11 and 12 are addressed directly as the _f and _fb pair. An empty
    // leftOutOfDc selects one of the two texts above.
    static const std::vector<powercase> cases = {
        { "standard_powerstage_01", "Standard poweramp 01", "tube power pentode tetrode orange", "140618", 27, 2,
          "el84_vl", 335, 325, 4000, kNoBias, 1150, true, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "R33 dcinput 0 {R33}", "C1 cathode 0 {C1}" },
          { "C7 dcinput N001 {C7}", "C1 cathode 0 {C1}" } },
        { "standard_powerstage_01b", "Standard poweramp 01b", "tube power pentode tetrode orange", "140618", 27, 2,
          "el84_vl", 335, 325, 4000, kNoBias, 1240, true, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "R33 dcinput 0 {R33}", "C1 cathode 0 {C1*0.5}" },
          { "C7 dcinput N001 {C7}", "C1 cathode 0 {C1*0.5}" } },
        { "standard_powerstage_7410", "7410 poweramp", "tube power pentode tetrode 7410", "140618", 27, 2,
          "6l6gc_vl", 505, 500, 2000, -40, 500, false, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "C2 dcinput 0 {C2}" }, { "C7 dcinput N001 {C7}", "C2 dcinput 0 {C2}" } },
        { "standard_powerstage_traxii", "Trax II poweramp", "tube power pentode tetrode Trax II QRV", "140618", 28, 2,
          "6l6gc_vl", 505, 500, 2000, -40, 500, false, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 N002 N001 {C7}", "C2 dcinput 0 {C2}", "R2 dcinput N002 {R2}" },
          { "C7 N002 N001 {C7}", "C2 dcinput 0 {C2}" } },
        { "standard_powerstage_02", "Standard poweramp 02", "tube power pentode tetrode orange", "140618", 23, 1,
          "6v6_vl", 335, 325, 9000, kNoBias, 2490, true, "R6", { "R29" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "R33 dcinput 0 {R33}", "C1 cathode 0 {C1}" },
          { "C7 dcinput N001 {C7}", "C1 cathode 0 {C1}" } },
        { "standard_powerstage_02b", "Standard poweramp 02b", "tube power pentode tetrode orange", "140618", 23, 1,
          "6v6_vl", 335, 325, 9000, kNoBias, 2490, true, "R6", { "R29" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "R33 dcinput 0 {R33}", "C1 cathode 0 {C1*0.5}" },
          { "C7 dcinput N001 {C7}", "C1 cathode 0 {C1*0.5}" } },
        { "standard_powerstage_s100", "Staple 100 poweramp", "tube power pentode tetrode staple 100", "140618", 27, 2,
          "6l6gc_vl", 505, 500, 2000, -45, 500, false, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "C2 dcinput 0 {C2}" }, { "C7 dcinput N001 {C7}", "C2 dcinput 0 {C2}" } },
        { "standard_powerstage_jcm900", "ACM900 poweramp", "tube power pentode tetrode acm 900", "140618", 21, 1,
          "el34_vl", 505, 500, 4000, -45, 1000, false, "R5", { "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "C2 dcinput 0 {C2}" }, { "C7 dcinput N001 {C7}", "C2 dcinput 0 {C2}" } },
        { "standard_powerstage_03", "Standard poweramp 03", "tube power pentode tetrode tessel 30", "140618", 27, 2,
          "el84_vl", 335, 325, 4000, -14, 1001, true, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "R33 dcinput P001 {R33}" }, { "C7 dcinput N001 {C7}" } },
        { "standard_powerstage_h", "Demon poweramp", "tube power pentode tetrode diezel herbert", "140618", 36, 3,
          "6l6gc_vl", 480, 475, 1500, -40, 375, false, "R5", { "R29", "R32", "R4" }, {},
          { "C7 N002 dcinput {C7}", "C1 N003 dcinput {C1}", "C2 N001 dcinput {C2}" } },
        { "standard_powerstage_flathill_dual", "Flathill Dual", "tube power pentode tetrode flathill dual", "140618",
          27, 2, "6l6gc_vl", 505, 500, 2000, -40, 500, false, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "C1 N001 0 {c1}", "C3 N001 0 {c1}" },
          { "C7 dcinput N001 {C7}", "C1 N001 0 {c1}", "C3 N001 0 {c1}" } },
        { "standard_powerstage_f", "Fox AC30 powersection with tonecut", "tube power pentode tetrode fox vox tonecut",
          "140618", 30, 2, "el84_vl", 335, 325, 4000, kNoBias, 1100, true, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "R33 dcinput 0 {R33}", "C1 cathode 0 {C1}", "C2 N002 0 {CCUT}",
            "C3 N002 0 {CCUT}", "R1.XU3 dcinput N002 {RPOT_TONECUT*POSITION_RPOT_TONECUT+1}",
            "R1.XU4 dcinput N002 {RPOT_TONECUT*POSITION_RPOT_TONECUT+1}" },
          { "C7 dcinput N001 {C7}", "C1 cathode 0 {C1}", "C2 N002 0 {CCUT}", "C3 N002 0 {CCUT}" } },
        { "standard_powerstage_fb", "Fox AC30 powersection with tonecut", "tube power pentode tetrode fox vox tonecut",
          "140618", 30, 2, "el84_vl", 335, 325, 4000, kNoBias, 1240, true, "R5", { "R29", "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "R33 dcinput 0 {R33}", "C2 N002 0 {CCUT}", "C3 N002 0 {CCUT}",
            "C1 cathode 0 {C1*0.5}", "R1.XU3 dcinput N002 {RPOT_TONECUT*POSITION_RPOT_TONECUT+1}",
            "R1.XU4 dcinput N002 {RPOT_TONECUT*POSITION_RPOT_TONECUT+1}" },
          { "C7 dcinput N001 {C7}", "C2 N002 0 {CCUT}", "C3 N002 0 {CCUT}", "C1 cathode 0 {C1*0.5}" } },
        { "standard_powerstage_moodsmith", "Moodsmith", "tube power pentode tetrode moodsmith", "140618", 21, 1,
          "el34_vl", 505, 500, 4000, -45, 1000, false, "R5", { "R32" },
          { QV_DRIVE, "C7 dcinput N001 {C7}", "C1 N001 0 {CLTP}", "C3 N001 0 {CLTP}" },
          { "C7 dcinput N001 {C7}", "C1 N001 0 {CLTP}", "C3 N001 0 {CLTP}" } },
        { "marlow_power", "Marlow", "tube power pentode tetrode marlow", "141114", 28, 2, "6l6gc_vl", 435, 425, 2000,
          -45, 500, false, "R5", { "R29", "R32" }, {}, { "C7 N001 dcinput {C7}", "C1 N002 dcinput {C1}" } },
    };
    return cases;
}
#undef QV_DRIVE

// Derives an expected deck from the full one by striking out lines, and keeps the order of the
// rest. The result ends in a newline, so further lines can be appended straight to it.
juce::String without(const juce::String& text, const std::vector<const char*>& lines)
{
    juce::StringArray kept = qv::splitNetlistLines(text);
    for (const char* l : lines)
    {
        // Matches the whole line and takes the first hit. A line that isn't found gives -1, which
        // fails the expectation below with the line as message; the removal then does nothing and
        // the remaining lines are still handled.
        const int i = kept.indexOf(l);
        EXPECT_GE(i, 0) << l;
        kept.remove(i);
    }
    return kept.joinIntoString("\n") + "\n";
}

// The response of a pole filter at f Hz, from its impulse response.
cd digitalResponse(polefilter<double, 24>& f, double hz, int length = 1 << 15)
{
    // Old filter state would add its own decay to the impulse response, so the histories are
    // cleared first, and once more at the end to leave the filter silent for the next frequency.
    // The loop feeds a single 1 and sums each output sample times e^(-j*2*pi*hz*n/kRate), the
    // Fourier sum at one frequency. The default length is 32768 samples, about 0.68 s at 48 kHz;
    // whatever still rings after that is cut off.
    f.clearHistories();
    cd sum(0.0, 0.0);
    for (int n = 0; n < length; ++n)
        sum += f.processSample(n == 0 ? 1.0 : 0.0, 0) * std::polar(1.0, -2.0 * kPi * hz * n / kRate);
    f.clearHistories();
    return sum;
}

using qvtest::dB;

// The stage's identifier in the test network. The network is built with it and the gain test finds
// the stage by it, so both must use this constant.
constexpr int kStageSuid = 3;
using qvtest::sine;

// The module input drives InA and, inverted, InA_neg; OutA is the output.
std::unique_ptr<juce::XmlElement> pushPullNetwork(const char* type, bool is64bit)
{
    return qvtest::pushPullNetwork(type, kStageSuid, is64bit);
}

// Gives the tests a module to create circuits in, an alert sink and a way to make single stages.
class PowerStages : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the simulator and the circuit types are
    // ready before any stage is created.
    static void SetUpTestSuite()
    {
        SpiceInitialise();
        qvtest::registerNetworkCircuits();
    }
    void SetUp() override
    {
        // The lambda captures this fixture, which is why TearDown puts the previous sink back
        // before the object goes away; a later alert would otherwise reach a destroyed list.
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    // Creates a stage by type name at the precision T and hands it over as its spicecircuit base,
    // so tests can reach the models and decks. Returns null when the type is unknown or isn't a
    // spicecircuit of that precision.
    template <typename T>
    std::unique_ptr<spicecircuit<T>> make(const char* type)
    {
        const juce::ValueTree tree("circuit");
        std::unique_ptr<II_circuit> c = std::is_same_v<T, float> ? createFloatCircuit(type, 7, tree, nullptr, &module)
                                                                 : createDoubleCircuit(type, 7, tree, nullptr, &module);
        // A cast of a null pointer gives null as well, so the one check below covers both a failed
        // creation and a wrong type. In the second case c still owns the circuit and deletes it.
        auto* s = dynamic_cast<spicecircuit<T>*>(c.get());
        if (s == nullptr)
            return nullptr;
        // Ownership passes from c to the pointer returned below; without the release both would
        // delete the same circuit.
        c.release();
        // No network prepares a circuit made this way, so the rate is set by hand and the circuit
        // told about it.
        s->sampleRate = kRate;
        s->sampleRateChanged();
        return std::unique_ptr<spicecircuit<T>>(s);
    }

    qv::NetrunModule module { "power" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

TEST_F(PowerStages, RegisterFifteenEntriesInCatalogueOrder)
{
    // Positions are counted from the size before the call, so entries that are already in the
    // registry don't disturb the comparison.
    const int before = circuitRegistry::size();
    registerPowerStageCircuits();
    // Fatal on purpose: the loop below reads fifteen entries from this position and must not run
    // past the end of the registry.
    ASSERT_EQ(circuitRegistry::size() - before, 15);

    const auto& cases = stages();
    for (int i = 0; i < 15; ++i)
    {
        const powercase& p = cases[(size_t) i];
        SCOPED_TRACE(p.type);
        const circuitregistryentry& e = circuitRegistry::get(before + i);
        EXPECT_EQ(e.typeName, p.type);
        EXPECT_EQ(e.searchText, juce::String(p.type) + " " + p.keywords);
        EXPECT_EQ(e.categories, juce::StringArray("Tetrode & Pentode stages"));
        EXPECT_EQ(e.description, p.description);
        EXPECT_EQ(e.date, p.date);
        EXPECT_EQ(getCircuitDate(p.type), p.date);
    }

    // _f and _fb: one descriptor, two types.
    const circuitregistryentry& f = circuitRegistry::get(before + 11);
    const circuitregistryentry& fb = circuitRegistry::get(before + 12);
    // The two entries share keywords but need separate creators, or one type name would build the
    // other's circuit.
    EXPECT_NE(f.floatCreator, fb.floatCreator);
    EXPECT_NE(f.doubleCreator, fb.doubleCreator);
    // Cutting each search text at its first space drops the type name and leaves the keywords,
    // which should be equal.
    EXPECT_EQ(f.searchText.fromFirstOccurrenceOf(" ", false, false),
              fb.searchText.fromFirstOccurrenceOf(" ", false, false));

    // Only the capital S differs from a registered name, so type names are matched with regard to
    // case.
    EXPECT_EQ(createFloatCircuit("Standard_powerstage_01", 1, juce::ValueTree("circuit"), nullptr, &module), nullptr);
}

TEST_F(PowerStages, DefinitionsHoldTheFamilysFrameAndTheMembersDecks)
{
    for (const auto& p : stages())
    {
        SCOPED_TRACE(p.type);
        auto f = make<float>(p.type);
        auto d = make<double>(p.type);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(d, nullptr);
        // The float stage's first model serves as the reference. The other models are compared
        // with it at the end of the loop.
        const spicedefinition& def = f->modelA.definition;

        EXPECT_EQ(def.kind, 8);
        EXPECT_EQ(def.inputPins, juce::StringArray({ "InA", "HT", "HT2", "InA_neg" }));
        EXPECT_EQ(def.outputPins, juce::StringArray({ "OutA", "Feedback" }));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d->getInputPinName(i), def.inputPins[i]);
        EXPECT_EQ(f->getOutputPinName(1), "Feedback");
        EXPECT_EQ(def.bInputA, 1);
        EXPECT_EQ(def.bOutputA, 1);
        for (auto flag : { def.bInputB, def.bOutputB, def.bOutputC, def.bOutputD, def.bOutputE, def.bKernelFlag1,
                           def.bKernelFlag2, def.bVaryComponents, def.bOutzFollowsParameters })
            EXPECT_EQ(flag, 0);
        EXPECT_TRUE(def.switches.empty());
        EXPECT_TRUE(def.parameterPins.empty());
        // Stages whose valves sit directly on ground have no cathode node in their decks, so the
        // name is mapped to node 0. The cathode-biased ones have a real node and need no pair, and
        // so does standard_powerstage_03 despite its fixed bias.
        const spicenamepairs pairs = p.cathodeNode ? spicenamepairs {} : spicenamepairs { { "cathode", "0" } };
        EXPECT_EQ(def.nodeAliases, pairs);

        // Rows: value rows plain, derived rows an expression and no value,
        // one valve row per valve line of the decks, naming the same model.
        ASSERT_EQ(def.components.size(), p.rows);
        int valveRows = 0;
        juce::StringArray declared;
        for (const auto& row : def.components)
        {
            SCOPED_TRACE(row.name);
            if (row.name.startsWith("<"))
            {
                EXPECT_TRUE(row.name.endsWith(">"));
                EXPECT_TRUE(row.text.startsWith("{") && row.text.endsWith("}"));
                EXPECT_EQ(row.value, 0.0);
                // Derived rows stop here and never reach declared, so the parameter list checked
                // further down must not contain them.
                continue;
            }
            declared.add(row.name);
            // Two characters starting with U, such as U1 or U2. Only these rows carry a text, the
            // name of their valve model.
            const bool valve = row.name.length() == 2 && row.name.startsWith("U");
            valveRows += valve ? 1 : 0;
            EXPECT_EQ(row.text, juce::String(valve ? p.model : ""));
            // The tone cut pot is the one row with a taper; the check demands zero for all others,
            // valves included.
            EXPECT_EQ(row.taper, row.name == "RPOT_TONECUT" ? 13.0 : 0.0);
        }
        EXPECT_EQ(valveRows, p.valves);
        for (const auto& row : { "VHT", "VHT2", "TRANNY_IMPEDANCE_OHM" })
            EXPECT_TRUE(declared.contains(row)) << row;
        EXPECT_EQ((double) d->getParameterValue("VHT"), p.vht);
        EXPECT_EQ((double) d->getParameterValue("VHT2"), p.vht2);
        EXPECT_EQ((double) d->getParameterValue("TRANNY_IMPEDANCE_OHM"), p.tranny);
        // A BIAS_VOLT row must exist exactly when the table gives a fixed bias, so a
        // cathode-biased stage that gained one would fail here.
        EXPECT_EQ(declared.contains("BIAS_VOLT"), !std::isnan(p.biasVolt));
        if (!std::isnan(p.biasVolt))
        {
            EXPECT_EQ((double) d->getParameterValue("BIAS_VOLT"), p.biasVolt);
        }

        // The kind's own parameters first, then every non-derived row in order.
        const juce::ValueTree props = f->getProperties();
        // Properties are collected in the order they were added, and the comparison below is
        // between ordered lists: a missing, extra or moved parameter fails it.
        juce::StringArray names;
        for (int i = 0; i < props.getNumProperties(); ++i)
            names.add(props.getPropertyName(i).toString());
        juce::StringArray expected { "fTransformerSaturation", "fTransformerLeakage", "fFeedbackGain",
                                     "fSpeakerInteraction", "iImpedanceAlgorithm" };
        expected.addArray(declared);
        EXPECT_EQ(names, expected);

        // The decks: the DC and capacitor-free texts are the full one with the
        // given lines left out.
        const juce::String& full = def.netlistText[spicedefinition::acNetlist];
        EXPECT_TRUE(full.startsWith("* Circuit name: " + juce::String(p.type) + "\n"));
        EXPECT_TRUE(full.contains("\nRTRANNYHALF OutA HT {TRANNY_IMPEDANCE_OHM*0.5}\n"));
        int valveLines = 0;
        for (const auto& line : def.netlistLines[spicedefinition::acNetlist])
            if (line.startsWith("XU"))
            {
                ++valveLines;
                EXPECT_TRUE(line.endsWith(juce::String(" ") + p.model)) << line;
            }
        EXPECT_EQ(valveLines, p.valves);
        // For most stages the DC deck is the full one without the listed lines, followed by a
        // zero-volt source on dcinput and its sweep. The two stages with an empty list are
        // compared with their whole texts instead, chosen by type name.
        const juce::String dc = p.leftOutOfDc.empty()
                                    ? juce::String(juce::String(p.type) == "marlow_power" ? kMarlowDc : kDemonDc)
                                    : without(full, p.leftOutOfDc) + "VDCINPUT dcinput 0 0\n.dc VDCINPUT 0 1 0.1\n";
        EXPECT_EQ(def.netlistText[spicedefinition::dcNetlist], dc);
        // Nothing is appended here, unlike the DC deck: the operating-point text is purely the
        // full one with lines struck out.
        EXPECT_EQ(def.netlistText[spicedefinition::opNetlist], without(full, p.leftOutOfNoCap));

        // Runs over the three deck texts. Float and double stages, and both models of a stage,
        // must carry the same ones, so the loop above needs to look at one definition only.
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(def.netlistText[i], d->modelA.definition.netlistText[i]);
            EXPECT_EQ(def.netlistText[i], f->modelB.definition.netlistText[i]);
        }
        EXPECT_EQ(d->modelB.definition.components.size(), p.rows);
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// The tone cut of the two Fox sections: taper 13 passes 0.15 at half travel
// and 0.15^2 at zero; each half stays above 1 ohm.
TEST_F(PowerStages, TheToneCutFollowsItsTaper)
{
    const std::pair<double, double> settings[] = { { 0.0, 0.0225 }, { 0.5, 0.15 }, { 1.0, 1.0 } }; // knob, mapped
    for (const char* type : { "standard_powerstage_f", "standard_powerstage_fb" })
        for (const auto& [knob, mapped] : settings)
        {
            SCOPED_TRACE(juce::String(type) + " at " + juce::String(knob));
            auto c = make<float>(type);
            ASSERT_NE(c, nullptr);
            c->storeAndApplyParameter("POSITION_RPOT_TONECUT", knob, false, true);
            // Builds the AC deck from the parameters as they stand, so the knob has to be stored
            // before this call.
            c->simulate(c->modelA, qv::deckAC, 0, 1.0f);
            ASSERT_TRUE(c->modelA.acDeck[0].valid) << c->modelA.acDeck[0].problems.joinIntoString("\n");
            // Worked through for the three settings: 220000 * 0.0225 + 1 = 4951 ohms at zero,
            // 33001 at half travel and 220001 fully up. The number goes through the deck's own
            // formatter because the lines are compared as text.
            const juce::String ohms = qv::formatDeckNumber(220000.0 * mapped + 1.0);
            EXPECT_TRUE(c->modelA.acDeck[0].lines.contains("R1.XU3 dcinput N002 " + ohms)) << c->modelA.acDeck[0].text;
            EXPECT_TRUE(c->modelA.acDeck[0].lines.contains("R1.XU4 dcinput N002 " + ohms));
        }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// The idle figures the stage reports against the simulator's operating point
// of its built capacitor-free deck, and the loads it answers on its rails.
TEST_F(PowerStages, IdleFiguresAndRailLoadsFollowTheOperatingPoint)
{
    for (const auto& p : stages())
    {
        SCOPED_TRACE(p.type);
        auto c = make<double>(p.type);
        ASSERT_NE(c, nullptr);
        // With no supply wired to HT, the stage falls back on its own VHT, which is why idleHT is
        // expected to equal the table's figure exactly.
        c->analyseSupply();
        c->analyseDc();
        ASSERT_TRUE(c->modelA.opDeck.valid) << c->modelA.opDeck.problems.joinIntoString("\n");
        EXPECT_FALSE(c->sagCurveReady); // nothing on HT answers "Vdrop"

        spicevaluelist op;
        // The name pairs go along with the run so that cathode can stand for ground in the stages
        // that lack such a node.
        ASSERT_EQ(SpiceRunOperatingPoint(c->modelA.opDeck.lines, &op, &c->modelA.definition.nodeAliases), 0)
            << qv::spiceLastFailureText();
        // Looks up a result by name. A missing one fails the test by name and reads as 0, so the
        // remaining figures are still checked.
        auto value = [&](const juce::String& name) {
            const auto* v = qv::spiceFindValue(op, name);
            EXPECT_NE(v, nullptr) << name;
            return v != nullptr ? v->second : 0.0;
        };
        const double plate = value(juce::String("I") + p.platePin);
        // Current through the half primary, shared by all valves of the half, whereas plate is the
        // current of the first valve alone.
        const double load = value("IRTRANNYHALF");
        double screens = 0.0;
        // The sign of a resistor current depends on the order of its nodes, so magnitudes are
        // summed.
        for (const char* r : p.screens)
            screens += std::abs(value(juce::String("I") + r));
        const double grid = value("Vgridu1");
        const double cathode = p.cathodeNode ? value("Vcathode") : 0.0;

        double idleCurrent = 0.0, idleHT = 0.0, idleBias = 0.0;
        ASSERT_TRUE(c->evaluateComponent("<idleCurrent>", c->modelA, idleCurrent));
        ASSERT_TRUE(c->evaluateComponent("<idleHT>", c->modelA, idleHT));
        ASSERT_TRUE(c->evaluateComponent("<idleBias>", c->modelA, idleBias));
        // The stage reports its idle current as a negative number whatever the sign of the
        // simulator's value, hence the negated magnitude.
        EXPECT_NEAR(idleCurrent, -std::abs(plate), 1e-9);
        EXPECT_EQ(idleHT, p.vht);
        // Bias is measured from grid to cathode. A cathode-biased stage with its grid at 0 V and
        // its cathode at 10 V, for example, has a bias of -10 V.
        EXPECT_NEAR(idleBias, grid - cathode, 1e-9);

        // Parallel valves share the load current; a plausible idle per valve.
        EXPECT_NEAR(std::abs(load), p.valves * std::abs(plate), 0.01 * std::abs(load));
        EXPECT_GT(std::abs(plate), 0.01);
        EXPECT_LT(std::abs(plate), 0.12);
        EXPECT_GT(value("VOutA"), 0.2 * p.vht); // the deck loads with a resistor: a large DC drop
        EXPECT_LT(value("VOutA"), p.vht);
        if (std::isnan(p.biasVolt))
        {
            // Without a fixed bias the figure has to come from the cathode's own voltage, so only
            // a plausible range can be given.
            EXPECT_LT(idleBias, -2.0);
            EXPECT_GT(idleBias, -25.0);
        }
        else
        {
            EXPECT_NEAR(grid, p.biasVolt, 0.05); // no grid current through the leak
        }

        EXPECT_TRUE(c->getStoredValue("textStats").toString().startsWith("Idle current: "));

        // Loads on the rails, as the supply asks for them: half the rail over
        // the current drawn from it (resistor currents are magnitudes). A pin
        // without a row of its own gives no answer.
        const double htLoad = 0.5 * p.vht / std::abs(load);
        const double ht2Load = 0.5 * p.vht2 / screens;
        EXPECT_NEAR((double) c->getInputMeta(1, "InZ"), htLoad, 1e-6 * htLoad);
        EXPECT_NEAR((double) c->getInputMeta(2, "InZ"), ht2Load, 1e-6 * ht2Load);
        EXPECT_NEAR((double) c->getInputMeta(1, "InZmin"), p.htInZmin, 1e-9);
        // Void means no answer, as opposed to a load of zero ohms. Pin 3 is InA_neg, pin 2 is HT2,
        // which answers InZ but not InZmin, and HT gives no voltage of its own.
        EXPECT_TRUE(c->getInputMeta(3, "InZ").isVoid());
        EXPECT_TRUE(c->getInputMeta(2, "InZmin").isVoid());
        EXPECT_TRUE(c->getInputMeta(1, "V").isVoid());

        // Fixed answers: 8 ohms out, the transformer's ratio to 8 ohms.
        EXPECT_EQ((double) c->getOutputMeta(0, "outz"), 8.0);
        EXPECT_EQ((double) c->getOutputMeta(1, "outz"), 8.0);
        double gain = 0.0;
        ASSERT_TRUE(c->evaluateComponent("<TransformerGain>", c->modelA, gain));
        // With a 4000 ohm transformer the half is 2000 ohms; 2000 / 8 = 250, its root is 15.81,
        // and -1 / 31.62 gives about -0.0316.
        EXPECT_NEAR(gain, -1.0 / (2.0 * std::sqrt((p.tranny * 0.5) / 8.0)), 1e-12);

        double postHz = 0.0;
        const bool hasPost = c->evaluateComponent("<postlphz>", c->modelA, postHz);
        const bool sixV6 = juce::String(p.model) == "6v6_vl";
        // Only the 6V6 stages have this row; for the others the evaluation must report failure
        // instead of yielding a default.
        EXPECT_EQ(hasPost, sixV6);
        if (hasPost)
        {
            // Comes to about 7529 Hz. The 6.28 has to stay: with the full value of 2 pi the result
            // would be some 4 Hz lower, far outside the tolerance.
            EXPECT_NEAR(postHz, 1.0 / (6.28 * 4500.0 * 4.7e-9), 1e-6);
        }
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

// One half's fitted transfer InA -> OutA against the simulator's AC analysis
// of the same deck; its size against the valves' own transconductance (a
// pentode's gain is gm times its load); and the push-pull pair played in a
// network, whose output is the InA_neg half minus the InA half: twice the
// half's response.
TEST_F(PowerStages, SmallSignalGainMatchesTheSimulatorAndTheValves)
{
    // The 1000 Hz entry must stay second, since reference[1] is used below as the gain at the
    // frequency of the played sine.
    const std::vector<double> frequencies { 100.0, 1000.0, 5000.0 };
    const double levelDbv = -20.0;
    for (const auto& p : stages())
        for (bool is64bit : { false, true })
        {
            SCOPED_TRACE(juce::String(p.type) + (is64bit ? " double" : " float"));
            qv::NetrunModule net { "power" };
            net.loadCircuitNetwork(*pushPullNetwork(p.type, is64bit));
            ASSERT_TRUE(net.getNotices().empty()) << net.getNotices().front().text;
            II_circuit* stage = net.findCircuit(kStageSuid);
            ASSERT_NE(stage, nullptr);
            // Prepares the stage at the rate assumed by digitalResponse and the sine, with the
            // block size used for playing; the deck is fetched only afterwards.
            net.prepare(kRate, 256);

            const juce::StringArray* deck = qv::stageSignalDeck(*stage);
            ASSERT_NE(deck, nullptr);
            std::vector<cd> reference;
            juce::String why;
            // Solves the stage's own signal deck in the simulator. Everything below is measured
            // against these complex gains at OutA.
            ASSERT_TRUE(qv::simulatorAcResponse(*deck, frequencies, "OutA", reference, why)) << why;

            // Only the double version is compared pole by pole, as digitalResponse takes a filter
            // of doubles. The float version is judged by the played level further down.
            if (is64bit)
            {
                auto& c = dynamic_cast<spicecircuit<double>&>(*stage);
                auto& filter = c.modelA.poleFilter[0];
                ASSERT_TRUE(filter.designValid);
                // Roots far above Nyquist (the valves' capacitances seen from
                // a 1 ohm source) land on the radius e^-pi by design; each
                // such real pole takes up to 0.09 dB off the top of the band.
                int folded = 0;
                // Counts the poles that ended up at that radius, so the tolerance widens only as
                // far as they explain.
                for (const auto& z : filter.designRoots.pairedPoles)
                    folded += std::abs(z - std::exp(-kPi)) < 1e-6 ? 1 : 0;
                for (size_t i = 0; i < frequencies.size(); ++i)
                {
                    // With two such poles the limit at 5000 Hz is 0.1 + 0.18 = 0.28 dB, while 100
                    // and 1000 Hz keep 0.1 dB.
                    const double allowed = 0.1 + (frequencies[i] > 2000.0 ? 0.09 * folded : 0.0);
                    EXPECT_NEAR(dB(digitalResponse(filter, frequencies[i])), dB(reference[i]), allowed)
                        << frequencies[i] << " Hz";
                }

                // Parallel valves add their transconductances. Magnitudes are summed, so the sign
                // the stage reports doesn't matter.
                double gm = 0.0;
                for (int v = 1; v <= p.valves; ++v)
                {
                    double g = 0.0;
                    ASSERT_TRUE(c.evaluateComponent("<gm1.u" + juce::String(v) + ">", c.modelA, g));
                    gm += std::abs(g);
                }
                // Two valves of 10 mS into half of 4000 ohms would give 0.02 * 2000 = 40. The
                // measured gain may fall to half of this estimate but exceed it by no more than
                // five percent.
                const double gmLoad = gm * 0.5 * p.tranny;
                EXPECT_GT(std::abs(reference[1]), 0.5 * gmLoad);
                EXPECT_LT(std::abs(reference[1]), 1.05 * gmLoad);
                EXPECT_EQ(c.postLowpass.type, juce::String(p.model) == "6v6_vl" ? "lp" : "none");
            }

            // The first 14400 samples let the start-up transient pass and are not measured. The
            // 4800 after them hold exactly 100 periods of 1 kHz.
            const size_t settle = (size_t) (0.3 * kRate), measure = (size_t) (0.1 * kRate);
            // The level is an RMS figure, so the peak is root two higher: -20 dBV is 0.1 V RMS, or
            // about 0.141 V peak.
            auto y = sine(std::sqrt(2.0) * std::pow(10.0, levelDbv / 20.0), 1000.0, settle + measure);
            // The output replaces the input in y, block by block, with no block larger than the
            // 256 samples given to prepare.
            for (size_t at = 0; at < y.size(); at += 256)
                net.process(y.data() + at, nullptr, (int) std::min<size_t>(256, y.size() - at));
            const double playedDb = qv::harmonicDb(y.data() + settle, measure, 1000.0, kRate);
            // The two halves add up, which is worth about 6 dB: a half with a gain of 10 should
            // bring -20 dBV up to about +6 dBV.
            const double twoHalvesDb = levelDbv + 20.0 * std::log10(2.0 * std::abs(reference[1]));
            EXPECT_NEAR(playedDb, twoHalvesDb, 0.5);
            EXPECT_GT(playedDb - levelDbv, 20.0); // a power stage amplifies
        }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}
} // namespace
} // namespace
} // namespace powerstages_tests
