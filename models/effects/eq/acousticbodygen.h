#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The body responses of the acoustic simulator: two microphone positions on
// each of four guitar bodies, sampled for three rate classes (44.1 kHz,
// 48 kHz and every other rate, which is designed at 96 kHz), 512 taps each.
//
// Each response is the first 11.6 ms (at 44.1 kHz; 5.3 ms at 96 kHz) of a
// body's modal ring: the air and top-plate resonances around 100 and 200 Hz,
// the plate and back modes up to a few kHz, and a dense field of small
// modes above, all decaying, faded out over the second half. The bodies
// differ in size (mode frequencies), damping and brightness; bank A is a
// microphone near the neck joint (thin, bright), bank B one at the sound
// hole (the low modes strong, the highs rolled off). A few rows begin with
// measured taps that are kept as they are.
//
// Loudness: with its rate class's input trim, every row of a bank and body
// has the same mean power over 100 Hz .. 5 kHz, so changing the host rate
// never changes the level; the level is chosen so that the default knobs
// (level 0.5, body scale 0.69, output factor 0.3) play near unity. Every
// row sums to zero (no DC).
namespace acousticbody
{
inline constexpr std::size_t kTaps = 512;
inline constexpr std::size_t kRateClasses = 3;
inline constexpr std::size_t kVoicings = 4;
inline constexpr std::size_t kRows = kRateClasses * kVoicings;

// The rate each class is sampled at.
inline constexpr double kClassRate[kRateClasses] = { 44100.0, 48000.0, 96000.0 };

// Names of the bodies, voicing 0 to 3.
inline constexpr const char* kVoicingNames[kVoicings] = { "Dreadnought", "Parlour", "Jumbo", "Nylon" };

// The input trim of each rate class and voicing, which the responses' levels
// are made for.
inline constexpr double kInputTrim[kRateClasses][kVoicings] = {
    { 0.15, 0.16, 0.16, 0.16 },
    { 1.12, 1.83, 0.39, 0.17 },
    { 0.12, 0.12, 0.17, 0.17 },
};

// Trim times band level of every row: 1 / (0.3 * 0.5 * 0.69).
inline constexpr double kTrimmedLevel = 1.0 / (0.3 * 0.5 * 0.69);

// The band over which the level is measured.
inline constexpr double kLevelBandLow = 100.0;
inline constexpr double kLevelBandHigh = 5000.0;

// One row computed afresh (bank 0 = A, 1 = B).
std::array<double, kTaps> generateRow (int bank, std::size_t rateClass, std::size_t voicing);

// The RMS of a row's response over the level band (99 points 50 Hz apart)
// at the rate `fs`.
double bandLevel (const double* taps, double fs);

// Both banks, rows at (rateClass * 4 + voicing) * 512, in the sample type's
// precision. Built once with the program's statics.
template <typename T>
struct Banks
{
    std::vector<T> a;
    std::vector<T> b;
};

template <typename T>
const Banks<T>& banks();

template <>
const Banks<float>& banks<float>();
template <>
const Banks<double>& banks<double>();
} // namespace acousticbody
