#pragma once

#include "circuits/netlist/netliststage.h"

// The stages of the Sher'ff distortion pedal.
QV_NETLIST_STAGE(guv_diode_tone)
QV_NETLIST_STAGE(guv_toneshape_opamp)
QV_NETLIST_STAGE(guv_gain_opamp)

// Adds the Sher'ff distortion stages to the circuit registry.
void registerSherffCircuits();
