#pragma once

#include "circuits/netlist/netliststage.h"

// The tone stacks of the 2870 and Trax II amplifiers. The two distorted
// channels' stacks sit in the feedback path of their driving triode, so they
// are analysed together with it (kind 7, plate supply on the input "VPP");
// the clean members carry the clean channel's passive stack and the gain
// controls of the distorted channels (kind 1).
QV_NETLIST_STAGE(tonestack_traxii)
QV_NETLIST_STAGE(tonestack_2870)
QV_NETLIST_STAGE(tonestack_clean_traxii)
QV_NETLIST_STAGE(tonestack_clean_2870)
