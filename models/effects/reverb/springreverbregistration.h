#pragma once

// Adds the spring reverb pedal ("springReverbZEPH_circuit") to the circuit
// registry. Called once per process by the engine's registry filler.
void registerSpringReverbCircuit();
