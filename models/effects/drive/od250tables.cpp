/*
 * Holds one shared, read-only copy of the overdrive's default values and knob curves. Each
 * accessor builds its object on the first call and returns the same reference from then on, and
 * two references at the end make those calls at start-up.
 */
#include "models/effects/drive/od250tables.h"

namespace
{
OD250Curves makeCurves()
{
    // Each point pairs a knob position with a value. The drive gains are whole decibel steps of
    // -39, -20, -17, -15, -11, -8 and -6 dB: at position 0.5, 10^(-15 / 20) gives 0.1778.
    OD250Curves c;
    // The float model prints gains of its own.
    c.od250DriveGainCurve = { { { 0.0, 0.01122018454301963 }, { 0.2, 0.1 },
                                { 0.4, 0.1412537544622754 },  { 0.5, 0.1778279410038923 },
                                { 0.6, 0.28183829312644537 }, { 0.8, 0.3981071705534972 },
                                { 1.0, 0.5011872336272722 } },
                              { { 0.0f, 0.011220183f }, { 0.2f, 0.1f },        { 0.4f, 0.14125374f },
                                { 0.5f, 0.17782794f },  { 0.6f, 0.2818383f },  { 0.8f, 0.39810717f },
                                { 1.0f, 0.5011872f } } };
    c.od250StageACurve = { { 0.0, 2400.0 }, { 0.2, 2800.0 }, { 0.5, 2950.0 }, { 0.8, 3200.0 }, { 1.0, 4500.0 } };
    c.od250StageBCurve = { { 0.0, 2800.0 }, { 1.0, 3200.0 } };
    c.od250BiasCurve = { { 0.0, 0.56 }, { 0.2, 0.6 }, { 0.5, 0.6 }, { 0.8, 0.68 }, { 1.0, 0.82 } };
    return c;
}
} // namespace

const OD250Defaults& od250Defaults()
{
    static const OD250Defaults defaults;
    return defaults;
}

const OD250Curves& od250Curves()
{
    static const OD250Curves curves = makeCurves();
    return curves;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const OD250Defaults& defaultsAtStartUp = od250Defaults();
[[maybe_unused]] const OD250Curves& curvesAtStartUp = od250Curves();
} // namespace
