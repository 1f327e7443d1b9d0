#pragma once

// Adds the three-knob fuzz ("TriFuzz_circuit") to the circuit registry, in
// float and double. Called once per process by the engine's registry filler.
void registerTriFuzzCircuit();
