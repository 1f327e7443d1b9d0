#pragma once

// Adds the graphic EQ ("GraphicEQ_circuit") to the circuit registry. Called
// once per process by the engine's registry filler.
void registerGraphicEQCircuit();
