#pragma once

// The registry row of "gk400rb_circuit" (category "KaspelAmpModels"), float
// and double.
void registerGK400RBCircuit();
