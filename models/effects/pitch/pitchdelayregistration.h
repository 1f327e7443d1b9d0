#pragma once

// Adds the pitch delay ("PitchDelaycircuit") to the circuit registry in
// float and double. Called once per process by the engine's registry filler.
void registerPitchDelayCircuit();
