#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/netlist/netliststage.h"

// The tube bias tremolo: one triode whose bias a sine sweeps. The netlist
// engine only analyses the stage into its DC transfer table; the per-sample
// routines below play that table directly with the modulated bias added to the
// signal, and take the bias' own response back out (noise reduction) or
// filter it away with a one-pole high-pass.
namespace qv
{
// Note values in beats of the synced rate, indexed by iSyncIndex (0 .. 16).
extern const float tremoloSyncBeats[17];

// The tempo a synced tremolo runs at before the module has delivered any.
inline constexpr double kTremoloFallbackTempo = 120.0;

template <typename T>
class tubetremolocircuit : public spicecircuit<T>
{
public:
    tubetremolocircuit(const juce::String& typeName, int suid, juce::ValueTree properties,
                       jSimpleArchive* archive, jcModuleServices* module);
    ~tubetremolocircuit() override;

    // Applies the tremolo's own parameters under the circuit's lock; every
    // other name, "<meta>" notices included, is ignored. Always false.
    bool setParameter(const juce::String& name, const juce::var& value) override;

    // Restarts the sine and takes every member from the stored parameters at
    // the current sample rate. No filter fitting: only the DC table plays.
    void updateModel() override;

    // The circuit with kernelMono or kernelStereo.
    qv::SampleEntry getKernel(bool mono) override;

    // The tremolo parameters, then the definition's component parameters
    // (none of the netlist circuit's fixed ones).
    void declareParameters() override;

    // pregain = x clamped to 0.001 .. 1000 (NaN gives 0.001).
    void setPregain(double x);

    // phaseIncrement from hz, or from the tempo and note value while iSync
    // is 1. A rate that comes out non-finite leaves the increment as it was.
    void updateRate(double hz);

    static void kernelMono(void* circuit);
    static void kernelStereo(void* circuit);

    double phase = 0.0;
    double phaseIncrement = 0.0;
    double fixedOffset = -100.0;
    double sineAmplitude = 10.0;
    double pregain = 1.0;
    double inversePregain = 1.0;
    bool noiseReduction = true;
    genfilter<T> highpass;

private:
    void clearHighpassHistory() noexcept;
    void setHighpassCorner(double hz);
};

extern template class tubetremolocircuit<float>;
extern template class tubetremolocircuit<double>;
} // namespace qv

QV_NETLIST_STAGE_ON(tube_tremolo, qv::tubetremolocircuit)
