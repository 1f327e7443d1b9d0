#pragma once

#include "circuits/netlist/netliststage.h"

// The stages of the chorus pedal and its bass variant, the soft-clip stages
// and the Charma stages.
QV_NETLIST_STAGE(ce2_input)
QV_NETLIST_STAGE(ce2_postmerge)
QV_NETLIST_STAGE(ce2_preshape)
QV_NETLIST_STAGE(ce2_wetpost)
QV_NETLIST_STAGE(ce2_wetpre)
QV_NETLIST_STAGE(mg_softclip)
QV_NETLIST_STAGE(mg_softclip2)
QV_NETLIST_STAGE(charma_input)
QV_NETLIST_STAGE(charma_output)
QV_NETLIST_STAGE(ce2b_postmerge)

// Adds the chorus pedal, soft-clip and Charma stages to the circuit registry.
void registerChorusPedalCircuits();
