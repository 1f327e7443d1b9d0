/*
 * Keeps the expected definition of the pedal stages in one constant table and supplies the
 * functions that build the stages and fill the registry. A row from stages() carries a make
 * pointer; calling it with the row's type and a stored ValueTree yields the same circuit in float
 * and in double, ready to be held against the row's texts. The direct template turns a stage class
 * template into that plain pointer, which lets unrelated classes share one table. The text in
 * registeredBy links a row to its entry in registrationFunctions(). Reading either table builds no
 * circuit and registers nothing: the caller does that by calling the pointers.
 */
#pragma once

// Every pedal-stage type as its tables give it, in registration order, for
// the definition and deck tests. The rows are written compactly: "name=value"
// for a plain row, "name=value@taper" for a pot, "name:text" for a device or
// derived row (no row text holds a blank).

#include "circuits/pedalstages/choruspedal.h"
#include "circuits/pedalstages/diodegate.h"
#include "circuits/pedalstages/dynamics.h"
#include "circuits/pedalstages/effectloop.h"
#include "circuits/pedalstages/greener.h"
#include "circuits/pedalstages/sherff.h"
#include "circuits/pedalstages/wahdelay.h"
#include "tests/circuits/pedalstages/stagefixture.h"

#include <memory>
#include <vector>

namespace pedalcases
{
// One switch of a stage and the parts each position takes out of the circuit. The sense follows
// from the diode gate: position 2 of SWITCH_DIODE_OPENED_CLOSED lists "rdiodeshunt", and the
// simulator test that selects 2 reckons with the two diodes and R32 but without the shunt. Reading
// the lists as the parts left in would turn every switch round.
struct switchrow
{
    // The parameter name that selects the position, as in
    // gate->addParameter("SWITCH_DIODE_OPENED_CLOSED", 2, true). It must match the stage's own
    // spelling.
    const char* name;
    // Indexed from 0, with part names separated by blanks: "d1 d2 rdiodeshunt" names three parts.
    // Case is not kept in step with the component rows ("r8" here, "R8=1" there), so looking a
    // part up in the rows must ignore case. Give all four texts in a new row, because an entry
    // left out of the braces becomes a null pointer and not an empty text.
    const char* positions[4];
    // Index into positions, from 0 to 3. The diode gates have 1 for SWITCH_DIODE_OPENED_CLOSED,
    // which selects "d1 d2": the diodes are out by default, and this is why the DC sweep test of
    // the gate sets the switch to 2 first.
    int defaultPosition;
};

// A float and a double instance made as the registry's creators make them,
// for types the registry does not hold.
struct madepair
{
    // The pair owns both circuits, so it can be moved but not copied; a caller keeps the returned
    // pair alive for as long as it uses either circuit.
    std::unique_ptr<spicecircuit<float>> f;
    // The same stage type and the same stored values as f, so a difference between the two comes
    // from the sample type alone.
    std::unique_ptr<spicecircuit<double>> d;
};

// Takes the class template itself, not one instance of it, because the body needs it with float
// and with double. Each &direct<Stage> has the same signature whatever the stage, and so fits the
// make field of expectedstage.
template <template <typename> class Stage>
madepair direct(const char* type, const juce::ValueTree& stored)
{
    // A ValueTree is a handle to shared data, so passing stored itself would let both circuits and
    // the caller work on one set of properties. createCopy gives each circuit a deep copy of its
    // own, and a value written by one can't show up in the other or in the caller's tree. The
    // braces also fix the order: the float circuit is made before the double one.
    return { makeStage<Stage, float>(type, stored.createCopy()), makeStage<Stage, double>(type, stored.createCopy()) };
}

// An aggregate filled by position, so the order of the fields is the layout of each row in
// stages(). Many neighbours are const char*, and two swapped texts still compile; check a new row
// against this list field by field. The texts point to string literals, which live as long as the
// program and need no owner, but == on them compares addresses, so compare them as strings.
struct expectedstage
{
    // Identifies the row: no two rows share a type, while descriptions do repeat ("BBD LPF" stands
    // in three rows). It is also the first argument to hand to make, as the function has no type
    // name of its own.
    const char* type;
    // A function and not a finished madepair, for two reasons: each call gives fresh circuits with
    // the stored values the caller picks, and the row stays copyable. The vector copies its rows
    // out of the braced list, which a member holding unique_ptr would forbid.
    madepair (*make)(const char*, const juce::ValueTree&);
    // Must equal one of the names in registrationFunctions() letter for letter, as the link is by
    // text only. Match by this name and not by position: vcl2_driver is the last row of the table,
    // while addVcl2DriverRow is the fourth function.
    const char* registeredBy;     // the registration function of its family
    // Being a bool among texts, it also guards the layout: a text left out before it puts true
    // where a const char* is wanted, and the row doesn't compile.
    bool registered;              // false: kept out until it can be analysed
    // Can't be worked out from the component rows, so it has to be given: charma_input has 1 and
    // samsara_input has 5, though both hold a U1:ideal_opamp.
    int kind;
    // Names separated by blanks, where the sequence counts: "InA N001 P001" is three pins, and
    // sorting them would change the expectation. Besides signal inputs the list takes in other
    // driven nodes, such as v3 or VPP.
    const char* inputs;           // pin order
    // Same form as inputs. The stage's output need not be OutA: guv_diode_tone and ratdiode have
    // OutC here.
    const char* outputs;
    // A list in its own right, not inputs and outputs put together. In charma_input the pin v3 is
    // an input but isn't listed here, and in guv_diode_tone OutA is listed though the only output
    // is OutC.
    const char* analysed;         // flag bytes 0..6 by node name
    // The separator is a bar with a blank on each side because a flag name can itself hold a
    // blank: splitting "impedance notify" at blanks would make two flags of one.
    const char* otherFlags;       // "impedance notify", ... joined by " | "
    // Split at blanks first, then at "=" or ":", then at "@": "RPOT=500000@15" is the pot RPOT
    // with value 500000 and taper 15, and "D1:1N914" is the device D1. Where a text runs over
    // several literals, the compiler joins them with nothing between, so each but the last must
    // end in a blank; without it "D2:1N914 " and "U1:ideal_opamp" would become one row. Find a
    // pot's position by its name, POSITION_ plus the pot's name: it follows the pot in ts_clipping
    // but comes before it in diodenoisegate_b.
    const char* rows;
    // A vector because the number varies: {} for a stage without switches, one entry for
    // zenman_dist, two for each diode gate. It is the one field that owns memory, so copying a row
    // copies these entries while the texts stay shared.
    std::vector<switchrow> switches;
    // Blanks separate the pairs and ">" the two nodes of a pair: "InA>dcinput cathode>OutA" is InA
    // with dcinput, then cathode with OutA. The second node can be "0", which is ground in a SPICE
    // deck, as in om_stage1.
    const char* nodePairs;        // "first>second ..."
    // A further property outside the other fields, such as "dcmonotonic" in p90output_b.
    const char* extra;
    // Expected word for word, repeats included: mg_softclip2 has "distortion" twice, so tidying
    // the text here would change what the row expects.
    const char* keywords;
    // Here the bar has no blanks round it, unlike in otherFlags. Split at the bar alone, since a
    // category may hold a blank: "Tube stages" is one category, "Opamps|Filters" is two.
    const char* categories;       // joined by "|"
    // Expected exactly as written, with or without a final full stop: "Input buffer." and "Input
    // buffer" both occur.
    const char* description;
    // Six digits held as text, like its neighbours. Nothing but texts follows switches, so a row
    // that lacks one of them still compiles: the later texts move up one field and this last one
    // is left null. A null here therefore means that a text is missing further up in the row.
    const char* date;
};

// The registration functions of the pedal stages in the order the registry
// fill calls them.
inline const std::vector<std::pair<const char*, void (*)()>>& registrationFunctions()
{
    // Built on the first call and kept until the program ends; C++ makes that first call
    // thread-safe. Only addresses are stored, so nothing is registered until a caller runs the
    // second member of a pair. Name and pointer are typed separately: a wrong name compiles, but
    // then no longer matches registeredBy in stages(). A new function must take no arguments and
    // return void to fit, and its place in the list is its place in the calling order.
    static const std::vector<std::pair<const char*, void (*)()>> functions {
        { "registerGreenerCircuits", &registerGreenerCircuits },
        { "registerSherffCircuits", &registerSherffCircuits },
        { "registerChorusPedalCircuits", &registerChorusPedalCircuits },
        { "addVcl2DriverRow", &addVcl2DriverRow },
        { "registerWahAndDelayPedalCircuits", &registerWahAndDelayPedalCircuits },
        { "registerPedalStageCircuits", &registerPedalStageCircuits },
        { "registerDiodeGateCircuits", &registerDiodeGateCircuits },
    };
    // A reference to the one shared list, so it may be kept without copying.
    return functions;
}

// Gives the rows grouped by family, the same ones on each call. To check a type, add its header
// above and a row here, and name its registration function in registeredBy; a family that is new
// also needs an entry in registrationFunctions().
inline const std::vector<expectedstage>& stages()
{
    // Filled once, on the first call. A row's first line runs from type to otherFlags, and the
    // component rows come next. The line that starts with the switches also holds nodePairs and
    // extra, and the last line runs from keywords to date. In p90output_b, for example, {},
    // "cathode>OutA", "dcmonotonic" means no switches, one node pair and one extra. Naming
    // &direct<Stage> here makes the compiler build each stage for float and double, so a stage
    // that fails with either type stops this header from compiling.
    static const std::vector<expectedstage> all {
    { "ts_input", &direct<ts_input>, "registerGreenerCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C2=2e-8 R1=10000 R2=10000 R3=510000",
      {}, "", "",
      "transistor tube screamer pedal", "Transistors|Buffers", "The input stage of a Greener pedal.", "140618" },
    { "ts_clipping", &direct<ts_clipping>, "registerGreenerCircuits", true, 3, "InA", "OutA", "InA OutA", "",
      "C3=1e-6 R7=10000 C6=4.7e-8 R8=4700 R9=51000 C5=5.1e-11 RPOT=500000@15 POSITION_RPOT=1 D1:1N914 D2:1N914 "
      "U1:ideal_opamp",
      {}, "", "",
      "opamp op-amp tube screamer", "Opamps|Distortion", "The clipping circuit of the Greener.", "140618" },
    { "ts_filter", &direct<ts_filter>, "registerGreenerCircuits", true, 5, "InA", "OutA", "InA OutA", "",
      "R11=1000 C7=2.2e-7 R12=10000 R13=1000 R14=220 C8=2.2e-7 RPOT=20000@16 POSITION_RPOT=0.1 U1:ideal_opamp",
      {}, "", "",
      "opamp op-amp filter tube screamer", "Opamps|Filters", "The tone section of the Greener.", "140618" },
    { "ts_output", &direct<ts_output>, "registerGreenerCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C9=1e-6 R15=1000 C10=1e-7 R17=510000 R18=510000 R19=10000 C11=1e-5 R20=470 R21=100000 RPOT=100000@15 "
      "POSITION_RPOT=1",
      {}, "", "",
      "transistor tube screamer", "Transistors|Buffers", "The output buffer stage of the Greener.", "140618" },
    { "guv_diode_tone", &direct<guv_diode_tone>, "registerSherffCircuits", true, 4, "InA", "OutC", "InA OutA OutC", "impedance notify",
      "C8=2.2e-7 R8=1500 R9=680 C9=1e-7 C10=2.2e-7 C11=4e-9 R10=680 C12=1e-8 R11=100 C13=6.8e-8 R12=22000 "
      "C14=4.7e-10 R2=1000 META_OUTZ_RinA=1 POSITION_RPOT_TREBLE=1 RPOT_TREBLE=10000@7 RPOT_BASS=10000@7 "
      "POSITION_RPOT_BASS=1 RPOT_MID=10000@7 POSITION_RPOT_MID=1 RPOT_VOLUME=100000@7 POSITION_RPOT_VOLUME=1 "
      "D1:REDLED1 D2:REDLED1",
      {}, "", "",
      "diode guvnor tone sheriff sher'ff", "Distortion", "The diode & tone circuit of the Sher'ff.", "140618" },
    { "guv_toneshape_opamp", &direct<guv_toneshape_opamp>, "registerSherffCircuits", true, 5, "InA", "OutA", "InA OutA", "",
      "C1=2.2e-7 R2=10000 C2=1e-7 C3=2.2e-10 R3=680000 R4=1000000000 META_OUTZ_RinA=1000 U2:ideal_opamp",
      {}, "", "",
      "guvnor opamp diode sheriff sher'ff clip", "Distortion", "Diode & fixed gain clipping circuit of the Sher'ff.", "140618" },
    { "guv_gain_opamp", &direct<guv_gain_opamp>, "registerSherffCircuits", true, 5, "InA", "OutA", "InA OutA", "impedance notify",
      "Vbattery=4.5 R3=1000000 R4=2200000 C2=9.6e-9 C3=1e-7 C4=1.2e-10 R5=2200 META_OUTZ_RinA=1 "
      "RPOT_GAIN=100000@4 POSITION_RPOT_GAIN=1 U3:ideal_opamp",
      {}, "", "",
      "guvnor opamp diode sheriff sher'ff clip gain", "Distortion", "Variable gain circuit of the Sher'ff.", "140618" },
    { "ce2_input", &direct<ce2_input>, "registerChorusPedalCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C2=4.7e-8 R1=1000 R2=10000 R3=470000",
      {}, "", "",
      "transistor chorus boss ce2 input", "Transistors", "Input stage of the chorus.", "140618" },
    { "ce2_postmerge", &direct<ce2_postmerge>, "registerChorusPedalCircuits", true, 5, "InA InB", "OutA", "InA InB OutA", "",
      "R1=47000 R2=10000 C1=6.8e-9 C2=1e-10 C3=3.3e-8 R3=1000000 R4=47000 R5=47000 U1:ideal_opamp",
      {}, "", "",
      "opamp chorus boss ce2 output", "Opamps", "Output stage of the chorus.", "140618" },
    { "ce2_preshape", &direct<ce2_preshape>, "registerChorusPedalCircuits", true, 5, "InA", "OutA", "InA OutA", "",
      "C1=4.7e-7 C2=6.8e-9 C3=1e-10 R1=10000 R2=47000 R3=47000 R4=10000 U1:ideal_opamp",
      {}, "", "",
      "opamp chorus boss ce2 pre shape", "Opamps", "Shape stage of the chorus.", "140618" },
    { "ce2_wetpost", &direct<ce2_wetpost>, "registerChorusPedalCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "R1=56000 C1=3.3e-8 C2=3.3e-9 C3=8.2e-9 C4=4.7e-10 R2=330000 R3=10000 R4=10000 R5=10000 R6=10000",
      {}, "", "",
      "opamp chorus boss ce2 wet", "Transistors", "Wet post stage of the chorus.", "140618" },
    { "ce2_wetpre", &direct<ce2_wetpre>, "registerChorusPedalCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C1=3.3e-8 C2=3.3e-9 C3=8.2e-9 C4=4.7e-10 R1=10000 R2=10000 R3=10000 R4=100000 R5=10000",
      {}, "", "",
      "opamp chorus boss ce2 wet", "Transistors", "Wet pre stage of the chorus.", "140618" },
    { "mg_softclip", &direct<mg_softclip>, "registerChorusPedalCircuits", true, 3, "InA", "OutA", "InA OutA", "",
      "C3=1e-6 R7=10000 C6=4.7e-7 R8=30000 R9=1000 C5=1e-9 RPOT=470000@7 POSITION_RPOT=0.5 D1:1N914 D2:1N914 "
      "U1:ideal_opamp",
      {}, "", "",
      "opamp soft clip distortion", "Opamps|Distortion", "Soft clipping.", "140618" },
    { "mg_softclip2", &direct<mg_softclip2>, "registerChorusPedalCircuits", true, 3, "InA", "OutA", "InA OutA", "",
      "C3=1e-6 R7=10000 C6=1.7e-8 R8=2000 R9=200000 C5=1e-10 RPOT=200000@25 POSITION_RPOT=1 D1:1N914 D2:1N914 "
      "U1:ideal_opamp",
      {}, "", "",
      "opamp soft clip distortion distortion", "Opamps|Distortion", "Soft clipping.", "140618" },
    { "charma_input", &direct<charma_input>, "registerChorusPedalCircuits", true, 1, "InA v3", "OutA", "InA OutA", "",
      "C1=1e-7 R1=2200000 C2=1e-10 R2=47000 R3=100000 R4=2200000 C3=1e-5 R5=25000 R6=25000 R7=20000 "
      "RPOT_LEVEL=1000000@16 POSITION_RPOT_LEVEL=0.5 U1:ideal_opamp",
      {}, "", "",
      "opamp gain level high end", "Opamps", "Gain stage with high end reduction.", "141201" },
    { "charma_output", &direct<charma_output>, "registerChorusPedalCircuits", true, 1, "InA InB", "OutA", "InA InB OutA", "",
      "R1=100000 R2=22000 C1=1.2e-9 R3=47000 R4=47000 C2=1.2e-9 C3=3.3e-9 C4=4.7e-7 R5=3300 R6=10000 C5=1e-6 "
      "R7=22000 R8=1 RPOT_VIBRATO=10000@16 POSITION_RPOT_VIBRATO=0.5 U1:ideal_opamp",
      { { "SWITCH_VIBRATO", { "", "r8", "", "" }, 0 } }, "", "",
      "opamp gain level high end mix", "Opamps", "Mix stage with high end reduction.", "141201" },
    { "ce2b_postmerge", &direct<ce2b_postmerge>, "registerChorusPedalCircuits", true, 5, "InA InB", "OutA", "InA InB OutA", "",
      "R1=47000 R2=10000 C1=6.8e-9 C2=1e-10 C3=3.3e-8 R3=1000000 R4=47000 R5=47000 RPOT_LEVEL=250000@7 "
      "POSITION_RPOT_LEVEL=0.5 U1:ideal_opamp",
      {}, "", "",
      "opamp bass chorus boss ce2 output", "Opamps", "Output stage of bass chorus.", "150220" },
    { "ostwah_input", &direct<ostwah_input>, "registerWahAndDelayPedalCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "R1=10000 R2=5100000 C1=1e-8 C2=1e-8 R3=2200000 R4=1000000 R5=100000 C3=4.7e-6",
      {}, "", "",
      "transistor wah input", "Transistors", "Input stage of the Ostrel Wah.", "140618" },
    { "ostwah_wah", &direct<ostwah_wah>, "registerWahAndDelayPedalCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "R1=68000 C1=4.7e-8 R2=390 R3=22000 C2=2.2e-7 R4=1500 R5=33000 R6=47 L1=0.5 R7=82000 C3=4.7e-6 R8=470000 "
      "R9=470000 R10=1000 R11=10000 C4=2.2e-7 C5=1e-8 RPOT_WAH=100000@9 POSITION_RPOT_WAH=0.5",
      {}, "", "",
      "transistor wah", "Transistors", "Filter stage of the Ostrel Wah.", "140618" },
    { "samsara_input", &direct<samsara_input>, "registerWahAndDelayPedalCircuits", true, 5, "InA N004", "OutA", "InA OutA", "",
      "R1=1000000 C1=1e-6 R6=47000 C2=1.5e-8 R2=10000 C3=6.8e-10 R3=1000 U1:ideal_opamp",
      {}, "", "",
      "opamp buffer", "Opamps", "Input stage of the Samsara", "141218" },
    { "samsara_bbd_input_lpf", &direct<samsara_bbd_input_lpf>, "registerWahAndDelayPedalCircuits", true, 5, "InA N004", "OutA", "InA OutA", "",
      "C1=1e-6 R1=22000 C2=1e-8 R2=10000 R3=22000 C3=2.2e-9 U1:ideal_opamp",
      {}, "", "",
      "opamp buffer lpf", "Opamps", "BBD LPF", "141218" },
    { "samsara_bbd_output_lpf", &direct<samsara_bbd_output_lpf>, "registerWahAndDelayPedalCircuits", true, 5, "InA N003", "OutA", "InA OutA", "",
      "R1=22000 C2=1e-8 R2=10000 R3=22000 C3=1e-9 U1:ideal_opamp",
      {}, "", "",
      "opamp buffer lpf", "Opamps", "BBD LPF", "141218" },
    { "samsara_expander_buffer", &direct<samsara_expander_buffer>, "registerWahAndDelayPedalCircuits", true, 5, "InA N004", "OutA", "InA OutA", "",
      "C1=2.2e-6 R1=100000 R2=22000 R3=22000 C2=3.3e-9 C3=1.2e-9 U1:ideal_opamp",
      {}, "", "",
      "opamp buffer lpf", "Opamps", "BBD LPF", "141218" },
    { "samsara_tone", &direct<samsara_tone>, "registerWahAndDelayPedalCircuits", true, 5, "InA N004", "OutA", "InA OutA", "",
      "R1=20000 R2=30000 C1=1.5e-8 R3=12000 R4=20000 C2=2.2e-7 RPOT_TONE=50000@1 POSITION_RPOT_TONE=0.5 "
      "U1:ideal_opamp",
      {}, "", "",
      "opamp buffer tone control", "Opamps", "Samsara tone control", "141218" },
    { "samsara_output", &direct<samsara_output>, "registerWahAndDelayPedalCircuits", true, 1, "InA InB N007", "OutA OutB", "InA InB OutA OutB", "",
      "R1=10000 R2=1000 C1=1.5e-8 C2=1.5e-10 C3=1e-6 R3=1000000 R4=10000 R5=10000 C4=1e-8 C5=1e-6 C6=1e-6 "
      "C7=1e-6 R6=15000 RPOT_LEVEL=50000@1 POSITION_RPOT_LEVEL=0.5 RPOT_FEEDBACK=50000@1 "
      "POSITION_RPOT_FEEDBACK=0.5 U1:ideal_opamp",
      {}, "", "",
      "opamp buffer tone control", "Opamps", "Samsara output and feedback", "141218" },
    { "samsara_input_network", &direct<samsara_input_network>, "registerWahAndDelayPedalCircuits", true, 1, "InA N005", "OutA OutB", "InA OutA OutB", "",
      "C1=1e-6 R1=20000 R2=30000 C2=1.5e-8 R3=47000 R4=39000 R5=39000 C3=2.2e-6 R6=20000 C4=4.7e-7 "
      "U1:ideal_opamp",
      {}, "", "",
      "opamp buffer shape control", "Opamps", "Samsara loop input shape", "141218" },
    { "chakra_output", &direct<chakra_output>, "registerWahAndDelayPedalCircuits", true, 5, "InA N005", "OutA", "InA OutA", "",
      "C1=1e-6 R1=1000000 C2=1e-6 C3=1e-6 R2=47000 R3=1000000 RPOT_LEVEL=100000@1 POSITION_RPOT_LEVEL=0.5 "
      "U1:ideal_opamp",
      {}, "", "",
      "opamp level", "Opamps", "Chakra output level", "141219" },
    { "chakra_input", &direct<chakra_input>, "registerWahAndDelayPedalCircuits", true, 5, "InA N001", "OutA", "InA OutA", "",
      "R1=2200000 R2=1000000 C1=1e-6 C2=1e-7 R3=1000000 R4=1000000 C3=1e-6 U1:ideal_opamp",
      {}, "", "",
      "opamp level", "Opamps", "Chakra input buffer", "141219" },
    { "diodenoisegate_a", &direct<diodenoisegate_a>, "registerDiodeGateCircuits", true, 10, "InA", "OutA", "InA OutA", "",
      "C19=2.2e-8 R28=470000 C20=1e-9 R30=680000 R31=1000000 R32=1000000 Rdiodeshunt=1 META_OUTZ_RInA=33000 "
      "D1:1N4148 D2:1N4148",
      { { "SWITCH_DIODE_OPENED_CLOSED", { "d1 d2 rdiodeshunt", "d1 d2", "rdiodeshunt", "" }, 1 },
        { "SWITCH_USE_PRE_DIODE_RESISTOR", { "R28", "", "", "" }, 1 } }, "", "",
      "diode noise gate", "Misc", "Diode based noise gate", "140618" },
    { "diodenoisegate_b", &direct<diodenoisegate_b>, "registerDiodeGateCircuits", true, 10, "InA", "OutA", "InA OutA", "",
      "C19=2.2e-8 R28=470000 C20=1e-9 R30=680000 R31=1000000 Rdiodeshunt=1 META_OUTZ_RInA=33000 D1:1N4148 "
      "D2:1N4148 POSITION_RPOT_AMOUNT=0.5 RPOT_AMOUNT=1000000@7",
      { { "SWITCH_DIODE_OPENED_CLOSED", { "d1 d2 rdiodeshunt", "d1 d2", "rdiodeshunt", "" }, 1 },
        { "SWITCH_USE_PRE_DIODE_RESISTOR", { "R28", "", "", "" }, 1 } }, "", "",
      "diode noise gate", "Misc", "Adjustable diode based noise gate", "140618" },
    { "phaseshift", &direct<phaseshift>, "registerDiodeGateCircuits", true, 11, "InA v3", "OutA", "InA OutA", "",
      "R1=10000 R2=10000 C1=5e-8 RALLPASSVARIABLE=200000 R3=24000 U1:ideal_opamp",
      {}, "", "",
      "phaseshift", "Misc", "Phase shift", "140618" },
    { "passive_diode_clipper", &direct<passive_diode_clipper>, "registerPedalStageCircuits", true, 4, "InA", "OutA", "InA OutA", "",
      "R1=10000 META_OUTZ_RInA=1000 D1:1N4007 D2:1N4007 D3:1N4007 D4:1N4007 D5:1N4007",
      {}, "", "",
      "diode clip overdrive", "Distortion", "Passive diode clipping circuit", "140618" },
    { "bkrg_dummy_effectsend", &direct<bkrg_dummy_effectsend>, "registerPedalStageCircuits", true, 1, "InA N001 P001", "OutA", "InA OutA", "",
      "R6=1000000 R7=464000 R8=1000000 C5=1e-7 R9=22100 R10=22100 C6=2e-7 C7=2.2e-8 R11=464000 R12=10000 "
      "U1:ideal_opamp",
      {}, "", "",
      "nada", "Transistors", "Dummy effect send section of the Brackenrig", "140618" },
    { "bkrg_reverb_merge", &direct<bkrg_reverb_merge>, "registerPedalStageCircuits", true, 1, "InA InB", "OutA", "InA InB OutA", "",
      "R1=100000 R2=100000 R3=100000 R4=100000 C1=1e-7 R5=100 C2=2.2e-8 C3=1e-10 R6=1000000 U1:ideal_opamp",
      {}, "", "",
      "nada", "Opamps", "2 signal merge section. Used in Brackenrig.", "140618" },
    { "p90input", &direct<p90input>, "registerPedalStageCircuits", true, 1, "InA v3", "OutA", "InA OutA", "",
      "C1=1e-8 R2=470000 R1=10000 U1:ideal_opamp",
      {}, "", "",
      "opamp input phase 90", "Opamps", "Simple input stage with slight high pass.", "140618" },
    { "p90output", &direct<p90output>, "registerPedalStageCircuits", true, 12, "InA dcinput N001", "OutC", "InA OutA OutC", "",
      "v90=3 R1=150000 R2=56000 R3=150000 C1=5e-8 R4=150000",
      {}, "InA>dcinput cathode>OutA", "",
      "Transistors input phase 90", "Transistors", "Simple output stage with slight high pass.", "140618" },
    { "p90input_b", &direct<p90input_b>, "registerPedalStageCircuits", true, 1, "InA v3", "OutA", "InA OutA", "",
      "C1=1e-8 R2=1000000 R1=10000 R3=10000 R4=2200 C2=1e-8 U1:ideal_opamp",
      {}, "", "",
      "opamp input phase 90", "Opamps", "Simple input stage with slight high pass.", "140618" },
    { "p90output_b", &direct<p90output_b>, "registerPedalStageCircuits", true, 12, "InA dcinput N001", "OutC", "InA OutA OutC", "",
      "v90=5.1 R1=150000 R2=56000 R3=150000 C1=1e-7 R4=150000 C2=6.8e-10",
      {}, "cathode>OutA", "dcmonotonic",
      "Transistors input phase 90", "Transistors", "Simple output stage with slight high pass.", "140618" },
    { "ratop", &direct<ratop>, "registerPedalStageCircuits", true, 5, "InA N004", "OutA", "InA OutA", "",
      "R1=1000000 R2=1000000 R3=1000 C1=2.2e-8 C2=1e-9 R4=560 R5=47 C3=2.2e-6 C4=4.7e-6 C5=1e-10 "
      "RPOT_GAIN=100000@1 POSITION_RPOT_GAIN=0.5 META_OUTZ_RinA=35000 U1:ideal_opamp",
      {}, "", "",
      "op rat clip input", "Opamps", "Gain and clipping stage.", "140827" },
    { "ratdiode", &direct<ratdiode>, "registerPedalStageCircuits", true, 4, "InA", "OutC", "InA OutA OutC", "impedance notify",
      "R2=1000 C1=4.7e-6 R3=1500 C2=3.3e-9 D1:1N914 D2:1N914 META_OUTZ_RinA=1 POSITION_RPOT_TONE=0.5 "
      "RPOT_TONE=100000@7",
      {}, "", "",
      "op rat clip diode tone", "Distortion", "Diode saturation and tone stage.", "140901" },
    { "ratvolume", &direct<ratvolume>, "registerPedalStageCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C1=2.2e-8 R2=1000000 R3=10000 C2=1e-6 META_OUTZ_RinA=1 POSITION_RPOT_VOLUME=1 RPOT_VOLUME=100000@7",
      {}, "", "",
      "op rat volume fet", "Transistors", "Output buffer and volume stage.", "140901" },
    { "zenman_input", &direct<zenman_input>, "registerPedalStageCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C1=2.2e-7 R2=1000000 R1=1000 C2=2.2e-11 U1:ideal_opamp",
      {}, "", "",
      "op input buffer zenman", "Opamps", "Input buffer.", "141127" },
    { "zenman_dist", &direct<zenman_dist>, "registerPedalStageCircuits", true, 3, "InA", "OutA", "InA OutA", "",
      "C3=3.3e-8 R7=47000 C6=2.2e-7 R8=470 R9=22000 C5=4.7e-11 C1=4.7e-7 RPOT_GAIN=1000000@15 "
      "POSITION_RPOT_GAIN=1 D2:1N914 D1:1N914 D3:1N914 D4:1N914 D5:1N914 U1:ideal_opamp",
      { { "SWITCH_FAT", { "c1", "", "", "" }, 0 } }, "", "",
      "op dist gain zenman", "Opamps", "Input buffer.", "141127" },
    { "zenman_tone", &direct<zenman_tone>, "registerPedalStageCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C1=4.7e-7 R1=22000 R2=33000 C2=3.3e-8 RPOT_TONE=10000@15 POSITION_RPOT_TONE=0.5 RPOT_LEVEL=10000@15 "
      "POSITION_RPOT_LEVEL=0.5 U1:ideal_opamp",
      {}, "", "",
      "op tone gain zenman", "Opamps", "Tone and level.", "141127" },
    { "zenman_boost", &direct<zenman_boost>, "registerPedalStageCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C1=4.7e-7 R1=22000 R2=22000 C2=4.7e-10 R3=100 R4=1000 R5=1 RPOT_BOOST=100000@15 POSITION_RPOT_BOOST=0.5 "
      "U1:ideal_opamp",
      { { "SWITCH_BOOST", { "", "r5", "", "" }, 0 } }, "", "",
      "op tone gain boost zenman", "Opamps", "Boost.", "141127" },
    { "om_input", &direct<om_input>, "registerPedalStageCircuits", true, 5, "InA N005", "OutA", "InA OutA", "",
      "C1=2.2e-10 R1=10000 R3=2200000 R2=2200000 C2=2.2e-6 C3=2.2e-10 R4=5600 C4=2.2e-6 RPOT_GAIN=50000@15 "
      "POSITION_RPOT_GAIN=1 U1:ideal_opamp",
      {}, "", "",
      "op input buffer om", "Opamps", "Input buffer.", "141127" },
    { "om_stage1", &direct<om_stage1>, "registerPedalStageCircuits", true, 12, "InA N001", "OutA", "InA OutA", "",
      "R2=22000 C1=4.7e-8 R3=220000 C2=2.2e-6 v90=9 R5=10000 R4=5600 R6=2200 META_OUTZ_RInA=25000 "
      "SLEW_RATE=500000",
      {}, "cathode>0", "",
      "om transistor clip dist", "Transistors", "Distortion stage.", "141128" },
    { "om_output", &direct<om_output>, "registerPedalStageCircuits", true, 1, "InA N007", "OutA", "InA OutA", "",
      "R5=10000 C3=1.5e-7 R6=100000 C5=5.6e-9 R1=68000 C1=2.2e-6 R2=2200 R3=22000 RPOT_LEVEL=50000@15 "
      "POSITION_RPOT_LEVEL=0.5 RPOT_TONE=50000@15 POSITION_RPOT_TONE=0.5 U1:ideal_opamp",
      {}, "", "",
      "op output buffer om tone level gain", "Opamps", "Output buffer with tone and level adjust.", "141128" },
    { "nv7000_input", &direct<nv7000_input>, "registerPedalStageCircuits", true, 5, "InA", "OutA", "InA OutA", "",
      "C1=1e-6 R3=10000 C3=1e-10 R1=2200000 R2=2200000 U1:ideal_opamp",
      {}, "", "",
      "op buffer", "Opamps", "Input buffer", "150203" },
    { "nv7000_preoutbuffer", &direct<nv7000_preoutbuffer>, "registerPedalStageCircuits", true, 5, "InA", "OutA", "InA OutA", "",
      "C1=1e-7 R1=82000 R2=20000 C2=0.00022 R3=100000 R4=100 C3=2e-10 C4=0.00022 R6=10000 R7=1000 "
      "META_OUTZ_RInA=38000 U1:ideal_opamp",
      {}, "", "",
      "op buffer", "Opamps", "intermediate buffer", "150203" },
    { "nv7000_preoutbuffer_a", &direct<nv7000_preoutbuffer_a>, "registerPedalStageCircuits", true, 5, "InA", "OutA", "InA OutA", "",
      "C1=1e-7 R1=82000 R2=20000 META_OUTZ_RInA=38000 U1:ideal_opamp",
      {}, "", "",
      "op buffer", "Opamps", "intermediate buffer", "150205" },
    { "nv7000_preoutbuffer_b", &direct<nv7000_preoutbuffer_b>, "registerPedalStageCircuits", true, 1, "InA", "OutA", "InA OutA", "",
      "C2=0.00022 R3=100000 R4=100 C3=2e-10 C4=0.00022 R6=10000 R7=1000",
      {}, "", "",
      "op buffer", "Opamps", "intermediate buffer", "150205" },
    { "nv_postlimiter", &direct<nv_postlimiter>, "registerPedalStageCircuits", true, 5, "InA", "OutA", "InA OutA", "",
      "C1=1e-10 R1=10000 R2=1000 META_OUTZ_RInA=38000 U1:ideal_opamp",
      {}, "", "",
      "op buffer", "Opamps", "intermediate buffer", "150204" },
    { "nv_lastdriver", &direct<nv_lastdriver>, "registerPedalStageCircuits", true, 5, "InA", "OutA", "InA OutA", "",
      "R1=100000 C1=0.00022 C2=6.8e-11 R2=100 R3=36000 C3=0.00022 R4=15000 R6=100000 C4=0.00022 R7=10000 "
      "R8=1000 R9=2000 C5=0.00022 U1:ideal_opamp",
      {}, "", "",
      "op buffer", "Opamps", "intermediate buffer", "150204" },
    { "vcl2_driver", &direct<vcl2_driver>, "addVcl2DriverRow", true, 2, "InA VPP", "OutA", "InA OutA", "",
      "VHT=410 C2=1e-7 R2=47000 R3=1000000 R7=33000 C3=3.3e-10 C5=1e-8 R8=1000 C6=2.2e-5 R9=32000 R10=220000 "
      "R13=1000 C8=0.0001 C9=1e-9 META_OUTZ_RInA=38000 <gm1.u1>:{-fabs(dIR9/(dVdcinput-dVcathode))} "
      "<gm3.u1>:{-fabs(dIR10/(dVdcinput-dVcathode))} <VPPInZ>:{VVPP/(IR9+IR10)} U1:el84_vl",
      {}, "", "",
      "tube gain vcl el84", "Tube stages", "EL84 driver stage in VCL2 compressor", "140618" },
    };
    // The vector is const and never grows after it is built, so references to its rows, and the
    // text pointers in them, stay valid between tests, and no test can change a row for the next
    // one.
    return all;
}
} // namespace pedalcases
