/*
 * Supplies the compressor's scalar defaults and its knob curves, handing them out by reference so
 * that callers share one copy. Each curve sits in a function-local static, one per precision,
 * which the language constructs once even if several threads ask together. An initialiser at the
 * end calls every curve function during start-up, so later calls just return finished objects.
 */
#include "models/effects/dynamics/rosscompdefaults.h"

namespace
{
const juce::var kNominalSampleRate { 44100.0 };
const juce::var kSustain { 0.6 };
const juce::var kLevel { 0.7 };
} // namespace

namespace qv::fx::rosscompdefaults
{
const juce::var& nominalSampleRate() { return kNominalSampleRate; }
const juce::var& sustain() { return kSustain; }
const juce::var& level() { return kLevel; }

// Each curve is built on first use, so a core constructed during static
// initialisation elsewhere still finds it complete.
template <>
const FxBreakpointCurve<float>& rossAttackCurve<float>()
{
    // Points are pairs of knob position and milliseconds. The equal values at 0.5 and 0.8 make a
    // plateau, so the default sustain of 0.6 gives 200 ms.
    static const FxBreakpointCurve<float> curve { { 0.0f, 400.0f }, { 0.2f, 300.0f }, { 0.5f, 200.0f }, { 0.8f, 200.0f }, { 1.0f, 140.0f } };
    return curve;
}

template <>
const FxBreakpointCurve<double>& rossAttackCurve<double>()
{
    // The two precisions are separate tables; a changed point must be changed in both, or float
    // and double cores will sound different.
    static const FxBreakpointCurve<double> curve { { 0.0, 400.0 }, { 0.2, 300.0 }, { 0.5, 200.0 }, { 0.8, 200.0 }, { 1.0, 140.0 } };
    return curve;
}

template <>
const FxBreakpointCurve<float>& rossReleaseCurve<float>()
{
    // Most of the fall lies between 0.2 and 0.5, where the release drops from 2200 to 800 ms.
    static const FxBreakpointCurve<float> curve { { 0.0f, 2600.0f }, { 0.2f, 2200.0f }, { 0.5f, 800.0f }, { 0.8f, 600.0f }, { 1.0f, 500.0f } };
    return curve;
}

template <>
const FxBreakpointCurve<double>& rossReleaseCurve<double>()
{
    static const FxBreakpointCurve<double> curve { { 0.0, 2600.0 }, { 0.2, 2200.0 }, { 0.5, 800.0 }, { 0.8, 600.0 }, { 1.0, 500.0 } };
    return curve;
}

// -2, +2, +12, +16, +18, +23, +23 dB.
template <>
const FxBreakpointCurve<float>& rossMakeupCurve<float>()
{
    // Gains are stored as linear factors, 10^(dB / 20), because the channel multiplies by them
    // directly: 18 dB becomes 10^0.9 = 7.943 at the default sustain of 0.6. The last two points
    // are equal, so make-up stops rising at 0.8.
    static const FxBreakpointCurve<float> curve { { 0.0f, 0.7943282f }, { 0.2f, 1.2589254f }, { 0.4f, 3.981072f },
                                                  { 0.5f, 6.3095737f }, { 0.6f, 7.943283f },  { 0.8f, 14.125375f },
                                                  { 1.0f, 14.125375f } };
    return curve;
}

template <>
const FxBreakpointCurve<double>& rossMakeupCurve<double>()
{
    static const FxBreakpointCurve<double> curve { { 0.0, 0.7943282347242815 }, { 0.2, 1.2589254117941673 },
                                                   { 0.4, 3.981071705534973 },  { 0.5, 6.309573444801933 },
                                                   { 0.6, 7.943282347242816 },  { 0.8, 14.125375446227547 },
                                                   { 1.0, 14.125375446227547 } };
    return curve;
}

// -22, -22, -22, -23, -23, -24, -25 dB.
template <>
const FxBreakpointCurve<float>& rossThresholdCurve<float>()
{
    // These are linear levels, compared directly with the rectified signal: -22 dB is 10^(-1.1) =
    // 0.0794. The threshold falls as sustain rises, so more of the signal is compressed.
    static const FxBreakpointCurve<float> curve { { 0.0f, 0.07943282f }, { 0.2f, 0.07943282f }, { 0.4f, 0.07943282f },
                                                  { 0.5f, 0.07079458f }, { 0.6f, 0.07079458f }, { 0.8f, 0.063095726f },
                                                  { 1.0f, 0.056234132f } };
    return curve;
}

template <>
const FxBreakpointCurve<double>& rossThresholdCurve<double>()
{
    static const FxBreakpointCurve<double> curve { { 0.0, 0.07943282347242814 }, { 0.2, 0.07943282347242814 },
                                                   { 0.4, 0.07943282347242814 }, { 0.5, 0.07079457843841377 },
                                                   { 0.6, 0.07079457843841377 }, { 0.8, 0.0630957344480193 },
                                                   { 1.0, 0.05623413251903491 } };
    return curve;
}
} // namespace qv::fx::rosscompdefaults

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const bool builtAtStartUp = [] {
    namespace d = qv::fx::rosscompdefaults;
    // Every specialisation owns its own static, so each needs its own call; a new curve or
    // precision has to be added to this list to be built at start-up.
    d::rossAttackCurve<float>();
    d::rossAttackCurve<double>();
    d::rossReleaseCurve<float>();
    d::rossReleaseCurve<double>();
    d::rossMakeupCurve<float>();
    d::rossMakeupCurve<double>();
    d::rossThresholdCurve<float>();
    d::rossThresholdCurve<double>();
    // The value only gives the constant something to hold; the calls above are the purpose.
    return true;
}();
} // namespace
