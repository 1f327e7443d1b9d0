#pragma once

#include "circuits/netlist/netliststage.h"

// The stages of the wah pedal, the bucket-brigade delay pedal (Samsara) and
// the Chakra pedal.
QV_NETLIST_STAGE(ostwah_input)
QV_NETLIST_STAGE(ostwah_wah)
QV_NETLIST_STAGE(samsara_input)
QV_NETLIST_STAGE(samsara_bbd_input_lpf)
QV_NETLIST_STAGE(samsara_bbd_output_lpf)
QV_NETLIST_STAGE(samsara_expander_buffer)
QV_NETLIST_STAGE(samsara_tone)
QV_NETLIST_STAGE(samsara_output)
QV_NETLIST_STAGE(samsara_input_network)
QV_NETLIST_STAGE(chakra_output)
QV_NETLIST_STAGE(chakra_input)

// Adds the wah, delay and Chakra stages to the circuit registry.
void registerWahAndDelayPedalCircuits();
