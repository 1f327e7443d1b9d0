#pragma once

#include "circuits/netlist/netliststage.h"

// Passive tone stacks of the Staple 100, NV7000 and Brackenrig amplifiers:
// treble, bass and mid around a slope resistor and three capacitors, followed
// by a volume pot, with switches that take a bright or deep capacitor, a
// channel path or a load out of the network.

// Staple 100 bass channel: a fixed resistor in place of the mid pot, the
// volume fed through a coupling capacitor, a switchable deep capacitor.
QV_NETLIST_STAGE(tonestack_passive_s100_bass)

// Staple 100 guitar channel: trimmable tone capacitors, a switchable bright
// capacitor across the volume.
QV_NETLIST_STAGE(tonestack_passive_s100_guitar)

// NV7000: the guitar channel's network with the volume pot directly on the
// treble wiper.
QV_NETLIST_STAGE(tonestack_passive_nv7000)

// Brackenrig clean channel tone stack and volume together with the lead
// channel's gain network, one switch choosing the channel.
QV_NETLIST_STAGE(tonestack_passive_bkrg_1st)

// Brackenrig tone stack with volume control and a switchable load resistor.
QV_NETLIST_STAGE(tonestack_passive_bkrg_w_volume)
