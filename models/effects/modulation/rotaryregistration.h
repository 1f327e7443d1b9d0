#pragma once

// Adds the rotary speaker ("rotary_ZEPH_circuit") to the circuit registry.
// Called once per process by the engine's registry filler.
void registerRotaryCircuit();
