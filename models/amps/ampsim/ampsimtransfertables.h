#pragma once

// The amp simulation's stored curves: the 58 tube-stage transfer tables that
// the model records and the stored wave shapers point at, and the tremolo
// gain waveforms.
namespace ampsim
{
inline constexpr int transferTableCount = 58;
inline constexpr int transferTablePoints = 4096;
inline constexpr int tremoloWaveformPoints = 512;

// Transfer table n (0 .. 57) of 4096 points, evenly spaced over the stage's
// input range; table 9 stands in for absent stages. Out of range: nullptr.
const float* transferTable (int n) noexcept;

// One period of the tremolo gain, 512 points read over 511 segments:
// A drops fast and recovers slowly, B falls and rises almost symmetrically.
const float* tremoloWaveformA() noexcept;
const float* tremoloWaveformB() noexcept;

// 512 points of 1.0: the waveform of models without tremolo. The process
// object fills it again on construction, so it is writable.
extern float flatTremoloTable[tremoloWaveformPoints];
} // namespace ampsim
