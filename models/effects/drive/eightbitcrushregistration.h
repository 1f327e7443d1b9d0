#pragma once

// Adds the 8-bit crusher ("eightBitCrushZEPH_circuit") to the circuit
// registry, in float and double (both around the float core). Called once
// per process by the engine's registry filler.
void registerEightBitCrushCircuit();
