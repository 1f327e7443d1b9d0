#pragma once

// Adds the EQ-matching circuits to the circuit registry, in this order:
// "fft_analyzer" (the spectrum analyser), "parameter_matrix" (the parameter
// holder) and "vexil_profiler_v2" (EQ matching). The amp profilers register
// around them.
void registerVexilEqMatchCircuits();
