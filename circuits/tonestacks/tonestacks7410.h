#pragma once

#include "circuits/netlist/netliststage.h"

// Passive tone stacks of the 7410 family: one treble-bass-mid core with
// different volume sections around it. All are kind 1 networks from InA to
// OutA.

// Core with a lead and a crunch volume pot; SWITCH_K2B picks the wiper.
QV_NETLIST_STAGE(tonestack_7410)
// Core with one volume pot and a load on the treble wiper.
QV_NETLIST_STAGE(tonestack_7410plus_rythm)
// Input network (bright shunt, crunch load) before the core and one volume.
QV_NETLIST_STAGE(tonestack_7410plus_clean)
