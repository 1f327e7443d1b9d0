/*
 * Spreads the setting linearly in decibels, so 0.5 gives 2 dB; x is not clamped.
 */
#include "circuits/framework/optothreshold.h"

#include "circuits/framework/dbgain.h"

float qv::optoThresholdScale(float x) noexcept
{
    return static_cast<float>(qv::dbToGain(16.0 * double(x) - 6.0));
}
