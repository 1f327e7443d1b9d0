#pragma once

#include "circuits/netlist/netliststage.h"

// The tone-stack family: passive tone stacks and the small passive networks
// that sit in their place (kind 1), described entirely by their definitions.

// A british style three-knob passive tone stack: treble, bass and mid pots,
// driven through the source impedance of the stage before it.
QV_NETLIST_STAGE(tonestack_passive_british)

// Appends the family's 28 registry entries in catalogue order (the members
// live in the tonestacks*.h family headers).
void registerTonestackCircuits();
