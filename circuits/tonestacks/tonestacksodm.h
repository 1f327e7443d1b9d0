#pragma once

#include "circuits/netlist/netliststage.h"

// Passive tone stacks of the Ostrel TK18 and K20 (three knobs and a master,
// single parts switched in and out), the three-channel stack of the Demon and
// the dual clean/lead stack of the Marlow.
QV_NETLIST_STAGE(amp_ostrel_tk18_tonestack)
QV_NETLIST_STAGE(amp_ostrel_k20_tonestack)
QV_NETLIST_STAGE(amp_h_tonestack)
QV_NETLIST_STAGE(marlow_tonestack)
