#pragma once

#include <juce_core/juce_core.h>

// A stored default or preset value as the sample type: through double, so a
// float core rounds the value once, as a parameter write of it would.
template <typename T>
T fxNumber (const juce::var& v)
{
    return static_cast<T> (static_cast<double> (v));
}
