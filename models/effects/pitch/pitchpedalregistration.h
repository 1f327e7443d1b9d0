#pragma once

// Adds the whammy ("whammyZEPH_circuit"), drop-tune ("dropTuneZEPH_circuit")
// and capo ("capoZEPH_circuit") pedals to the circuit registry, in that
// order, each in float and double. Called once per process by the engine's
// registry filler.
void registerPitchPedalCircuits();
