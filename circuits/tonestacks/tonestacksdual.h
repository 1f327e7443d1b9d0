#pragma once

#include "circuits/netlist/netliststage.h"

// Passive networks holding two signal paths.

// Two inputs summed into one output through 220 kOhm resistors: a treble and
// bass network on InA, a plain volume control on InB.
QV_NETLIST_STAGE(tonestack_passive_f_dual_input)

// Two complete channels (Orange and Red) on one input; one switch keeps one
// channel, two more shape the Orange channel's volume bypass and treble
// roll-off.
QV_NETLIST_STAGE(tonestack_passive_flathill_dual)
