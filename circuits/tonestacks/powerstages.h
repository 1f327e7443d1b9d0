#pragma once

#include "circuits/netlist/netliststage.h"

// The power-stage family: valve output stages (kind 8). Each deck is one half
// of the push-pull pair; the engine runs it for InA and again for InA_neg.
// Inputs InA, HT, HT2, InA_neg; outputs OutA, Feedback.

// Two EL84 with cathode bias (150 ohm bypassed by 100 uF), 4 kOhm plate to
// plate, rails 335 V and 325 V.
QV_NETLIST_STAGE(standard_powerstage_01)

// Appends the family's registry entries in catalogue order, all under the
// category "Tetrode & Pentode stages". The member classes stay abstract until
// spicecircuit<T> provides the analyses and kernels of kind 8; until then
// this appends nothing.
void registerPowerStageCircuits();
