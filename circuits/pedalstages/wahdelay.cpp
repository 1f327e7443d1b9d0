/*
 * Holds the constant component tables of eleven pedal stages (two wah, seven Samsara, two Chakra)
 * and the one function that passes them on for registration. Each table gives the type name, the
 * flags of the signal pins, the input and output pin names, the component rows and the texts that
 * describe the stage. No signal is processed here and the tables share no state, so a value
 * changed in one stage leaves the others as they are. None of them sets outzFollowsParameters, the
 * flag sherff.cpp gives to stages whose output impedance moves with a pot.
 */
#include "circuits/pedalstages/wahdelay.h"

namespace qv::stages
{
// v45 carries 9 V in this stage.
extern const netliststagetable ostwah_input {
    "ostwah_input", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "R1", 10000, nullptr, 0 },
        { "R2", 5100000, nullptr, 0 },
        { "C1", 1e-8, nullptr, 0 },
        { "C2", 1e-8, nullptr, 0 },
        { "R3", 2200000, nullptr, 0 },
        { "R4", 1000000, nullptr, 0 },
        { "R5", 100000, nullptr, 0 },
        { "C3", 4.7e-6, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "transistor wah input", "Transistors", "Input stage of the Ostrel Wah.", "140618",
    stagefillorder::switchesBeforePins
};

// Two NPN stages around the inductor; the wah pot's wiper feeds Q2.
extern const netliststagetable ostwah_wah {
    "ostwah_wah", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "R1", 68000, nullptr, 0 },
        { "C1", 4.7e-8, nullptr, 0 },
        { "R2", 390, nullptr, 0 },
        { "R3", 22000, nullptr, 0 },
        { "C2", 2.2e-7, nullptr, 0 },
        { "R4", 1500, nullptr, 0 },
        { "R5", 33000, nullptr, 0 },
        { "R6", 47, nullptr, 0 },
        { "L1", 0.5, nullptr, 0 },
        { "R7", 82000, nullptr, 0 },
        { "C3", 4.7e-6, nullptr, 0 },
        { "R8", 470000, nullptr, 0 },
        { "R9", 470000, nullptr, 0 },
        { "R10", 1000, nullptr, 0 },
        { "R11", 10000, nullptr, 0 },
        { "C4", 2.2e-7, nullptr, 0 },
        { "C5", 1e-8, nullptr, 0 },
        { "RPOT_WAH", 100000, nullptr, 9 },
        { "POSITION_RPOT_WAH", 0.5, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "transistor wah", "Transistors", "Filter stage of the Ostrel Wah.", "140618",
    stagefillorder::switchesBeforePins
};

// The last input pin of each Samsara stage is the node of its bias source.
extern const netliststagetable samsara_input {
    "samsara_input", 5, stageflag::InA | stageflag::OutA, "InA N004", "OutA",
    {
        { "R1", 1000000, nullptr, 0 },
        { "C1", 1e-6, nullptr, 0 },
        { "R6", 47000, nullptr, 0 },
        { "C2", 1.5e-8, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "C3", 6.8e-10, nullptr, 0 },
        { "R3", 1000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp buffer", "Opamps", "Input stage of the Samsara", "141218",
    stagefillorder::switchesBeforePins
};

// The input list names two nodes, parted by a space, but the flags name one: InA carries the
// signal and has a flag, while the bias node N004 stands in the list alone. Values are in ohms and
// farads, so C2 at 1e-8 is 10 nF. The U1 row works the other way round from the passive rows: its
// model name is in the text field and its number is 0.
extern const netliststagetable samsara_bbd_input_lpf {
    "samsara_bbd_input_lpf", 5, stageflag::InA | stageflag::OutA, "InA N004", "OutA",
    {
        { "C1", 1e-6, nullptr, 0 },
        { "R1", 22000, nullptr, 0 },
        { "C2", 1e-8, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "R3", 22000, nullptr, 0 },
        { "C3", 2.2e-9, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp buffer lpf", "Opamps", "BBD LPF", "141218",
    stagefillorder::switchesBeforePins
};

// R1, R2, R3 and C2 have the same values as in samsara_bbd_input_lpf, but C3 is 1 nF instead of
// 2.2 nF and there is no C1 row. The bias node is N003 here, not N004, so the pin list cannot be
// copied from one filter to the other. The numbers are written out in both tables, and a change
// meant for both filters has to be made twice.
extern const netliststagetable samsara_bbd_output_lpf {
    "samsara_bbd_output_lpf", 5, stageflag::InA | stageflag::OutA, "InA N003", "OutA",
    {
        { "R1", 22000, nullptr, 0 },
        { "C2", 1e-8, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "R3", 22000, nullptr, 0 },
        { "C3", 1e-9, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp buffer lpf", "Opamps", "BBD LPF", "141218",
    stagefillorder::switchesBeforePins
};

// Keywords, category and description are the same as those of the two BBD filters above, so only
// the type name tells the three apart. Component names start afresh in each table: C1 is 2.2 uF
// here and 1 uF in samsara_bbd_input_lpf, and neither affects the other.
extern const netliststagetable samsara_expander_buffer {
    "samsara_expander_buffer", 5, stageflag::InA | stageflag::OutA, "InA N004", "OutA",
    {
        { "C1", 2.2e-6, nullptr, 0 },
        { "R1", 100000, nullptr, 0 },
        { "R2", 22000, nullptr, 0 },
        { "R3", 22000, nullptr, 0 },
        { "C2", 3.3e-9, nullptr, 0 },
        { "C3", 1.2e-9, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp buffer lpf", "Opamps", "BBD LPF", "141218",
    stagefillorder::switchesBeforePins
};

// The tone pot is a rheostat in series with C1 in the feedback.
extern const netliststagetable samsara_tone {
    "samsara_tone", 5, stageflag::InA | stageflag::OutA, "InA N004", "OutA",
    {
        { "R1", 20000, nullptr, 0 },
        { "R2", 30000, nullptr, 0 },
        { "C1", 1.5e-8, nullptr, 0 },
        { "R3", 12000, nullptr, 0 },
        { "R4", 20000, nullptr, 0 },
        { "C2", 2.2e-7, nullptr, 0 },
        { "RPOT_TONE", 50000, nullptr, 1 },
        { "POSITION_RPOT_TONE", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp buffer tone control", "Opamps", "Samsara tone control", "141218",
    stagefillorder::switchesBeforePins
};

// InA is the summed signal, InB the delay return; OutB is the feedback pot's
// wiper, OutA the mix.
extern const netliststagetable samsara_output {
    "samsara_output", 1, stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB, "InA InB N007", "OutA OutB",
    {
        { "R1", 10000, nullptr, 0 },
        { "R2", 1000, nullptr, 0 },
        { "C1", 1.5e-8, nullptr, 0 },
        { "C2", 1.5e-10, nullptr, 0 },
        { "C3", 1e-6, nullptr, 0 },
        { "R3", 1000000, nullptr, 0 },
        { "R4", 10000, nullptr, 0 },
        { "R5", 10000, nullptr, 0 },
        { "C4", 1e-8, nullptr, 0 },
        { "C5", 1e-6, nullptr, 0 },
        { "C6", 1e-6, nullptr, 0 },
        { "C7", 1e-6, nullptr, 0 },
        { "R6", 15000, nullptr, 0 },
        { "RPOT_LEVEL", 50000, nullptr, 1 },
        { "POSITION_RPOT_LEVEL", 0.5, nullptr, 0 },
        { "RPOT_FEEDBACK", 50000, nullptr, 1 },
        { "POSITION_RPOT_FEEDBACK", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp buffer tone control", "Opamps", "Samsara output and feedback", "141218",
    stagefillorder::switchesBeforePins
};

// OutB joins the inverting input through R6 and OutA through C4.
extern const netliststagetable samsara_input_network {
    "samsara_input_network", 1, stageflag::InA | stageflag::OutA | stageflag::OutB, "InA N005", "OutA OutB",
    {
        { "C1", 1e-6, nullptr, 0 },
        { "R1", 20000, nullptr, 0 },
        { "R2", 30000, nullptr, 0 },
        { "C2", 1.5e-8, nullptr, 0 },
        { "R3", 47000, nullptr, 0 },
        { "R4", 39000, nullptr, 0 },
        { "R5", 39000, nullptr, 0 },
        { "C3", 2.2e-6, nullptr, 0 },
        { "R6", 20000, nullptr, 0 },
        { "C4", 4.7e-7, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp buffer shape control", "Opamps", "Samsara loop input shape", "141218",
    stagefillorder::switchesBeforePins
};

// The level pot takes two rows tied together by name: RPOT_LEVEL gives its full resistance, 100
// kilohms, and POSITION_RPOT_LEVEL its setting, 0.5. Renaming one without the other would break
// the pair. The last field is nonzero only on the RPOT row, as with the other pots in these
// tables; samsara_output has a pot of the same name, but with 50 kilohms.
extern const netliststagetable chakra_output {
    "chakra_output", 5, stageflag::InA | stageflag::OutA, "InA N005", "OutA",
    {
        { "C1", 1e-6, nullptr, 0 },
        { "R1", 1000000, nullptr, 0 },
        { "C2", 1e-6, nullptr, 0 },
        { "C3", 1e-6, nullptr, 0 },
        { "R2", 47000, nullptr, 0 },
        { "R3", 1000000, nullptr, 0 },
        { "RPOT_LEVEL", 100000, nullptr, 1 },
        { "POSITION_RPOT_LEVEL", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp level", "Opamps", "Chakra output level", "141219",
    stagefillorder::switchesBeforePins
};

// There are no RPOT or POSITION rows, so the stage has fixed values and no control, although it
// shares the keywords "opamp level" with chakra_output. Its second input node is N001 where
// chakra_output has N005: these numbers belong to the single stage and must be set for each one.
extern const netliststagetable chakra_input {
    "chakra_input", 5, stageflag::InA | stageflag::OutA, "InA N001", "OutA",
    {
        { "R1", 2200000, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "C1", 1e-6, nullptr, 0 },
        { "C2", 1e-7, nullptr, 0 },
        { "R3", 1000000, nullptr, 0 },
        { "R4", 1000000, nullptr, 0 },
        { "C3", 1e-6, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp level", "Opamps", "Chakra input buffer", "141219",
    stagefillorder::switchesBeforePins
};
} // namespace qv::stages

// Registers the eleven stages when called; defining a table does not do it. A new stage therefore
// needs its table above, a QV_NETLIST_STAGE line in the header and its name in this list, all
// spelled alike, and the same spelling again as the first string of the table. The tables are
// written extern const because a plain const at namespace scope would be private to this source
// file unless a declaration before it said otherwise.
void registerWahAndDelayPedalCircuits()
{
    // samsara_output's OutB hangs behind C7 and R6 with no DC path of its
    // own; the simulator driver shunts such nodes, so its decks solve as
    // written.
    qv::registerNetlistStages<ostwah_input, ostwah_wah, samsara_input, samsara_bbd_input_lpf,
                              samsara_bbd_output_lpf, samsara_expander_buffer, samsara_tone, samsara_output,
                              samsara_input_network, chakra_output, chakra_input>();
}
