#pragma once

// The stored tube transfer curves and tremolo waveforms of the amp
// simulation, known by number because the model records name them that way.
// All of them are process-wide constants that may be read from static
// initialisers (the model table takes their addresses before main).
namespace ampsim
{
inline constexpr int transferTableCount = 58;
inline constexpr int transferTablePoints = 4096;
inline constexpr int tremoloTablePoints = 512;

// The 4096 points of transfer table n (0 to 57); table 9 stands in for
// absent stages.
const float* transferTable (int n);

// One period of the tremolo's gain: A drops fast and recovers slowly, B is
// almost symmetric.
const float* tremoloWaveformA();
const float* tremoloWaveformB();

// 512 ones: a model naming this table has no tremolo. Every amp-sim process
// object fills it when constructed.
extern float flatTremoloTable[tremoloTablePoints];
} // namespace ampsim
