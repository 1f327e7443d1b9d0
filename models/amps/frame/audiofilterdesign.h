#pragma once

#include <array>

namespace kvtPX
{
// The coefficients of one design of AudioFilter, evaluated in double: the
// second-order set a0, a1, a2, b1, b2, c0, d0, or for the third- and
// fourth-order designs (types 31 to 36) the set a0 .. a4, b1 .. b4.
struct AudioFilterDesign
{
    std::array<double, 7> second { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0 };
    std::array<double, 9> fourth {};
    bool useFourthOrder = false;
};

inline constexpr int kAudioFilterTypes = 37;

// The design of `type` for corner (or centre) fc, quality q and gain in dB
// at rate fs. The inputs are held where they are used: fc to a band above a
// small floor and within 0.45 of the rate (every corner, fixed ones too, so
// a stage run at a low rate never designs at or past half of it), q to
// [0.001, 1000] (0 or below, or NaN, as 0.707), the gain to +-120 dB. A type
// outside 0 .. 36, or a design that still comes out non-finite, passes its
// input unchanged.
AudioFilterDesign designAudioFilter (int type, double fc, double q, double gainDb, double fs, bool singlePrecision) noexcept;
} // namespace kvtPX
