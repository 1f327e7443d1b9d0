#pragma once

#include "circuits/netlist/netliststage.h"

// The stages of the green overdrive pedal.
QV_NETLIST_STAGE(ts_input)
QV_NETLIST_STAGE(ts_clipping)
QV_NETLIST_STAGE(ts_filter)
QV_NETLIST_STAGE(ts_output)

// Adds the green overdrive stages to the circuit registry.
void registerGreenerCircuits();
