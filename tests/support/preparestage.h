#pragma once

#include "circuits/netlist/spicecircuit.h"

namespace qvtest
{
// What a module's prepare does to one netlist stage, in its phases: supply,
// loads, DC, then the model at the module's rate.
template <typename T>
void prepareAsModule(spicecircuit<T>& c, double rate = 48000.0)
{
    c.preparePhase = 1;
    c.analyseSupply();
    c.preparePhase = 2;
    c.analyseLoads();
    c.preparePhase = 3;
    c.analyseDc();
    c.preparePhase = 4;
    c.sampleRate = rate;
    c.sampleRateChanged();
    c.updateModel();
}
} // namespace qvtest
