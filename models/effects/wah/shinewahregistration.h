#pragma once

// Adds the Shine wah ("VoxWah_circuit") to the circuit registry, in float
// and double. Called once per process by the engine's registry filler.
void registerVoxWahCircuit();
