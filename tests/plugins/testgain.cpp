// A stereo gain: the smallest real VST3 plug-in the hosting tests can scan,
// load and measure. Its name and maker come from the build (JucePlugin_Name,
// JucePlugin_Manufacturer), so one source serves every test gain bundle.
//
// One parameter, "Gain" (id "gain"), in dB from -60 to +12. Its default of
// -6.0206 dB halves the signal, so a host that really runs the plug-in is
// told apart from one that passes its input through.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr float defaultGainDb = -6.0206f;

class TestGainProcessor final : public juce::AudioProcessor
{
public:
    TestGainProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain",
                                              juce::NormalisableRange<float> (-60.0f, 12.0f), defaultGainDb,
                                              juce::AudioParameterFloatAttributes().withLabel ("dB"));
        addParameter (gain);
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
               && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // No smoothing: a measured level is exactly the parameter's gain.
        buffer.applyGain (juce::Decibels::decibelsToGain (gain->get(), -1000.0f));
    }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        juce::XmlElement state ("QVTESTGAIN");
        state.setAttribute ("gain", (double) gain->get());
        copyXmlToBinary (state, destData);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        if (const auto state = getXmlFromBinary (data, sizeInBytes); state != nullptr && state->hasTagName ("QVTESTGAIN"))
            *gain = (float) state->getDoubleAttribute ("gain", defaultGainDb);
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestGainProcessor();
}
