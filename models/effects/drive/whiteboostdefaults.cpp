/*
 * Fills the White Boost's six knob curves in float and double and shares one read-only instance of
 * them. The constructor writes the corner curves through one template and the gain curves from
 * separate literals for each precision. The accessor builds the object on its first call, which
 * the reference at the end makes during static initialisation.
 */
#include "models/effects/drive/whiteboostdefaults.h"

namespace
{
// The corners are whole numbers of Hz that float holds exactly, so one list can serve both
// precisions.
template <typename T>
void fillShared (WhiteBoostCurves<T>& c)
{
    // The corner falls as the gain rises, fastest just past the default: 12000 Hz at 0.5, 7600 Hz
    // at 0.6.
    c.loopCorner = { { T (0), T (20000) }, { T (0.2), T (18000) }, { T (0.4), T (15000) }, { T (0.5), T (12000) },
                     { T (0.6), T (7600) }, { T (0.8), T (4600) },  { T (1), T (3200) } };
    c.trebleCorner = { { T (0), T (1200) },   { T (0.1), T (1225) }, { T (0.2), T (1250) }, { T (0.3), T (1300) },
                       { T (0.4), T (1500) }, { T (0.5), T (1900) }, { T (0.6), T (2050) }, { T (0.7), T (2400) },
                       { T (0.8), T (2800) }, { T (0.9), T (3800) }, { T (1), T (8400) } };
    c.bassCorner = { { T (0), T (450) },  { T (0.1), T (360) }, { T (0.2), T (280) }, { T (0.3), T (220) },
                     { T (0.4), T (150) }, { T (0.5), T (100) }, { T (0.6), T (90) },  { T (0.7), T (80) },
                     { T (0.8), T (70) },  { T (0.9), T (60) },  { T (1), T (40) } };
}
} // namespace

ZEPH_WHITE_BOOSTDefaults::ZEPH_WHITE_BOOSTDefaults()
{
    fillShared (curvesFloat);
    fillShared (curvesDouble);

    // Linear factors, not dB: 3.98 is +12 dB, 25.12 is +28 dB and 50.12 is +34 dB. An edit here
    // must be repeated in the float table, or the two cores will sound different.
    curvesDouble.gain = { { 0.0, 3.981071705534973 },  { 0.2, 7.943282347242816 },  { 0.4, 15.848931924611142 },
                          { 0.5, 25.11886431509581 },  { 0.6, 31.622776601683793 }, { 0.8, 39.810717055349734 },
                          { 1.0, 50.11872336272725 } };
    curvesFloat.gain = { { 0.0f, 3.981072f },  { 0.2f, 7.943283f },  { 0.4f, 15.848933f }, { 0.5f, 25.118862f },
                         { 0.6f, 31.622776f }, { 0.8f, 39.81072f }, { 1.0f, 50.11873f } };

    // Runs from -28 dB to +18 dB. The factor of exactly 1 at 0.5 keeps the shelf flat at the
    // default setting.
    curvesDouble.trebleGain = { { 0.0, 0.03981071705534971 }, { 0.1, 0.09772372209558107 }, { 0.2, 0.19498445997580455 },
                                { 0.3, 0.3427677865464503 },  { 0.4, 0.5956621435290105 },  { 0.5, 1.0 },
                                { 0.6, 1.288249551693134 },   { 0.7, 1.6788040181225603 },  { 0.8, 2.3173946499684783 },
                                { 0.9, 3.548133892335755 },   { 1.0, 7.943282347242816 } };
    curvesFloat.trebleGain = { { 0.0f, 0.03981072f }, { 0.1f, 0.09772372f }, { 0.2f, 0.19498444f },
                               { 0.3f, 0.34276778f }, { 0.4f, 0.5956621f },  { 0.5f, 1.0f },
                               { 0.6f, 1.2882495f },  { 0.7f, 1.678804f },   { 0.8f, 2.3173947f },
                               { 0.9f, 3.548134f },   { 1.0f, 7.943283f } };

    // Runs from -24.5 dB to +21.5 dB, again with exactly 1 in the middle.
    curvesDouble.bassGain = { { 0.0, 0.059566214352901034 }, { 0.1, 0.1 },                 { 0.2, 0.1778279410038923 },
                              { 0.3, 0.31622776601683794 },  { 0.4, 0.5011872336272722 },  { 0.5, 1.0 },
                              { 0.6, 1.4125375446227544 },   { 0.7, 1.9952623149688797 },  { 0.8, 3.019951720402016 },
                              { 0.9, 5.1286138399136485 },   { 1.0, 11.885022274370183 } };
    curvesFloat.bassGain = { { 0.0f, 0.05956621f }, { 0.1f, 0.1f },        { 0.2f, 0.17782794f },
                             { 0.3f, 0.31622776f }, { 0.4f, 0.5011872f },  { 0.5f, 1.0f },
                             { 0.6f, 1.4125376f },  { 0.7f, 1.9952624f },  { 0.8f, 3.0199518f },
                             { 0.9f, 5.1286144f },  { 1.0f, 11.885023f } };
}

const ZEPH_WHITE_BOOSTDefaults& whiteBoostDefaults()
{
    // Initialisation of a local static is thread-safe and happens once, so references handed out
    // stay valid until the program ends.
    static const ZEPH_WHITE_BOOSTDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_WHITE_BOOSTDefaults& builtAtStartUp = whiteBoostDefaults();
} // namespace
