#include "circuits/tubes/standardstages2.h"

namespace qv::stages
{
namespace
{
// Every stage here files under the same search words; a few add the
// amplifier or the controls they come from.
const char* const kKeywords = "tube input simple cathode follower";
const char* const kVoxKeywords = "tube input simple cathode follower vox fox";
const char* const kBrackenrigKeywords = "tube input simple cathode follower brackenrig";
const char* const kFeedbackKeywords = "tube input simple cathode follower brackenrig feedback nfb presence resonance";
const char* const kShiftclassKeywords = "tube input simple cathode follower brackenrig shiftclass";
const char* const kMoodsmithKeywords = "tube input simple cathode follower moodsmith";

netliststagetable standardStage(const char* typeName, const char* keywords, const char* description, unsigned flags,
                                const char* outputPins, const char* inputPins, std::vector<stagerow> rows)
{
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = keywords;
    t.categories = "Tube stages";
    t.description = description;
    t.date = "140618";
    t.kind = 2;
    t.flags = flags;
    t.outputPins = outputPins;
    t.inputPins = inputPins;
    t.rows = std::move(rows);
    return t;
}

constexpr unsigned kSingleOut = stageflag::InA | stageflag::OutA;
constexpr unsigned kTwoInOneOut = stageflag::InA | stageflag::InB | stageflag::OutA;

// A stage with one input and its output at the plate.
netliststagetable plateStage(const char* typeName, const char* keywords, const char* description,
                             std::vector<stagerow> rows)
{
    return standardStage(typeName, keywords, description, kSingleOut, "OutA", "InA VPP", std::move(rows));
}

// The rows that close most single-triode tables: V1a's transconductance and
// the supply load, both read from the plate resistor R4, then the model.
std::vector<stagerow> withV1a(std::vector<stagerow> rows)
{
    rows.push_back({ "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 });
    rows.push_back({ "<VPPInZ>", 0, "{VVPP/IR4}", 0 });
    rows.push_back({ "V1a", 0, "12AX7A_KR", 0 });
    return rows;
}

// Stages 34 and 35: a plain 410 V stage whose plate load is R24; 35 adds the
// cathode bypass C1 as the one row between R3 and the source resistance.
std::vector<stagerow> rows410(bool bypassed)
{
    std::vector<stagerow> rows = {
        { "C5", 2.2e-8, "", 0 },
        { "R24", 100000, "", 0 },
        { "R26", 1820, "", 0 },
        { "VHT", 410, "", 0 },
        { "R2", 470000, "", 0 },
        { "R3", 1000000, "", 0 },
    };
    if (bypassed)
        rows.push_back({ "C1", 2.2e-5, "", 0 });
    rows.push_back({ "META_OUTZ_RInA", 38000, "", 0 });
    rows.push_back({ "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 });
    rows.push_back({ "<VPPInZ>", 0, "{VVPP/IR24}", 0 });
    rows.push_back({ "U1", 0, "12AX7A_KR", 0 });
    return rows;
}
} // namespace

// A bypassed common-cathode stage whose plate load is split: the output is
// the tap between R6 (to the supply) and R4 (to the plate), carrying about
// two thirds of the plate's swing.
const netliststagetable tubecircuit_standard_20 = plateStage(
    "tubecircuit_standard_20", kKeywords, "Standard tube circuit 20.",
    withV1a({
        { "VHT", 300, "", 0 },
        { "R3", 1000, "", 0 },
        { "R4", 47000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 10000, "", 0 },
        { "C21", 6.8e-7, "", 0 },
        { "R6", 100000, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
    }));

// Two 12AU7 halves on one cathode resistor, their plates summed through R13
// and R14 into a common load; InB usually carries a tremolo signal, which C1
// can smooth. DirectInA and DirectInB reach the kernels only, never the texts.
const netliststagetable tubecircuit_standard_21 = [] {
    netliststagetable t = standardStage(
        "tubecircuit_standard_21", kKeywords, "Standard tube circuit 21.",
        stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB | stageflag::OutE
            | stageflag::kernelFlag1 | stageflag::kernelFlag2,
        "OutE", "InA InB VPP DirectInA DirectInB",
        {
            { "VHT", 335, "", 0 },
            { "R12", 1500, "", 0 },
            { "C3", 1e-7, "", 0 },
            { "C4", 1e-7, "", 0 },
            { "R13", 10000, "", 0 },
            { "R14", 10000, "", 0 },
            { "R15", 15000, "", 0 },
            { "R16", 47000, "", 0 },
            { "C5", 4.7e-9, "", 0 },
            { "R17", 470000, "", 0 },
            { "R18", 1000000, "", 0 },
            { "R19", 470000, "", 0 },
            { "R20", 1000000, "", 0 },
            { "RGRIDSHORT", 1000000000, "", 0 },
            { "C1", 1e-7, "", 0 },
            { "META_OUTZ_RInA", 100000, "", 0 },
            { "<gm.u1>", 0, "{-fabs(dIR13/(dVdcinput-dVcathode))}", 0 },
            { "<gm.u2>", 0, "{-fabs(dIR14/(dVgrid2-dVcathode))}", 0 },
            { "<VPPInZ>", 0, "{VVPP/(fabs(IR15))}", 0 },
            { "META_OUTZ_RInB", 100000, "", 0 },
            { "U1", 0, "12AU7A_VL", 0 },
            { "U2", 0, "12AU7A_VL", 0 },
        });
    t.switches = { { "SWITCH_USE_TREMOLO_CAP", { "c1", "", "", "" }, 0 } };
    return t;
}();

// A split-load stage with equal plate and cathode loads. Each output blends
// the cathode phase (through R7 or R9) with the plate phase (through a small
// capacitor), so the two outputs turn phase differently over frequency. The
// plate is an inner node; the outputs' after-networks are measured against
// the plate, hence the two options.
const netliststagetable tubecircuit_standard_22 = [] {
    netliststagetable t = standardStage(
        "tubecircuit_standard_22", kVoxKeywords, "Standard tube circuit 22.",
        stageflag::InA | stageflag::OutA | stageflag::OutB | stageflag::OutC | stageflag::OutD, "OutC OutD",
        "InA VPP",
        {
            { "VHT", 335, "", 0 },
            { "C1", 0.01, "", 0 },
            { "R1", 2200, "", 0 },
            { "R2", 1000000, "", 0 },
            { "R4", 22000, "", 0 },
            { "R6", 22000, "", 0 },
            { "R7", 330000, "", 0 },
            { "R8", 100000, "", 0 },
            { "C2", 1e-10, "", 0 },
            { "C6", 2.2e-10, "", 0 },
            { "R9", 330000, "", 0 },
            { "R10", 100000, "", 0 },
            { "C7", 4.7e-10, "", 0 },
            { "C8", 1.5e-10, "", 0 },
            { "C9", 2.2e-9, "", 0 },
            { "C10", 4.7e-10, "", 0 },
            { "R11", 68000, "", 0 },
            { "R21", 68000, "", 0 },
            { "META_OUTZ_RInA", 100000, "", 0 },
            { "<gm.u1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
            { "<VPPInZ>", 0, "{VVPP/(fabs(IR4))}", 0 },
            { "U1", 0, "12AX7A_KR", 0 },
        });
    t.analysisOptions = "pz_OutA_InA_OutC_0 pz_OutB_InB_OutD_0";
    t.nodePairs = { { "OutA", "OutB" } };
    return t;
}();

// Two independent halves, one per input, sharing a bypassed cathode resistor.
const netliststagetable tubecircuit_standard_23 = standardStage(
    "tubecircuit_standard_23", kVoxKeywords, "Standard tube circuit 23.",
    stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB, "OutA OutB", "InA InB VPP",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 220000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 68000, "", 0 },
        { "C2", 2.2e-5, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R9", 68000, "", 0 },
        { "R6", 220000, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(fabs(IR4)+fabs(IR6))}", 0 },
        { "META_OUTZ_RInB", 1000, "", 0 },
        { "<gm.v1b>", 0, "{-fabs(dIR6/(dVgrid2-dVcathode))}", 0 },
        { "V1a", 0, "12AX7A_KR", 0 },
        { "V1b", 0, "12AX7A_KR", 0 },
    });

// A small coupling capacitor into the gain pot thins the bass; C2 across the
// pot's upper leg keeps the treble at low settings. Starts fully up.
const netliststagetable tubecircuit_standard_24 = plateStage(
    "tubecircuit_standard_24", kVoxKeywords, "Standard tube circuit 24.",
    withV1a({
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "C2", 1.2e-10, "", 0 },
        { "C1", 4.7e-10, "", 0 },
        { "C3", 2.2e-5, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "RPOT_GAIN", 470000, "", 1 },
    }));

// The feedback signal on InB enters the cathode circuit through C2. The
// switches short C2's foot to ground (full bypass), let the feedback through
// (R9 out) or cut both the short and the feedback path.
const netliststagetable tubecircuit_standard_25 = [] {
    netliststagetable t = standardStage("tubecircuit_standard_25", kBrackenrigKeywords, "Standard tube circuit 25.",
                                        kTwoInOneOut, "OutA", "InA InB VPP",
                                        withV1a({
                                            { "VHT", 300, "", 0 },
                                            { "R3", 2200, "", 0 },
                                            { "R4", 150000, "", 0 },
                                            { "R1", 1000000, "", 0 },
                                            { "C1", 4.7e-8, "", 0 },
                                            { "C2", 4.7e-7, "", 0 },
                                            { "R2", 47000, "", 0 },
                                            { "R6", 220000, "", 0 },
                                            { "R7", 50000, "", 0 },
                                            { "R8", 1, "", 0 },
                                            { "R9", 1, "", 0 },
                                            { "META_OUTZ_RInA", 1000, "", 0 },
                                        }));
    t.switches = {
        { "SWITCH_CAP_TO_GROUND", { "R8", "", "", "" }, 0 },
        { "SWITCH_SILENCE_FEEDBACK", { "R9", "", "", "" }, 1 },
        { "SWITCH_FORCE_NO_FEEDBACK_NO_GAIN", { "", "R8 R6", "", "" }, 0 },
    };
    return t;
}();

// The feedback on InB reaches the cathode through the resonance rheostat
// (bridged by C3) and R6; the presence pot with C1 on its wiper bleeds the
// feedback's treble to ground. The grid is driven straight from the source.
const netliststagetable tubecircuit_standard_26 = standardStage(
    "tubecircuit_standard_26", kFeedbackKeywords, "Standard tube circuit 26.", kTwoInOneOut, "OutA", "InA InB VPP",
    {
        { "VHT", 300, "", 0 },
        { "R3", 1500, "", 0 },
        { "R4", 220000, "", 0 },
        { "C2", 2.2e-5, "", 0 },
        { "R2", 820, "", 0 },
        { "R1", 33000, "", 0 },
        { "C1", 2.2e-7, "", 0 },
        { "C3", 1e-8, "", 0 },
        { "R6", 820, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_RESONANCE", 0.5, "", 0 },
        { "RPOT_RESONANCE", 1000000, "", 1 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "POSITION_RPOT_PRESENCE", 0.5, "", 0 },
        { "RPOT_PRESENCE", 10000, "", 1 },
        { "V1a", 0, "12AX7A_KR", 0 },
    });

// A split-load stage: R3 biases, R1 is the cathode load, the grid returns to
// their junction. The cathode phase reaches OutD through the shiftclass pot,
// which at 0 sends almost nothing on.
const netliststagetable tubecircuit_standard_27 = [] {
    netliststagetable t = standardStage(
        "tubecircuit_standard_27", kShiftclassKeywords, "Standard tube circuit 27.",
        stageflag::InA | stageflag::OutA | stageflag::OutB | stageflag::OutD, "OutA OutD", "InA VPP",
        {
            { "VHT", 300, "", 0 },
            { "R3", 1500, "", 0 },
            { "R4", 100000, "", 0 },
            { "C1", 2e-8, "", 0 },
            { "R1", 100000, "", 0 },
            { "R2", 1000000, "", 0 },
            { "C2", 1e-7, "", 0 },
            { "R6", 82000, "", 0 },
            { "R7", 220000, "", 0 },
            { "C3", 1e-7, "", 0 },
            { "META_OUTZ_RInA", 1000, "", 0 },
            { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
            { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
            { "POSITION_RPOT_SHIFTCLASS", 0, "", 0 },
            { "RPOT_SHIFTCLASS", 1000000, "", 1 },
            { "V1a", 0, "12AX7A_KR", 0 },
        });
    t.nodePairs = { { "cathode", "OutB" } };
    return t;
}();

// Two inputs, each with its own gain pot, mixed at one grid through the
// mixing resistors; the cathode is left unbypassed.
const netliststagetable tubecircuit_standard_28 = standardStage(
    "tubecircuit_standard_28", kMoodsmithKeywords, "Standard tube circuit 28.", kTwoInOneOut, "OutA", "InA InB VPP",
    {
        { "VHT", 335, "", 0 },
        { "R12", 1000, "", 0 },
        { "R15", 100000, "", 0 },
        { "C2", 2.2e-8, "", 0 },
        { "C3", 1e-10, "", 0 },
        { "R1", 470000, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "C4", 1e-10, "", 0 },
        { "R2", 470000, "", 0 },
        { "C5", 2.2e-10, "", 0 },
        { "R4", 570000, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR15/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(fabs(IR15))}", 0 },
        { "META_OUTZ_RInB", 100000, "", 0 },
        { "POSITION_RPOT_GAIN_I", 0.5, "", 0 },
        { "RPOT_GAIN_I", 1000000, "", 7 },
        { "POSITION_RPOT_GAIN_II", 0.5, "", 0 },
        { "RPOT_GAIN_II", 1000000, "", 7 },
        { "U1", 0, "12Ax7A_VL", 0 },
    });

// A tone stack and volume pot ahead of the grid. BOOST lifts the treble
// pot's foot off the bass pot, BRIGHT adds the bright cap across the volume.
const netliststagetable tubecircuit_standard_29 = [] {
    netliststagetable t = plateStage("tubecircuit_standard_29", kKeywords, "Standard tube circuit 29.",
                                     {
                                         { "VHT", 300, "", 0 },
                                         { "R3", 2200, "", 0 },
                                         { "R4", 150000, "", 0 },
                                         { "C1", 4.7e-6, "", 0 },
                                         { "R1", 44000000, "", 0 },
                                         { "C2", 4.7e-8, "", 0 },
                                         { "R2", 220000, "", 0 },
                                         { "C3", 2.5e-10, "", 0 },
                                         { "C4", 2.2e-10, "", 0 },
                                         { "R6", 150000, "", 0 },
                                         { "C5", 1e-8, "", 0 },
                                         { "C6", 1e-7, "", 0 },
                                         { "C7", 1e-9, "", 0 },
                                         { "R7", 10000, "", 0 },
                                         { "R8", 1, "", 0 },
                                         { "C8", 5e-10, "", 0 },
                                         { "META_OUTZ_RInA", 1000, "", 0 },
                                         { "POSITION_RPOT_VOLUME", 0.5, "", 0 },
                                         { "RPOT_VOLUME", 1000000, "", 1 },
                                         { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
                                         { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
                                         { "POSITION_RPOT_MID", 0.5, "", 0 },
                                         { "RPOT_MID", 250000, "", 1 },
                                         { "POSITION_RPOT_BASS", 0.5, "", 0 },
                                         { "RPOT_BASS", 500000, "", 1 },
                                         { "POSITION_RPOT_TREBLE", 0.5, "", 0 },
                                         { "RPOT_TREBLE", 250000, "", 1 },
                                         { "V1a", 0, "12AX7A_KR", 0 },
                                     });
    t.switches = {
        { "SWITCH_BOOST", { "", "r8", "", "" }, 0 },
        { "SWITCH_BRIGHT", { "c3", "", "", "" }, 0 },
    };
    return t;
}();

// Gain pot behind a series resistor, bypassed cathode; C2 from plate to
// cathode takes the top treble off the plate.
const netliststagetable tubecircuit_standard_30 = plateStage(
    "tubecircuit_standard_30", kKeywords, "Standard tube circuit 30.",
    withV1a({
        { "VHT", 300, "", 0 },
        { "R3", 2700, "", 0 },
        { "R4", 180000, "", 0 },
        { "C1", 4.7e-6, "", 0 },
        { "C2", 2.5e-10, "", 0 },
        { "R1", 68000, "", 0 },
        { "R2", 200000, "", 0 },
        { "C3", 4.7e-8, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "RPOT_GAIN", 50000, "", 1 },
    }));

// A treble-bridged series resistor into the grid leak: the divider loses
// bass and low mids, the bridge lets the treble through whole.
const netliststagetable tubecircuit_standard_31 = plateStage("tubecircuit_standard_31", kKeywords,
                                                             "Standard tube circuit 31.",
                                                             withV1a({
                                                                 { "VHT", 300, "", 0 },
                                                                 { "R3", 1000, "", 0 },
                                                                 { "R4", 100000, "", 0 },
                                                                 { "R2", 470000, "", 0 },
                                                                 { "R1", 1000000, "", 0 },
                                                                 { "C1", 1e-9, "", 0 },
                                                                 { "C2", 4.7e-10, "", 0 },
                                                                 { "C3", 2.2e-5, "", 0 },
                                                                 { "META_OUTZ_RInA", 1000, "", 0 },
                                                             }));

// A heavy resistive attenuator ahead of the coupling capacitor; the small C1
// bypasses the cathode only far above the audio band.
const netliststagetable tubecircuit_standard_32 = plateStage("tubecircuit_standard_32", kKeywords,
                                                             "Standard tube circuit 32.",
                                                             withV1a({
                                                                 { "VHT", 300, "", 0 },
                                                                 { "R3", 1500, "", 0 },
                                                                 { "R4", 100000, "", 0 },
                                                                 { "C1", 1e-8, "", 0 },
                                                                 { "R2", 200000, "", 0 },
                                                                 { "R6", 47000, "", 0 },
                                                                 { "R7", 10000, "", 0 },
                                                                 { "R8", 220000, "", 0 },
                                                                 { "R9", 470000, "", 0 },
                                                                 { "C2", 1e-7, "", 0 },
                                                                 { "META_OUTZ_RInA", 1000, "", 0 },
                                                             }));

// A 410 V stage behind a two-capacitor input and a bright gain pot.
const netliststagetable tubecircuit_standard_33 = plateStage(
    "tubecircuit_standard_33", kKeywords, "Standard tube circuit 33.",
    {
        { "C5", 2.2e-8, "", 0 },
        { "R12", 1000000, "", 0 },
        { "R15", 1000000, "", 0 },
        { "C9", 2.2e-9, "", 0 },
        { "C10", 1e-9, "", 0 },
        { "R24", 100000, "", 0 },
        { "R26", 1820, "", 0 },
        { "R27", 470000, "", 0 },
        { "VHT", 410, "", 0 },
        { "C1", 1e-6, "", 0 },
        { "R2", 1000000, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "RPOT_GAIN", 1000000, "", 7 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    });

const netliststagetable tubecircuit_standard_34 = plateStage("tubecircuit_standard_34", kKeywords,
                                                             "Standard tube circuit 34.", rows410(false));

const netliststagetable tubecircuit_standard_35 = plateStage("tubecircuit_standard_35", kKeywords,
                                                             "Standard tube circuit 35.", rows410(true));
} // namespace qv::stages
