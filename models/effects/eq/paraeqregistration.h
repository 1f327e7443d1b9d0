#pragma once

// Adds the four-band parametric EQ ("ParaEQZEPH_circuit") to the circuit
// registry. Called once per process by the engine's registry filler.
void registerParaEQCircuit();
