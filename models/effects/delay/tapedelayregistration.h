#pragma once

// Adds the tape delay ("TapeDelayZEPH_circuit") to the circuit registry.
// Called once per process by the engine's registry filler.
void registerTapeDelayCircuit();
