#pragma once

// Adds the resonant delay ("reso_delay_ZEPH_circuit") to the circuit
// registry, in float and double. Called once per process by the engine's
// registry filler.
void registerResoDelayCircuit();
