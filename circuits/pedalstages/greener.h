#pragma once

#include "circuits/pedalstages/pedalstage.h"

// The stages of the green overdrive pedal.
QV_NETLIST_PEDAL_STAGE(ts_clipping)

// Adds the green overdrive stages to the circuit registry.
void registerGreenerCircuits();
