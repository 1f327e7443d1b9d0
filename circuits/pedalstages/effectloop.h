#pragma once

#include "circuits/netlist/netliststage.h"

// The stages that belong to no pedal of their own.
QV_NETLIST_STAGE(passive_diode_clipper)

// Adds the diode clipper, effect-loop and further pedal stages to the
// circuit registry.
void registerPedalStageCircuits();
