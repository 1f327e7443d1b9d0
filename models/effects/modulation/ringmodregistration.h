#pragma once

// Adds the ring modulator ("GonkRingmod_circuit") to the circuit registry, in
// float and double. Called once per process by the engine's registry filler.
void registerGonkRingmodCircuit();
