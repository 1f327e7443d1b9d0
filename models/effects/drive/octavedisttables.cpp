/*
 * Builds the octave distortion's parameter defaults and drive curves and hands out read-only
 * references to them. Each accessor owns one local static, created on the first call, and the two
 * references at the end make those calls during static initialisation.
 */
#include "models/effects/drive/octavedisttables.h"

namespace
{
OctaveDistCurves makeCurves()
{
    OctaveDistCurves c;
    // The float model prints gains of its own.
    c.octaveDriveGainCurve = { { { 0.0, 0.005623413251903491 }, { 0.2, 0.05011872336272722 },
                                 { 0.4, 0.07943282347242814 },  { 0.5, 0.11220184543019633 },
                                 { 0.6, 0.22387211385683395 },  { 0.8, 0.3981071705534972 },
                                 { 1.0, 0.6309573444801932 } },
                               { { 0.0f, 0.0056234132f }, { 0.2f, 0.050118715f }, { 0.4f, 0.07943282f },
                                 { 0.5f, 0.11220185f },   { 0.6f, 0.2238721f },   { 0.8f, 0.39810717f },
                                 { 1.0f, 0.63095737f } } };
    c.octaveStageACurve = { { 0.0, 2400.0 }, { 0.2, 2800.0 }, { 0.5, 2950.0 }, { 0.8, 3200.0 }, { 1.0, 4500.0 } };
    c.octaveStageBCurve = { { 0.0, 2800.0 }, { 1.0, 3200.0 } };
    // At zero drive the shelf gain is -12 dB and the level below is +10 dB; at full drive they are
    // +3 dB and 0 dB.
    c.octaveShelfGainCurve = { { 0.0, 0.25118864315095796 }, { 0.5, 1.0 }, { 1.0, 1.4125375446227544 } };
    c.octaveShelfLevelCurve = { { 0.0, 3.1622776601683795 }, { 0.5, 1.0 }, { 1.0, 1.0 } };
    // All points are equal, so the drive alters the first stage through its corner alone.
    c.octaveBiasCurve = { { 0.0, 0.67 }, { 0.2, 0.67 }, { 0.5, 0.67 }, { 0.8, 0.67 }, { 1.0, 0.67 } };
    return c;
}
} // namespace

const OctaveDistDefaults& octaveDistDefaults()
{
    static const OctaveDistDefaults defaults;
    return defaults;
}

const OctaveDistCurves& octaveDistCurves()
{
    static const OctaveDistCurves curves = makeCurves();
    return curves;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const OctaveDistDefaults& defaultsAtStartUp = octaveDistDefaults();
// The reference exists only for the call that initialises it. A static elsewhere that asks earlier
// still gets finished curves, since the accessor builds them on demand.
[[maybe_unused]] const OctaveDistCurves& curvesAtStartUp = octaveDistCurves();
} // namespace
