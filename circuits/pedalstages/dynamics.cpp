/*
 * Describes the EL84 driver as one constant table and passes it to the circuit registry. The
 * numeric rows are fixed parts, while the rows in angle brackets carry a formula as text, so their
 * leading 0 is only a placeholder.
 */
#include "circuits/pedalstages/dynamics.h"

namespace qv::stages
{
// EL84 driver: VPP is the supply pin, answered by <VPPInZ>.
extern const netliststagetable vcl2_driver {
    "vcl2_driver", 2, stageflag::InA | stageflag::OutA, "InA VPP", "OutA",
    {
        { "VHT", 410, nullptr, 0 },
        { "C2", 1e-7, nullptr, 0 },
        { "R2", 47000, nullptr, 0 },
        { "R3", 1000000, nullptr, 0 },
        { "R7", 33000, nullptr, 0 },
        { "C3", 3.3e-10, nullptr, 0 },
        { "C5", 1e-8, nullptr, 0 },
        { "R8", 1000, nullptr, 0 },
        { "C6", 2.2e-5, nullptr, 0 },
        { "R9", 32000, nullptr, 0 },
        { "R10", 220000, nullptr, 0 },
        { "R13", 1000, nullptr, 0 },
        { "C8", 0.0001, nullptr, 0 },
        { "C9", 1e-9, nullptr, 0 },
        { "META_OUTZ_RInA", 38000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR9/(dVdcinput-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR10/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR9+IR10)}", 0 },
        { "U1", 0, "el84_vl", 0 },
    },
    {}, {}, {}, nullptr,
    "tube gain vcl el84", "Tube stages", "EL84 driver stage in VCL2 compressor", "140618",
    stagefillorder::switchesBeforePins
};
} // namespace qv::stages

// Kept to a single row so that the caller decides where the driver lands among its own types.
void addVcl2DriverRow()
{
    // At global scope this name is the class from the header, not the table of the same name in
    // qv::stages.
    qv::registerNetlistStages<vcl2_driver>();
}
