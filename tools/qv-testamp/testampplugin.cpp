// The test amp: a device under test of our own for the capture-and-fit runs,
// loaded by hosts as any VST3 effect is. Three host parameters: "Kind"
// (linear, amp, fuzz), "Gain" (0 to 10) and "Mute", a device that stays
// silent, as an amp left on standby would.

#include "tools/qv-testamp/testampdsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Wraps TestAmpDsp as a JUCE effect with equal input and output layouts, mono or stereo. The three
// host parameters are the only settings: prepareToPlay and each processBlock copy Kind and Gain
// from them into the DSP, so a host change takes effect with the next block and not inside one.
// The DSP works in place on the host's buffer, and Mute then clears the result.
// getStateInformation and setStateInformation exchange the parameters as a short binary record
// whose leading version number tells the reader which fields follow.
class TestAmpProcessor final : public juce::AudioProcessor
{
public:
    TestAmpProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // addParameter passes ownership to the base class, so these raw pointers stay valid for
        // the processor's life. The strings must keep the order of TestAmpDsp::Kind, because the
        // index goes to setKind as it is: "fuzz" is index 2.
        addParameter (kind = new juce::AudioParameterChoice ({ "kind", 1 }, "Kind",
                                                             juce::StringArray { "linear", "amp", "fuzz" }, 0));
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain",
                                                            juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
        addParameter (mute = new juce::AudioParameterBool ({ "mute", 1 }, "Mute", false));
    }

    const juce::String getName() const override { return "Qv Test Amp"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        const auto in = layout.getMainInputChannelSet(), out = layout.getMainOutputChannelSet();
        return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
    }

    void prepareToPlay (double sampleRate, int) override
    {
        dsp.prepare (sampleRate);
        dsp.setKind (kind->getIndex());
        dsp.setGain (gain->get());
        dsp.reset();
    }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        juce::ScopedNoDenormals noDenormals;
        for (int c = getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, buffer.getNumSamples());
        dsp.setKind (kind->getIndex());
        dsp.setGain (gain->get());
        dsp.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
        // Muting comes after processing, so the DSP has still run on the input while the output is
        // silent.
        if (mute->get())
            buffer.clear();
    }

    void getStateInformation (juce::MemoryBlock& dest) override
    {
        juce::MemoryOutputStream out (dest, false);
        // The record is 4 + 4 + 4 + 1 = 13 bytes; setStateInformation must read the fields in this
        // same order.
        out.writeInt (2);
        out.writeInt (kind->getIndex());
        out.writeFloat (gain->get());
        out.writeBool (mute->get());
    }

    void setStateInformation (const void* data, int size) override
    {
        // Twelve bytes hold the version, kind and gain, which is a whole version 1 record.
        if (data == nullptr || size < 12)
            return;
        juce::MemoryInputStream in (data, static_cast<size_t> (size), false);
        // Version 1 had no mute.
        const int version = in.readInt();
        if (version != 1 && version != 2)
            return;
        const int k = in.readInt();
        const float g = in.readFloat();
        *mute = version == 2 && size >= 13 && in.readBool();
        if (k >= 0 && k <= 2)
            *kind = k;
        // Clamping cannot repair a NaN, so a non-finite gain leaves the current one; a stored 12
        // becomes 10.
        if (std::isfinite (g))
            *gain = juce::jlimit (0.0f, 10.0f, g);
    }

private:
    juce::AudioParameterChoice* kind = nullptr;
    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterBool* mute = nullptr;
    qv::TestAmpDsp dsp;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestAmpProcessor();
}
