#pragma once

// Adds the shimmer reverb ("shimmerZEPH_circuit") to the circuit registry.
// Called once per process by the engine's registry filler.
void registerShimmerCircuit();
