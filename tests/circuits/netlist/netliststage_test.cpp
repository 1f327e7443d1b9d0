/*
 * Checks how a stage table is written into a spicedefinition, and how the stage classes built over
 * such tables load and register. One richly filled table goes through both fill orders, and a
 * shared checker compares the resulting definition field by field. Two further tests call
 * qv::writeStageDefinition directly on a bare definition, one for the flag bits and one for a type
 * the library does not know. The last test registers stage classes, then creates stages by name
 * and looks at what they loaded. Tests that expect alerts install a sink that collects the texts.
 */
#include "circuits/framework/showalert.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/netliststage.h"
#include "tests/support/playablecircuit.h"

#include <gtest/gtest.h>

#include <memory>

namespace netliststage_tests
{
namespace
{

namespace
{
template <typename T>
using playablecircuit = qvtest::playable<spicecircuit<T>>;

// A table that sets every field the frame writes, over a library type.
qv::netliststagetable fullTable(qv::stagefillorder order)
{
    qv::netliststagetable t;
    t.typeName = "amp_7410_v1b";
    t.kind = 4;
    // These are the eleven bits that EachFlagBitSetsItsByteAlone tries one at a time. bNonlinear
    // has no bit among them, so it is the one byte expected to stay 0.
    t.flags = qv::stageflag::InA | qv::stageflag::InB | qv::stageflag::OutA | qv::stageflag::OutB | qv::stageflag::OutC
              | qv::stageflag::OutD | qv::stageflag::OutE | qv::stageflag::kernelFlag1 | qv::stageflag::kernelFlag2
              | qv::stageflag::varyComponents | qv::stageflag::outzFollowsParameters;
    // The double space must not yield an empty pin name: the checker expects exactly three names.
    t.inputPins = "InA  InB VPP";
    t.outputPins = "OutC OutD";
    // The text column occurs as null, empty and filled; the null of R1 must arrive as an empty
    // string. The last column is the taper, 10 for RPOT_GAIN.
    t.rows = { { "R1", 1000, nullptr, 0 }, { "RPOT_GAIN", 250000, "", 10 }, { "U1", 0, "12AX7A_KR", 0 } };
    // A switch row holds its name, one string for each of four positions, and the default
    // position. Null and empty strings both mean a position without components; a filled one is a
    // list split at spaces.
    t.switches = { { "SWITCH_A", { "R1 XU2", nullptr, "", "c1" }, 1 }, { "SWITCH_B", { "", "U1", nullptr, nullptr }, 0 } };
    t.parameterPins = { { "POSITION_RPOT_GAIN", "InB" }, { "SWITCH_A", "InA OutA" } };
    t.nodePairs = { { "OutA", "cathode" }, { "OutB", "0" } };
    t.analysisOptions = "pz_OutA_InA_OutC_0 pz_OutB_InB_OutD_0";
    t.order = order;
    return t;
}

// The stage templates take their table by reference, so it must be a named object with static
// storage, not a temporary. Two tables that differ only in order therefore give two distinct stage
// types.
const qv::netliststagetable tubeOrder = fullTable(qv::stagefillorder::pinsBeforeSwitches);
const qv::netliststagetable pedalOrder = fullTable(qv::stagefillorder::switchesBeforePins);

template <typename T>
using tubeOrderStage = qv::netliststage<T, tubeOrder, playablecircuit>;
template <typename T>
using pedalOrderStage = qv::netliststage<T, pedalOrder, playablecircuit>;

template <class Stage>
std::unique_ptr<Stage> load(juce::ValueTree properties = juce::ValueTree("circuit"))
{
    // Construction alone is not enough here: loadNetlist is called as a second step, so callers
    // receive a stage whose definition can be inspected at once.
    auto stage = std::make_unique<Stage>("amp_7410_v1b", 1, properties, nullptr, nullptr);
    stage->loadNetlist();
    return stage;
}

void expectFullRecord(const spicedefinition& d)
{
    // Expected texts are read from the library instead of being spelled out, so this checks which
    // text lands in which slot and keeps holding when a netlist is edited.
    const auto* texts = qv::netlistlibrary::get().find("amp_7410_v1b");
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(d.netlistText[spicedefinition::acNetlist], texts->full);
    EXPECT_EQ(d.netlistText[spicedefinition::dcNetlist], texts->dc);
    EXPECT_EQ(d.netlistText[spicedefinition::opNetlist], texts->capacitorFree);

    // The size is asserted because the next lines index the vector. A failed ASSERT returns from
    // this helper only; the calling test carries on.
    ASSERT_EQ(d.components.size(), 3u);
    EXPECT_EQ(d.components[0].name, "R1");
    EXPECT_EQ(d.components[0].value, 1000.0);
    EXPECT_TRUE(d.components[0].text.isEmpty());
    EXPECT_EQ(d.components[1].taper, 10.0);
    EXPECT_EQ(d.components[2].text, "12AX7A_KR");

    ASSERT_EQ(d.switches.size(), 2u);
    EXPECT_EQ(d.switches[0].name, "SWITCH_A");
    EXPECT_EQ(d.switches[0].positions[0], juce::StringArray("R1", "XU2"));
    EXPECT_TRUE(d.switches[0].positions[1].isEmpty());
    EXPECT_TRUE(d.switches[0].positions[2].isEmpty());
    EXPECT_EQ(d.switches[0].positions[3], juce::StringArray("c1"));
    EXPECT_EQ(d.switches[1].positions[1], juce::StringArray("U1"));
    // The table defaults of 1 and 0 do not show up here: the definition keeps -1 as current
    // position, while the defaults are read back as parameter values in the calling test.
    for (const auto& s : d.switches)
        EXPECT_EQ(s.currentPosition, -1) << s.name;

    const std::uint8_t flags[12] = { d.bInputA,      d.bInputB,      d.bOutputA,        d.bOutputB,
                                     d.bOutputC,     d.bOutputD,     d.bOutputE,        d.bNonlinear,
                                     d.bKernelFlag1, d.bKernelFlag2, d.bVaryComponents, d.bOutzFollowsParameters };
    // Index 7 is bNonlinear, so the order of the array above matters to this check.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(flags[i], i == 7 ? 0 : 1) << "flag byte " << i;

    EXPECT_EQ(d.kind, 4);
    EXPECT_EQ(d.inputPins, juce::StringArray("InA", "InB", "VPP"));
    EXPECT_EQ(d.outputPins, juce::StringArray("OutC", "OutD"));
    // The second string of a pair stays whole: "InA OutA" is not split, unlike the pin lists.
    EXPECT_EQ(d.parameterPins, (spicenamepairs { { "POSITION_RPOT_GAIN", "InB" }, { "SWITCH_A", "InA OutA" } }));
    EXPECT_EQ(d.nodeAliases, (spicenamepairs { { "OutA", "cathode" }, { "OutB", "0" } }));
    EXPECT_EQ(d.analysisOptions, juce::StringArray("pz_OutA_InA_OutC_0", "pz_OutB_InB_OutD_0"));
}

TEST(NetlistStageFrame, BothFillOrdersWriteTheWholeRecord)
{
    // Position 3 differs from the default 0 of SWITCH_B, so reading back 3 proves that the stored
    // value won. SWITCH_A has nothing stored and must read its default 1.
    juce::ValueTree stored("circuit");
    stored.setProperty("SWITCH_B", 3, nullptr);
    for (int order = 0; order < 2; ++order)
    {
        SCOPED_TRACE(order == 0 ? "pins before switches" : "switches before pins");
        std::unique_ptr<spicecircuit<double>> stage;
        // A ValueTree is a shared handle, so each stage gets a deep copy; otherwise properties
        // written by the first stage would be visible to the second.
        if (order == 0)
            stage = load<tubeOrderStage<double>>(stored.createCopy());
        else
            stage = load<pedalOrderStage<double>>(stored.createCopy());
        expectFullRecord(stage->modelA.definition);

        // The switch parameters are declared with their defaults, a stored
        // value kept; finishDefinition ran after the body.
        EXPECT_EQ((int) stage->getParameterValue("SWITCH_A"), 1);
        EXPECT_EQ((int) stage->getParameterValue("SWITCH_B"), 3);
        EXPECT_EQ(stage->getInputPinName(2), "VPP");
        EXPECT_EQ(stage->getOutputPinName(1), "OutD");
        EXPECT_EQ(stage->modelB.definition.nodeAliases, stage->modelA.definition.nodeAliases);
        EXPECT_EQ(stage->modelA.definition.netlistLines[0][0], "* Circuit name: amp_7410_v1b");
    }
}

TEST(NetlistStageFrame, EachFlagBitSetsItsByteAlone)
{
    // Pairs each bit with the member it should set, as a pointer to member, so that one loop can
    // read any of the bytes.
    const std::pair<unsigned, std::uint8_t spicedefinition::*> bits[] = {
        { qv::stageflag::InA, &spicedefinition::bInputA },
        { qv::stageflag::InB, &spicedefinition::bInputB },
        { qv::stageflag::OutA, &spicedefinition::bOutputA },
        { qv::stageflag::OutB, &spicedefinition::bOutputB },
        { qv::stageflag::OutC, &spicedefinition::bOutputC },
        { qv::stageflag::OutD, &spicedefinition::bOutputD },
        { qv::stageflag::OutE, &spicedefinition::bOutputE },
        { qv::stageflag::kernelFlag1, &spicedefinition::bKernelFlag1 },
        { qv::stageflag::kernelFlag2, &spicedefinition::bKernelFlag2 },
        { qv::stageflag::varyComponents, &spicedefinition::bVaryComponents },
        { qv::stageflag::outzFollowsParameters, &spicedefinition::bOutzFollowsParameters },
    };
    for (auto order : { qv::stagefillorder::pinsBeforeSwitches, qv::stagefillorder::switchesBeforePins })
        for (const auto& [bit, field] : bits)
        {
            qv::netliststagetable t;
            t.typeName = "tonestack_passive_british";
            t.flags = bit;
            t.order = order;
            // A fresh definition for each bit and order keeps a byte set in one round from hiding
            // a fault in the next.
            spicedefinition d;
            // No switches: the body needs no circuit.
            qv::writeStageDefinition(t, d, nullptr);
            // All eleven bytes are read for every single bit, so a bit that also sets a
            // neighbour's byte fails as surely as one that sets nothing.
            for (const auto& [other, otherField] : bits)
                EXPECT_EQ(d.*otherField, other == bit ? 1 : 0) << bit << " " << other;
            EXPECT_EQ(d.bNonlinear, 0);
            EXPECT_TRUE(d.inputPins.isEmpty() && d.components.empty() && d.switches.empty());
        }
}

TEST(NetlistStageFrame, ATypeMissingFromTheLibraryIsReported)
{
    juce::StringArray alerts;
    const auto previous = qv::setAlertSink([&](const juce::String& t) { alerts.add(t); });
    qv::netliststagetable t;
    t.typeName = "qvtest_no_such_stage";
    t.rows = { { "R1", 10, nullptr, 0 } };
    t.outputPins = "OutA";
    spicedefinition d;
    qv::writeStageDefinition(t, d, nullptr);
    // The sink refers to the local alerts array, so it is replaced before the asserts below, which
    // may return early.
    qv::setAlertSink(previous);

    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("qvtest_no_such_stage")) << alerts[0];
    for (const auto& text : d.netlistText)
        EXPECT_TRUE(text.isEmpty());
    // The rest of the table is still written.
    EXPECT_EQ(d.components.size(), 1u);
    EXPECT_EQ(d.outputPins, juce::StringArray("OutA"));
}

// Registration -------------------------------------------------------------

qv::netliststagetable registeredTable(const char* typeName)
{
    qv::netliststagetable t;
    t.typeName = typeName;
    t.kind = 1;
    t.flags = qv::stageflag::InA | qv::stageflag::OutA;
    t.inputPins = "InA";
    t.outputPins = "OutA";
    t.rows = { { "R1", 1000, nullptr, 0 } };
    t.switches = { { "SWITCH_X", { "R1", "", "", "" }, 1 } };
    t.keywords = "frame test";
    // Categories are split at the line break, not at spaces, so "Test stages" stays one entry.
    t.categories = "Test stages\nMisc";
    t.description = "A stage of the frame test";
    t.date = "261219";
    return t;
}

const qv::netliststagetable abstractTable = registeredTable("qvtest_frame_abstract");
const qv::netliststagetable playableTable = registeredTable("qvtest_frame_playable");

// Leaves out the third template argument and so uses the default base, which may or may not be
// playable.
template <typename T>
using abstractStage = qv::netliststage<T, abstractTable>;
template <typename T>
using playableStage = qv::netliststage<T, playableTable, playablecircuit>;

TEST(NetlistStageFrame, RegistrationWaitsForAPlayableClass)
{
    juce::StringArray alerts;
    const auto previous = qv::setAlertSink([&](const juce::String& t) { alerts.add(t); });

    // Other stages may already be registered, so the test compares growth and not an absolute
    // size.
    const int before = circuitRegistry::size();
    qv::registerNetlistStages<abstractStage, playableStage>();
    // Both outcomes are accepted: if the default base is playable the registry grows by 2,
    // otherwise by 1 and the abstract name must not be found.
    const bool abstractPlays = qv::isPlayableStage<abstractStage>;
    EXPECT_TRUE(qv::isPlayableStage<playableStage>);
    ASSERT_EQ(circuitRegistry::size() - before, abstractPlays ? 2 : 1);
    EXPECT_EQ(circuitRegistry::find("qvtest_frame_abstract") != nullptr, abstractPlays);

    // The playable stage is the last template argument, and its entry is expected at the end of
    // the registry.
    const circuitregistryentry& entry = circuitRegistry::get(circuitRegistry::size() - 1);
    EXPECT_EQ(entry.typeName, "qvtest_frame_playable");
    // The search text is the type name, a space, then the keywords.
    EXPECT_EQ(entry.searchText, "qvtest_frame_playable frame test");
    EXPECT_EQ(entry.categories, juce::StringArray("Test stages", "Misc"));
    EXPECT_EQ(entry.description, "A stage of the frame test");
    EXPECT_EQ(entry.date, "261219");

    // Creation by name gives the member class in each precision, its
    // definition loaded and its switch declared.
    auto f = createFloatCircuit("qvtest_frame_playable", 1, juce::ValueTree("circuit"), nullptr, nullptr);
    auto d = createDoubleCircuit("qvtest_frame_playable", 2, juce::ValueTree("circuit"), nullptr, nullptr);
    // The pointer casts are asserted first, since the reference cast below would throw on a wrong
    // type.
    ASSERT_NE(dynamic_cast<playableStage<float>*>(f.get()), nullptr);
    ASSERT_NE(dynamic_cast<playableStage<double>*>(d.get()), nullptr);
    EXPECT_EQ(dynamic_cast<playableStage<double>&>(*d).modelA.definition.kind, 1);
    EXPECT_EQ((int) f->getParameterValue("SWITCH_X"), 1);
    EXPECT_EQ(f->getOutputPinName(0), "OutA");

    // The sink was in place before registration, so a total of 2 also shows that registering
    // raised no alert of its own.
    qv::setAlertSink(previous);
    // Neither test type has library texts: each load says so.
    EXPECT_EQ(alerts.size(), 2);
}
} // namespace
} // namespace
} // namespace netliststage_tests
