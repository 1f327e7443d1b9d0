#include "circuits/pedalstages/sherff.h"

namespace qv::stages
{
// The LED pair clips at OutA; the tone and volume network behind it gives OutC,
// the only node that leaves the stage, so its impedance follows the pots.
extern const netliststagetable guv_diode_tone {
    "guv_diode_tone", 4, stageflag::InA | stageflag::OutA | stageflag::OutC | stageflag::outzFollowsParameters, "InA", "OutC",
    {
        { "C8", 2.2e-7, nullptr, 0 },
        { "R8", 1500, nullptr, 0 },
        { "R9", 680, nullptr, 0 },
        { "C9", 1e-7, nullptr, 0 },
        { "C10", 2.2e-7, nullptr, 0 },
        { "C11", 4e-9, nullptr, 0 },
        { "R10", 680, nullptr, 0 },
        { "C12", 1e-8, nullptr, 0 },
        { "R11", 100, nullptr, 0 },
        { "C13", 6.8e-8, nullptr, 0 },
        { "R12", 22000, nullptr, 0 },
        { "C14", 4.7e-10, nullptr, 0 },
        { "R2", 1000, nullptr, 0 },
        { "META_OUTZ_RinA", 1, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 1, nullptr, 0 },
        { "RPOT_TREBLE", 10000, nullptr, 7 },
        { "RPOT_BASS", 10000, nullptr, 7 },
        { "POSITION_RPOT_BASS", 1, nullptr, 0 },
        { "RPOT_MID", 10000, nullptr, 7 },
        { "POSITION_RPOT_MID", 1, nullptr, 0 },
        { "RPOT_VOLUME", 100000, nullptr, 7 },
        { "POSITION_RPOT_VOLUME", 1, nullptr, 0 },
        { "D1", 0, "REDLED1", 0 },
        { "D2", 0, "REDLED1", 0 },
    },
    {}, {}, {}, nullptr,
    "diode guvnor tone sheriff sher'ff", "Distortion", "The diode & tone circuit of the Sher'ff.", "140618",
    stagefillorder::switchesBeforePins
};

// Fixed-gain op-amp stage on its own 4.5 V bias.
extern const netliststagetable guv_toneshape_opamp {
    "guv_toneshape_opamp", 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 2.2e-7, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "C2", 1e-7, nullptr, 0 },
        { "C3", 2.2e-10, nullptr, 0 },
        { "R3", 680000, nullptr, 0 },
        { "R4", 1000000000, nullptr, 0 },
        { "META_OUTZ_RinA", 1000, nullptr, 0 },
        { "U2", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "guvnor opamp diode sheriff sher'ff clip", "Distortion", "Diode & fixed gain clipping circuit of the Sher'ff.", "140618",
    stagefillorder::switchesBeforePins
};

// The gain pot's two legs run from the op-amp output a to the feedback node and
// to OutA, so the output impedance follows the knob.
extern const netliststagetable guv_gain_opamp {
    "guv_gain_opamp", 5, stageflag::InA | stageflag::OutA | stageflag::outzFollowsParameters, "InA", "OutA",
    {
        { "Vbattery", 4.5, nullptr, 0 },
        { "R3", 1000000, nullptr, 0 },
        { "R4", 2200000, nullptr, 0 },
        { "C2", 9.6e-9, nullptr, 0 },
        { "C3", 1e-7, nullptr, 0 },
        { "C4", 1.2e-10, nullptr, 0 },
        { "R5", 2200, nullptr, 0 },
        { "META_OUTZ_RinA", 1, nullptr, 0 },
        { "RPOT_GAIN", 100000, nullptr, 4 },
        { "POSITION_RPOT_GAIN", 1, nullptr, 0 },
        { "U3", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "guvnor opamp diode sheriff sher'ff clip gain", "Distortion", "Variable gain circuit of the Sher'ff.", "140618",
    stagefillorder::switchesBeforePins
};
} // namespace qv::stages

void registerSherffCircuits()
{
    qv::registerNetlistStages<guv_diode_tone, guv_toneshape_opamp, guv_gain_opamp>();
}
