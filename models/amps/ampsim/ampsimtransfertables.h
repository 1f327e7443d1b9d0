#pragma once

// The amp simulation's stored curves: the 58 tube-stage transfer tables that
// the model records and the stored wave shapers point at, and the tremolo
// gain waveforms. The source is made at build time by tools/qv-transfergen
// from data/ampsimtransfer/transfertables.txt.
namespace ampsim
{
class WaveShaperTableFnStored;

inline constexpr int transferTableCount = 58;
inline constexpr int transferTablePoints = 4096;
inline constexpr int tremoloWaveformPoints = 512;

// Transfer table n (0 .. 57) of 4096 points, evenly spaced over the stage's
// input range; table 9 stands in for absent stages. Out of range: nullptr.
const float* transferTable (int n) noexcept;

// The holder of transfer table n, as the model records point at it.
const WaveShaperTableFnStored* transferTableHolder (int n) noexcept;

// The tube stage a table was drawn from: point i is
// outputOffset + outputScale * v, at input x = inputLow + i / 4096 of the
// range, with v the plate voltage of the stage driven from
// bias + voltsPerUnit * x through gridResistance (family 0 a 12AX7 triode,
// 1 a 6L6 pentode with its screen at screenVolts), or, for a push-pull pair
// of such pentodes (family 2), the first tube's plate current at
// bias + voltsPerUnit * x less imbalance times the second's at
// bias - voltsPerUnit * x. Each plate is fed from supplyVolts through
// loadOhms.
struct TransferStageDesign
{
    int family;
    double supplyVolts;
    double loadOhms;
    double gridResistance;
    double screenVolts;
    double voltsPerUnit;
    double bias;
    double imbalance;
    double outputOffset;
    double outputScale;
    double inputLow;
    double inputHigh;
};

const TransferStageDesign* transferStageDesign (int n) noexcept;

// One period of the tremolo gain, 512 points read over 511 segments:
// A drops fast and recovers slowly, B falls and rises almost symmetrically.
const float* tremoloWaveformA() noexcept;
const float* tremoloWaveformB() noexcept;

// 512 points of 1.0: the waveform of models without tremolo. The process
// object fills it again on construction, so it is writable.
extern float flatTremoloTable[tremoloWaveformPoints];
} // namespace ampsim
