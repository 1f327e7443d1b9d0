#pragma once

// Adds the chord whammy pedal ("ChordWhammycircuit") to the circuit registry
// in float and double. Called once per process by the engine's registry
// filler.
void registerChordWhammyCircuit();
