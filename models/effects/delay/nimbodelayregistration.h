#pragma once

// Adds the NIMBO delay ("NimboDelayZEPH_circuit") to the circuit registry,
// in float and double. Called once per process by the engine's registry
// filler.
void registerNimboDelayCircuit();
