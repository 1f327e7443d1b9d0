#pragma once

// Adds the reverse delay ("reverseZEPH_circuit") to the circuit registry.
// Called once per process by the engine's registry filler.
void registerReverseCircuit();
