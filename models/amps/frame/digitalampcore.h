#pragma once

#include "models/effects/core/fxcore.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The base of the digital amplifier cores. A core runs one sample (or pair)
// at a time in place, keeps its settings in parameter records it shares with
// its blocks, and applies moved records on its control ticks (every fourth
// sample), so setParameter only writes targets and never designs a filter.
// The parameters, the rate, the countdown and the conversions are those of
// the effect cores (DigitalCoreBase); an amp core answers its meters in its
// own precision.
template <typename T>
class DigitalAmpCore : public DigitalCoreBase<T>
{
public:
    // A read-only value (a meter) by name; false leaves `value` as it was.
    virtual bool queryValue (const juce::String& name, T& value)
    {
        juce::ignoreUnused (name, value);
        return false;
    }
};

extern template class DigitalAmpCore<float>;
extern template class DigitalAmpCore<double>;
