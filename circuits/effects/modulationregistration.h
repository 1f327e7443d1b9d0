#pragma once

// Adds the chorus, wah, true bypass, delay and super pan circuit types to the
// circuit registry, in that order. Called once per process by the engine's
// registry filler.
void registerModulationCircuits();
