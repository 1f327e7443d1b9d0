#pragma once

// Add the two anxiety distortions ("FulltoneOCD_circuit", the Lo-Gain, and
// "FulltoneOCDV2_circuit", the Hi-Gain) to the circuit registry, in float and
// double. Called once per process by the engine's registry filler.
void registerFulltoneOCDCircuit();
void registerFulltoneOCDV2Circuit();
