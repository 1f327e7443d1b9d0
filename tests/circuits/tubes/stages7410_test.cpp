#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/tubes/stages7410.h"
#include "circuits/tubes/stagesqtlumentrax.h"
#include "tests/circuits/tubes/tubetestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <utility>

namespace stages7410_tests
{
namespace
{

// The stages of the 7410, 7410+, 2870, QT 50, Lumen 20 and Trax II: what
// their switches take out of the decks, and how the authored circuits bias
// and amplify in the simulator.
namespace
{
using qvtest::opValue;
using qvtest::stageptr;
using qvtest::words;
using settings = qvtest::stagesettings;

struct typeentry
{
    const char* name;
    stageptr<float> (*makeFloat)(const settings&);
    stageptr<double> (*makeDouble)(const settings&);
    const char* inputs;
    const char* outputs;
};

#define QV_ENTRY(type, inputs, outputs) { #type, &qvtest::buildStored<type, float>, &qvtest::buildStored<type, double>, inputs, outputs }
const typeentry kTypes[] = {
    QV_ENTRY(amp_2870_ltp, "InA InB VPP", "OutA OutB"),
    QV_ENTRY(amp_7410_ltp, "InA InB VPP", "OutA OutB"),
    QV_ENTRY(amp_7410_v1a, "InA VPP", "OutA"),
    QV_ENTRY(amp_7410_v1b, "InA VPP", "OutA"),
    QV_ENTRY(amp_7410_v2a, "InA VPP", "OutA"),
    QV_ENTRY(amp_7410_v2b, "InA VPP", "OutA"),
    QV_ENTRY(amp_7410_v3a, "InA VPP", "OutA"),
    QV_ENTRY(amp_7410_v3b, "InA VPP", "OutA"),
    QV_ENTRY(amp_7410_v5a, "InA VPP", "OutC"),
    QV_ENTRY(amp_7410_v5b, "InA VPP", "OutA"),
    QV_ENTRY(amp_7410plus_clean, "InA VPP", "OutA"),
    QV_ENTRY(amp_7410plus_ltp, "InA InB VPP", "OutA OutB"),
    QV_ENTRY(amp_qt_ltp, "InA InB VPP", "OutA OutB"),
    QV_ENTRY(amp_l20b, "InA VPP", "OutA"),
    QV_ENTRY(amp_traxii_ltp, "InA InB VPP", "OutA OutB"),
};
#undef QV_ENTRY

const typeentry& typeNamed(const juce::String& name)
{
    return qvtest::typeNamed(kTypes, name);
}

TEST(Stages7410Definitions, SamePrecisionIndependentRecordAndPins)
{
    for (const auto& t : kTypes)
    {
        SCOPED_TRACE(t.name);
        auto f = t.makeFloat({});
        auto d = t.makeDouble({});
        const auto& a = f->modelA.definition;
        const auto& b = d->modelA.definition;

        qvtest::expectTextsTitled(a, t.name);
        ASSERT_NO_FATAL_FAILURE(qvtest::expectSameTextsAndComponents(a, b));
        EXPECT_EQ(a.switches.size(), b.switches.size());
        EXPECT_EQ(a.parameterPins, b.parameterPins);
        EXPECT_EQ(a.nodeAliases, b.nodeAliases);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.inputPins, words(t.inputs));
        EXPECT_EQ(a.outputPins, words(t.outputs));
        EXPECT_EQ(b.inputPins, a.inputPins);
        EXPECT_EQ(b.outputPins, a.outputPins);

        // The circuit's pins carry those names before any analysis.
        const auto inputs = words(t.inputs), outputs = words(t.outputs);
        qvtest::expectPinNames(*f, *d, inputs, outputs);

        // Splitters take their feedback at InB; only the driver is kind 7.
        EXPECT_EQ(a.bInputB, inputs.contains("InB") ? 1 : 0);
        EXPECT_EQ(a.bOutputB, outputs.contains("OutB") ? 1 : 0);
        EXPECT_EQ(a.bOutputC, outputs.contains("OutC") ? 1 : 0);
        EXPECT_EQ(a.bOutputA, 1);
        EXPECT_EQ(a.kind, juce::String(t.name) == "amp_7410_v3b" ? 7 : 2);
    }
}

TEST(Stages7410Definitions, FeedbackControlsAreTiedToInB)
{
    const std::pair<const char*, const char*> expected[] = {
        { "amp_7410_ltp", "POSITION_RPOT_RESONANCE POSITION_RPOT_PRESENCE" },
        { "amp_7410plus_ltp", "POSITION_RPOT_CLEAN_RESONANCE POSITION_RPOT_CLEAN_PRESENCE "
                              "POSITION_RPOT_RYTHM_RESONANCE POSITION_RPOT_RYTHM_PRESENCE" },
        { "amp_qt_ltp", "POSITION_RPOT_PRESENCE" },
        // The volume pot sits on the signal path: not an InB-only control.
        { "amp_traxii_ltp", "POSITION_RPOT_RESONANCE POSITION_RPOT_PRESENCE" },
        { "amp_2870_ltp", "" },
    };
    for (const auto& [type, parameters] : expected)
    {
        SCOPED_TRACE(type);
        auto s = typeNamed(type).makeDouble({});
        juce::StringArray names;
        for (const auto& [parameter, pin] : s->modelA.definition.parameterPins)
        {
            names.add(parameter);
            EXPECT_EQ(pin, "InB") << parameter;
        }
        EXPECT_EQ(names, words(parameters));
    }
}

TEST(Stages7410Definitions, TraxIiSplitterReportsThe7410Descriptor)
{
    juce::String k1, c1, d1, t1, k2, c2, d2, t2;
    amp_7410_ltp<float>::describe(k1, c1, d1, t1);
    amp_traxii_ltp<double>::describe(k2, c2, d2, t2);
    EXPECT_EQ(k1, "tube long tail pair ltp phase splitter feedback fbk");
    EXPECT_EQ(d1, "Phase splitter. With Feedback (presence & resonance)");
    EXPECT_EQ(c1, "Tube stages");
    EXPECT_EQ(t1, "140618");
    EXPECT_EQ(k2, k1);
    EXPECT_EQ(c2, c1);
    EXPECT_EQ(d2, d1);
    EXPECT_EQ(t2, t1);

    juce::String k3, c3, d3, t3;
    amp_l20b<float>::describe(k3, c3, d3, t3);
    EXPECT_EQ(k3, "vantry lumen 20");
    EXPECT_EQ(d3, "Gain stage");
}

// Switches --------------------------------------------------------------------

struct switchcase
{
    const char* type;
    const char* parameter;
    int value;           // -1: as declared, nothing stored
    const char* present; // elements of the signal deck
    const char* absent;
};

TEST(Stages7410Switches, PositionsLeaveOutTheirElements)
{
    const switchcase cases[] = {
        // Damping: the switch keeps one of the three feedback resistors, or all at 3.
        { "amp_2870_ltp", "SWITCH_DAMPING", -1, "R10 R4", "R12 R13" },
        { "amp_2870_ltp", "SWITCH_DAMPING", 1, "R12", "R10 R13" },
        { "amp_2870_ltp", "SWITCH_DAMPING", 2, "R13", "R10 R12" },
        { "amp_2870_ltp", "SWITCH_DAMPING", 3, "R10 R12 R13", "" },
        { "amp_2870_ltp", "SWITCH_DAMPING", 5, "R10 R12 R13", "" },
        // Channel of the 7410+ splitter: clean network first.
        { "amp_7410plus_ltp", "SWITCH_CHANNEL", -1, "C5 C4 R1.XU4 R1.XU3 C3", "C6 C7 R1.XU5 R1.XU6" },
        { "amp_7410plus_ltp", "SWITCH_CHANNEL", 1, "C6 C7 R1.XU5 R1.XU6 C3", "C5 C4 R1.XU4 R1.XU3" },
        { "amp_7410plus_ltp", "SWITCH_CHANNEL", 2, "C5 C6 R1.XU3 R1.XU6", "" },
        // Crunch of the 7410+ clean stage: the padded path by default, a
        // stored 1 survives the declaration.
        { "amp_7410plus_clean", "SWITCH_CRUNCH", -1, "R7 R8 R3 R4 C3", "R6 C2" },
        { "amp_7410plus_clean", "SWITCH_CRUNCH", 1, "R6 C2 R8 R1.XU3 R2.XU3", "R7 R3 R4 C3" },
        { "amp_7410_v2a", "SWITCH_K2A", -1, "R19 R14", "" },
        { "amp_7410_v2a", "SWITCH_K2A", 0, "R14", "R19" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.type) + " " + c.parameter + "=" + juce::String(c.value));
        auto s = c.value < 0 ? typeNamed(c.type).makeFloat({})
                             : typeNamed(c.type).makeFloat({ { c.parameter, (double) c.value } });
        if (c.value >= 0)
        {
            EXPECT_EQ((int) s->getParameterValue(c.parameter), c.value);
        }
        ASSERT_NO_FATAL_FAILURE(qvtest::expectDecksHold(*s, c.present, c.absent));
    }
}

// In the simulator --------------------------------------------------------------

// Operating point, DC transfer (which derives the transconductances the
// small-signal decks need) and the transfers from one input, read at the
// highest frequency of the run (mid-band).
struct measured
{
    bool dcOk = false;
    std::map<juce::String, std::complex<double>> transfer;

    double db(const char* entry) const
    {
        const auto it = transfer.find(entry);
        return it == transfer.end() ? std::nan("") : 20.0 * std::log10(std::abs(it->second));
    }
    double degrees(const char* entry) const
    {
        const auto it = transfer.find(entry);
        return it == transfer.end() ? std::nan("") : std::arg(it->second) * 180.0 / M_PI;
    }
};

measured measure(spicecircuit<double>& s, bool fromB)
{
    measured m;
    spicetransfers tr;
    m.dcOk = qvtest::runTransfers(s, fromB, tr);
    for (int e = 0; e < spiceNumTransfers; ++e)
        if (!tr.entries[e].values.empty())
            m.transfer[spicetransfers::entryName(e)] = tr.entries[e].values.back();
    return m;
}

struct biascase
{
    const char* type;
    const char* plate;             // node
    double cathodeLow, cathodeHigh; // volts
    double plateLow, plateHigh;     // fraction of the supply
    double gainLow, gainHigh;       // dB, grid (dcinput) to plate
};

// Common-cathode stages. The gain windows keep bypassed stages apart from
// the same stage with its cathode capacitor missing (about 33 dB with these
// plate loads); the cold V2A sits near cut-off with its plate close to the
// supply.
TEST(Stages7410Simulation, SingleTriodeStagesBiasAndGain)
{
    const biascase cases[] = {
        { "amp_7410_v1a", "OutA", 0.8, 2.0, 0.45, 0.7, 34, 38 },
        { "amp_7410_v2a", "OutA", 3.0, 8.0, 0.9, 0.995, 3, 14 },
        { "amp_7410_v2b", "OutA", 1.0, 2.5, 0.4, 0.65, 35, 39 },
        { "amp_7410_v3a", "OutA", 2.0, 4.5, 0.7, 0.9, 18, 28 },
        { "amp_7410_v5a", "OutA", 1.5, 3.5, 0.6, 0.85, 20, 30 },
        { "amp_7410_v5b", "OutA", 1.0, 3.0, 0.45, 0.65, 28, 34 },
        { "amp_7410plus_clean", "OutA", 1.0, 3.0, 0.45, 0.65, 35, 39 },
        { "amp_l20b", "OutA", 0.6, 1.6, 0.45, 0.65, 34, 38 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        auto s = typeNamed(c.type).makeDouble({});
        const auto m = measure(*s, false);
        EXPECT_TRUE(m.dcOk);
        const double supply = opValue(*s, "VVPP");
        const double plate = opValue(*s, juce::String("V") + c.plate) / supply;
        const double cathode = opValue(*s, "Vcathode");
        EXPECT_NEAR(opValue(*s, "Vdcinput"), 0.0, 1e-3) << "the grid returns to ground";
        EXPECT_GT(cathode, c.cathodeLow);
        EXPECT_LT(cathode, c.cathodeHigh);
        EXPECT_GT(plate, c.plateLow);
        EXPECT_LT(plate, c.plateHigh);
        const double gain = m.db("InA_OutA") - m.db("InA_DcIn");
        EXPECT_GT(gain, c.gainLow);
        EXPECT_LT(gain, c.gainHigh);
        EXPECT_NEAR(std::abs(m.degrees("InA_OutA") - m.degrees("InA_DcIn")), 180.0, 45.0) << "a plate inverts";
    }
}

TEST(Stages7410Simulation, FeedbackStageDeliversOnlyItsDividedOutput)
{
    // The plate-to-grid feedback of V5A holds the overall gain near the ratio
    // of its two 1 M resistors; output C then divides it down.
    auto s = typeNamed("amp_7410_v5a").makeDouble({});
    const auto m = measure(*s, false);
    EXPECT_NEAR(m.db("InA_OutA"), 0.0, 3.0);
    EXPECT_LT(m.db("InA_DcIn"), -20.0) << "the feedback holds the grid almost still";
    EXPECT_LT(m.db("OutA_OutC"), -20.0);
    EXPECT_GT(m.db("OutA_OutC"), -35.0);
}

// Long-tailed pairs: the two plates swing in anti-phase with about the same
// level, and the feedback at InB reaches both in anti-phase too.
TEST(Stages7410Simulation, SplittersBalanceTheirOutputs)
{
    for (const char* type : { "amp_2870_ltp", "amp_7410_ltp", "amp_7410plus_ltp", "amp_qt_ltp", "amp_traxii_ltp" })
    {
        SCOPED_TRACE(type);
        auto s = typeNamed(type).makeDouble({});
        const auto a = measure(*s, false);
        EXPECT_TRUE(a.dcOk);
        const double supply = opValue(*s, "VVPP");
        EXPECT_NEAR(supply, 335.0, 1e-6);
        for (const char* plate : { "VOutA", "VOutB" })
        {
            EXPECT_GT(opValue(*s, plate), 0.5 * supply) << plate;
            EXPECT_LT(opValue(*s, plate), 0.85 * supply) << plate;
        }
        // The grids ride on the tail, a little below the common cathode.
        const double bias = opValue(*s, "Vgrid1") - opValue(*s, "Vcathode");
        EXPECT_LT(bias, -0.5);
        EXPECT_GT(bias, -3.0);
        EXPECT_NEAR(opValue(*s, "Vgrid1"), opValue(*s, "Vgrid2"), 0.05);

        EXPECT_GT(a.db("InA_OutA"), 15.0);
        EXPECT_LT(a.db("InA_OutA"), 35.0);
        EXPECT_NEAR(a.db("InA_OutA"), a.db("InA_OutB"), 2.0);
        EXPECT_NEAR(std::abs(std::remainder(a.degrees("InA_OutA") - a.degrees("InA_OutB"), 360.0)), 180.0, 10.0);

        const auto b = measure(*s, true);
        EXPECT_NEAR(b.db("InB_OutA"), b.db("InB_OutB"), 2.0);
        EXPECT_NEAR(std::abs(std::remainder(b.degrees("InB_OutA") - b.degrees("InB_OutB"), 360.0)), 180.0, 10.0);
    }
}

TEST(Stages7410Simulation, ControlsActWhereTheyShould)
{
    // 2870 damping: the feedback resistor grows from 1 ohm to 82 k to 1 M.
    double previous = 1e9;
    for (int position : { 0, 1, 2 })
    {
        auto s = typeNamed("amp_2870_ltp").makeDouble({ { "SWITCH_DAMPING", position } });
        const double feedback = measure(*s, true).db("InB_OutA");
        EXPECT_LT(feedback, previous - 5.0) << "position " << position;
        previous = feedback;
    }

    // 7410+ clean stage: the crunch path skips the clean path's divider.
    {
        auto clean = typeNamed("amp_7410plus_clean").makeDouble({});
        auto crunch = typeNamed("amp_7410plus_clean").makeDouble({ { "SWITCH_CRUNCH", 1 } });
        EXPECT_GT(measure(*crunch, false).db("InA_OutA"), measure(*clean, false).db("InA_OutA") + 20.0);
    }

    // The two channels of the 7410+ splitter hold equal parts, and each equals
    // the 7410's own feedback network.
    {
        auto plain = typeNamed("amp_7410_ltp").makeDouble({});
        const double reference = measure(*plain, true).db("InB_OutA");
        for (int channel : { 0, 1 })
        {
            auto s = typeNamed("amp_7410plus_ltp").makeDouble({ { "SWITCH_CHANNEL", channel } });
            EXPECT_NEAR(measure(*s, true).db("InB_OutA"), reference, 0.01) << "channel " << channel;
        }
    }

    // Resonance and presence shape the feedback path from InB.
    {
        auto open = typeNamed("amp_7410_ltp").makeDouble({});
        auto shunted = typeNamed("amp_7410_ltp").makeDouble({ { "POSITION_RPOT_PRESENCE", 0.0 },
                                                              { "POSITION_RPOT_RESONANCE", 0.0 } });
        EXPECT_GT(std::abs(measure(*open, true).db("InB_OutA") - measure(*shunted, true).db("InB_OutA")), 1.0);
    }

    // The QT 50's presence pot lies whole across the foot of the tail, so its
    // wiper leaves the bias alone and only decides how much of the feedback
    // the wiper capacitor shunts.
    {
        auto low = typeNamed("amp_qt_ltp").makeDouble({ { "POSITION_RPOT_PRESENCE", 0.0 } });
        auto high = typeNamed("amp_qt_ltp").makeDouble({ { "POSITION_RPOT_PRESENCE", 1.0 } });
        const double lowFeedback = measure(*low, true).db("InB_OutA");
        const double highFeedback = measure(*high, true).db("InB_OutA");
        EXPECT_GT(lowFeedback, highFeedback + 3.0);
        EXPECT_NEAR(opValue(*low, "Vcathode"), opValue(*high, "Vcathode"), 1e-3);
    }

    // Volume and gain pots at the input scale the drive at the grid.
    for (const char* type : { "amp_traxii_ltp", "amp_2870_ltp", "amp_l20b" })
    {
        SCOPED_TRACE(type);
        const char* pot = juce::String(type) == "amp_l20b" ? "POSITION_RPOT_GAIN" : "POSITION_RPOT_VOLUME";
        auto down = typeNamed(type).makeDouble({ { pot, 0.1 } });
        auto up = typeNamed(type).makeDouble({ { pot, 0.9 } });
        EXPECT_GT(measure(*up, false).db("InA_DcIn"), measure(*down, false).db("InA_DcIn") + 6.0);
    }
}
} // namespace
} // namespace
} // namespace stages7410_tests
