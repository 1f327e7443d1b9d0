#pragma once

#include "circuits/effects/optocompressor.h"
#include "circuits/framework/standarddigital.h"

// The optical cell of an opto compressor: a control signal on "InControl"
// lights the lamp, and each side's LDR then works in two dividers. The
// audio divider takes "InAudio" to "OutAudio" through the make-up (gain)
// pot; the control divider takes "InAudio" to "OutControl" through the
// reduce pot. The cell hears nothing of the audio itself: its light follows
// only "InControl".
//
// Pins: inputs "InAudio", "InControl"; outputs "OutAudio", "OutControl".
//
// Parameters: the cell's components "R1", "R2", "R3" (not read by the
// audio path), the pots "RPOT_REDUCE_LEFT", "RPOT_GAIN_LEFT",
// "RPOT_REDUCE_RIGHT", "RPOT_GAIN_RIGHT" (100k, taper 7; each side's pot
// shapes that side's knob, a taper change counts from the next reset), their
// positions "POSITION_RPOT_REDUCE_LEFT" ... "POSITION_RPOT_GAIN_RIGHT" (0.5,
// 0..1) and "iIsCompressor_left" / "iIsCompressor_right" (1; 0 gives that
// side's control output the divider with 4700 ohms in series).
template <typename T>
class opto_compression_circuit : public standard_digital<T>
{
public:
    opto_compression_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                              jSimpleArchive* archive, jcModuleServices* module);
    ~opto_compression_circuit() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override
    {
        return this->template standardKernel<opto_compression_circuit> (mono);
    }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // Read-outs (tests and displays).
    const qv::opto::ldrtable<T>& getTable() const noexcept { return table; }
    T getResistance (int side) const noexcept { return resistance[side]; }
    T getAudioGain (int side) const noexcept { return audioGain[side]; }
    T getControlGain (int side) const noexcept { return controlGain[side]; }
    T getReduce (int side) const noexcept { return reduce[side]; }
    T getMakeup (int side) const noexcept { return makeup[side]; }
    bool isNonCompressor (int side) const noexcept { return nonCompressor[side]; }

private:
    // The tapered knob value of a side's pot, held to 0..1.
    T readPot (const char* pot, const char* position);
    void readReduce();
    void readMakeup();
    void readFlags();
    void cellStep (T control, int side) noexcept;

    qv::opto::ldrtable<T> table;
    genfilter<T> detector;
    genfilter<T> makeupSmoother;
    T resistance[2] { T (qv::opto::kDarkOhms), T (qv::opto::kDarkOhms) };
    T lightScale = 1;
    T recoverySpeed = 3;
    T audioGain[2] {};
    T controlGain[2] {};
    bool nonCompressor[2] {};
    T reduce[2] {};
    T makeup[2] { 1, 1 };
};

extern template class opto_compression_circuit<float>;
extern template class opto_compression_circuit<double>;

void describeOptoCompressionCircuit (juce::String& keywords, juce::String& category, juce::String& description,
                                     juce::String& date);
