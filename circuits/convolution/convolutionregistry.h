#pragma once

// Adds the three convolution circuits to the circuit registry, in this order:
// "convolution_circuit" (one impulse-response file with a proximity effect),
// "convolution_circuit_ext" (cabinet and microphone) and
// "composite_convolution" (FIR and FFT at a reduced rate). Each is created in
// float or double precision.
void registerConvolutionCircuits();
