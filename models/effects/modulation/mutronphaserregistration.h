#pragma once

// Adds the MuTron phaser ("mutron_phaser_ZEPH_circuit") to the circuit
// registry. Called once per process by the engine's registry filler.
void registerMuTronPhaserCircuit();
