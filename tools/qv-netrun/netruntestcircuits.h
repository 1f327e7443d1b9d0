#pragma once

#include "circuits/framework/standarddigital.h"

namespace qv
{
// A gain stage for tests and benchmarks: input "In", output "Out", parameter
// "fGainDB" (dB, default 0, exp(dB / 8.656)). Registered under the type name
// "qvtest gain" only by registerNetrunTestCircuits, never by the program's
// registry fill.
template <typename T>
class netrun_testgain final : public standard_digital<T>
{
public:
    netrun_testgain (const juce::String& typeName,
                     int suid,
                     juce::ValueTree properties,
                     jSimpleArchive* archive,
                     jcModuleServices* module);

    void declareParameters() override;
    void reset() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    qv::SampleEntry getKernel (bool mono) override;
    void processMono() override;
    void processStereo() override;

private:
    void updateGain();

    T gain = 1;
};

inline constexpr const char* kTestGainType = "qvtest gain";

// A netlist stage for tests of the op-amp kernel: a non-inverting amplifier
// on a TL071 stock model (gain 11 from 100k over 10k, the feedback leg
// AC-coupled through 100 nF, 100 pF across the feedback resistor), its output
// clamped at the +-9 V rails; kind 5, "InA" to "OutA", "fVPeakToPeak" 18.
// Registered under this type name by registerNetrunTestCircuits only.
inline constexpr const char* kTestOpampType = "qvtest_opamp";

// Adds the test-only circuit types to the registry (after the program's own,
// once per process).
void registerNetrunTestCircuits();
} // namespace qv
