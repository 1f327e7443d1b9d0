/*
 * Supplies the three-knob fuzz with its start-up values and its knob curve tables, one shared
 * read-only copy of each. The accessors hold function-local statics, so the first call builds the
 * object and later calls return the same reference. Two references at namespace scope make those
 * first calls during static initialisation.
 */
#include "models/effects/drive/trifuzzdefaults.h"

namespace
{
TriFuzzCurves makeCurves()
{
    // Gains are stored as linear factors, 10^(dB/20): -9 dB at fSustain 0.5 is 0.3548.
    TriFuzzCurves c;
    // -32, -14, -11, -9, -5, -2 and 0 dB; the float model prints its own.
    c.sustainGain = { { { 0.0, 0.025118864315095794 }, { 0.2, 0.19952623149688792 },
                        { 0.4, 0.28183829312644537 },  { 0.5, 0.35481338923357547 },
                        { 0.6, 0.5623413251903491 },   { 0.8, 0.7943282347242815 },
                        { 1.0, 1.0 } },
                      { { 0.0f, 0.025118863f }, { 0.2f, 0.19952624f }, { 0.4f, 0.2818383f },
                        { 0.5f, 0.35481337f },  { 0.6f, 0.56234133f }, { 0.8f, 0.7943282f },
                        { 1.0f, 1.0f } } };
    // The default fSustain of 0.5 falls on a knot here, so the first loop starts at 2950 Hz.
    c.stageACorner = { { 0.0, 2400.0 }, { 0.2, 2800.0 }, { 0.5, 2950.0 }, { 0.8, 3200.0 }, { 1.0, 4500.0 } };
    c.stageBCorner = { { 0.0, 2800.0 }, { 1.0, 3200.0 } };
    c.stageABias = { { 0.0, 0.56 }, { 0.2, 0.6 }, { 0.5, 0.6 }, { 0.8, 0.68 }, { 1.0, 0.82 } };
    // Not quite centred: the middle of the knob gives 0.51, and the low end stops at 0.02 rather
    // than 0.
    c.tonePosition = { { 0.0, 0.02 }, { 0.1, 0.05 }, { 0.2, 0.11 }, { 0.3, 0.23 }, { 0.4, 0.37 }, { 0.5, 0.51 },
                       { 0.6, 0.65 }, { 0.7, 0.76 }, { 0.8, 0.91 }, { 0.9, 0.98 }, { 1.0, 1.0 } };
    // -0.8, -0.2 and 0 dB, symmetric about the middle.
    c.toneGain = { { { 0.0, 0.9120108393559098 }, { 0.2, 0.9120108393559098 }, { 0.4, 0.9772372209558107 },
                     { 0.5, 1.0 },                { 0.6, 0.9772372209558107 }, { 0.8, 0.9120108393559098 },
                     { 1.0, 0.9120108393559098 } },
                   { { 0.0f, 0.91201085f }, { 0.2f, 0.91201085f }, { 0.4f, 0.9772372f }, { 0.5f, 1.0f },
                     { 0.6f, 0.9772372f },  { 0.8f, 0.91201085f }, { 1.0f, 0.91201085f } } };
    return c;
}
} // namespace

const TriFuzzDefaults& triFuzzDefaults()
{
    static const TriFuzzDefaults defaults;
    return defaults;
}

const TriFuzzCurves& triFuzzCurves()
{
    static const TriFuzzCurves curves = makeCurves();
    return curves;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const TriFuzzDefaults& defaultsAtStartUp = triFuzzDefaults();
[[maybe_unused]] const TriFuzzCurves& curvesAtStartUp = triFuzzCurves();
} // namespace
