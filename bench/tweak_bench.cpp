// The time from a component edit in the tweak editor to its sound: the
// edited value stored and the module's network prepared again (the stage
// re-analysed in place), against a knob move of the same stage in the same
// run (its pot's wiper moved through the module parameter, which
// re-analyses the stage's transfer functions only).

#include "circuits/netlist/componentcode.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
using clock_type = std::chrono::steady_clock;

// The rhythm channel's volume stage of the 7410: a triode with its gain pot
// on the module's fGain.
const char* const network =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
    "<circuit stockname=\"amp_7410_v1b\" SUID=\"2\"><nodemap InA=\"guitar\" OutA=\"v1b\"/>"
    "<parametermap POSITION_RPOT_RYTHM=\"fGain\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"v1b\"/></circuit>"
    "</circuitnetwork>";

juce::var resistor (double ohms)
{
    return componentcode::fromResistance (ohms).toResistorVar();
}

void BM_ComponentEditAgainstKnobMove (benchmark::State& state)
{
    qv::NetrunModule module ("tweak");
    module.loadCircuitNetwork (*juce::parseXML (network));
    module.prepare (48000.0, 256);
    II_circuit* stage = module.findCircuit (2);
    if (stage == nullptr)
    {
        state.SkipWithError ("no stage");
        return;
    }

    double editSeconds = 0.0, knobSeconds = 0.0;
    int64_t n = 0;
    bool flip = false;
    for (auto _ : state)
    {
        flip = ! flip;
        // What the resistor editor writes on close and what the panel then asks.
        auto t0 = clock_type::now();
        stage->storeAndApplyParameter ("R24", resistor (flip ? 47000.0 : 100000.0), false, false);
        stage->requestModulePrepare();
        benchmark::ClobberMemory();
        auto t1 = clock_type::now();
        module.setParameter ("fGain", flip ? 0.3 : 0.7, false);
        benchmark::ClobberMemory();
        auto t2 = clock_type::now();

        const double e = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (e);
        editSeconds += e;
        knobSeconds += std::chrono::duration<double> (t2 - t1).count();
        ++n;
    }
    // Both moves reached the stage.
    if ((double) stage->getStoredValue ("POSITION_RPOT_RYTHM") != (flip ? 0.3 : 0.7)
        || componentcode::fromVar (stage->getStoredValue ("R24")).getResistance() != (flip ? 47000.0 : 100000.0))
    {
        state.SkipWithError ("a move did not reach the stage");
        return;
    }
    if (n > 0 && knobSeconds > 0.0)
    {
        state.counters["edit_ms"] = editSeconds * 1e3 / (double) n;
        state.counters["knob_ms"] = knobSeconds * 1e3 / (double) n;
        state.counters["ratio_vs_knob"] = editSeconds / knobSeconds;
    }
}
BENCHMARK (BM_ComponentEditAgainstKnobMove)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (40);
} // namespace
