#pragma once

#include "circuits/framework/sampleentry.h"

namespace qv
{
// The pin configurations (stage sets) that have linear and stage kernels,
// by the flags of the definition that are set (all others clear):
//   S1 InA, OutA                     S6  InA, InB, OutA
//   S2 InA, OutA, OutC               S7  InA, InB, OutA, OutC
//   S3 InA, OutA, OutB               S8  InA, InB, OutA, OutB
//   S4 InA, OutA, OutB, OutD         S9  InA, InB, OutA, OutB, OutE
//   S5 InA, OutA, OutB, OutC, OutD   S10 InA, InB, OutA, OutB, OutC, OutD
enum class stageset : int
{
    none = -1,
    S1 = 0,
    S2,
    S3,
    S4,
    S5,
    S6,
    S7,
    S8,
    S9,
    S10
};

constexpr int kStageSetCount = 10;

// What a stage kernel does with each path's sum: nothing (linear, the
// circuit is AC-only), the table, the slew stage and then the table, the
// sag-blended table, or the slew stage and then the blended table.
enum class stagevariant : int
{
    linear = 0,
    plain,
    slew,
    blend,
    slewBlend
};

constexpr int kStageVariantCount = 5;

// The op-amp stage's output: unclipped (AC-only), clipped at the rails, or
// slew-limited and clipped.
enum class opampvariant : int
{
    linear = 0,
    clip,
    slew
};

// How a power stage's halves pass the transfer curve.
enum class transfermode : int
{
    acOnly = 0,
    plain,
    sagBlend
};

// Everything the kernel choice of a netlist circuit depends on. getKernel
// fills it from the circuit; selectKernel maps it to the routine.
struct kernelkey
{
    int kind = 0;
    bool inA = false, inB = false;
    bool outA = false, outB = false, outC = false, outD = false, outE = false;
    bool mono = true;
    bool acOnly = false;        // bAConly
    bool sagBlend = false;      // bIsSaggy and sagCurveReady
    bool slewActive = false;    // either slew stage of model A is limited
    bool directInputs = false;  // bKernelFlag1 or bKernelFlag2
    bool fourSpeakerFilters = false;
    int impedanceAlgorithm = 2; // "iImpedanceAlgorithm" (power stages)
    int oscillatorType = 0;     // "iOscillatorType" (sweeps): 1 sine, else triangle
};

// The stage set whose flags are exactly those of the key, or none.
stageset stageSetOf(const kernelkey& key) noexcept;

// The stage-kernel variant the key's flags choose (AC-only first).
stagevariant stageVariantOf(const kernelkey& key) noexcept;

// The per-sample routine of spicecircuit<T> for the key: never null; a
// configuration without a kernel of its own gets the pass-through kernel.
template <typename T>
SampleEntry::Function selectKernel(const kernelkey& key) noexcept;

extern template SampleEntry::Function selectKernel<float>(const kernelkey&) noexcept;
extern template SampleEntry::Function selectKernel<double>(const kernelkey&) noexcept;
} // namespace qv
