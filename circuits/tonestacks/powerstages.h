#pragma once

#include "circuits/netlist/netliststage.h"

// The power-stage family: valve output stages (kind 8). Each deck is one half
// of the push-pull pair, its valves in parallel on one grid node and one plate
// node OutA, loaded by half the transformer's plate-to-plate impedance; the
// engine runs it for InA and again for InA_neg and subtracts the halves.
// Inputs InA, HT (plate rail), HT2 (screen rail), InA_neg; outputs OutA,
// Feedback.

// Two EL84 with cathode bias (150 ohm bypassed by 100 uF), 4 kOhm plate to
// plate, rails 335 V and 325 V.
QV_NETLIST_STAGE(standard_powerstage_01)
// As _01 with the cathode network written as twice R3 (250 ohm) and half C1.
QV_NETLIST_STAGE(standard_powerstage_01b)
// Two 6L6GC, fixed bias -40 V, 2 kOhm, rails 505 V and 500 V.
QV_NETLIST_STAGE(standard_powerstage_7410)
// Two 6L6GC, fixed bias -40 V, a 22 kOhm series resistor ahead of the grids.
QV_NETLIST_STAGE(standard_powerstage_traxii)
// One 6V6 with cathode bias, 9 kOhm, and a low-pass after the stage.
QV_NETLIST_STAGE(standard_powerstage_02)
// As _02 with the cathode network written as twice R3 and half C1.
QV_NETLIST_STAGE(standard_powerstage_02b)
// Two 6L6GC, fixed bias -45 V: the 7410 deck with other values.
QV_NETLIST_STAGE(standard_powerstage_s100)
// One EL34, fixed bias -45 V, 4 kOhm.
QV_NETLIST_STAGE(standard_powerstage_jcm900)
// Two EL84, fixed bias -14 V over an unbypassed 1 ohm cathode resistor.
QV_NETLIST_STAGE(standard_powerstage_03)
// Three 6L6GC, each with its own coupling capacitor and grid leak, -40 V.
QV_NETLIST_STAGE(standard_powerstage_h)
// Two 6L6GC, fixed bias -40 V, 75 pF at the driving side of the coupling.
QV_NETLIST_STAGE(standard_powerstage_flathill_dual)
// Two EL84 with cathode bias and a tone-cut pot at the grid node.
QV_NETLIST_STAGE(standard_powerstage_f)
// As _f with the cathode network written as twice R3 and half C1; it shares
// the registry texts of _f.
QV_NETLIST_STAGE(standard_powerstage_fb)
// One EL34, fixed bias -45 V, two 47 pF at the driving side of the coupling.
QV_NETLIST_STAGE(standard_powerstage_moodsmith)
// Two 6L6GC, fixed bias -45 V, grounded cathodes, one coupling capacitor and
// grid leak per valve.
QV_NETLIST_STAGE(marlow_power)

// Appends the family's fifteen registry entries in catalogue order, all under
// the category "Tetrode & Pentode stages". A member whose class cannot be
// created yet (spicecircuit<T> not playing kind 8) is left out.
void registerPowerStageCircuits();
