#pragma once

// Adds "tonegraft_player", the clone player, to the circuit registry.
void registerTonegraftPlayerCircuit();
