#pragma once

// Adds the hold ("hold_ZEPH_circuit") to the circuit registry, in float and
// double. Called once per process by the engine's registry filler.
void registerHoldCircuit();
