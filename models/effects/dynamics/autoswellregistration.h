#pragma once

// Adds the auto swell ("AutoSwell_circuit") to the circuit registry. Called
// once per process by the engine's registry filler.
void registerAutoSwellCircuit();
