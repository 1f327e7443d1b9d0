#pragma once

// Adds the stereo doubler ("StDoubler_circuit") to the circuit registry.
// Called once per process by the engine's registry filler.
void registerStereoDoublerCircuit();
