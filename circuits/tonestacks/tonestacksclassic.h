#pragma once

#include "circuits/netlist/netliststage.h"

// Passive tone stacks of the classic topologies, beside the british stack of
// tonestacks.h: the same british stack feeding a volume pot, the californian
// treble-bass-mid stack with capacitor trims, and the two-knob Fox and Jms
// stacks. All are kind 1 networks from InA to OutA.
QV_NETLIST_STAGE(tonestack_passive_californian)
QV_NETLIST_STAGE(tonestack_passive_fox)
QV_NETLIST_STAGE(tonestack_passive_jms)
QV_NETLIST_STAGE(tonestack_passive_british_w_volume)
