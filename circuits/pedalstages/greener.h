#pragma once

#include "circuits/netlist/netliststage.h"

// The stages of the green overdrive pedal.
QV_NETLIST_STAGE(ts_clipping)

// Adds the green overdrive stages to the circuit registry.
void registerGreenerCircuits();
