#include "circuits/tonestacks/tonestacksodm.h"

// Every stack here is driven through the source impedance of the stage before
// it and rebuilt by switches that take single parts (Ostrel), whole channels
// (Demon) or whole networks (Marlow) out of the decks.
namespace qv::stages
{
namespace
{
constexpr char tonestacksCategory[] = "Tonestacks";

netliststagetable passiveStack(const char* typeName, const char* keywords, const char* description,
                               const char* date)
{
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = keywords;
    t.categories = tonestacksCategory;
    t.description = description;
    t.date = date;
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}
} // namespace

const netliststagetable amp_ostrel_tk18_tonestack = [] {
    netliststagetable t = passiveStack("amp_ostrel_tk18_tonestack", "passive ts tone stack ostrel tk18",
                                       "A Ostrel TK18 passive tone stack.", "140618");
    t.rows = {
        { "C1", 2.2e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 56000, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "R3", 560000, nullptr, 0 },
        { "C4", 2.2e-08, nullptr, 0 },
        { "R4", 2700000, nullptr, 0 },
        { "R5", 220000, nullptr, 0 },
        { "R6", 220000, nullptr, 0 },
        { "R7", 56000, nullptr, 0 },
        { "C5", 1e-10, nullptr, 0 },
        { "R9", 1000000, nullptr, 0 },
        { "R10", 1, nullptr, 0 },
        { "R11", 1, nullptr, 0 },
        { "META_OUTZ_RInA", 65000, nullptr, 0 },
        { "RPOT_TREBLE", 510000, nullptr, 13 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_BASS", 500000, nullptr, 13 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 50000, nullptr, 10 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "RPOT_MASTER", 1000000, nullptr, 13 },
        { "POSITION_RPOT_MASTER", 0.5, nullptr, 0 },
    };
    // Position 1 of SWITCH_USE_R5 keeps R5 and its link R11; position 0 swaps
    // in R9 with its link R10 instead.
    t.switches = {
        { "SWITCH_IS_RYTHM", { "c4", "", "", "" }, 1 },
        { "SWITCH_USE_R5", { "R5 r11", "R9 r10", "", "" }, 1 },
        { "SWITCH_USE_R4", { "R4 c5", "", "", "" }, 1 },
    };
    return t;
}();

const netliststagetable amp_ostrel_k20_tonestack = [] {
    netliststagetable t = passiveStack("amp_ostrel_k20_tonestack", "passive ts tone stack ostrel k20",
                                       "A Ostrel K20 passive tone stack.", "140618");
    t.rows = {
        { "C1", 2.2e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 56000, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "R3", 560000, nullptr, 0 },
        { "C4", 2.2e-08, nullptr, 0 },
        { "R4", 2700000, nullptr, 0 },
        { "R5", 220000, nullptr, 0 },
        { "R6", 220000, nullptr, 0 },
        { "META_OUTZ_RInA", 65000, nullptr, 0 },
        { "RPOT_TREBLE", 510000, nullptr, 13 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_BASS", 500000, nullptr, 13 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 50000, nullptr, 10 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "RPOT_MASTER", 1000000, nullptr, 13 },
        { "POSITION_RPOT_MASTER", 0.5, nullptr, 0 },
    };
    t.switches = {
        { "SWITCH_IS_RYTHM", { "c4", "", "", "" }, 1 },
        { "SWITCH_USE_R5", { "R5", "", "", "" }, 1 },
        { "SWITCH_USE_R4", { "R4", "", "", "" }, 1 },
    };
    return t;
}();

const netliststagetable amp_h_tonestack = [] {
    netliststagetable t = passiveStack("amp_h_tonestack", "passive ts tone stack diezel herbert",
                                       "The triple tonestack of the Demon", "140618");
    t.rows = {
        { "R7", 1000000, nullptr, 0 },
        { "R9", 10000, nullptr, 0 },
        { "R10", 10000, nullptr, 0 },
        { "R11", 100000, nullptr, 0 },
        { "C5", 3.3e-10, nullptr, 0 },
        { "C6", 2.2e-08, nullptr, 0 },
        { "C7", 2.2e-08, nullptr, 0 },
        { "R12", 470000, nullptr, 0 },
        { "R13", 100000, nullptr, 0 },
        { "R14", 56000, nullptr, 0 },
        { "R15", 10000, nullptr, 0 },
        { "R16", 39000, nullptr, 0 },
        { "C8", 5.6e-10, nullptr, 0 },
        { "C9", 2.2e-08, nullptr, 0 },
        { "C10", 2.2e-08, nullptr, 0 },
        { "R17", 470000, nullptr, 0 },
        { "R18", 220000, nullptr, 0 },
        { "R19", 39000, nullptr, 0 },
        { "C11", 5.6e-10, nullptr, 0 },
        { "C12", 2.2e-08, nullptr, 0 },
        { "C13", 2.2e-08, nullptr, 0 },
        { "R20", 470000, nullptr, 0 },
        { "R21", 220000, nullptr, 0 },
        { "R22", 680000, nullptr, 0 },
        { "R23", 680000, nullptr, 0 },
        { "C14", 2.2e-07, nullptr, 0 },
        { "R24", 680000, nullptr, 0 },
        { "R1", 1, nullptr, 0 },
        { "R2", 1, nullptr, 0 },
        { "R3", 1, nullptr, 0 },
        { "META_OUTZ_RInA", 65000, nullptr, 0 },
        { "RPOT_TREBLE_CH1", 230000, nullptr, 13 },
        { "POSITION_RPOT_TREBLE_CH1", 0.5, nullptr, 0 },
        { "RPOT_BASS_CH1", 390000, nullptr, 13 },
        { "POSITION_RPOT_BASS_CH1", 0.5, nullptr, 0 },
        { "RPOT_MID_CH1", 21000, nullptr, 10 },
        { "POSITION_RPOT_MID_CH1", 0.5, nullptr, 0 },
        { "RPOT_VOLUME_CH2", 220000, nullptr, 13 },
        { "POSITION_RPOT_VOLUME_CH2", 0.5, nullptr, 0 },
        { "RPOT_TREBLE_CH2", 230000, nullptr, 13 },
        { "POSITION_RPOT_TREBLE_CH2", 0.5, nullptr, 0 },
        { "RPOT_BASS_CH2", 390000, nullptr, 13 },
        { "POSITION_RPOT_BASS_CH2", 0.5, nullptr, 0 },
        { "RPOT_MID_CH2", 21000, nullptr, 10 },
        { "POSITION_RPOT_MID_CH2", 0.5, nullptr, 0 },
        { "RPOT_TREBLE_CH3", 230000, nullptr, 13 },
        { "POSITION_RPOT_TREBLE_CH3", 0.5, nullptr, 0 },
        { "RPOT_BASS_CH3", 390000, nullptr, 13 },
        { "POSITION_RPOT_BASS_CH3", 0.5, nullptr, 0 },
        { "RPOT_MID_CH3", 21000, nullptr, 10 },
        { "POSITION_RPOT_MID_CH3", 0.5, nullptr, 0 },
        { "RPOT_VOLUME_CH3", 220000, nullptr, 13 },
        { "POSITION_RPOT_VOLUME_CH3", 0.5, nullptr, 0 },
    };
    // Each position keeps one channel: it drops the other two networks and the
    // 1 ohm short of the kept channel's output node. Position 3 keeps all
    // three networks with every output shorted.
    t.switches = {
        { "SWITCH_CHANNEL",
          { "r10 c8 c9 c10 r16 r17 r18 xu4 xu10 xu11 xu14 r15 c11 c12 c13 r19 r20 r21 xu9 xu12 xu13 xu15 r1",
            "r9 c5 c6 c7 r11 r12 r13 xu1 xu7 xu8 r15 c11 c12 c13 r19 r20 r21 xu9 xu12 xu13 xu15 r2",
            "r9 c5 c6 c7 r11 r12 r13 xu1 xu7 xu8 r10 c8 c9 c10 r16 r17 r18 xu4 xu10 xu11 xu14 r3", "" },
          0 },
    };
    return t;
}();

const netliststagetable marlow_tonestack = [] {
    netliststagetable t =
        passiveStack("marlow_tonestack", "passive dual volume tonestack", "Marlow dual Tonestack", "141113");
    t.rows = {
        { "C2", 1e-06, nullptr, 0 },
        { "R7", 2200000, nullptr, 0 },
        { "C3", 1e-10, nullptr, 0 },
        { "C4", 1.5e-10, nullptr, 0 },
        { "C5", 2.2e-10, nullptr, 0 },
        { "R8", 100000, nullptr, 0 },
        { "C6", 1.5e-08, nullptr, 0 },
        { "C7", 2.2e-08, nullptr, 0 },
        { "C8", 6.8e-09, nullptr, 0 },
        { "R9", 470000, nullptr, 0 },
        { "C9", 3.3e-10, nullptr, 0 },
        { "R10", 2200000, nullptr, 0 },
        { "R11", 100000, nullptr, 0 },
        { "R12", 1000000, nullptr, 0 },
        { "R13", 1000000, nullptr, 0 },
        { "C10", 4.7e-09, nullptr, 0 },
        { "R14", 1000000, nullptr, 0 },
        { "R15", 150000, nullptr, 0 },
        { "R16", 330000, nullptr, 0 },
        { "R17", 220000, nullptr, 0 },
        { "R18", 220000, nullptr, 0 },
        { "R19", 220000, nullptr, 0 },
        { "R20", 220000, nullptr, 0 },
        { "R21", 150000, nullptr, 0 },
        { "R22", 330000, nullptr, 0 },
        { "R23", 1000000, nullptr, 0 },
        { "C11", 3.3e-09, nullptr, 0 },
        { "R24", 330000, nullptr, 0 },
        { "C15", 1.5e-08, nullptr, 0 },
        { "R25", 220000, nullptr, 0 },
        { "R26", 330000, nullptr, 0 },
        { "C16", 1e-10, nullptr, 0 },
        { "R28", 100000, nullptr, 0 },
        { "R2", 1, nullptr, 0 },
        { "R3", 1, nullptr, 0 },
        { "R4", 1, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "META_OUTZ_RInA", 38000, nullptr, 0 },
        { "RPOT_CLEAN_VOLUME1", 250000, nullptr, 13 },
        { "POSITION_RPOT_CLEAN_VOLUME1", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH_VOLUME2", 250000, nullptr, 13 },
        { "POSITION_RPOT_CRUNCH_VOLUME2", 0.5, nullptr, 0 },
        { "RPOT_TREBLE_CLEAN", 250000, nullptr, 13 },
        { "POSITION_RPOT_TREBLE_CLEAN", 0.5, nullptr, 0 },
        { "RPOT_TREBLE_CRUNCH", 250000, nullptr, 13 },
        { "POSITION_RPOT_TREBLE_CRUNCH", 0.5, nullptr, 0 },
        { "RPOT_BASS_CLEAN", 1000000, nullptr, 13 },
        { "POSITION_RPOT_BASS_CLEAN", 0.5, nullptr, 0 },
        { "RPOT_MID_CLEAN", 20000, nullptr, 13 },
        { "POSITION_RPOT_MID_CLEAN", 0.5, nullptr, 0 },
        { "RPOT_LEAD_VOLUME3", 250000, nullptr, 13 },
        { "POSITION_RPOT_LEAD_VOLUME3", 0.5, nullptr, 0 },
        { "RPOT_LEAD_VOLUME4", 250000, nullptr, 13 },
        { "POSITION_RPOT_LEAD_VOLUME4", 0.5, nullptr, 0 },
        { "RPOT_TREBLE_LEAD", 250000, nullptr, 13 },
        { "POSITION_RPOT_TREBLE_LEAD", 0.5, nullptr, 0 },
        { "RPOT_BASS_LEAD", 1000000, nullptr, 13 },
        { "POSITION_RPOT_BASS_LEAD", 0.5, nullptr, 0 },
        { "RPOT_MID_LEAD", 20000, nullptr, 13 },
        { "POSITION_RPOT_MID_LEAD", 0.5, nullptr, 0 },
        { "RPOT_MID_BOOSTED_LEAD", 20000, nullptr, 13 },
        { "POSITION_RPOT_MID_BOOSTED_LEAD", 0.5, nullptr, 0 },
        { "CPOT_TREBLE", 0, nullptr, 0 },
        { "CPOT_BASS", 0, nullptr, 0 },
        { "CPOT_MID", 0, nullptr, 0 },
        { "C12", 2.2e-08, nullptr, 0 },
        { "C14", 1.5e-10, nullptr, 0 },
        { "C13", 2.2e-08, nullptr, 0 },
    };
    // SWITCH_CLEAN_CHANNELS picks the network (0 lead, 1 clean); the channel
    // switches pick which volume wiper reaches the summing node; the mid
    // switch trades the lead mid pot for the boosted one.
    t.switches = {
        { "SWITCH_CLEAN_CHANNELS",
          { "r7 c4 c3 c5 r9 r8 c8 c6 c7 r25 r26 xu10 xu2 xu6 xu5 xu7 xu8 r4 r5",
            "r10 r11 r24 c13 c14 c9 c16 c12 c15 xu3 xu11 xu12 xu4 r13 c11 r23 r12 c10 r14 r15 r16 r17 r18 r19 r20 "
            "r21 r22 xu13 xu9 r2 r3",
            "", "" },
          1 },
        { "SWITCH_LEAD_3_CHANNEL", { "r2", "r3", "", "" }, 0 },
        { "SWITCH_CLEAN_1_CHANNEL", { "r4 xu6", "r5 xu5", "", "" }, 1 },
        { "SWITCH_MID_BOOST", { "r24 r9 xu12 c15 c5 c9", "xu11 c12 c8 c3 c16", "", "" }, 0 },
        { "SWITCH_LEAD_3_BOTTOM", { "r23", "", "", "" }, 0 },
        { "SWITCH_LEAD_4_BOTTOM", { "r14", "", "", "" }, 0 },
    };
    return t;
}();
} // namespace qv::stages
