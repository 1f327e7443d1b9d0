#pragma once

#include "circuits/netlist/netliststage.h"

// The diode clipper, the effect-loop sections and the stages of the phase 90,
// rat, Zenman and Om pedals and of the NV7000 amplifier.
QV_NETLIST_STAGE(passive_diode_clipper)
QV_NETLIST_STAGE(bkrg_dummy_effectsend)
QV_NETLIST_STAGE(bkrg_reverb_merge)
QV_NETLIST_STAGE(p90input)
QV_NETLIST_STAGE(p90output)
QV_NETLIST_STAGE(p90input_b)
QV_NETLIST_STAGE(p90output_b)
QV_NETLIST_STAGE(ratop)
QV_NETLIST_STAGE(ratdiode)
QV_NETLIST_STAGE(ratvolume)
QV_NETLIST_STAGE(zenman_input)
QV_NETLIST_STAGE(zenman_dist)
QV_NETLIST_STAGE(zenman_tone)
QV_NETLIST_STAGE(zenman_boost)
QV_NETLIST_STAGE(om_input)
QV_NETLIST_STAGE(om_stage1)
QV_NETLIST_STAGE(om_output)
QV_NETLIST_STAGE(nv7000_input)
QV_NETLIST_STAGE(nv7000_preoutbuffer)
QV_NETLIST_STAGE(nv7000_preoutbuffer_a)
QV_NETLIST_STAGE(nv7000_preoutbuffer_b)
QV_NETLIST_STAGE(nv_postlimiter)
QV_NETLIST_STAGE(nv_lastdriver)

// Adds the diode clipper, effect-loop and further pedal stages to the
// circuit registry.
void registerPedalStageCircuits();
