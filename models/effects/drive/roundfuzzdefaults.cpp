/*
 * Supplies the fuzz's default values and knob curves as objects built once and shared by
 * reference. The accessors construct them on first use, and the references at the end trigger that
 * during start-up.
 */
#include "models/effects/drive/roundfuzzdefaults.h"

namespace
{
RoundFuzzCurves makeCurves()
{
    RoundFuzzCurves c;
    // -32, -19, -16, -14, -10, -7 and -5 dB; the float model prints its own.
    c.driveWeight = { { { 0.0, 0.025118864315095794 }, { 0.2, 0.11220184543019633 },
                        { 0.4, 0.15848931924611134 },  { 0.5, 0.19952623149688792 },
                        { 0.6, 0.31622776601683794 },  { 0.8, 0.4466835921509631 },
                        { 1.0, 0.5623413251903491 } },
                      { { 0.0f, 0.025118863f }, { 0.2f, 0.11220185f }, { 0.4f, 0.15848932f },
                        { 0.5f, 0.19952624f },  { 0.6f, 0.31622776f }, { 0.8f, 0.4466836f },
                        { 1.0f, 0.56234133f } } };
    // Both ends hold 4500 Hz, so turning the fuzz leaves the loop's corner where it is. The
    // channel still evaluates this curve whenever the fuzz moves, so unequal ends would make the
    // corner sweep.
    c.stageCorner = { { 0.0, 4500.0 }, { 1.0, 4500.0 } };
    c.stageBias = { { 0.0, 0.56 }, { 0.2, 0.6 }, { 0.5, 0.6 }, { 0.8, 0.68 }, { 1.0, 0.82 } };
    return c;
}
} // namespace

const RoundFuzzDefaults& roundFuzzDefaults()
{
    static const RoundFuzzDefaults defaults;
    return defaults;
}

const RoundFuzzCurves& roundFuzzCurves()
{
    static const RoundFuzzCurves curves = makeCurves();
    return curves;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const RoundFuzzDefaults& defaultsAtStartUp = roundFuzzDefaults();
[[maybe_unused]] const RoundFuzzCurves& curvesAtStartUp = roundFuzzCurves();
} // namespace
