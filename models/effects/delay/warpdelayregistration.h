#pragma once

// Adds the warp delay ("warpDelayZEPH_circuit") to the circuit registry.
// Called once per process by the engine's registry filler.
void registerWarpDelayCircuit();
