#pragma once

// Adds the volume pedal ("Volume_circuit") to the circuit registry. Called
// once per process by the engine's registry filler.
void registerVolumeCircuit();
