#pragma once

#include "circuits/netlist/netliststage.h"

// The stages of the Marlow amplifier: gain stages, the merge stage, the
// effect-loop driver and dummy loop, and the phase splitter.
QV_NETLIST_STAGE(marlow_2)
QV_NETLIST_STAGE(marlow_3)
QV_NETLIST_STAGE(marlow_4)
QV_NETLIST_STAGE(marlow_5)
QV_NETLIST_STAGE(marlow_6)
QV_NETLIST_STAGE(marlow_ltp)
