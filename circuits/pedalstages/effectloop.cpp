/*
 * Describes a set of circuit stages as constant data and hands them all to the circuit registry in
 * one call. The tables are filled by position, so the empty braces and nullptr hold the places of
 * unused lists, and dropping one shifts everything behind it. Flags and pin lists are stated
 * separately: ratdiode sets both OutA and OutC yet lists only OutC as its output pin. The tables
 * hold values and no wiring, so a row name such as R1 has a meaning only inside its own stage.
 * extern gives the tables external linkage, which a const at namespace scope lacks by default.
 */
#include "circuits/pedalstages/effectloop.h"

namespace qv::stages
{
// Three 1N4007 drops each way to ground, D5 shared by both polarities; the
// source impedance of the driving circuit stands in front of R1.
extern const netliststagetable passive_diode_clipper {
    "passive_diode_clipper", 4, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "R1", 10000, nullptr, 0 },
        { "META_OUTZ_RInA", 1000, nullptr, 0 },
        { "D1", 0, "1N4007", 0 },
        { "D2", 0, "1N4007", 0 },
        { "D3", 0, "1N4007", 0 },
        { "D4", 0, "1N4007", 0 },
        { "D5", 0, "1N4007", 0 },
    },
    {}, {}, {}, nullptr,
    "diode clip overdrive", "Distortion", "Passive diode clipping circuit", "140618",
    stagefillorder::switchesBeforePins
};

// N001 (7.5 V) and P001 (15 V) are the bias nodes, pins after InA.
extern const netliststagetable bkrg_dummy_effectsend {
    "bkrg_dummy_effectsend", 1, stageflag::InA | stageflag::OutA, "InA N001 P001", "OutA",
    {
        { "R6", 1000000, nullptr, 0 },
        { "R7", 464000, nullptr, 0 },
        { "R8", 1000000, nullptr, 0 },
        { "C5", 1e-7, nullptr, 0 },
        { "R9", 22100, nullptr, 0 },
        { "R10", 22100, nullptr, 0 },
        { "C6", 2e-7, nullptr, 0 },
        { "C7", 2.2e-8, nullptr, 0 },
        { "R11", 464000, nullptr, 0 },
        { "R12", 10000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "nada", "Transistors", "Dummy effect send section of the Brackenrig", "140618",
    stagefillorder::switchesBeforePins
};

// The one stage of this group with two signal inputs, so InB is flagged as well as InA and both
// stand in the pin list, InA first. R1 to R4 are separate rows that happen to share a value:
// changing one leaves the other three at 100000. Values are plain ohms and farads without
// suffixes, so 2.2e-8 is 22 nF and 1e-10 is 100 pF.
extern const netliststagetable bkrg_reverb_merge {
    "bkrg_reverb_merge", 1, stageflag::InA | stageflag::InB | stageflag::OutA, "InA InB", "OutA",
    {
        { "R1", 100000, nullptr, 0 },
        { "R2", 100000, nullptr, 0 },
        { "R3", 100000, nullptr, 0 },
        { "R4", 100000, nullptr, 0 },
        { "C1", 1e-7, nullptr, 0 },
        { "R5", 100, nullptr, 0 },
        { "C2", 2.2e-8, nullptr, 0 },
        { "C3", 1e-10, nullptr, 0 },
        { "R6", 1000000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "nada", "Opamps", "2 signal merge section. Used in Brackenrig.", "140618",
    stagefillorder::switchesBeforePins
};

// v3 is an input pin behind InA and has no component row, so this table does not fix its voltage;
// p90output, by contrast, carries a supply value of its own in row v90. Taken as one RC section,
// C1 and R2 have their corner at 1 / (2 pi x 470000 x 1e-8), about 34 Hz, which fits the slight
// high pass named in the description.
extern const netliststagetable p90input {
    "p90input", 1, stageflag::InA | stageflag::OutA, "InA v3", "OutA",
    {
        { "C1", 1e-8, nullptr, 0 },
        { "R2", 470000, nullptr, 0 },
        { "R1", 10000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp input phase 90", "Opamps", "Simple input stage with slight high pass.", "140618",
    stagefillorder::switchesBeforePins
};

// The test source drives dcinput; the collector node is named cathode and
// stands in for OutA, which no text holds.
extern const netliststagetable p90output {
    "p90output", 12, stageflag::InA | stageflag::OutA | stageflag::OutC, "InA dcinput N001", "OutC",
    {
        { "v90", 3, nullptr, 0 },
        { "R1", 150000, nullptr, 0 },
        { "R2", 56000, nullptr, 0 },
        { "R3", 150000, nullptr, 0 },
        { "C1", 5e-8, nullptr, 0 },
        { "R4", 150000, nullptr, 0 },
    },
    {}, {}, { { "InA", "dcinput" }, { "cathode", "OutA" } }, nullptr,
    "Transistors input phase 90", "Transistors", "Simple output stage with slight high pass.", "140618",
    stagefillorder::switchesBeforePins
};

// Differs from p90input in R2, which is 1000000 instead of 470000, and in the added rows R3, R4
// and C2. With the same 10 nF for C1, the RC corner of C1 and R2 moves from about 34 Hz down to
// about 16 Hz. Keywords, category and description are the same as those of p90input, so only the
// type name tells the two apart in the registry.
extern const netliststagetable p90input_b {
    "p90input_b", 1, stageflag::InA | stageflag::OutA, "InA v3", "OutA",
    {
        { "C1", 1e-8, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "R1", 10000, nullptr, 0 },
        { "R3", 10000, nullptr, 0 },
        { "R4", 2200, nullptr, 0 },
        { "C2", 1e-8, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp input phase 90", "Opamps", "Simple input stage with slight high pass.", "140618",
    stagefillorder::switchesBeforePins
};

// The DC curve of the PNP stage is made monotonic before it becomes a table.
extern const netliststagetable p90output_b {
    "p90output_b", 12, stageflag::InA | stageflag::OutA | stageflag::OutC, "InA dcinput N001", "OutC",
    {
        { "v90", 5.1, nullptr, 0 },
        { "R1", 150000, nullptr, 0 },
        { "R2", 56000, nullptr, 0 },
        { "R3", 150000, nullptr, 0 },
        { "C1", 1e-7, nullptr, 0 },
        { "R4", 150000, nullptr, 0 },
        { "C2", 6.8e-10, nullptr, 0 },
    },
    {}, {}, { { "cathode", "OutA" } }, "dcmonotonic",
    "Transistors input phase 90", "Transistors", "Simple output stage with slight high pass.", "140618",
    stagefillorder::switchesBeforePins
};

// A pot takes two rows joined by name: RPOT_GAIN holds the total resistance, and
// POSITION_RPOT_GAIN, the same name behind a prefix, holds the setting, here halfway. Renaming one
// without the other breaks the pair. The number that closes a row is 0 except on pot rows, and it
// differs between pots: 1 here, 7 in ratdiode and ratvolume, 15 in the Zenman and Om stages. Row
// U1 has no number of its own; its text names the op-amp model. N004 is a second input pin without
// a row.
extern const netliststagetable ratop {
    "ratop", 5, stageflag::InA | stageflag::OutA, "InA N004", "OutA",
    {
        { "R1", 1000000, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "R3", 1000, nullptr, 0 },
        { "C1", 2.2e-8, nullptr, 0 },
        { "C2", 1e-9, nullptr, 0 },
        { "R4", 560, nullptr, 0 },
        { "R5", 47, nullptr, 0 },
        { "C3", 2.2e-6, nullptr, 0 },
        { "C4", 4.7e-6, nullptr, 0 },
        { "C5", 1e-10, nullptr, 0 },
        { "RPOT_GAIN", 100000, nullptr, 1 },
        { "POSITION_RPOT_GAIN", 0.5, nullptr, 0 },
        { "META_OUTZ_RinA", 35000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op rat clip input", "Opamps", "Gain and clipping stage.", "140827",
    stagefillorder::switchesBeforePins
};

// The diodes clip at OutA; the tone pot and C2 behind them give OutC.
extern const netliststagetable ratdiode {
    "ratdiode", 4, stageflag::InA | stageflag::OutA | stageflag::OutC | stageflag::outzFollowsParameters, "InA", "OutC",
    {
        { "R2", 1000, nullptr, 0 },
        { "C1", 4.7e-6, nullptr, 0 },
        { "R3", 1500, nullptr, 0 },
        { "C2", 3.3e-9, nullptr, 0 },
        { "D1", 0, "1N914", 0 },
        { "D2", 0, "1N914", 0 },
        { "META_OUTZ_RinA", 1, nullptr, 0 },
        { "POSITION_RPOT_TONE", 0.5, nullptr, 0 },
        { "RPOT_TONE", 100000, nullptr, 7 },
    },
    {}, {}, {}, nullptr,
    "op rat clip diode tone", "Distortion", "Diode saturation and tone stage.", "140901",
    stagefillorder::switchesBeforePins
};

// JFET source follower behind the coupling capacitor, volume pot at the output.
extern const netliststagetable ratvolume {
    "ratvolume", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 2.2e-8, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "R3", 10000, nullptr, 0 },
        { "C2", 1e-6, nullptr, 0 },
        { "META_OUTZ_RinA", 1, nullptr, 0 },
        { "POSITION_RPOT_VOLUME", 1, nullptr, 0 },
        { "RPOT_VOLUME", 100000, nullptr, 7 },
    },
    {}, {}, {}, nullptr,
    "op rat volume fet", "Transistors", "Output buffer and volume stage.", "140901",
    stagefillorder::switchesBeforePins
};

// A buffer with no pot and no switch, so nothing in its table is a control. Taken as RC pairs, C1
// with R2 has its corner near 0.7 Hz and R1 with C2 near 7.2 MHz, both far outside the audible
// range. Raising C2 by a factor of a thousand, an easy slip in the exponent, would bring the upper
// corner down to about 7.2 kHz.
extern const netliststagetable zenman_input {
    "zenman_input", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 2.2e-7, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "R1", 1000, nullptr, 0 },
        { "C2", 2.2e-11, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op input buffer zenman", "Opamps", "Input buffer.", "141127",
    stagefillorder::switchesBeforePins
};

// SWITCH_FAT 0 takes C1 out of the leg to ground.
extern const netliststagetable zenman_dist {
    "zenman_dist", 3, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C3", 3.3e-8, nullptr, 0 },
        { "R7", 47000, nullptr, 0 },
        { "C6", 2.2e-7, nullptr, 0 },
        { "R8", 470, nullptr, 0 },
        { "R9", 22000, nullptr, 0 },
        { "C5", 4.7e-11, nullptr, 0 },
        { "C1", 4.7e-7, nullptr, 0 },
        { "RPOT_GAIN", 1000000, nullptr, 15 },
        { "POSITION_RPOT_GAIN", 1, nullptr, 0 },
        { "D2", 0, "1N914", 0 },
        { "D1", 0, "1N914", 0 },
        { "D3", 0, "1N914", 0 },
        { "D4", 0, "1N914", 0 },
        { "D5", 0, "1N914", 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {
        { "SWITCH_FAT", { "c1", "", "", "" }, 0 },
    },
    {}, {}, nullptr,
    "op dist gain zenman", "Opamps", "Input buffer.", "141127",
    stagefillorder::switchesBeforePins
};

// Two independent pots, each with its own position row. Both are 10000 ohms and both start at 0.5,
// so a mix-up of TONE and LEVEL would not show in the starting values, only once one of them is
// moved. Unlike zenman_dist and zenman_boost the stage has no switch, hence the three empty lists
// behind the rows.
extern const netliststagetable zenman_tone {
    "zenman_tone", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 4.7e-7, nullptr, 0 },
        { "R1", 22000, nullptr, 0 },
        { "R2", 33000, nullptr, 0 },
        { "C2", 3.3e-8, nullptr, 0 },
        { "RPOT_TONE", 10000, nullptr, 15 },
        { "POSITION_RPOT_TONE", 0.5, nullptr, 0 },
        { "RPOT_LEVEL", 10000, nullptr, 15 },
        { "POSITION_RPOT_LEVEL", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op tone gain zenman", "Opamps", "Tone and level.", "141127",
    stagefillorder::switchesBeforePins
};

// R5 shorts the boost pot until SWITCH_BOOST 1 takes it out.
extern const netliststagetable zenman_boost {
    "zenman_boost", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 4.7e-7, nullptr, 0 },
        { "R1", 22000, nullptr, 0 },
        { "R2", 22000, nullptr, 0 },
        { "C2", 4.7e-10, nullptr, 0 },
        { "R3", 100, nullptr, 0 },
        { "R4", 1000, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "RPOT_BOOST", 100000, nullptr, 15 },
        { "POSITION_RPOT_BOOST", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {
        { "SWITCH_BOOST", { "", "r5", "", "" }, 0 },
    },
    {}, {}, nullptr,
    "op tone gain boost zenman", "Opamps", "Boost.", "141127",
    stagefillorder::switchesBeforePins
};

// The op-amp output is named SlewRateOutA, so a model with a slew rate in row U1
// limits it.
extern const netliststagetable om_input {
    "om_input", 5, stageflag::InA | stageflag::OutA, "InA N005", "OutA",
    {
        { "C1", 2.2e-10, nullptr, 0 },
        { "R1", 10000, nullptr, 0 },
        { "R3", 2200000, nullptr, 0 },
        { "R2", 2200000, nullptr, 0 },
        { "C2", 2.2e-6, nullptr, 0 },
        { "C3", 2.2e-10, nullptr, 0 },
        { "R4", 5600, nullptr, 0 },
        { "C4", 2.2e-6, nullptr, 0 },
        { "RPOT_GAIN", 50000, nullptr, 15 },
        { "POSITION_RPOT_GAIN", 1, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op input buffer om", "Opamps", "Input buffer.", "141127",
    stagefillorder::switchesBeforePins
};

// BJT into JFET; SLEW_RATE limits the stage's kernel.
extern const netliststagetable om_stage1 {
    "om_stage1", 12, stageflag::InA | stageflag::OutA, "InA N001", "OutA",
    {
        { "R2", 22000, nullptr, 0 },
        { "C1", 4.7e-8, nullptr, 0 },
        { "R3", 220000, nullptr, 0 },
        { "C2", 2.2e-6, nullptr, 0 },
        { "v90", 9, nullptr, 0 },
        { "R5", 10000, nullptr, 0 },
        { "R4", 5600, nullptr, 0 },
        { "R6", 2200, nullptr, 0 },
        { "META_OUTZ_RInA", 25000, nullptr, 0 },
        { "SLEW_RATE", 500000, nullptr, 0 },
    },
    {}, {}, { { "cathode", "0" } }, nullptr,
    "om transistor clip dist", "Transistors", "Distortion stage.", "141128",
    stagefillorder::switchesBeforePins
};

// The level pot stands before the tone pot here and after it in zenman_tone, and the first row is
// R5, not R1. A row therefore has to be looked up by its name; its index says nothing that holds
// across stages. N007 is an input pin behind InA without a component row, in the same way as N005
// in om_input and N001 in om_stage1.
extern const netliststagetable om_output {
    "om_output", 1, stageflag::InA | stageflag::OutA, "InA N007", "OutA",
    {
        { "R5", 10000, nullptr, 0 },
        { "C3", 1.5e-7, nullptr, 0 },
        { "R6", 100000, nullptr, 0 },
        { "C5", 5.6e-9, nullptr, 0 },
        { "R1", 68000, nullptr, 0 },
        { "C1", 2.2e-6, nullptr, 0 },
        { "R2", 2200, nullptr, 0 },
        { "R3", 22000, nullptr, 0 },
        { "RPOT_LEVEL", 50000, nullptr, 15 },
        { "POSITION_RPOT_LEVEL", 0.5, nullptr, 0 },
        { "RPOT_TONE", 50000, nullptr, 15 },
        { "POSITION_RPOT_TONE", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op output buffer om tone level gain", "Opamps", "Output buffer with tone and level adjust.", "141128",
    stagefillorder::switchesBeforePins
};

// R1 and R2 are equal, so as a divider they would halve the voltage across them and act as 1100000
// ohms in parallel. They have to change together if that midpoint is to stay in the middle:
// 2200000 against 1000000 would move it to about 31 or 69 percent, depending on which of the two
// is lowered.
extern const netliststagetable nv7000_input {
    "nv7000_input", 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 1e-6, nullptr, 0 },
        { "R3", 10000, nullptr, 0 },
        { "C3", 1e-10, nullptr, 0 },
        { "R1", 2200000, nullptr, 0 },
        { "R2", 2200000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op buffer", "Opamps", "Input buffer", "150203",
    stagefillorder::switchesBeforePins
};

// The whole buffer in one piece, while the two stages that follow hold the same circuit cut in
// half. Each row here appears in exactly one half with the same value: C1, R1, R2, META_OUTZ_RInA
// and U1 in nv7000_preoutbuffer_a, the others in nv7000_preoutbuffer_b. A value changed here has
// to be changed there too, or the pair no longer matches the whole; R4, for example, is 100 both
// here and in the second half.
extern const netliststagetable nv7000_preoutbuffer {
    "nv7000_preoutbuffer", 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 1e-7, nullptr, 0 },
        { "R1", 82000, nullptr, 0 },
        { "R2", 20000, nullptr, 0 },
        { "C2", 0.00022, nullptr, 0 },
        { "R3", 100000, nullptr, 0 },
        { "R4", 100, nullptr, 0 },
        { "C3", 2e-10, nullptr, 0 },
        { "C4", 0.00022, nullptr, 0 },
        { "R6", 10000, nullptr, 0 },
        { "R7", 1000, nullptr, 0 },
        { "META_OUTZ_RInA", 38000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op buffer", "Opamps", "intermediate buffer", "150203",
    stagefillorder::switchesBeforePins
};

// The first half of nv7000_preoutbuffer, up to the buffer.
extern const netliststagetable nv7000_preoutbuffer_a {
    "nv7000_preoutbuffer_a", 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 1e-7, nullptr, 0 },
        { "R1", 82000, nullptr, 0 },
        { "R2", 20000, nullptr, 0 },
        { "META_OUTZ_RInA", 38000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op buffer", "Opamps", "intermediate buffer", "150205",
    stagefillorder::switchesBeforePins
};

// The passive second half of nv7000_preoutbuffer.
extern const netliststagetable nv7000_preoutbuffer_b {
    "nv7000_preoutbuffer_b", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C2", 0.00022, nullptr, 0 },
        { "R3", 100000, nullptr, 0 },
        { "R4", 100, nullptr, 0 },
        { "C3", 2e-10, nullptr, 0 },
        { "C4", 0.00022, nullptr, 0 },
        { "R6", 10000, nullptr, 0 },
        { "R7", 1000, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "op buffer", "Opamps", "intermediate buffer", "150205",
    stagefillorder::switchesBeforePins
};

// Gives the same META_OUTZ_RInA value, 38000, as nv7000_preoutbuffer and its first half. The
// keywords and the description are also shared with those stages and with nv_lastdriver, so a
// search by text finds them all and the type name has to decide. As one RC section, R1 and C1 have
// their corner near 159 kHz, above the audible range.
extern const netliststagetable nv_postlimiter {
    "nv_postlimiter", 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 1e-10, nullptr, 0 },
        { "R1", 10000, nullptr, 0 },
        { "R2", 1000, nullptr, 0 },
        { "META_OUTZ_RInA", 38000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op buffer", "Opamps", "intermediate buffer", "150204",
    stagefillorder::switchesBeforePins
};

// Four of the five capacitors are 0.00022 farads, that is 220 uF, while C2 is 68 pF, more than
// three million times smaller; the exponents deserve care when a row is copied. The resistor names
// jump from R4 to R6, as they go from R4 to R6 in nv7000_preoutbuffer, so the numbers are labels
// and need not be consecutive. Unlike nv_postlimiter the stage states no META_OUTZ_RInA.
extern const netliststagetable nv_lastdriver {
    "nv_lastdriver", 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "R1", 100000, nullptr, 0 },
        { "C1", 0.00022, nullptr, 0 },
        { "C2", 6.8e-11, nullptr, 0 },
        { "R2", 100, nullptr, 0 },
        { "R3", 36000, nullptr, 0 },
        { "C3", 0.00022, nullptr, 0 },
        { "R4", 15000, nullptr, 0 },
        { "R6", 100000, nullptr, 0 },
        { "C4", 0.00022, nullptr, 0 },
        { "R7", 10000, nullptr, 0 },
        { "R8", 1000, nullptr, 0 },
        { "R9", 2000, nullptr, 0 },
        { "C5", 0.00022, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "op buffer", "Opamps", "intermediate buffer", "150204",
    stagefillorder::switchesBeforePins
};
} // namespace qv::stages

// A stage takes part in three places that have to agree: its table above, its QV_NETLIST_STAGE
// line in the header and its name in this list. A table left out of the list still compiles, since
// nothing else here refers to it, but this call then does not register it.
void registerPedalStageCircuits()
{
    // The template arguments are the names seen at global scope, which the header declares, and
    // not the tables of the same names in qv::stages. The list follows the order of the tables, so
    // the two can be compared from top to bottom when a stage is added or removed.
    qv::registerNetlistStages<passive_diode_clipper, bkrg_dummy_effectsend, bkrg_reverb_merge, p90input,
                              p90output, p90input_b, p90output_b, ratop, ratdiode, ratvolume, zenman_input,
                              zenman_dist, zenman_tone, zenman_boost, om_input, om_stage1, om_output,
                              nv7000_input, nv7000_preoutbuffer, nv7000_preoutbuffer_a,
                              nv7000_preoutbuffer_b, nv_postlimiter, nv_lastdriver>();
}
