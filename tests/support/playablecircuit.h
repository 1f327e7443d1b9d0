#pragma once

#include "circuits/netlist/spicecircuit.h"

namespace qvtest
{
// A netlist circuit made creatable for tests: the engine's analyses, model
// update and kernels are not part of the stage frame or its families, so
// they do nothing here and everything else is the circuit's own.
template <class Circuit>
class playable : public Circuit
{
public:
    using Circuit::Circuit;

    void analyseDc() override {}
    void updateModel() override {}
    qv::SampleEntry getKernel(bool) override { return {}; }
};
} // namespace qvtest
