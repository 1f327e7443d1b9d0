#pragma once

#include "models/effects/core/fxcurvepair.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The pedal curves of the wah engine: one set per voicing (0 Vox, 1 Crybaby,
// 2 Morley), each read at the smoothed pedal position. Every wah model reads
// the same static curves, built before the first core exists and only read
// afterwards, so the engines read them without a lock.
struct WahVoicing
{
    FxCurvePair gain;      // linear output factor
    FxCurvePair frequency; // Hz, the state-variable filter's resonance
    FxCurvePair damping;   // 1/Q, the band-pass state fed back to the input
    FxCurvePair lowWeight; // lowpass weight; the band-pass takes 1 minus it
    FxCurvePair highWeight; // highpass weight; unused (0) in the Morley voicing
};

inline constexpr std::size_t wahVoicingCount = 3;

struct WahVoicingCurves
{
    std::array<WahVoicing, wahVoicingCount> voicings;

    // The Morley output knob (0..1) to a linear level: +6, +9 and +19 dB.
    FxCurvePair morleyOutputGainCurve;

    WahVoicingCurves();
};

const WahVoicingCurves& wahVoicingCurves();

// The two transfer curves of the engine's waveshaper, 1024 samples each over
// [-wahShaperSpan, +wahShaperSpan], sample i at -span + i * 2 span / 1023.
inline constexpr double wahShaperSpan = 0.92497534;
inline constexpr std::size_t wahShaperLength = 1024;

template <typename T>
using WahShaperCurve = std::array<T, wahShaperLength>;

// Monotone, flat at -0.8 up to sample 75, still rising at the top end:
// voicings 0 and 1, read 0.2 below the input.
template <typename T>
const WahShaperCurve<T>& wahAsymmetricShaperCurve() noexcept;

// Odd to within 0.0003, flat at both ends (samples 0..72 and 951..1023):
// the Morley voicing.
template <typename T>
const WahShaperCurve<T>& wahSymmetricShaperCurve() noexcept;

// The input distance between two neighbouring samples.
inline constexpr double wahShaperStep = 2.0 * wahShaperSpan / double (wahShaperLength - 1);
