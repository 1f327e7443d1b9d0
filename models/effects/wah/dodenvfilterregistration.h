#pragma once

// Adds the DOD envelope filter ("DODEnvFilter_circuit") to the circuit
// registry, in float and double. Called once per process by the engine's
// registry filler.
void registerDODEnvFilterCircuit();
