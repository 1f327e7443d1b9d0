#pragma once

// Adds the bucket-brigade delay pedal ("bbdDelayZEPH_circuit") to the circuit
// registry. Called once per process by the engine's registry filler.
void registerBBDDelayCircuit();
