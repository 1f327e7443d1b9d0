#pragma once

// Adds the OD250 overdrive ("DOD250ZEPH_circuit") to the circuit registry.
// Called once per process by the engine's registry filler.
void registerDOD250Circuit();
