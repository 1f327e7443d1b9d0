#pragma once

#include "circuits/netlist/netliststage.h"

// The nine stages of the Tessel 30 amplifier, input to phase splitter.
QV_NETLIST_STAGE(t30_a)
QV_NETLIST_STAGE(t30_b)
QV_NETLIST_STAGE(t30_c)
QV_NETLIST_STAGE(t30_d)
QV_NETLIST_STAGE(t30_e)
QV_NETLIST_STAGE(t30_f)
QV_NETLIST_STAGE(t30_g)
QV_NETLIST_STAGE(t30_h)
QV_NETLIST_STAGE(t30_i)
