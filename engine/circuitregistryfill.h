#pragma once

// Fills the process-wide circuit registry with every circuit family's types,
// in a fixed order, the module input and output types first. Runs once per
// process; a second call, also one racing the first from another thread,
// returns when the registry is filled.
void fillCircuitRegistry();
