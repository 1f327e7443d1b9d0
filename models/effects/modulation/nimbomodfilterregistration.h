#pragma once

// Add the modulated filter ("nimbo_modfilter_ZEPH_circuit") and the
// auto-wah ("nimbo_autowah_ZEPH_circuit") to the circuit registry, in float
// and double. Called once per process by the engine's registry filler.
void registerNimboModFilterCircuit();
void registerNimboAutoWahCircuit();
