#pragma once

#include "tonegraft/engine/genetic/geneticsolver.h"

#include <string>

namespace kvtTG
{
// The search a fit runs on the two parameters of the clone's static
// distortion: "b", the drive of the curve, and "bias", its offset.
inline constexpr float searchBMax = 2000.0f;
inline constexpr const char* searchObjectiveName = "minFFT_MSE";

// The genes, with the objective left for the caller to bind. A lower bound
// of b at or above its maximum (a device with very high loop gain) gives an
// empty range, which the solver refuses.
GASolution<float> fitSearchGenes (float bMin, float biasMin);

// The solver settings of every fit.
GASolverSettings<float> fitSearchSettings (bool multiThreaded);

// The lower bound of the bias gene: no candidate may shift the curve past
// 95 % of the working tone's peak.
float biasLowerBound (float levelADb) noexcept;

// The value of the named gene, 0 when it is not present.
float geneValue (const GASolution<float>& genes, const std::string& name) noexcept;
} // namespace kvtTG
