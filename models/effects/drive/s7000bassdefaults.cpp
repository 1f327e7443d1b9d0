/*
 * Stores the bass preamp's default values and two complete sets of knob curves, one per sample
 * type. The builders fill a set point by point, and each accessor keeps its set in a
 * function-local static, so callers share one object. The references at the end call every
 * accessor at start-up; a caller that comes earlier still gets a finished object, because the
 * first call builds it.
 */
#include "models/effects/drive/s7000bassdefaults.h"

// The language guards the construction of a local static, so even simultaneous first calls build
// it once.
const ZEPH_S7000BassPreampDefaults& s7000BassPreampDefaults()
{
    static const ZEPH_S7000BassPreampDefaults defaults;
    return defaults;
}

namespace
{
// The stored points of each precision: where the float and the double value
// of a point differ in their shortest decimals, each keeps its own.
S7000BassPreampCurves<float> makeFloatCurves()
{
    S7000BassPreampCurves<float> c;
    // The EQ gains are linear factors that equal 1 at the knob's centre, so a centred band is
    // flat. Bass spans -13 to +13 dB, both mids -12 to +12 dB and treble -18.9 to +18.9 dB; for
    // bass at 0, 10^(-13 / 20) is 0.2239.
    c.S7000BassCurve = { { 0.0f, 0.2238721f }, { 0.25f, 0.47315124f }, { 0.5f, 1.0f }, { 0.75f, 2.1134892f }, { 1.0f, 4.4668365f } };
    c.S7000LoMidsCurve = { { 0.0f, 0.25118864f }, { 0.25f, 0.5011872f }, { 0.5f, 1.0f }, { 0.75f, 1.9952624f }, { 1.0f, 3.981072f } };
    c.S7000HiMidsCurve = { { 0.0f, 0.25118864f }, { 0.25f, 0.5011872f }, { 0.5f, 1.0f }, { 0.75f, 1.9952624f }, { 1.0f, 3.981072f } };
    c.S7000TrebleCurve = { { 0.0f, 0.11350109f }, { 0.25f, 0.31622776f }, { 0.5f, 1.0f }, { 0.75f, 3.1622777f }, { 1.0f, 8.810489f } };
    // From -54 dB to -14 dB: the drive factor stays below 1 over the whole travel.
    c.S7000DriveCurve = { { 0.0f, 0.001995262f }, { 1.0f, 0.19952624f } };
    // The frequencies do not rise with the position: the low mids go from 537 to 1098 Hz and then
    // down to 346 Hz. The Q curve has its points at the same positions, so frequency and Q change
    // together.
    c.S7000LoMidFreqCurve = { { 0.0f, 537.0f }, { 1.0f, 1098.0f }, { 2.0f, 346.0f } };
    c.S7000LoMidQCurve = { { 0.0f, 0.489f }, { 1.0f, 0.469f }, { 2.0f, 0.485f } };
    c.S7000HiMidFreqCurve = { { 0.0f, 780.0f }, { 1.0f, 2516.0f }, { 2.0f, 1577.0f } };
    c.S7000HiMidQCurve = { { 0.0f, 0.538f }, { 1.0f, 0.526f }, { 2.0f, 0.508f } };
    c.S7000BiteGainCurve = { { 0.0f, 1.0f }, { 1.0f, 2.818383f }, { 2.0f, 2.2387211f } };
    c.S7000BiteOutputCurve = { { 0.0f, 0.31622776f }, { 1.0f, 0.56234133f }, { 2.0f, 0.31622776f } };
    c.S7000BiteShelfCurve = { { 0.0f, 1.0f }, { 1.0f, 1.0f }, { 2.0f, 0.43401024f } };
    // Position 1 sends 16 dB into the distortion against 11 dB at the other two, and the matching
    // post gain takes 6 dB off again. The two curves need to be changed as a pair to keep the
    // loudness of the positions related.
    c.S7000BitePreCurve = { { 0.0f, 3.548134f }, { 1.0f, 6.3095737f }, { 2.0f, 3.548134f } };
    c.S7000BitePostCurve = { { 0.0f, 1.0f }, { 1.0f, 0.5011872f }, { 2.0f, 1.0f } };
    c.S7000GrowlGainCurve = { { 0.0f, 1.0f }, { 1.0f, 1.9952624f }, { 2.0f, 1.0f } };
    c.S7000GrowlOutputCurve = { { 0.0f, 1.4125376f }, { 1.0f, 1.0f }, { 2.0f, 1.7782794f } };
    // Gain before and after the distortion move in opposite directions: 12, -6 and 18 dB going in,
    // -10, 0 and -15 dB coming out. Position 2 therefore distorts hardest without being louder by
    // the same amount.
    c.S7000GrowlPreCurve = { { 0.0f, 3.981072f }, { 1.0f, 0.5011872f }, { 2.0f, 7.943283f } };
    c.S7000GrowlPostCurve = { { 0.0f, 0.31622776f }, { 1.0f, 1.0f }, { 2.0f, 0.17782794f } };
    return c;
}

// The same points as the float set, position for position. A change of voicing has to be made in
// both, or the two precisions will sound different.
S7000BassPreampCurves<double> makeDoubleCurves()
{
    S7000BassPreampCurves<double> c;
    c.S7000BassCurve = { { 0.0, 0.22387211385683395 }, { 0.25, 0.47315125896148047 }, { 0.5, 1.0 },
                         { 0.75, 2.113489039836647 }, { 1.0, 4.466835921509632 } };
    c.S7000LoMidsCurve = { { 0.0, 0.25118864315095796 }, { 0.25, 0.5011872336272722 }, { 0.5, 1.0 },
                           { 0.75, 1.9952623149688797 }, { 1.0, 3.981071705534973 } };
    c.S7000HiMidsCurve = { { 0.0, 0.25118864315095796 }, { 0.25, 0.5011872336272722 }, { 0.5, 1.0 },
                           { 0.75, 1.9952623149688797 }, { 1.0, 3.981071705534973 } };
    c.S7000TrebleCurve = { { 0.0, 0.11350108156723152 }, { 0.25, 0.31622776601683794 }, { 0.5, 1.0 },
                           { 0.75, 3.1622776601683795 }, { 1.0, 8.81048873008014 } };
    c.S7000DriveCurve = { { 0.0, 0.001995262314968879 }, { 1.0, 0.19952623149688792 } };
    c.S7000LoMidFreqCurve = { { 0.0, 537.0 }, { 1.0, 1098.0 }, { 2.0, 346.0 } };
    c.S7000LoMidQCurve = { { 0.0, 0.489 }, { 1.0, 0.469 }, { 2.0, 0.485 } };
    c.S7000HiMidFreqCurve = { { 0.0, 780.0 }, { 1.0, 2516.0 }, { 2.0, 1577.0 } };
    c.S7000HiMidQCurve = { { 0.0, 0.538 }, { 1.0, 0.526 }, { 2.0, 0.508 } };
    c.S7000BiteGainCurve = { { 0.0, 1.0 }, { 1.0, 2.8183829312644537 }, { 2.0, 2.23872113856834 } };
    c.S7000BiteOutputCurve = { { 0.0, 0.31622776601683794 }, { 1.0, 0.5623413251903491 }, { 2.0, 0.31622776601683794 } };
    c.S7000BiteShelfCurve = { { 0.0, 1.0 }, { 1.0, 1.0 }, { 2.0, 0.43401026364474377 } };
    c.S7000BitePreCurve = { { 0.0, 3.548133892335755 }, { 1.0, 6.309573444801933 }, { 2.0, 3.548133892335755 } };
    c.S7000BitePostCurve = { { 0.0, 1.0 }, { 1.0, 0.5011872336272722 }, { 2.0, 1.0 } };
    c.S7000GrowlGainCurve = { { 0.0, 1.0 }, { 1.0, 1.9952623149688797 }, { 2.0, 1.0 } };
    c.S7000GrowlOutputCurve = { { 0.0, 1.4125375446227544 }, { 1.0, 1.0 }, { 2.0, 1.7782794100389228 } };
    c.S7000GrowlPreCurve = { { 0.0, 3.981071705534973 }, { 1.0, 0.5011872336272722 }, { 2.0, 7.943282347242816 } };
    c.S7000GrowlPostCurve = { { 0.0, 0.31622776601683794 }, { 1.0, 1.0 }, { 2.0, 0.1778279410038923 } };
    return c;
}
} // namespace

// The general template is only declared, so float and double are the sample types that have
// curves; any other would fail to link.
template <>
const S7000BassPreampCurves<float>& s7000BassPreampCurves<float>()
{
    static const S7000BassPreampCurves<float> curves = makeFloatCurves();
    return curves;
}

template <>
const S7000BassPreampCurves<double>& s7000BassPreampCurves<double>()
{
    static const S7000BassPreampCurves<double> curves = makeDoubleCurves();
    return curves;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const auto& builtDefaults = s7000BassPreampDefaults();
[[maybe_unused]] const auto& builtFloatCurves = s7000BassPreampCurves<float>();
[[maybe_unused]] const auto& builtDoubleCurves = s7000BassPreampCurves<double>();
} // namespace
