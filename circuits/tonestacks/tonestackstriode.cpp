#include "circuits/tonestacks/tonestackstriode.h"

// The distorted channels of both amplifiers put their tone controls in the
// feedback path of the triode that drives them: the pots hang from the plate
// side (OutA) and their ladders return to the grid, so the stack cannot be
// analysed apart from the valve. Those members are kind 7 and take their
// plate supply on "VPP"; the clean members are plain passive networks.
namespace qv::stages
{
namespace
{
constexpr char tonestacksCategory[] = "Tonestacks";
constexpr char triodeStackKeywords[] = "active volume tonestack";
constexpr char triodeStackDate[] = "140618";

// Both channel networks are in the decks; the switch takes out the one not
// in use (positions 2 and 3 keep both). The lists also name the Trax II's
// extra parts, which simply match nothing in the 2870.
const stageswitch channelUltraSwitch = {
    "SWITCH_CHANNEL_ULTRA",
    { "xu5 xu6 xu7 r22 r15 r16 r17 r18 r19 r20 c9 c10 c11 c12", "xu1 xu2 xu3 r13 r6 r7 r8 r9 r10 r11 r12 c7 c3 c4 c5 c6",
      "", "" },
    0
};

netliststagetable triodeStack(const char* typeName, const char* description)
{
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = triodeStackKeywords;
    t.categories = tonestacksCategory;
    t.description = description;
    t.date = triodeStackDate;
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 7;
    t.outputPins = "OutA";
    // The supply pin must be the first input whose name begins with "V".
    t.inputPins = "InA VPP";
    t.switches = { channelUltraSwitch };
    return t;
}

netliststagetable cleanStack(const char* typeName, const char* description)
{
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = triodeStackKeywords;
    t.categories = tonestacksCategory;
    t.description = description;
    t.date = triodeStackDate;
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}
} // namespace

// VHT is only the default plate supply: a supply wired to VPP overwrites it
// before every operating-point and DC analysis. gm.v1a feeds the triode's
// small-signal model in the AC deck; VPPInZ is the load the supply sees.
const netliststagetable tonestack_traxii = [] {
    netliststagetable t = triodeStack("tonestack_traxii", "Trax II tonestack");
    t.rows = {
        { "VHT", 300, nullptr, 0 },
        { "R3", 1500, nullptr, 0 },
        { "R4", 100000, nullptr, 0 },
        { "C21", 2.2e-05, nullptr, 0 },
        { "R6", 100000, nullptr, 0 },
        { "R7", 100000, nullptr, 0 },
        { "R8", 150000, nullptr, 0 },
        { "R9", 10000, nullptr, 0 },
        { "R10", 220000, nullptr, 0 },
        { "R11", 240000, nullptr, 0 },
        { "R12", 240000, nullptr, 0 },
        { "C3", 2.2e-09, nullptr, 0 },
        { "C4", 1e-09, nullptr, 0 },
        { "C5", 1e-10, nullptr, 0 },
        { "C6", 1e-10, nullptr, 0 },
        { "R13", 10000, nullptr, 0 },
        { "R14", 47000, nullptr, 0 },
        { "C7", 1e-09, nullptr, 0 },
        { "C1", 4.7e-08, nullptr, 0 },
        { "R1", 1000000, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C8", 2.2e-08, nullptr, 0 },
        { "R5", 22000, nullptr, 0 },
        { "R15", 100000, nullptr, 0 },
        { "R16", 240000, nullptr, 0 },
        { "R17", 150000, nullptr, 0 },
        { "R18", 10000, nullptr, 0 },
        { "R19", 240000, nullptr, 0 },
        { "R20", 240000, nullptr, 0 },
        { "C9", 2.2e-09, nullptr, 0 },
        { "C10", 1e-09, nullptr, 0 },
        { "C11", 1e-10, nullptr, 0 },
        { "C12", 1e-10, nullptr, 0 },
        { "R22", 10000, nullptr, 0 },
        { "META_OUTZ_RInA", 1000, nullptr, 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "POSITION_RPOT_CRUNCH_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_VOLUME", 100000, nullptr, 7 },
        { "POSITION_RPOT_CRUNCH_BASS", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_BASS", 250000, nullptr, 7 },
        { "POSITION_RPOT_CRUNCH_MID", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_MID", 250000, nullptr, 7 },
        { "POSITION_RPOT_CRUNCH_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_TREBLE", 250000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_VOLUME", 100000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_BASS", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_BASS", 250000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_MID", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_MID", 250000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_TREBLE", 250000, nullptr, 7 },
        { "V1a", 0, "12AX7A_KR", 0 },
    };
    return t;
}();

const netliststagetable tonestack_2870 = [] {
    netliststagetable t = triodeStack("tonestack_2870", "2870 tonestack");
    t.rows = {
        { "VHT", 300, nullptr, 0 },
        { "R3", 1500, nullptr, 0 },
        { "R4", 100000, nullptr, 0 },
        { "C21", 2.2e-05, nullptr, 0 },
        { "R6", 100000, nullptr, 0 },
        { "R8", 150000, nullptr, 0 },
        { "R9", 10000, nullptr, 0 },
        { "R10", 220000, nullptr, 0 },
        { "R11", 240000, nullptr, 0 },
        { "C3", 2.2e-09, nullptr, 0 },
        { "C4", 1e-09, nullptr, 0 },
        { "C5", 1e-10, nullptr, 0 },
        { "C6", 1e-10, nullptr, 0 },
        { "R13", 10000, nullptr, 0 },
        { "R14", 47000, nullptr, 0 },
        { "C1", 4.7e-08, nullptr, 0 },
        { "R1", 1000000, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C8", 2.2e-08, nullptr, 0 },
        { "R5", 22000, nullptr, 0 },
        { "R15", 100000, nullptr, 0 },
        { "R17", 150000, nullptr, 0 },
        { "R18", 10000, nullptr, 0 },
        { "R19", 240000, nullptr, 0 },
        { "R20", 240000, nullptr, 0 },
        { "C9", 2.2e-09, nullptr, 0 },
        { "C10", 1e-09, nullptr, 0 },
        { "C11", 1e-10, nullptr, 0 },
        { "C12", 1e-10, nullptr, 0 },
        { "R22", 10000, nullptr, 0 },
        { "META_OUTZ_RInA", 1000, nullptr, 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "POSITION_RPOT_CRUNCH_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_VOLUME", 100000, nullptr, 7 },
        { "POSITION_RPOT_CRUNCH_BASS", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_BASS", 250000, nullptr, 7 },
        { "POSITION_RPOT_CRUNCH_MID", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_MID", 250000, nullptr, 7 },
        { "POSITION_RPOT_CRUNCH_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_TREBLE", 250000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_VOLUME", 100000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_BASS", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_BASS", 250000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_MID", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_MID", 250000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_TREBLE", 250000, nullptr, 7 },
        { "V1a", 0, "12AX7A_KR", 0 },
    };
    return t;
}();

// The 100 MOhm links R10 and R13 let OutA settle at the mean of the clean
// volume's wiper and the gain node in the clean position; a fat resistor
// shorts R3 and so doubles the gain path's input coupling, but only while
// its channel is selected and its own switch is on.
const netliststagetable tonestack_clean_traxii = [] {
    netliststagetable t = cleanStack("tonestack_clean_traxii", "Trax II Clean Tonestack");
    t.rows = {
        { "C1", 4.7e-08, nullptr, 0 },
        { "R1", 220000, nullptr, 0 },
        { "C2", 2.2e-09, nullptr, 0 },
        { "C3", 2.2e-09, nullptr, 0 },
        { "R3", 2200000, nullptr, 0 },
        { "RFATULTRA", 1, nullptr, 0 },
        { "RFATCRUNCH", 1, nullptr, 0 },
        { "R4", 56000, nullptr, 0 },
        { "R5", 220000, nullptr, 0 },
        { "C4", 2.7e-10, nullptr, 0 },
        { "R6", 2200000, nullptr, 0 },
        { "R7", 1, nullptr, 0 },
        { "R8", 100000, nullptr, 0 },
        { "C5", 2.7e-10, nullptr, 0 },
        { "C6", 1e-07, nullptr, 0 },
        { "C7", 2.2e-08, nullptr, 0 },
        { "C8", 1e-10, nullptr, 0 },
        { "R9", 10000, nullptr, 0 },
        { "R10", 100000000, nullptr, 0 },
        { "R11", 100000000, nullptr, 0 },
        { "R12", 1, nullptr, 0 },
        { "R13", 100000000, nullptr, 0 },
        { "POSITION_RPOT_CLEAN_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_VOLUME", 100000, nullptr, 7 },
        { "POSITION_RPOT_CLEAN_BASS", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_BASS", 250000, nullptr, 7 },
        { "POSITION_RPOT_CLEAN_MID", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_MID", 10000, nullptr, 7 },
        { "POSITION_RPOT_CLEAN_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_TREBLE", 250000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_GAIN", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_GAIN", 1000000, nullptr, 7 },
        { "POSITION_RPOT_CRUNCH_GAIN", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_GAIN", 50000, nullptr, 7 },
        { "META_OUTZ_RInA", 50000, nullptr, 0 },
    };
    t.switches = {
        { "SWITCH_CHANNEL", { "RFATULTRA RFATCRUNCH r7 r12 r11 r6", "RFATULTRA xu2 r10 r13", "RFATCRUNCH xu1 r10 r13 r6", "" },
          0 },
        { "SWITCH_FAT_ULTRA", { "RFATULTRA", "", "", "" }, 0 },
        { "SWITCH_FAT_CRUNCH", { "RFATCRUNCH", "", "", "" }, 0 },
    };
    return t;
}();

// SWITCH_CHANNEL: 0 clean (the gain path is gone), 1 crunch, 2 ultra (R15
// across C2), 3 every path. The stray blanks and the "r3" of position 0 are
// kept as the amplifier's data has them; they remove nothing.
const netliststagetable tonestack_clean_2870 = [] {
    netliststagetable t = cleanStack("tonestack_clean_2870", "2870 Clean Tonestack");
    t.rows = {
        { "C1", 4.7e-08, nullptr, 0 },
        { "R1", 220000, nullptr, 0 },
        { "C2", 2.2e-09, nullptr, 0 },
        { "R4", 220000, nullptr, 0 },
        { "R5", 220000, nullptr, 0 },
        { "C4", 4.7e-10, nullptr, 0 },
        { "R6", 2200000, nullptr, 0 },
        { "R7", 1, nullptr, 0 },
        { "R8", 68000, nullptr, 0 },
        { "C5", 2.7e-10, nullptr, 0 },
        { "C6", 1e-07, nullptr, 0 },
        { "C7", 4.7e-08, nullptr, 0 },
        { "C8", 1.8e-10, nullptr, 0 },
        { "R9", 10000, nullptr, 0 },
        { "R10", 100000000, nullptr, 0 },
        { "R11", 100000000, nullptr, 0 },
        { "R12", 1, nullptr, 0 },
        { "R13", 1, nullptr, 0 },
        { "C9", 1.5e-08, nullptr, 0 },
        { "R14", 470000, nullptr, 0 },
        { "R15", 220000, nullptr, 0 },
        { "POSITION_RPOT_CLEAN_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_VOLUME", 1000000, nullptr, 7 },
        { "POSITION_RPOT_CLEAN_BASS", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_BASS", 250000, nullptr, 7 },
        { "POSITION_RPOT_CLEAN_MID", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_MID", 10000, nullptr, 7 },
        { "POSITION_RPOT_CLEAN_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_TREBLE", 250000, nullptr, 7 },
        { "POSITION_RPOT_ULTRA_GAIN", 0.5, nullptr, 0 },
        { "RPOT_ULTRA_GAIN", 1000000, nullptr, 7 },
        { "POSITION_RPOT_CRUNCH_GAIN", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_GAIN", 50000, nullptr, 7 },
        { "META_OUTZ_RInA", 50000, nullptr, 0 },
    };
    t.switches = {
        { "SWITCH_CHANNEL", { " c2 r15 r3 r4 r7 r12  r10 r11 r6 r5 c4 xu1 xu2", "r15 xu2 r10 r13 r6", "xu1 r10 r13 r6", "" },
          0 },
    };
    return t;
}();
} // namespace qv::stages
