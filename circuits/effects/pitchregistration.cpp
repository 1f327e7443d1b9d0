/*
 * Fills the circuit registry with four entries, each pairing a type name with a describe function
 * that writes keywords, category, description and date into the caller's strings. The describe
 * functions sit in an unnamed namespace and are reached only through the pointers handed to
 * registerCircuit. They share no state, so the only order to keep is that of the registration
 * calls.
 */
#include "circuits/effects/pitchregistration.h"

#include "circuits/effects/antialiasing.h"
#include "circuits/effects/envelopematcher.h"
#include "circuits/effects/pitchshifter.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
using qv::registerCircuit;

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

// Category and description equal those of envelopematcher; only the keywords and the date differ,
// so a list showing just the description needs the registered name to tell the two apart.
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
    registerCircuit<stft_pitchshifter> ("stft_pitchshifter", &describePitchShifter);
    registerCircuit<envelopematcher> ("envelopematcher", &describeEnvelopeMatcher);
    registerCircuit<envelopematcher_stereo> ("envelopematcher_stereo", &describeEnvelopeMatcherStereo);
    registerCircuit<anti_aliasing> ("anti_aliasing", &describeAntiAliasing);
}
