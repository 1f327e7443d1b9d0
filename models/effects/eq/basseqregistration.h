#pragma once

// Adds the simple bass EQ ("BassEQ_circuit") to the circuit registry. Called
// once per process by the engine's registry filler.
void registerBassEQCircuit();
