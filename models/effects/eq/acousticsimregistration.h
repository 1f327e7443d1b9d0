#pragma once

// Adds the acoustic simulator ("AcousticSimulator_circuit") to the circuit
// registry. Called once per process by the engine's registry filler.
void registerAcousticSimCircuit();
