#pragma once

// Adds the octave distortion ("octaviaZEPH_circuit") to the circuit registry.
// Called once per process by the engine's registry filler.
void registerOctaveDistCircuit();
