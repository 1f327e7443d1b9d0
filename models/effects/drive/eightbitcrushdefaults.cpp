/*
 * Turns the dB constants and the Q knob into linear defaults once, in the constructor, after the
 * member initialisers have set the constants. Callers share one function-local static, so use
 * during static initialisation still finds it built.
 */
#include "models/effects/drive/eightbitcrushdefaults.h"

#include <cmath>

double ZEPH_EightBitCrushDefaults::dbToGain (double db) noexcept
{
    // For example, 6 dB gives 10^0.3, about 1.99526, and 0 dB gives 1.
    return static_cast<double> (std::pow (10.0f, static_cast<float> (db) * 0.05f));
}

float ZEPH_EightBitCrushDefaults::qOfKnob (float knob) const noexcept
{
    const float low = static_cast<float> (static_cast<double> (qLow));
    const float high = static_cast<float> (static_cast<double> (qHigh));
    return low + (high - low) * knob;
}

ZEPH_EightBitCrushDefaults::ZEPH_EightBitCrushDefaults()
{
    fDrive = dbToGain (driveDb);
    fCrushGain = dbToGain (crushGainDb);
    fThreshExp = dbToGain (threshExpDb);
    fThreshComp = dbToGain (threshCompDb);
    fQ = static_cast<double> (qOfKnob (static_cast<float> (static_cast<double> (qKnob))));
}

const ZEPH_EightBitCrushDefaults& eightBitCrushDefaults()
{
    static const ZEPH_EightBitCrushDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_EightBitCrushDefaults& builtAtStartUp = eightBitCrushDefaults();
} // namespace
