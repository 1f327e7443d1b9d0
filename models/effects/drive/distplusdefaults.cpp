/*
 * Fills the drive curves for both precisions, with their points in rising knob order from 0 to 1,
 * and hands out one shared instance.
 */
#include "models/effects/drive/distplusdefaults.h"

namespace
{
template <typename T>
void fillShared (DistPlusCurves<T>& c)
{
    c.driveCorner = { { T (0), T (3.65) },  { T (0.1), T (5.8) },  { T (0.2), T (9.3) },   { T (0.3), T (14.8) },
                      { T (0.4), T (23.5) }, { T (0.5), T (36.58) }, { T (0.6), T (57.33) }, { T (0.7), T (89.85) },
                      { T (0.8), T (141) },  { T (0.9), T (220) },   { T (1), T (374) } };
    c.toneGain = { { T (0), T (1.259) },   { T (0.1), T (1.365) }, { T (0.2), T (1.479) }, { T (0.3), T (1.585) },
                   { T (0.4), T (1.698) }, { T (0.5), T (1.906) }, { T (0.6), T (1.995) }, { T (0.7), T (2.089) },
                   { T (0.8), T (2.188) }, { T (0.9), T (2.265) }, { T (1), T (2.371) } };
    // Two equal ends keep the loop pole at 4500 Hz over the whole drive range.
    c.loopCorner = { { T (0), T (4500) }, { T (1), T (4500) } };
    c.clipperBias = { { T (0), T (0.56) }, { T (0.2), T (0.6) }, { T (0.5), T (0.6) }, { T (0.8), T (0.68) },
                      { T (1), T (0.82) } };
}
} // namespace

ZEPH_MXR_DISTPLUSDefaults::ZEPH_MXR_DISTPLUSDefaults()
{
    fillShared (curvesFloat);
    fillShared (curvesDouble);
    // Set outside fillShared because each precision lists its own digits, 0.0131002367 against
    // 0.013100237f.
    curvesDouble.postOffset = { { 0.0, 0.0131002367 }, { 0.2, 0.015703426 }, { 0.5, 0.0137690557 },
                                { 0.8, 0.0183843039 }, { 1.0, 0.0293440223 } };
    curvesFloat.postOffset = { { 0.0f, 0.013100237f }, { 0.2f, 0.015703427f }, { 0.5f, 0.013769056f },
                               { 0.8f, 0.018384304f }, { 1.0f, 0.029344022f } };
}

const ZEPH_MXR_DISTPLUSDefaults& distPlusDefaults()
{
    // A function-local static is constructed on the first call, so a core built during another
    // file's static initialisation still gets finished curves.
    static const ZEPH_MXR_DISTPLUSDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_MXR_DISTPLUSDefaults& builtAtStartUp = distPlusDefaults();
} // namespace
