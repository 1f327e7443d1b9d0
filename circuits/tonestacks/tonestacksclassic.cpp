#include "circuits/tonestacks/tonestacksclassic.h"

namespace qv::stages
{
namespace
{
constexpr const char* classicCategory = "Tonestacks";
constexpr const char* classicDate = "140618";

// Every classic stack is a one-in, one-out passive network.
void setPassivePins(netliststagetable& t)
{
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
}
} // namespace

// The british stack without its load: the volume pot after the treble wiper
// is the only load the network sees.
const netliststagetable tonestack_passive_british_w_volume = [] {
    netliststagetable t;
    t.typeName = "tonestack_passive_british_w_volume";
    t.keywords = "passive ts tone stack british marshall volume";
    t.categories = classicCategory;
    t.description = "A british style passive tone stack with additional volume control.";
    t.date = classicDate;
    t.rows = {
        { "C1", 4.7e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 33000, nullptr, 0 },
        { "META_OUTZ_RInA", 1300, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 220000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 25000, nullptr, 1 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 1000000, nullptr, 1 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
    };
    setPassivePins(t);
    return t;
}();

// The source row is named without the pin letter; the deck still reads the
// impedance of whatever drives InA. The trims scale the three capacitors.
const netliststagetable tonestack_passive_californian = [] {
    netliststagetable t;
    t.typeName = "tonestack_passive_californian";
    t.keywords = "passive ts tone stack fender californian";
    t.categories = classicCategory;
    t.description = "A californian style passive tone stack.";
    t.date = classicDate;
    t.rows = {
        { "R1", 100000, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "META_OUTZ_RIn", 38000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.9, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 7 },
        { "RPOT_BASS", 250000, nullptr, 7 },
        { "POSITION_RPOT_BASS", 0.8, nullptr, 0 },
        { "RPOT_MID", 10000, nullptr, 3 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "CPOT_TREBLE", 0, nullptr, 0 },
        { "CPOT_BASS", 0, nullptr, 0 },
        { "CPOT_MID", 0, nullptr, 0 },
        { "C1", 2.5e-10, nullptr, 0 },
        { "C2", 1e-07, nullptr, 0 },
        { "C3", 4.7e-08, nullptr, 0 },
    };
    setPassivePins(t);
    return t;
}();

// Two knobs, both fully up on a fresh stage; a fixed resistor stands where
// the mid pot would be.
const netliststagetable tonestack_passive_fox = [] {
    netliststagetable t;
    t.typeName = "tonestack_passive_fox";
    t.keywords = "passive ts tone stack fox vox";
    t.categories = classicCategory;
    t.description = "A Fox style passive tone stack.";
    t.date = classicDate;
    t.rows = {
        { "C1", 4.7e-11, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 100000, nullptr, 0 },
        { "R2", 600000, nullptr, 0 },
        { "R4", 10000, nullptr, 0 },
        { "META_OUTZ_RInA", 56000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 1, nullptr, 0 },
        { "RPOT_TREBLE", 1000000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 1, nullptr, 0 },
    };
    setPassivePins(t);
    return t;
}();

// Separate bass and treble networks summed at the output; as with the
// californian, the source row carries no pin letter.
const netliststagetable tonestack_passive_jms = [] {
    netliststagetable t;
    t.typeName = "tonestack_passive_jms";
    t.keywords = "passive ts tone stack jms james";
    t.categories = classicCategory;
    t.description = "A Jms style passive tone stack.";
    t.date = classicDate;
    t.rows = {
        { "R5", 100000, nullptr, 0 },
        { "R6", 10000, nullptr, 0 },
        { "C4", 4.7e-10, nullptr, 0 },
        { "C5", 4.7e-09, nullptr, 0 },
        { "C6", 3.3e-10, nullptr, 0 },
        { "C7", 3.3e-09, nullptr, 0 },
        { "R7", 180000, nullptr, 0 },
        { "R8", 1000000, nullptr, 0 },
        { "META_OUTZ_RIn", 56000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 470000, nullptr, 9 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
    };
    setPassivePins(t);
    return t;
}();
} // namespace qv::stages
