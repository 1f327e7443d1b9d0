#pragma once

#include <cstdint>

// The seed of every random generator a model owns, one per precision
// (false: float cores, true: double cores): drawn once per run from a
// generator seeded from the system's nondeterministic source, then only
// read. Different in every run, the same for every model of one run, so two
// models given the same settings and input play the same, and no generator
// state is shared between audio threads (each model seeds its own).
uint32_t fxRunSeed (bool doublePrecision);
