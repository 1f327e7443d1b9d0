#pragma once

// Adds the Small Stone phaser ("stone_phaser_ZEPH_circuit") to the circuit
// registry. Called once per process by the engine's registry filler.
void registerSmallStonePhaserCircuit();
