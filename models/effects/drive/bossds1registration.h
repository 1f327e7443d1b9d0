#pragma once

// Adds the DS1 distortion ("BossDS1_circuit") to the circuit registry, in
// float and double. Called once per process by the engine's registry filler.
void registerBossDS1Circuit();
