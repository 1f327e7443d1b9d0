#pragma once

#include "circuits/netlist/netliststage.h"

// The stages of the H amplifier: input, clean filter, gain and mid-cut
// stages and the two versions of its long-tailed-pair phase splitter.
QV_NETLIST_STAGE(amp_h1)
QV_NETLIST_STAGE(amp_h2)
QV_NETLIST_STAGE(amp_h3)
QV_NETLIST_STAGE(amp_h4)
QV_NETLIST_STAGE(amp_h5)
QV_NETLIST_STAGE(amp_h6)
QV_NETLIST_STAGE(amp_h7)
QV_NETLIST_STAGE(amp_h_ltp)
QV_NETLIST_STAGE(amp_h_ltp_v2)
