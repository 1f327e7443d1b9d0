#pragma once

// Appends the tube-stage types to the circuit registry, in the family's order.
// A type is left out while its class cannot play (see qv::registerNetlistStage).
void registerTubeStageCircuits();
