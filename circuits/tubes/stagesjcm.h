#pragma once

#include "circuits/netlist/netliststage.h"

// The stages of the JCM amplifier: triode stages, diode clipper, tone stack
// with driver, an op-amp gain circuit and the phase splitter.
QV_NETLIST_STAGE(jcm_a)
QV_NETLIST_STAGE(jcm_b)
QV_NETLIST_STAGE(jcm_c)
QV_NETLIST_STAGE(jcm_d)
QV_NETLIST_STAGE(jcm_e)
QV_NETLIST_STAGE(jcm_f)
QV_NETLIST_STAGE(jcm_ltp)
