#pragma once

#include "circuits/netlist/netliststage.h"

// Preamplifier stages of the 7410 amplifier.
QV_NETLIST_STAGE(amp_7410_v1b)
QV_NETLIST_STAGE(amp_7410_v3b)
