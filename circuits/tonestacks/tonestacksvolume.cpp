/*
 * Builds five constant tables, one per small passive network, holding part rows, pin lists and,
 * for one of them, switches. Each table is filled by a lambda that runs once during start-up and
 * is read-only afterwards. A pot takes two rows, RPOT for its resistance and POSITION for its
 * setting, so a new pot needs both. Networks with one input and one output get their pins from a
 * shared helper; the reverb splitter writes out its own.
 */
#include "circuits/tonestacks/tonestacksvolume.h"

namespace qv::stages
{
namespace
{
// Being constexpr, this is set before the table lambdas run, so they can read it during start-up.
constexpr const char* volumeDate = "140618";

// Sets flags, kind and pin lists and leaves rows and switches alone, so a caller may fill those
// before or after the call. Pins set earlier would be overwritten.
void setOneInOneOut(netliststagetable& t)
{
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
}
} // namespace

// The source row keeps the name without the pin letter; the deck reads the
// impedance on InA all the same. The red pot plays by default; at 2 and 3
// both pots sit in parallel.
const netliststagetable flathill_gain_a = [] {
    netliststagetable t;
    t.typeName = "flathill_gain_a";
    t.keywords = "passive ts tone stack mesa recto dual flathill";
    t.categories = "Tonestacks";
    t.description = "Flathill passive dual gain stage.";
    t.date = volumeDate;
    t.rows = {
        { "C7", 2e-08, nullptr, 0 },
        { "C8", 2e-09, nullptr, 0 },
        { "C9", 8.2e-11, nullptr, 0 },
        { "R4", 680000, nullptr, 0 },
        { "R5", 2200000, nullptr, 0 },
        { "R6", 2200000, nullptr, 0 },
        { "C10", 1e-09, nullptr, 0 },
        { "C11", 1e-09, nullptr, 0 },
        { "META_OUTZ_RIn", 38000, nullptr, 0 },
        { "POSITION_RPOT_ORANGE", 0.5, nullptr, 0 },
        { "RPOT_ORANGE", 1000000, nullptr, 10 },
        { "POSITION_RPOT_RED", 0.5, nullptr, 0 },
        { "RPOT_RED", 1000000, nullptr, 10 },
    };
    setOneInOneOut(t);
    // Each list names the parts removed at that position, and the last number is the starting
    // position. At 1 the pot switch drops C10 and xu1, leaving C11 and the red pot; the louder
    // switch starts with C8 and R4 in circuit and loses them at 0.
    t.switches = {
        { "SWITCH_USE_RED_POT", { "c11 xu2", "c10 xu1", "", "" }, 1 },
        { "SWITCH_LOUDER", { "c8 r4", "", "", "" }, 1 },
    };
    return t;
}();

// Reverb send and return: OutB is the volume-controlled input alone, OutA
// mixes it with the return arriving at InB. InB has no source element, so
// its driver is taken as ideal.
const netliststagetable qt_merger_splitter = [] {
    netliststagetable t;
    t.typeName = "qt_merger_splitter";
    t.keywords = "passive reverb splitter merger";
    t.categories = "Misc";
    t.description = "Reverb splitter merger";
    t.date = volumeDate;
    t.rows = {
        { "C1", 4.7e-08, nullptr, 0 },
        { "R1", 220000, nullptr, 0 },
        { "R2", 220000, nullptr, 0 },
        { "R4", 1000000, nullptr, 0 },
        { "META_OUTZ_RInA", 1000, nullptr, 0 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 1000000, nullptr, 1 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 1;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB";
    return t;
}();

// The bleed pot is a plain variable resistor in series with its capacitor.
const netliststagetable qt_volume_treblebleed = [] {
    netliststagetable t;
    t.typeName = "qt_volume_treblebleed";
    t.keywords = "passive volume treblebleed";
    t.categories = "Misc";
    t.description = "Volume and treble bleed";
    t.date = volumeDate;
    t.rows = {
        { "C1", 4.7e-08, nullptr, 0 },
        { "R2", 180000, nullptr, 0 },
        { "C2", 1e-09, nullptr, 0 },
        { "META_OUTZ_RInA", 1000, nullptr, 0 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 250000, nullptr, 1 },
        { "POSITION_RPOT_TREBLEBLEED", 0.5, nullptr, 0 },
        { "RPOT_TREBLEBLEED", 500000, nullptr, 1 },
    };
    setOneInOneOut(t);
    return t;
}();

// A single 4.7 nF section into 1 MOhm turns over near 34 Hz; the sections load one another, so the
// whole ladder cuts well above that.
const netliststagetable passive_tremchan_volume = [] {
    netliststagetable t;
    t.typeName = "passive_tremchan_volume";
    t.keywords = "passive ts volume vox fox tremolo";
    t.categories = "Tonestacks";
    t.description = "Fox tremolo volume with lots of high pass.";
    t.date = volumeDate;
    t.rows = {
        { "C4", 4.7e-09, nullptr, 0 },
        { "C5", 4.7e-09, nullptr, 0 },
        { "C6", 4.7e-09, nullptr, 0 },
        { "C7", 4.7e-09, nullptr, 0 },
        { "R4", 1000000, nullptr, 0 },
        { "R5", 1000000, nullptr, 0 },
        { "R6", 1000000, nullptr, 0 },
        { "META_OUTZ_RInA", 1300, nullptr, 0 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 470000, nullptr, 1 },
    };
    setOneInOneOut(t);
    return t;
}();

// With the 1 kOhm source, 1 V in gives 220/441, about 0.499 V out. C1 works into the same 441
// kOhm, which puts the low corner near 7.7 Hz.
const netliststagetable simple_splitter = [] {
    netliststagetable t;
    t.typeName = "simple_splitter";
    t.keywords = "passive ts volume bkrg brackenrig tone";
    t.categories = "Misc";
    t.description = "Resistor ladder";
    t.date = volumeDate;
    t.rows = {
        { "R1", 220000, nullptr, 0 },
        { "C1", 4.7e-08, nullptr, 0 },
        { "R2", 220000, nullptr, 0 },
        { "META_OUTZ_RInA", 1000, nullptr, 0 },
    };
    setOneInOneOut(t);
    return t;
}();
} // namespace qv::stages
