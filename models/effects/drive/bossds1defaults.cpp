/*
 * Fills the DS1's knob curves for both sample types and hands them out through one shared object.
 * Eight curves come from a common template; midPeak and drive are written out per precision in the
 * constructor.
 */
#include "models/effects/drive/bossds1defaults.h"

namespace
{
// The curves both precisions list alike: the double values, rounded for
// the float curve.
template <typename T>
void fillShared (BossDS1Curves<T>& c)
{
    c.highPeak = { { T (0), T (1) }, { T (1), T (0.13489628825916536) } };
    c.clipPole = { { T (0), T (4500) }, { T (1), T (4500) } };
    // The shift keeps its full gain up to drive 0.9, then falls to nothing at 1, where no bias
    // shift is taken off.
    c.biasShift = { { T (0), T (1.4) }, { T (0.9), T (1.4) }, { T (1), T (0) } };
    c.bias = { { T (0), T (0.56) }, { T (0.2), T (0.6) }, { T (0.5), T (0.6) }, { T (0.8), T (0.68) }, { T (1), T (0.82) } };
    c.highBlend = { { T (0), T (0.5370317963702527) }, { T (1), T (1.62181009735893) } };
    c.lowBlend = { { T (0), T (2.2130947096056377) }, { T (1), T (1.1220184543019633) } };
    c.highBlendCutoff = { { T (0), T (410.2) }, { T (0.1), T (406.72) }, { T (0.2), T (402.24) },
                          { T (0.4), T (406.72) }, { T (0.6), T (416) }, { T (1), T (472.4) } };
    c.lowBlendCutoff = { { T (0), T (417) }, { T (0.1), T (414.2) }, { T (0.2), T (411.4) },
                         { T (0.4), T (405.38) }, { T (0.6), T (399) }, { T (1), T (399) } };
}
} // namespace

ZEPH_BOSS_DS1Defaults::ZEPH_BOSS_DS1Defaults()
{
    fillShared (curvesFloat);
    fillShared (curvesDouble);

    // Not interchangeable with a cast: rounding the double value to float would give about
    // 0.19498446, not the 0.19498444 listed.
    curvesDouble.midPeak = { { 0.0, 1.0 }, { 1.0, 0.19498445997580455 } };
    curvesFloat.midPeak = { { 0.0f, 1.0f }, { 1.0f, 0.19498444f } };

    curvesDouble.drive = { { 0.0, 0.01412537544622754 }, { 0.2, 0.03548133892335753 }, { 0.4, 0.1 },
                           { 0.5, 0.2426610095082415 },  { 0.6, 0.5623413251903491 },  { 0.8, 0.7943282347242815 },
                           { 1.0, 1.0 } };
    curvesFloat.drive = { { 0.0f, 0.014125375f }, { 0.2f, 0.035481334f }, { 0.4f, 0.1f }, { 0.5f, 0.242661f },
                          { 0.6f, 0.56234133f },  { 0.8f, 0.7943282f },   { 1.0f, 1.0f } };
}

// The local static is built on the first call, so callers in other files' static initialisers get
// a finished object whatever the order.
const ZEPH_BOSS_DS1Defaults& bossDS1Defaults()
{
    static const ZEPH_BOSS_DS1Defaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_BOSS_DS1Defaults& builtAtStartUp = bossDS1Defaults();
} // namespace
