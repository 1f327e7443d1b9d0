#pragma once

// Adds the sixteen dynamics circuit types (optical compressors and their
// cell, the VCL2 driver stage, envelope followers, noise gates, the
// frequency modulator, compander and limiter) to the circuit registry, in
// their fixed order. Called once per process by the engine's registry filler.
void registerDynamicsCircuits();
