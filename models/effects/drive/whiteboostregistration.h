#pragma once

// Adds the White Boost ("WhiteBoost_circuit") to the circuit registry, in
// float and double. Called once per process by the engine's registry filler.
void registerWhiteBoostCircuit();
