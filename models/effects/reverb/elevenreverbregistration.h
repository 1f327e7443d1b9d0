#pragma once

// Adds the Eleven reverb ("reverb11ZEPH_circuit") to the circuit registry,
// in float and double (both on the float core). Called once per process by
// the engine's registry filler.
void registerReverb11Circuit();
