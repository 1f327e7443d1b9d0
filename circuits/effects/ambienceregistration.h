#pragma once

// Adds the ambience reverb ("reverb_ambience_a") and the exciter
// ("exciter_circuit") to the circuit registry, in that order. Called once
// per process by the engine's registry filler.
void registerAmbienceCircuits();
