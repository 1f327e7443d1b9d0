#pragma once

#include "circuits/netlist/netliststage.h"

// The netlist stage among the dynamics circuits: the EL84 driver of the VCL2
// compressor.
QV_NETLIST_STAGE(vcl2_driver)

// Adds the dynamics circuits to the circuit registry.
void registerDynamicsCircuits();
