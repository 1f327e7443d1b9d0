#pragma once

// Adds the dynamic delay ("DynDelayZEPH_circuit") to the circuit registry,
// in float and double. Called once per process by the engine's registry
// filler.
void registerDynDelayCircuit();
