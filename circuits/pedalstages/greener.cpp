#include "circuits/pedalstages/greener.h"

namespace qv::stages
{
// The op-amp clipper: the diodes and the drive pot sit in the feedback path.
extern const netliststagetable ts_clipping {
    "ts_clipping", 3, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C3", 1e-6, nullptr, 0 },
        { "R7", 10000, nullptr, 0 },
        { "C6", 4.7e-8, nullptr, 0 },
        { "R8", 4700, nullptr, 0 },
        { "R9", 51000, nullptr, 0 },
        { "C5", 5.1e-11, nullptr, 0 },
        { "RPOT", 500000, nullptr, 15 },
        { "POSITION_RPOT", 1, nullptr, 0 },
        { "D1", 0, "1N914", 0 },
        { "D2", 0, "1N914", 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp op-amp tube screamer", "Opamps\nDistortion", "The clipping circuit of the Greener.", "140618",
    stagefillorder::switchesBeforePins
};
} // namespace qv::stages

void registerGreenerCircuits()
{
    qv::registerNetlistStages<ts_clipping>();
}
