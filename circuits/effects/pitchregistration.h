#pragma once

// Adds the pitch shifter ("stft_pitchshifter"), the two envelope matchers
// ("envelopematcher", "envelopematcher_stereo") and the anti-aliasing filter
// ("anti_aliasing") to the circuit registry, in that order. Called once per
// process by the engine's registry filler.
void registerPitchShiftCircuits();
