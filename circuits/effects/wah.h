#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

// A wah pedal as a fixed chain of four filters (a first-order high shelf, a
// peaking biquad of 12 to 24 dB and two first-order low shelves) whose
// frequencies, gains and Q follow the shaped pedal position through
// breakpoint tables. Coefficient changes glide over 25 ms. Pushing the pedal
// past 0.98 (toe) toggles the module's true bypass.
//
// Pins: input 0 "In", output 0 "Out".
//
// Parameters: "iToeOnOff" (1: the toe switch toggles the true bypass),
// "POT_POSITION" (0: heel 0 .. toe 1) and "POT_CURVE" (0.5: 0 nearly linear,
// larger values steeper in the middle of the travel).
template <typename T>
class wah_circuit : public standard_digital<T>
{
public:
    wah_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                 jSimpleArchive* archive, jcModuleServices* module);
    ~wah_circuit() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<wah_circuit> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The pedal travel: the position shaped by the curve, 0..1 (a position
    // that is not a number gives 0).
    static double shapePosition (double position, double curve) noexcept;

    static constexpr double kRampMs = 25.0;
    static constexpr double kToeFires = 0.98; // above: the toe switch fires
    static constexpr double kToeArms = 0.95;  // below: it may fire again

    enum FilterIndex
    {
        kShelf = 0,
        kPeak,
        kLowShelfA,
        kLowShelfB,
        kFilterCount
    };

    // Read-outs (tests).
    const genfilter<T>& getFilter (int index) const noexcept { return filters[index]; }
    bool isToeArmed() const noexcept { return toeArmed; }

private:
    void updateFilters (bool ramp);
    void clearHistories() noexcept;
    T processPeak (T u, int channel) noexcept;
    T processChannel (T x, int channel) noexcept;

    genfilter<T> filters[kFilterCount];
    double previousPosition = 0.0;
    bool toeArmed = false;
};

extern template class wah_circuit<float>;
extern template class wah_circuit<double>;
