#pragma once

#include "models/effects/core/fxcore.h"

#include <cmath>

// The pedals whose knobs are "fGain", "fTreble", "fBass" and "fVolume", each
// stored in the settings entry of that name. Only stores: the values are
// held where they are used, and a non-finite one is dropped.
template <typename Settings, typename T>
void fxStoreGainTrebleBassVolume (Settings& s, const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (name == "fGain")
        s.gain.set (value);
    else if (name == "fTreble")
        s.treble.set (value);
    else if (name == "fBass")
        s.bass.set (value);
    else if (name == "fVolume")
        s.volume.set (value);
}
