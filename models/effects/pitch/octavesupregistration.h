#pragma once

// Adds the octaves-up model ("OctavesUp_circuit") to the circuit registry, in
// float and double. Called once per process by the engine's registry filler.
void registerOctavesUpCircuit();
