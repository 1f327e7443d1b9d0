/*
 * Instantiates the circuit for float and double and registers it under its name; the header's
 * setParameter does the parameter work.
 */
#include "models/amps/cores/traceelfcircuit.h"

#include "models/amps/cores/traceelfregistration.h"
#include "models/amps/frame/ampregistration.h"

template class trace_elf_circuit<float>;
template class trace_elf_circuit<double>;

void registerTraceElfCircuit()
{
    qv::amps::registerAmpModel<trace_elf_circuit> ("trace_elf_circuit", "TraceElliotElf", "KaspelAmpModels",
                                                   "Trace Elliot Elf Model", "231128");
}
