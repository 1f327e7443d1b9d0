#pragma once

// Adds the dark bass distortion ("darkDistZEPH_circuit") to the circuit
// registry. Called once per process by the engine's registry filler.
void registerS7000BassPreampCircuit();
