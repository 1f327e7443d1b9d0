#pragma once

// Adds the Ross compressor pedal ("RossComp_circuit") to the circuit registry
// in float and double. Called once per process by the engine's registry
// filler.
void registerRossCompCircuit();
