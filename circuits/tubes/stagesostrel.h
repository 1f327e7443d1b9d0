#pragma once

#include "circuits/netlist/netliststage.h"

// Preamplifier stages, tone-stack drivers and the phase splitter of the two
// Ostrel amplifiers (K20 and TK18).
QV_NETLIST_STAGE(amp_ostrel_k20_v1)
QV_NETLIST_STAGE(amp_ostrel_k20_v2)
QV_NETLIST_STAGE(amp_ostrel_k20_driver)
QV_NETLIST_STAGE(amp_ostrel_k20_driver_2)
QV_NETLIST_STAGE(amp_ostrel_k20_ltp)
QV_NETLIST_STAGE(amp_ostrel_tk18_v1)
QV_NETLIST_STAGE(amp_ostrel_tk18_v2)
