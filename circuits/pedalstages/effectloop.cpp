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
} // namespace qv::stages

void registerPedalStageCircuits()
{
    qv::registerNetlistStages<passive_diode_clipper>();
}
