#pragma once

// Adds the two-knob fuzz ("RoundFuzz_circuit") to the circuit registry, in
// float and double. Called once per process by the engine's registry filler.
void registerRoundFuzzCircuit();
