#include "circuits/tubes/standardstages.h"

namespace qv::stages
{
namespace
{
const char* const kSingleKeywords = "tube input simple cathode follower";
const char* const kBypassKeywords = "tube input simple cathode follower bypass";
const char* const kPairKeywords = "tube long tail pair ltp phase splitter";
const char* const kPairVolumeKeywords = "tube long tail pair ltp phase splitter gain volume";

// What every stage of this family shares: its registry texts but the
// description, and its place as a tube gain stage.
netliststagetable standardStage(const char* typeName, const char* keywords, const char* description)
{
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = keywords;
    t.categories = "Tube stages";
    t.description = description;
    t.date = "140618";
    t.kind = 2;
    return t;
}

// One triode, output at the plate. The rows close with the transconductance
// and supply load the DC analysis derives from the plate resistor R4, then
// the tube model.
netliststagetable singleTriode(const char* typeName, const char* keywords, const char* description,
                               std::vector<stagerow> rows)
{
    netliststagetable t = standardStage(typeName, keywords, description);
    rows.push_back({ "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 });
    rows.push_back({ "<VPPInZ>", 0, "{VVPP/IR4}", 0 });
    rows.push_back({ "V1a", 0, "12AX7A_KR", 0 });
    t.rows = std::move(rows);
    t.flags = stageflag::InA | stageflag::OutA;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}

// The cathode bypass capacitor can be taken out; unbypassed is the default.
const stageswitch kUseCap = { "SWITCH_USE_CAP", { "c21", "", "", "" }, 0 };

// The rows a long-tailed pair starts with: supply, cathode and tail
// resistors, the two grid returns and the two plate loads.
std::vector<stagerow> pairRows()
{
    return {
        { "VHT", 335, "", 0 },
        { "R6", 820, "", 0 },
        { "R7", 39000, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R9", 1000000, "", 0 },
        { "R10", 47000, "", 0 },
        { "R11", 100000, "", 0 },
        { "C1", 4.7e-9, "", 0 },
        { "R1", 47000, "", 0 },
        { "C2", 1e-7, "", 0 },
    };
}

// U1's current flows in R1 (and R10 ahead of it), U2's in R11.
void appendPairDerivedRows(std::vector<stagerow>& rows)
{
    rows.push_back({ "<gm.u1>", 0, "{-fabs(dIR1/(dVdcinput-dVcathode))}", 0 });
    rows.push_back({ "<gm.u2>", 0, "{-fabs(dIR11/(dVdcinput-dVcathode))}", 0 });
    rows.push_back({ "<VPPInZ>", 0, "{VVPP/(fabs(IR11)+fabs(IR10))}", 0 });
}

void appendPairTubes(std::vector<stagerow>& rows)
{
    rows.push_back({ "U1", 0, "12AX7A_KR", 0 });
    rows.push_back({ "U2", 0, "12AX7A_KR", 0 });
}
} // namespace

// A plain common-cathode triode with a bypassed cathode resistor.
const netliststagetable tubecircuit_standard_01 = singleTriode(
    "tubecircuit_standard_01", kSingleKeywords, "Standard tube circuit 01",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1000, "", 0 },
        { "R4", 110000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 10000, "", 0 },
        { "C21", 6.8e-7, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
    });

// 01 behind a coupling capacitor.
const netliststagetable tubecircuit_standard_02 = singleTriode(
    "tubecircuit_standard_02", kSingleKeywords, "Standard tube circuit 02",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1000, "", 0 },
        { "R4", 110000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 10000, "", 0 },
        { "C21", 6.8e-7, "", 0 },
        { "C1", 4.7e-9, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
    });

// 01 with its cathode unbypassed.
const netliststagetable tubecircuit_standard_03 = singleTriode(
    "tubecircuit_standard_03", kSingleKeywords, "Standard tube circuit 03",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1000, "", 0 },
        { "R4", 110000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 10000, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
    });

// 02 with its cathode unbypassed.
const netliststagetable tubecircuit_standard_04 = singleTriode(
    "tubecircuit_standard_04", kSingleKeywords, "Standard tube circuit 04",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1000, "", 0 },
        { "R4", 110000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 10000, "", 0 },
        { "C1", 4.7e-9, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
    });

// Stages 05 to 12 feed the grid from the wiper of a gain pot; C2, where
// present, bridges the pot's upper leg so treble passes at low gain settings.

const netliststagetable tubecircuit_standard_05 = singleTriode(
    "tubecircuit_standard_05", kSingleKeywords, "Standard tube circuit 05 (with gainpot, bright)",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "C21", 2.2e-5, "", 0 },
        { "R1", 470000, "", 0 },
        { "C2", 1e-10, "", 0 },
        { "C1", 4.7e-9, "", 0 },
        { "META_OUTZ_RInA", 160000, "", 0 },
        { "POSITION_RPOT_GAIN", 0.6, "", 0 },
        { "RPOT_GAIN", 250000, "", 1 },
    });

const netliststagetable tubecircuit_standard_06 = singleTriode(
    "tubecircuit_standard_06", kSingleKeywords, "Standard tube circuit 06 (with gainpot, bright)",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "C21", 2.2e-5, "", 0 },
        { "R1", 470000, "", 0 },
        { "C2", 1e-10, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "RPOT_GAIN", 250000, "", 1 },
    });

const netliststagetable tubecircuit_standard_07 = singleTriode(
    "tubecircuit_standard_07", kSingleKeywords, "Standard tube circuit 07 (with gainpot, bright)",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "C1", 4.7e-9, "", 0 },
        { "R1", 470000, "", 0 },
        { "C2", 1e-10, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "RPOT_GAIN", 250000, "", 1 },
    });

// Its source resistor reads META_OUTZ_RIn, which names no pin of the stage,
// so it stays at 1 ohm whatever drives InA.
const netliststagetable tubecircuit_standard_08 = singleTriode(
    "tubecircuit_standard_08", kSingleKeywords, "Standard tube circuit 08 (with gainpot, bright)",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "R1", 470000, "", 0 },
        { "C2", 1e-10, "", 0 },
        { "META_OUTZ_RIn", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "RPOT_GAIN", 250000, "", 1 },
    });

const netliststagetable tubecircuit_standard_09 = singleTriode(
    "tubecircuit_standard_09", kSingleKeywords, "Standard tube circuit 09 (with gainpot)",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "C21", 2.2e-5, "", 0 },
        { "R1", 470000, "", 0 },
        { "C1", 4.7e-9, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "RPOT_GAIN", 250000, "", 1 },
    });

const netliststagetable tubecircuit_standard_10 = singleTriode(
    "tubecircuit_standard_10", kSingleKeywords, "Standard tube circuit 10 (with gainpot)",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "C21", 2.2e-5, "", 0 },
        { "R1", 470000, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "RPOT_GAIN", 250000, "", 1 },
    });

const netliststagetable tubecircuit_standard_11 = singleTriode(
    "tubecircuit_standard_11", kSingleKeywords, "Standard tube circuit 11 (with gainpot)",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "C1", 4.7e-9, "", 0 },
        { "R1", 470000, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "RPOT_GAIN", 250000, "", 1 },
    });

const netliststagetable tubecircuit_standard_12 = singleTriode(
    "tubecircuit_standard_12", kSingleKeywords, "Standard tube circuit 12 (with gainpot)",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "R1", 470000, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "RPOT_GAIN", 250000, "", 1 },
    });

// A long-tailed pair: U1's grid is driven through C1, U2's grid is held at
// signal ground by C2, and the two plates give the two phases.
const netliststagetable tubecircuit_standard_13 = [] {
    netliststagetable t = standardStage("tubecircuit_standard_13", kPairKeywords,
                                        "Standard tube circuit 13 (phase splitter)");
    t.rows = pairRows();
    t.rows.push_back({ "META_OUTZ_RInA", 100000, "", 0 });
    appendPairDerivedRows(t.rows);
    appendPairTubes(t.rows);
    t.flags = stageflag::InA | stageflag::OutA | stageflag::OutB;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA VPP";
    return t;
}();

// 13 with a volume pot after each plate; the outputs are the wipers, and
// moving a pot changes the impedance the next stage sees.
const netliststagetable tubecircuit_standard_14 = [] {
    netliststagetable t = standardStage("tubecircuit_standard_14", kPairVolumeKeywords,
                                        "Standard tube circuit 14 (phase splitter) with volume controls");
    t.rows = pairRows();
    t.rows.push_back({ "C3", 1e-7, "", 0 });
    t.rows.push_back({ "C4", 1e-7, "", 0 });
    t.rows.push_back({ "META_OUTZ_RInA", 100000, "", 0 });
    appendPairDerivedRows(t.rows);
    t.rows.push_back({ "RPOT_POS", 1000000, "", 7 });
    t.rows.push_back({ "POSITION_RPOT_POS", 1, "", 0 });
    t.rows.push_back({ "RPOT_NEG", 1000000, "", 7 });
    t.rows.push_back({ "POSITION_RPOT_NEG", 1, "", 0 });
    appendPairTubes(t.rows);
    t.flags = stageflag::InA | stageflag::OutA | stageflag::OutB | stageflag::OutC | stageflag::OutD
              | stageflag::outzFollowsParameters;
    t.outputPins = "OutC OutD";
    t.inputPins = "InA VPP";
    return t;
}();

// 13 fed from two inputs mixed by R2 and R4 ahead of the coupling capacitor.
// InB's source resistor follows its driver by name alone, without a row.
const netliststagetable tubecircuit_standard_15 = [] {
    netliststagetable t = standardStage("tubecircuit_standard_15", kPairVolumeKeywords,
                                        "Standard tube circuit 15 (phase splitter) with volume controls");
    t.rows = pairRows();
    t.rows.push_back({ "R2", 220000, "", 0 });
    t.rows.push_back({ "R4", 470000, "", 0 });
    t.rows.push_back({ "META_OUTZ_RInA", 100000, "", 0 });
    appendPairDerivedRows(t.rows);
    appendPairTubes(t.rows);
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    return t;
}();

// 01 with a switchable cathode bypass.
const netliststagetable tubecircuit_standard_16 = [] {
    netliststagetable t = singleTriode("tubecircuit_standard_16", kBypassKeywords,
                                       "Standard tube circuit 16. Cap can be bypassed.",
                                       {
                                           { "VHT", 300, "", 0 },
                                           { "R3", 1000, "", 0 },
                                           { "R4", 110000, "", 0 },
                                           { "R1", 1000000, "", 0 },
                                           { "R2", 10000, "", 0 },
                                           { "C21", 6.8e-7, "", 0 },
                                           { "META_OUTZ_RInA", 1000, "", 0 },
                                       });
    t.switches = { kUseCap };
    return t;
}();

// A small capacitor from grid to ground behind the grid stopper rolls off
// the highest treble.
const netliststagetable tubecircuit_standard_17 = [] {
    netliststagetable t = singleTriode("tubecircuit_standard_17", kBypassKeywords,
                                       "Standard tube circuit 17. Cap can be bypassed.",
                                       {
                                           { "VHT", 300, "", 0 },
                                           { "R3", 1800, "", 0 },
                                           { "R4", 100000, "", 0 },
                                           { "R2", 470000, "", 0 },
                                           { "C21", 1e-6, "", 0 },
                                           { "C1", 2e-11, "", 0 },
                                           { "R1", 2200000, "", 0 },
                                           { "META_OUTZ_RInA", 1000, "", 0 },
                                       });
    t.switches = { kUseCap };
    return t;
}();

// A treble-bypassed series resistor into a grid leak, with a large
// unbypassed cathode resistor: a low-gain stage.
const netliststagetable tubecircuit_standard_18 = singleTriode(
    "tubecircuit_standard_18", kSingleKeywords, "Standard tube circuit 18.",
    {
        { "VHT", 300, "", 0 },
        { "R3", 39000, "", 0 },
        { "R4", 100000, "", 0 },
        { "R2", 470000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "C1", 2e-8, "", 0 },
        { "C2", 4.7e-10, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
    });

// C2 shunts the source's treble to ground ahead of the coupling capacitor.
const netliststagetable tubecircuit_standard_19 = [] {
    netliststagetable t = singleTriode("tubecircuit_standard_19", kBypassKeywords,
                                       "Standard tube circuit 19. Cap can be bypassed.",
                                       {
                                           { "VHT", 300, "", 0 },
                                           { "R3", 1800, "", 0 },
                                           { "R4", 220000, "", 0 },
                                           { "R2", 220000, "", 0 },
                                           { "C21", 1e-6, "", 0 },
                                           { "R1", 330000, "", 0 },
                                           { "C1", 2e-8, "", 0 },
                                           { "C2", 1e-9, "", 0 },
                                           { "META_OUTZ_RInA", 1000, "", 0 },
                                       });
    t.switches = { kUseCap };
    return t;
}();
} // namespace qv::stages
