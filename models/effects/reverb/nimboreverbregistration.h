#pragma once

// Adds the NIMBO reverb ("nimboReverbZEPH_circuit") to the circuit registry;
// the engine's global reverb is one of these. Called once per process by the
// engine's registry filler.
void registerNimboReverbCircuit();
