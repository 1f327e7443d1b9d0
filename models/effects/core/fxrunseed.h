#pragma once

#include <cstdint>

// The seed of one random generator a model owns (its hiss, its drift). Each
// call gives the next seed of a sequence that starts anew in every run, from
// the system's nondeterministic source: two instances of a model never hiss
// the same noise or drift in lockstep, and no generator state is shared
// between audio threads (each model seeds its own). Lock-free; called where
// a model is built, never on the audio thread.
uint32_t fxInstanceSeed();

// For tests that compare a model with a twin: where the sequence stands, and
// a way back there, so that an instance built after the rewind draws the
// seeds an earlier one drew.
uint64_t fxInstanceSeedPosition();
void fxRewindInstanceSeeds (uint64_t position);
