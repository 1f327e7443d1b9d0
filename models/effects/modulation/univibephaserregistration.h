#pragma once

// Adds the UniVibe phaser ("univibe_phaser_ZEPH_circuit") to the circuit
// registry. Called once per process by the engine's registry filler.
void registerUniVibePhaserCircuit();
