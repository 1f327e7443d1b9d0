#pragma once

#include "circuits/netlist/netliststage.h"

// The phase splitter and merging stage of the S100, the phase splitter of the
// Moodsmith and the gain stage of the NV7000 preamplifier.
QV_NETLIST_STAGE(s100_merger_stage)
QV_NETLIST_STAGE(s100_ltp)
QV_NETLIST_STAGE(moodsmith_ltp)
QV_NETLIST_STAGE(nv7000_tube1)
