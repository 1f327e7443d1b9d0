#pragma once

#include <cstdint>

// Coefficients as a 24-bit signed fraction would hold them (Q23: the integer
// v stands for v / 2^23, -1 to 1 - 2^-23), so the sections filter with what
// a fixed-point coefficient memory would give them.
namespace ampsim
{
inline constexpr std::int32_t q23Max = 0x7FFFFF;
inline constexpr std::int32_t q23Min = -0x800000;
inline constexpr double q23Scale = 8388608.0; // 2^23

// v held to [low, high]: above high the largest fraction, below low -1.
double clampQ23ToDouble (std::int32_t v, std::int32_t high, std::int32_t low) noexcept;

// x 2^23 toward zero. The limits test x itself, so values from 1 up to the
// limit keep their integer (not clamped to the Q23 range); past 256 the
// integer no longer fits 32 bits and saturates there. NaN gives 0.
std::int32_t quantizeToQ23Truncate (double x) noexcept;

// x 2^23 to the nearest integer, ties to even; high and low in fractions.
// NaN gives 0.
std::int32_t quantizeToQ23Round (double x, double high, double low) noexcept;

double q23ToDouble (std::int32_t v) noexcept;

// A designed coefficient on the Q23 grid scaled by 2^shift: the form every
// section design stores.
float quantiseCoefficient (float c, int shift) noexcept;
} // namespace ampsim
