#pragma once

#include <string>

namespace qvtest
{
// Pieces of the C programs the tests hand a `tcc_circuit`: what every
// program must define but few tests care about.

// One input and one output pin, kept in in0 and out0.
inline const std::string kMonoPorts = "static const tFLOAT* in0; static tFLOAT* out0;\n"
                                      "void hookUpInport (int pin, const tFLOAT* b) { if (pin == 0) in0 = b; }\n"
                                      "void hookUpOutport (int pin, tFLOAT* b) { if (pin == 0) out0 = b; }\n";

// Parameters that are declared but change nothing.
inline const std::string kIgnoredParameters = "double getParameterDouble (int i) { return 0; }\n"
                                              "int getParameterInt (int i) { return 0; }\n"
                                              "void setParameterDouble (int i, double v) {}\n"
                                              "void setParameterInt (int i, int v) {}\n";
} // namespace qvtest
