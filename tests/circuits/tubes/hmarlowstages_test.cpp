#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/tubes/stagesh.h"
#include "circuits/tubes/stagesmarlow.h"
#include "tests/circuits/tubes/tubetestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace hmarlowstages_tests
{
namespace
{

// The stages of the H and Marlow amplifiers: what their switches leave in the
// decks, and how the circuits bias, split and respond to their controls in
// the simulator.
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
    void (*describe)(juce::String&, juce::String&, juce::String&, juce::String&);
    const char* inputs;
    const char* outputs;
    int kind;
};

#define QV_ENTRY(type, inputs, outputs, kind) \
    { #type, &qvtest::buildStored<type, float>, &qvtest::buildStored<type, double>, &type<float>::describe, inputs, outputs, kind }
const typeentry kTypes[] = {
    QV_ENTRY(amp_h1, "InA VPP", "OutC", 2),
    QV_ENTRY(amp_h2, "InA", "OutA", 1),
    QV_ENTRY(amp_h3, "InA VPP", "OutC", 2),
    QV_ENTRY(amp_h4, "InA VPP", "OutA", 2),
    QV_ENTRY(amp_h5, "InA VPP", "OutC", 2),
    QV_ENTRY(amp_h6, "InA VPP", "OutA", 2),
    QV_ENTRY(amp_h7, "InA VPP", "OutA", 2),
    QV_ENTRY(amp_h_ltp, "InA InB VPP", "OutA OutB", 2),
    QV_ENTRY(amp_h_ltp_v2, "InA InB VPP", "OutA OutB", 2),
    QV_ENTRY(marlow_2, "InA VPP", "OutA", 2),
    QV_ENTRY(marlow_3, "InA VPP", "OutA", 2),
    QV_ENTRY(marlow_4, "InA InB VPP", "OutA", 2),
    QV_ENTRY(marlow_5, "InA VPP", "OutA", 7),
    QV_ENTRY(marlow_6, "InA VPP", "OutA", 2),
    QV_ENTRY(marlow_ltp, "InA InB VPP", "OutA OutB", 2),
};
#undef QV_ENTRY

const typeentry& typeNamed(const juce::String& name)
{
    return qvtest::typeNamed(kTypes, name);
}

TEST(HMarlowDefinitions, SameRecordInBothPrecisionsAndPinsNamed)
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
        ASSERT_EQ(a.switches.size(), b.switches.size());
        for (size_t i = 0; i < a.switches.size(); ++i)
        {
            EXPECT_EQ(a.switches[i].name, b.switches[i].name);
            EXPECT_EQ(a.switches[i].currentPosition, -1);
        }
        EXPECT_EQ(a.parameterPins, b.parameterPins);
        EXPECT_TRUE(a.nodeAliases.empty());
        EXPECT_EQ(a.kind, t.kind);
        EXPECT_EQ(b.kind, t.kind);

        const auto inputs = words(t.inputs), outputs = words(t.outputs);
        EXPECT_EQ(a.inputPins, inputs);
        EXPECT_EQ(a.outputPins, outputs);
        EXPECT_EQ(b.inputPins, inputs);
        EXPECT_EQ(b.outputPins, outputs);
        qvtest::expectPinNames(*f, *d, inputs, outputs);

        // The flags follow the pins; every stage has path A, even where the
        // plate is an inner node behind an output capacitor.
        EXPECT_EQ(a.bInputA, 1);
        EXPECT_EQ(a.bInputB, inputs.contains("InB") ? 1 : 0);
        EXPECT_EQ(a.bOutputA, 1);
        EXPECT_EQ(a.bOutputB, outputs.contains("OutB") ? 1 : 0);
        EXPECT_EQ(a.bOutputC, outputs.contains("OutC") ? 1 : 0);
        EXPECT_EQ(a.bOutputD + a.bOutputE + a.bKernelFlag1 + a.bKernelFlag2, 0);
        EXPECT_EQ(a.bVaryComponents + a.bOutzFollowsParameters, 0);
        EXPECT_TRUE(a.analysisOptions.isEmpty());
    }

    // The gain stage without capacitor has one text for both analyses.
    auto h7 = typeNamed("amp_h7").makeFloat({});
    EXPECT_EQ(h7->modelA.definition.netlistText[0], h7->modelA.definition.netlistText[2]);

    // The two splitters differ by the op-amp deep network, and both tie the
    // deep and presence pots to the feedback input, the volumes to the signal.
    const spicenamepairs pins = { { "POSITION_RPOT_DEEP", "InB" },
                                  { "POSITION_RPOT_PRESENCE", "InB" },
                                  { "POSITION_RPOT_VOLUME1", "InA" },
                                  { "POSITION_RPOT_VOLUME2", "InA" } };
    auto ltp = typeNamed("amp_h_ltp").makeDouble({});
    auto ltp2 = typeNamed("amp_h_ltp_v2").makeDouble({});
    EXPECT_EQ(ltp->modelA.definition.components.size(), 38u);
    EXPECT_EQ(ltp2->modelA.definition.components.size(), 34u);
    EXPECT_EQ(ltp->modelA.definition.parameterPins, pins);
    EXPECT_EQ(ltp2->modelA.definition.parameterPins, pins);
    EXPECT_EQ(ltp->getStoredValue("U9").toString(), "ideal_opamp");
    EXPECT_TRUE(ltp2->getStoredValue("U9").isVoid());
}

TEST(HMarlowDefinitions, GainStagesShareOneDescriptor)
{
    struct strings
    {
        juce::String keywords, categories, description, date;
        bool operator==(const strings& o) const
        {
            return keywords == o.keywords && categories == o.categories && description == o.description
                   && date == o.date;
        }
    };
    auto describe = [](const char* type) {
        strings s;
        typeNamed(type).describe(s.keywords, s.categories, s.description, s.date);
        return s;
    };

    const strings gain = describe("amp_h3");
    EXPECT_EQ(gain.keywords, "demon diezel herbert");
    EXPECT_EQ(gain.description, "Gain stage");
    for (const char* type : { "amp_h4", "amp_h5", "amp_h7" })
        EXPECT_TRUE(describe(type) == gain) << type;
    for (const char* type : { "amp_h1", "amp_h2", "amp_h6", "amp_h_ltp", "amp_h_ltp_v2" })
        EXPECT_FALSE(describe(type) == gain) << type;

    // Dates: the later splitter, and the Marlow stages by their group.
    const std::pair<const char*, const char*> dates[] = {
        { "amp_h1", "140618" },   { "amp_h_ltp", "140618" }, { "amp_h_ltp_v2", "140817" },
        { "marlow_2", "141112" }, { "marlow_4", "141112" },  { "marlow_5", "141113" },
        { "marlow_6", "141113" }, { "marlow_ltp", "141114" },
    };
    for (const auto& [type, date] : dates)
    {
        EXPECT_EQ(describe(type).date, date) << type;
        EXPECT_EQ(describe(type).categories, "Tube stages") << type;
    }
}

// Switches --------------------------------------------------------------------

struct switchcase
{
    const char* type;
    settings stored;     // empty: as declared
    const char* present; // elements of the signal deck
    const char* absent;
};

TEST(HMarlowSwitches, PositionsLeaveOutTheirElements)
{
    const switchcase cases[] = {
        // Plus/minus: the second input network by default, the first at 0.
        { "amp_h3", {}, "C4 C13 R6 R13 R14 R1.XU5", "R2 C2 R3 C3 R4 R5" },
        { "amp_h3", { { "SWITCH_PLUSMINUS", 0 } }, "R2 C2 R3 C3 R4 R5 R14 R1.XU5", "C4 C13 R6 R13" },
        // Mid cut: through R9 and R11 by default; level pot and the 1-ohm
        // link at 1.
        { "amp_h6", {}, "R9 R11 R1.XU4 G1.U5", "R1.XU3 R2" },
        { "amp_h6", { { "SWITCH_MIDCUT", 1 } }, "R8 R1.XU3 R2 R1.XU4", "R9 R11" },
        // Volume select: VOLUME1 by default.
        { "amp_h_ltp", {}, "R1.XU8 R12", "R1.XU5" },
        { "amp_h_ltp", { { "SWITCH_VOLUMESELECT", 1 } }, "R1.XU5", "R1.XU8" },
        { "amp_h_ltp_v2", { { "SWITCH_VOLUMESELECT", 1 } }, "R1.XU5 R1.XU11 C10", "R1.XU8" },
        // Four channels, each its own network and link; bottom and bright
        // out by default.
        { "marlow_2", {}, "R21 R1.XU7 R2.XU7 C5 R8 R1.XU8 C2", "R25 R22 R23 R1.XU9 R1.XU10 C4 C7 C6 R11 C3 R3" },
        { "marlow_2", { { "SWITCH_CHANNEL", 1 } }, "R25 R1.XU8 R2.XU7", "R21 R22 R23 R1.XU9 R2.XU10" },
        { "marlow_2", { { "SWITCH_CHANNEL", 2 } }, "R22 R1.XU9 R2.XU10 C9", "R21 R25 R23 R1.XU7 R2.XU8" },
        { "marlow_2", { { "SWITCH_CHANNEL", 3 } }, "R23 R1.XU10 R2.XU9 C8", "R21 R25 R22 R1.XU7 R2.XU8" },
        { "marlow_2", { { "SWITCH_BOTTOM", 1 }, { "SWITCH_BRIGHT", 1 } }, "C4 C7 C6 R11 C3 R3", "" },
        // At channels 2 and 3 the channel list wins over bottom and bright.
        { "marlow_2", { { "SWITCH_CHANNEL", 2 }, { "SWITCH_BOTTOM", 1 }, { "SWITCH_BRIGHT", 1 } }, "",
          "C4 C7 C6 R11 C3 R3" },
        { "marlow_3", {}, "R5 C6", "R11" },
        { "marlow_3", { { "SWITCH_MPNQ", 1 } }, "R11", "R5 C6" },
        { "marlow_3", { { "SWITCH_MPNQ", 2 } }, "R11 R5 C6", "" },
        // Merge: the lead input through the R6 branch by default, the clean
        // input alone at 1.
        { "marlow_4", {}, "R5 C1 R6 R11 C9 R12 R17", "R1 C2 R3 R4 R7" },
        { "marlow_4", { { "SWITCH_MPNQ", 1 } }, "R7 R14 C11", "R6" },
        { "marlow_4", { { "SWITCH_SOME_LEAD_CHANNEL", 1 } }, "R1 C2 R3 R4 R17", "R5 C1 R6 R7 R11 R14" },
        { "marlow_4", { { "SWITCH_SOME_LEAD_CHANNEL", 3 }, { "SWITCH_MPNQ", 3 } }, "R1 R4 R5 R6 R7", "" },
        // Masters: A as declared; a stored 0 survives and keeps B.
        { "marlow_ltp", {}, "R24 R1.XU6 R1.XU7", "R27" },
        { "marlow_ltp", { { "SWITCH_CLEAN_CHANNELS", 0 } }, "R27", "R24" },
    };
    for (const auto& c : cases)
    {
        juce::String label = c.type;
        for (const auto& [name, value] : c.stored)
            label << " " << name << "=" << value;
        SCOPED_TRACE(label);
        auto s = typeNamed(c.type).makeFloat(c.stored);
        for (const auto& [name, value] : c.stored)
            EXPECT_EQ((int) s->getParameterValue(name), (int) value) << name;
        ASSERT_NO_FATAL_FAILURE(qvtest::expectDecksHold(*s, c.present, c.absent));
    }
}

// In the simulator --------------------------------------------------------------

// Operating point and DC transfer (which derives the transconductances the
// small-signal decks need), then the transfers from one input at each
// frequency the analysis measures.
struct measured
{
    bool dcOk = false;
    std::vector<double> hz;
    std::map<juce::String, std::vector<std::complex<double>>> transfer;

    // At the highest measured frequency (mid-band) unless told.
    std::complex<double> at(const char* entry, int index = -1) const
    {
        const auto it = transfer.find(entry);
        if (it == transfer.end() || it->second.empty())
            return { std::nan(""), 0.0 };
        return index < 0 ? it->second.back() : it->second[(size_t) index];
    }
    double db(const char* entry, int index = -1) const { return 20.0 * std::log10(std::abs(at(entry, index))); }
    double degrees(const char* entry) const { return std::arg(at(entry)) * 180.0 / M_PI; }
};

measured measure(spicecircuit<double>& s, bool fromB)
{
    measured m;
    spicetransfers tr;
    m.dcOk = qvtest::runTransfers(s, fromB, tr);
    m.hz = tr.frequencies;
    for (int e = 0; e < spiceNumTransfers; ++e)
        if (!tr.entries[e].values.empty())
            m.transfer[spicetransfers::entryName(e)] = tr.entries[e].values;
    return m;
}

double phaseApart(const measured& m, const char* a, const char* b)
{
    return std::abs(std::remainder(m.degrees(a) - m.degrees(b), 360.0));
}

struct biascase
{
    const char* type;
    double cathodeLow, cathodeHigh; // volts
    double plateLow, plateHigh;     // OutA as a fraction of the supply
    double gainLow, gainHigh;       // dB, grid (dcinput) to plate
};

// Common-cathode stages: a volt or two on the cathode, the plate between a
// third and four fifths of the supply, and a grid-to-plate gain that tells a
// bypassed cathode (35-39 dB with these loads) from an unbypassed one.
TEST(HMarlowSimulation, SingleTriodeStagesBiasAndGain)
{
    const biascase cases[] = {
        { "amp_h1", 0.8, 2.0, 0.4, 0.6, 31, 36 }, // bypassed; the grid cap C2 trims the top
        { "amp_h3", 0.8, 2.0, 0.4, 0.6, 34, 38 },
        { "amp_h4", 2.0, 4.0, 0.65, 0.85, 24, 30 },
        { "amp_h5", 0.8, 2.0, 0.4, 0.6, 30, 35 },
        { "amp_h6", 0.8, 2.0, 0.4, 0.6, 31, 36 },
        { "amp_h7", 0.8, 2.0, 0.45, 0.65, 29, 34 },
        { "marlow_2", 1.5, 3.0, 0.55, 0.75, 34, 38 },
        { "marlow_3", 1.5, 3.0, 0.4, 0.6, 35, 39 },
        { "marlow_6", 1.5, 3.0, 0.55, 0.75, 34, 38 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        auto s = typeNamed(c.type).makeDouble({});
        const auto m = measure(*s, false);
        EXPECT_TRUE(m.dcOk);
        const double supply = opValue(*s, "VVPP");
        const double cathode = opValue(*s, "Vcathode");
        EXPECT_NEAR(opValue(*s, "Vdcinput"), 0.0, 1e-3) << "the grid returns to ground";
        EXPECT_GT(cathode, c.cathodeLow);
        EXPECT_LT(cathode, c.cathodeHigh);
        EXPECT_GT(opValue(*s, "VOutA") / supply, c.plateLow);
        EXPECT_LT(opValue(*s, "VOutA") / supply, c.plateHigh);
        const double gain = m.db("InA_OutA") - m.db("InA_DcIn");
        EXPECT_GT(gain, c.gainLow);
        EXPECT_LT(gain, c.gainHigh);
        EXPECT_NEAR(phaseApart(m, "InA_OutA", "InA_DcIn"), 180.0, 45.0) << "a plate inverts";
    }
}

// The effect-loop driver follows its grid: output at the foot of the bias
// resistor, which its capacitor bypasses, a little under unity.
TEST(HMarlowSimulation, LoopDriverFollows)
{
    auto s = typeNamed("marlow_5").makeDouble({});
    const auto m = measure(*s, false);
    const double cathode = opValue(*s, "Vcathode");
    EXPECT_GT(cathode, 100.0);
    EXPECT_LT(cathode, 250.0);
    const double bias = opValue(*s, "Vdcinput") - cathode;
    EXPECT_LT(bias, -0.5);
    EXPECT_GT(bias, -3.0);
    EXPECT_NEAR(opValue(*s, "VOutA"), cathode - 1000.0 * opValue(*s, "IR24"), 0.5);
    const double gain = m.db("InA_OutA") - m.db("InA_DcIn");
    EXPECT_LT(gain, 0.0);
    EXPECT_GT(gain, -1.0);
    EXPECT_LT(phaseApart(m, "InA_OutA", "InA_DcIn"), 10.0);
}

// Long-tailed pairs: the plates swing in anti-phase at about the same level
// from the signal, and the feedback at InB reaches both in anti-phase too.
TEST(HMarlowSimulation, SplittersBalanceTheirOutputs)
{
    for (const char* type : { "amp_h_ltp", "amp_h_ltp_v2", "marlow_ltp" })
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
            EXPECT_LT(opValue(*s, plate), 0.8 * supply) << plate;
        }
        const double bias = opValue(*s, "Vdcinput") - opValue(*s, "Vcathode");
        EXPECT_LT(bias, -0.5);
        EXPECT_GT(bias, -3.0);
        EXPECT_NEAR(opValue(*s, "Vdcinput"), opValue(*s, "Vgrid2"), 0.05);

        EXPECT_NEAR(a.db("InA_OutA"), a.db("InA_OutB"), 2.0);
        EXPECT_NEAR(phaseApart(a, "InA_OutA", "InA_OutB"), 180.0, 10.0);

        // Feedback into the tail reaches both plates alike; into the second
        // grid (Marlow) it meets the plate loads' mismatch from the other side.
        const auto b = measure(*s, true);
        EXPECT_NEAR(b.db("InB_OutA"), b.db("InB_OutB"), juce::String(type) == "marlow_ltp" ? 3.0 : 2.0);
        EXPECT_NEAR(phaseApart(b, "InB_OutA", "InB_OutB"), 180.0, 10.0);
    }
}

TEST(HMarlowSimulation, ControlsActWhereTheyShould)
{
    // The clean filter never gains; its gain pot shorts the output at 0.
    {
        auto open = typeNamed("amp_h2").makeDouble({ { "POSITION_RPOT_GAIN", 1.0 } });
        auto shut = typeNamed("amp_h2").makeDouble({ { "POSITION_RPOT_GAIN", 0.0 } });
        const auto m = measure(*open, false);
        for (size_t i = 0; i < m.hz.size(); ++i)
            EXPECT_LT(m.db("InA_OutA", (int) i), 0.0) << m.hz[i] << " Hz";
        EXPECT_GT(m.db("InA_OutA"), -20.0);
        EXPECT_LT(measure(*shut, false).db("InA_OutA"), m.db("InA_OutA") - 60.0);
    }

    // The mid cut notches the grid near 500 Hz, deepest with the 1-ohm link.
    {
        auto fixed = typeNamed("amp_h6").makeDouble({});
        auto deep = typeNamed("amp_h6").makeDouble({ { "SWITCH_MIDCUT", 1 }, { "POSITION_RPOT_MIDCUT_INTENSITY", 0.0 } });
        const auto a = measure(*fixed, false);
        const auto b = measure(*deep, false);
        ASSERT_GE(b.hz.size(), 3u);
        size_t mid = 0, low = 0;
        for (size_t i = 0; i < b.hz.size(); ++i)
        {
            if (std::abs(b.hz[i] - 500.0) < std::abs(b.hz[mid] - 500.0))
                mid = i;
            if (b.hz[i] < b.hz[low])
                low = i;
        }
        ASSERT_LT(b.hz[low], 300.0);
        EXPECT_LT(b.db("InA_DcIn", (int) mid), b.db("InA_DcIn", (int) low) - 3.0) << "a dip, not a slope";
        EXPECT_LT(b.db("InA_DcIn", (int) mid), a.db("InA_DcIn", (int) mid) - 6.0);
    }

    // Presence and deep shape only the feedback: the signal path stays.
    for (const char* type : { "amp_h_ltp", "amp_h_ltp_v2" })
    {
        SCOPED_TRACE(type);
        auto plain = typeNamed(type).makeDouble({});
        auto shaped = typeNamed(type).makeDouble({ { "POSITION_RPOT_PRESENCE", 0.0 }, { "POSITION_RPOT_DEEP", 0.0 } });
        const auto b0 = measure(*plain, true);
        const auto b1 = measure(*shaped, true);
        EXPECT_GT(std::abs(b0.db("InB_OutA") - b1.db("InB_OutA")), 1.0);
        EXPECT_NEAR(measure(*plain, false).db("InA_DcIn"), measure(*shaped, false).db("InA_DcIn"), 0.05);
    }

    // The later splitter's deep pot holds back the low feedback only.
    {
        auto flat = typeNamed("amp_h_ltp_v2").makeDouble({ { "POSITION_RPOT_DEEP", 0.0 } });
        auto deep = typeNamed("amp_h_ltp_v2").makeDouble({ { "POSITION_RPOT_DEEP", 1.0 } });
        const auto f = measure(*flat, true);
        const auto d = measure(*deep, true);
        EXPECT_LT(d.db("InB_OutA", 0), f.db("InB_OutA", 0) - 6.0);
        EXPECT_GT(d.db("InB_OutA") - d.db("InB_OutA", 0), f.db("InB_OutA") - f.db("InB_OutA", 0) + 3.0);
    }

    // Marlow masters: the selected one scales the drive, the other is idle.
    {
        auto down = typeNamed("marlow_ltp").makeDouble({ { "POSITION_RPOT_MASTERA", 0.1 } });
        auto up = typeNamed("marlow_ltp").makeDouble({ { "POSITION_RPOT_MASTERA", 0.9 } });
        auto other = typeNamed("marlow_ltp").makeDouble({ { "POSITION_RPOT_MASTERB", 0.1 } });
        const double reference = measure(*up, false).db("InA_DcIn");
        EXPECT_GT(reference, measure(*down, false).db("InA_DcIn") + 12.0);
        auto nominal = typeNamed("marlow_ltp").makeDouble({});
        EXPECT_NEAR(measure(*other, false).db("InA_DcIn"), measure(*nominal, false).db("InA_DcIn"), 0.01);
    }

    // Every channel of the four-way stage reaches the grid, the gain pot of
    // the channel in use sets how much.
    for (int channel : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE(channel);
        auto s = typeNamed("marlow_2").makeDouble({ { "SWITCH_CHANNEL", channel } });
        const double drive = measure(*s, false).db("InA_DcIn");
        EXPECT_GT(drive, -35.0);
        EXPECT_LT(drive, -5.0);
        const juce::String pot = "POSITION_RPOT_GAIN" + juce::String(channel + 1);
        auto full = typeNamed("marlow_2").makeDouble({ { "SWITCH_CHANNEL", channel }, { pot.toRawUTF8(), 1.0 } });
        EXPECT_GT(measure(*full, false).db("InA_DcIn"), drive + 6.0);
    }

    // The merge stage hears one input at a time.
    {
        // The lead input is padded down through its voicing branch, the
        // clean one reaches the grid almost whole.
        auto lead = typeNamed("marlow_4").makeDouble({});
        const double leadGain = measure(*lead, true).db("InB_OutA");
        EXPECT_GT(leadGain, 5.0);
        EXPECT_LT(leadGain, 30.0);
        EXPECT_FALSE(std::abs(measure(*lead, false).at("InA_OutA")) > 1e-6) << "the clean path is out";

        auto clean = typeNamed("marlow_4").makeDouble({ { "SWITCH_SOME_LEAD_CHANNEL", 1 } });
        EXPECT_GT(measure(*clean, false).db("InA_OutA"), leadGain + 6.0);
        EXPECT_FALSE(std::abs(measure(*clean, true).at("InB_OutA")) > 1e-6) << "the lead path is out";
    }
}
} // namespace
} // namespace
} // namespace hmarlowstages_tests
