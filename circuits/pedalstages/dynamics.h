#pragma once

#include "circuits/netlist/netliststage.h"

// The netlist stage among the dynamics circuits: the EL84 driver of the VCL2
// compressor.
QV_NETLIST_STAGE(vcl2_driver)

// Appends the vcl2_driver row to the circuit registry; the dynamics
// registration calls it at the driver's place among its types.
void addVcl2DriverRow();
