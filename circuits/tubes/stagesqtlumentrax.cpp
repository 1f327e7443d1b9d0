#include "circuits/tubes/stagesqtlumentrax.h"

#include "circuits/tubes/stages7410.h"

namespace qv::stages
{
// The presence pot lies whole across the foot of the tail: its track is part
// of the DC tail, and its wiper only decides how much of the feedback the
// wiper capacitor shunts.
const netliststagetable amp_qt_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_qt_ltp";
    t.keywords = "tube ltp splitter power";
    t.categories = tubeStagesCategory;
    t.description = "Long Tail Pair phase splitter of QT 50 (with feedback)";
    t.date = tubeStagesDate;
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R7", 24000, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R9", 1000000, "", 0 },
        { "R11", 100000, "", 0 },
        { "R1", 82000, "", 0 },
        { "C2", 1e-7, "", 0 },
        { "R3", 390, "", 0 },
        { "R4", 100000, "", 0 },
        { "C4", 1e-6, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "R2", 1, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_PRESENCE", 0.5, "", 0 },
        { "RPOT_PRESENCE", 2000, "", 1 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    t.parameterPins = {
        { "POSITION_RPOT_PRESENCE", "InB" },
    };
    return t;
}();

const netliststagetable amp_l20b = [] {
    netliststagetable t;
    t.typeName = "amp_l20b";
    t.keywords = "vantry lumen 20";
    t.categories = tubeStagesCategory;
    t.description = "Gain stage";
    t.date = tubeStagesDate;
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 110000, "", 0 },
        { "C1", 1e-8, "", 0 },
        { "R6", 470000, "", 0 },
        { "R7", 470000, "", 0 },
        { "R8", 820, "", 0 },
        { "C2", 1e-6, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "RPOT_GAIN", 1000000, "", 7 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "V1a", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Registered under the 7410 splitter's descriptor. The volume pot sits on
// the signal path, so unlike the feedback controls it is no InB-only
// parameter.
const netliststagetable amp_traxii_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_traxii_ltp";
    t.keywords = feedbackLtpKeywords;
    t.categories = tubeStagesCategory;
    t.description = presenceResonanceLtpDescription;
    t.date = tubeStagesDate;
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R7", 22000, "", 0 },
        { "R8", 68000, "", 0 },
        { "R9", 470000, "", 0 },
        { "R11", 68000, "", 0 },
        { "C1", 4.7e-8, "", 0 },
        { "R1", 68000, "", 0 },
        { "C2", 4.7e-8, "", 0 },
        { "R2", 100000, "", 0 },
        { "R3", 4700, "", 0 },
        { "R4", 68000, "", 0 },
        { "C3", 2.2e-5, "", 0 },
        { "C5", 1.8e-9, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C6", 2.2e-8, "", 0 },
        { "C4", 1.2e-7, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_RESONANCE", 1, "", 0 },
        { "RPOT_RESONANCE", 1000000, "", 1 },
        { "POSITION_RPOT_PRESENCE", 1, "", 0 },
        { "RPOT_PRESENCE", 10000, "", 1 },
        { "POSITION_RPOT_VOLUME", 0.5, "", 0 },
        { "RPOT_VOLUME", 250000, "", 1 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    t.parameterPins = {
        { "POSITION_RPOT_RESONANCE", "InB" },
        { "POSITION_RPOT_PRESENCE", "InB" },
    };
    return t;
}();

} // namespace qv::stages
