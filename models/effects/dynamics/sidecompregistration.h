#pragma once

// Adds the side-chain compressor ("SideComp_circuit") to the circuit
// registry, in float and double. Called once per process by the engine's
// registry filler.
void registerSideCompCircuit();
