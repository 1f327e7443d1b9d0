#pragma once

// Adds the forty device-brand amplifier models ("brimwave_model_01" ..
// "brimwave_model_40", category "BrimwaveAmpModels") to the circuit
// registry, in the family's registration order. Called once per process by
// the engine's registry filler.
void registerBrimwaveAmpModels();
