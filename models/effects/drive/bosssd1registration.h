#pragma once

// Adds the SD1 drive ("BossSD1_circuit") to the circuit registry, in float
// and double. Called once per process by the engine's registry filler.
void registerBossSD1Circuit();
