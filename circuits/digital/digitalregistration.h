#pragma once

// The hand-written digital circuits join the circuit registry in three
// families, each called once per process by the engine's registry filler.
void registerUtilityCircuits();     // gains, switches, generators, compensators, meters, power amp, denoiser
void registerFilterCircuits();      // first- and second-order IIR chains, crossovers
void registerSummationCircuits();   // weighted mixers
void registerTccCircuit();          // the user C-program circuit (tcccircuit.h)
