#pragma once

#include "circuits/netlist/netliststage.h"

// The generic tube stages that name no amplifier.
QV_NETLIST_STAGE(tubecircuit_standard_01)
