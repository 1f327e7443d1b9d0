#include "circuits/effects/pitchregistration.h"

#include "circuits/effects/antialiasing.h"
#include "circuits/effects/envelopematcher.h"
#include "circuits/effects/pitchshifter.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
void describePitchShifter (juce::String& keywords, juce::String& category, juce::String& description,
                           juce::String& date)
{
    keywords = "pitch shift stft whammy";
    category = "Pitch";
    description = "Old style FFT pitch shifter";
    date = "140618";
}

void describeEnvelopeMatcher (juce::String& keywords, juce::String& category, juce::String& description,
                              juce::String& date)
{
    keywords = "envelope matcher sidechain";
    category = "Misc";
    description = "Applies the envelope of a side chain, to the audio stream";
    date = "140618";
}

void describeEnvelopeMatcherStereo (juce::String& keywords, juce::String& category, juce::String& description,
                                    juce::String& date)
{
    keywords = "envelope matcher sidechain stereo";
    category = "Misc";
    description = "Applies the envelope of a side chain, to the audio stream";
    date = "160206";
}

void describeAntiAliasing (juce::String& keywords, juce::String& category, juce::String& description,
                           juce::String& date)
{
    keywords = "anti aliasing filter";
    category = "Filters";
    description = "Anti Aliasing filter";
    date = "160217";
}
} // namespace

void registerPitchShiftCircuits()
{
    circuitRegistry::add (circuitregistryentry ("stft_pitchshifter", &qv::createCircuit<stft_pitchshifter<float>>,
                                                &qv::createCircuit<stft_pitchshifter<double>>, &describePitchShifter));
    circuitRegistry::add (circuitregistryentry ("envelopematcher", &qv::createCircuit<envelopematcher<float>>,
                                                &qv::createCircuit<envelopematcher<double>>,
                                                &describeEnvelopeMatcher));
    circuitRegistry::add (circuitregistryentry ("envelopematcher_stereo",
                                                &qv::createCircuit<envelopematcher_stereo<float>>,
                                                &qv::createCircuit<envelopematcher_stereo<double>>,
                                                &describeEnvelopeMatcherStereo));
    circuitRegistry::add (circuitregistryentry ("anti_aliasing", &qv::createCircuit<anti_aliasing<float>>,
                                                &qv::createCircuit<anti_aliasing<double>>, &describeAntiAliasing));
}
