#pragma once

#include <cstdint>

namespace kvtTG
{
// One point of a magnitude response. The FIR design reads only `frequency`
// and `normalisedGain`; the other values are kept so a point list can be
// shown and written back as it was read.
template <typename T>
struct ResponsePoint
{
    T frequency = 0;        // Hz
    T gainDb = 0;           // 20 log10(gain)
    T gain = 0;             // linear
    T normalisedGainDb = 0; // 20 log10(normalisedGain)
    T normalisedGain = 0;   // gain over the largest |gain| of its list
    std::int32_t word = 0;  // carried with the point; nothing reads it
};
} // namespace kvtTG
