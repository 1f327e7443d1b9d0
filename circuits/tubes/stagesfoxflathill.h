#pragma once

#include "circuits/netlist/netliststage.h"

// The phase splitter of the F amplifier and the driver and phase splitter of
// the Flathill Dual.
QV_NETLIST_STAGE(amp_f_ltp)
QV_NETLIST_STAGE(amp_flathill_dual_ltp)
QV_NETLIST_STAGE(amp_flathill_dual_driver)
