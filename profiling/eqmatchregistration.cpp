/*
 * Puts three circuits into the circuit registry, and gives each entry two factories made from one
 * class template, the first building it for float samples and the second for double.
 */
#include "profiling/eqmatchregistration.h"

#include "circuits/framework/circuitregistry.h"
#include "profiling/fftanalyzer.h"
#include "profiling/parametermatrix.h"
#include "profiling/vexilprofilerv2.h"

void registerVexilEqMatchCircuits()
{
    // The factory order is float, then double. Both are function addresses of the same signature
    // only if createCircuit says so, which is why a new entry should copy this pattern of
    // arguments exactly.
    circuitRegistry::add (circuitregistryentry ("fft_analyzer", "fft analyzer", "Misc", "fft analyzer.", "150402",
                                                &qv::createCircuit<fft_analyzer<float>>,
                                                &qv::createCircuit<fft_analyzer<double>>));
    circuitRegistry::add (circuitregistryentry ("parameter_matrix", "internal parameter matrix transform", "Misc",
                                                "Parameter matrix.", "150106",
                                                &qv::createCircuit<parameter_matrix<float>>,
                                                &qv::createCircuit<parameter_matrix<double>>));
    circuitRegistry::add (circuitregistryentry ("vexil_profiler_v2", "vexil eq matching master filter", "Misc",
                                                "Vexil eq matching", "150503",
                                                &qv::createCircuit<vexil_profiler_v2<float>>,
                                                &qv::createCircuit<vexil_profiler_v2<double>>));
}
