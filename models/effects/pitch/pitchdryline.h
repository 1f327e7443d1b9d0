#pragma once

#include "models/effects/core/fxdelayline.h"

#include <cmath>
#include <cstdint>

// The dry path of the capo and drop-tune pedals: a 20 ms crossfading line
// that is written and advanced before it is read, so delay 1 is the sample
// just written. After every configuration and clear it stands settled at
// that delay: a line settled at delay 0 would first fade in from its oldest
// sample, a 0.2 s comb at every start.
namespace qv::fx
{
template <typename T>
void settleDryLine (FxCrossfadeDelayLine<T>& line, uint64_t dryDelay) noexcept
{
    line.targetDelay = line.currentDelay = dryDelay;
    line.fade = T (1);
    line.fading = false;
}

template <typename T>
void configureDryLine (FxCrossfadeDelayLine<T>& line, T fs, uint64_t dryDelay)
{
    FxCrossfadeDelaySettings<T> s;
    s.init (fs, T (0.02), T (0.2));
    line.configure (s);
    settleDryLine (line, dryDelay);
}

template <typename T>
void clearDryLine (FxCrossfadeDelayLine<T>& line, uint64_t dryDelay) noexcept
{
    line.resetFrom (line);
    settleDryLine (line, dryDelay);
}

template <typename T>
T writeAndReadDry (FxCrossfadeDelayLine<T>& line, T x, uint64_t dryDelay) noexcept
{
    line.write (x);
    // Settled, the read is the tap itself, found without a division.
    return line.isFading() ? line.read (dryDelay) : line.at (static_cast<int64_t> (dryDelay));
}
} // namespace qv::fx
