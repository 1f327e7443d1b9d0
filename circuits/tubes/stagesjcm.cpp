#include "circuits/tubes/stagesjcm.h"

namespace qv::stages
{
namespace
{
netliststagetable jcmStage(const char* type, const char* keywords, const char* categories, const char* description)
{
    netliststagetable t;
    t.typeName = type;
    t.keywords = keywords;
    t.categories = categories;
    t.description = description;
    t.date = "140618";
    return t;
}
} // namespace

// Input stage: the guitar drives it directly (no source resistance to
// follow); grid stopper with a small shunt cap, bypassed cathode.
const netliststagetable jcm_a = [] {
    auto t = jcmStage("jcm_a", "tube gain high", "Tube stages", "1st stage of ACM 900");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R3", 2700, "", 0 },
        { "R4", 100000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "C21", 6.8e-7, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "C2", 2.2e-11, "", 0 },
        { "R2", 20000, "", 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "V1a", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Sensitivity pot with a bright cap ahead of the grid. The feedback from InB
// enters at the foot of the split cathode resistor; the reversed diode there
// only clamps large negative feedback swings.
const netliststagetable jcm_b = [] {
    auto t = jcmStage("jcm_b", "tube gain high nfb", "Tube stages", "2nd stage of ACM 900. Assumed to recieve NFB.");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 220000, "", 0 },
        { "C1", 1e-8, "", 0 },
        { "R1", 100000, "", 0 },
        { "C2", 2.2e-7, "", 0 },
        { "R2", 2700, "", 0 },
        { "R3", 3300, "", 0 },
        { "C3", 1e-11, "", 0 },
        { "C4", 2.2e-10, "", 0 },
        { "R6", 10000, "", 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "META_OUTZ_RInB", 10000, "", 0 },
        { "RPOT_SENS", 220000, "", 13 },
        { "POSITION_RPOT_SENS", 0.5, "", 0 },
        { "D1", 0, "1N4007", 0 },
        { "V1a", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA InB VPP";
    return t;
}();

// The gain pot sets how hard the asymmetric diode string (two diodes one
// way, three the other) is driven; a post-clip RC takes off the fizz.
const netliststagetable jcm_c = [] {
    auto t = jcmStage("jcm_c", "diode clipper", "Distortion", "Diode clipper of ACM 900.");
    t.rows = {
        { "C5", 2.2e-8, "", 0 },
        { "C6", 2.2e-9, "", 0 },
        { "C7", 2.2e-10, "", 0 },
        { "R6", 27000, "", 0 },
        { "R7", 22000, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "RPOT_GAIN", 1000000, "", 13 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "D1", 0, "1N4007", 0 },
        { "D2", 0, "1N4007", 0 },
        { "D3", 0, "1N4007", 0 },
        { "D4", 0, "1N4007", 0 },
        { "D5", 0, "1N4007", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 4;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}();

// Unbypassed stage driven straight from the previous one; a small cap across
// the plate load trims the top end.
const netliststagetable jcm_d = [] {
    auto t = jcmStage("jcm_d", "tube gain high", "Tube stages", "4th stage of ACM 900.");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 150000, "", 0 },
        { "R3", 1500, "", 0 },
        { "C1", 4.7e-11, "", 0 },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 139000, "", 0 },
        { "V1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// The cathode follower as a fixed transconductance behind a 10:1 input
// divider (the 20 dB), driving a treble/bass/mid stack from its cathode.
// Nothing here is biased, so the supply load is a constant.
const netliststagetable jcm_e = [] {
    auto t = jcmStage("jcm_e", "tube gain high", "Tube stages\nTonestacks",
                      "5th stage of ACM 900. Standard brit tonestack including the driver. Has 20dB attenuation.");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 1, "", 0 },
        { "R1", 100000, "", 0 },
        { "R2", 33000, "", 0 },
        { "R6", 470000, "", 0 },
        { "R7", 47000, "", 0 },
        { "<VPPInZ>", 0, "{250000}", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "POSITION_RPOT_TREBLE", 0.5, "", 0 },
        { "RPOT_TREBLE", 220000, "", 4 },
        { "RPOT_BASS", 1000000, "", 7 },
        { "POSITION_RPOT_BASS", 0.5, "", 0 },
        { "RPOT_MID", 22000, "", 4 },
        { "POSITION_RPOT_MID", 0.5, "", 0 },
        { "CPOT_TREBLE", 0, "", 0 },
        { "CPOT_BASS", 0, "", 0 },
        { "CPOT_MID", 0, "", 0 },
        { "C2", 4.7e-10, "", 0 },
        { "C3", 2.2e-8, "", 0 },
        { "C4", 2.2e-8, "", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Non-inverting op-amp stage: the gain rheostat over the fixed resistor to
// ground sets 1 + Rgain/R3, with a small cap across it for stability.
const netliststagetable jcm_f = [] {
    auto t = jcmStage("jcm_f", "opamp gain", "Opamps\nFilters", "Simple Opamp gain circuit");
    t.rows = {
        { "R3", 150000, "", 0 },
        { "C1", 1e-11, "", 0 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "RPOT_GAIN", 1000000, "", 7 },
        { "U1", 0, "ideal_opamp", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 5;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}();

// Long-tailed pair; the feedback and the presence network meet at the foot
// of the tail, so a presence change touches only the feedback path.
const netliststagetable jcm_ltp = [] {
    auto t = jcmStage("jcm_ltp", "tube ltp splitter power", "Tube stages",
                      "Long Tail Pair phase splitter of ACM 900 (with feedback)");
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 1000, "", 0 },
        { "R7", 15000, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R9", 1000000, "", 0 },
        { "R11", 91000, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "R1", 82000, "", 0 },
        { "C2", 1e-7, "", 0 },
        { "R3", 4700, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C3", 1e-7, "", 0 },
        { "R4", 1000, "", 0 },
        { "R10", 27000, "", 0 },
        { "C4", 2.2e-10, "", 0 },
        { "R2", 1, "", 0 },
        { "META_OUTZ_RInA", 1, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_PRESENCE", 0.5, "", 0 },
        { "RPOT_PRESENCE", 10000, "", 4 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    t.parameterPins = { { "POSITION_RPOT_PRESENCE", "InB" } };
    return t;
}();
} // namespace qv::stages
