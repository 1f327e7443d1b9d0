#pragma once

#include "circuits/netlist/netliststage.h"

// The second half of the generic tube stages: plain and tone-shaped gain
// stages, two-triode mixers, split-load and two-output stages, and stages
// with a feedback input in the cathode circuit.
QV_NETLIST_STAGE(tubecircuit_standard_20)
QV_NETLIST_STAGE(tubecircuit_standard_21)
QV_NETLIST_STAGE(tubecircuit_standard_22)
QV_NETLIST_STAGE(tubecircuit_standard_23)
QV_NETLIST_STAGE(tubecircuit_standard_24)
QV_NETLIST_STAGE(tubecircuit_standard_25)
QV_NETLIST_STAGE(tubecircuit_standard_26)
QV_NETLIST_STAGE(tubecircuit_standard_27)
QV_NETLIST_STAGE(tubecircuit_standard_28)
QV_NETLIST_STAGE(tubecircuit_standard_29)
QV_NETLIST_STAGE(tubecircuit_standard_30)
QV_NETLIST_STAGE(tubecircuit_standard_31)
QV_NETLIST_STAGE(tubecircuit_standard_32)
QV_NETLIST_STAGE(tubecircuit_standard_33)
QV_NETLIST_STAGE(tubecircuit_standard_34)
QV_NETLIST_STAGE(tubecircuit_standard_35)
