#pragma once

#include "circuits/netlist/netliststage.h"

// The diode noise gates (kind 10) and the swept all-pass section (kind 11).
QV_NETLIST_STAGE(diodenoisegate_a)
QV_NETLIST_STAGE(diodenoisegate_b)
QV_NETLIST_STAGE(phaseshift)

// Adds the diode gate and phase shift stages to the circuit registry.
void registerDiodeGateCircuits();
