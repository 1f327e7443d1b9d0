#pragma once

// Adds the CE1 vibrato ("vibratoZEPH_circuit") to the circuit registry, in
// float and double. Called once per process by the engine's registry filler.
void registerVibratoCE1Circuit();
