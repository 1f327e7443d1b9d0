#pragma once

// Adds the intelligent harmonizer ("SmartHarmZEPH_circuit") to the circuit
// registry in float and double. Called once per process by the engine's
// registry filler.
void registerSmartHarmCircuit();
