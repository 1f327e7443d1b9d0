#pragma once

#include "circuits/netlist/netliststage.h"

// The small passive networks that sit where a tone stack would: gain and
// volume pots, a coupling divider and the reverb splitter/merger. All are
// kind 1 networks from InA to OutA; qt_merger_splitter also takes InB and
// drives OutB.

// Flathill passive stage with two alternative gain pots and a louder switch.
QV_NETLIST_STAGE(flathill_gain_a)
// Fox tremolo channel volume behind a four-capacitor high-pass ladder.
QV_NETLIST_STAGE(passive_tremchan_volume)
// Coupling capacitor into a 2:1 resistor divider.
QV_NETLIST_STAGE(simple_splitter)
// Reverb send (OutB) and return mix (InB into OutA) around one volume pot.
QV_NETLIST_STAGE(qt_merger_splitter)
// Volume pot with a variable treble bleed.
QV_NETLIST_STAGE(qt_volume_treblebleed)
