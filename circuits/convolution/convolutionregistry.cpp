/*
 * Registers three circuit types, each as one entry holding its name, a creator for float, a
 * creator for double and a function that fills in its descriptive texts. Nothing here runs by
 * itself: registerConvolutionCircuits has to be called before the entries exist.
 */
#include "circuits/convolution/convolutionregistry.h"

#include "circuits/convolution/cabmicconvolution.h"
#include "circuits/convolution/compositeconvolution.h"
#include "circuits/convolution/convolutioncircuit.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
// Shared by the three describe functions, so the circuits land under one category name.
constexpr const char* kCategory = "Convolution";
constexpr const char* kDate = "140618";

// Reached through the pointer passed with the circuit's entry below. All four strings are outputs,
// and each is overwritten whatever it held before.
void describeConvolutionCircuit (juce::String& keywords, juce::String& category, juce::String& description,
                                 juce::String& date)
{
    keywords = "IR convolution sample cab";
    category = kCategory;
    description = "A real time convolution engine with some extra built in features for cab modeling.";
    date = kDate;
}

void describeCabinetAndMicrophone (juce::String& keywords, juce::String& category, juce::String& description,
                                   juce::String& date)
{
    keywords = "IR convolution sample";
    category = kCategory;
    description = "A real time convolution engine, blah blah...";
    date = kDate;
}

void describeCompositeConvolution (juce::String& keywords, juce::String& category, juce::String& description,
                                   juce::String& date)
{
    keywords = "FIR FFT IR convolution engine delay";
    category = kCategory;
    description = "A composite FIR and FFT convolution engine. The signal will be resampled to approximately match a "
                  "specified sample rate. The FFT size may be adjusted to the resampling.";
    date = kDate;
}
} // namespace

void registerConvolutionCircuits()
{
    // The creators are told apart by position, float before double. The name is a plain string,
    // separate from the class name, so renaming the class leaves the registered name as it is.
    circuitRegistry::add (circuitregistryentry ("convolution_circuit", &qv::createCircuit<convolution_circuit<float>>,
                                                &qv::createCircuit<convolution_circuit<double>>,
                                                &describeConvolutionCircuit));
    circuitRegistry::add (circuitregistryentry ("convolution_circuit_ext",
                                                &qv::createCircuit<convolution_circuit_ext<float>>,
                                                &qv::createCircuit<convolution_circuit_ext<double>>,
                                                &describeCabinetAndMicrophone));
    circuitRegistry::add (circuitregistryentry ("composite_convolution",
                                                &qv::createCircuit<composite_convolution<float>>,
                                                &qv::createCircuit<composite_convolution<double>>,
                                                &describeCompositeConvolution));
}
