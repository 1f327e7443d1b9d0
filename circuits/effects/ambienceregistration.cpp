/*
 * Registers one reverb and one exciter, pairing each type name with a function that fills in its
 * keywords, category, description and date when called.
 */
#include "circuits/effects/ambienceregistration.h"

#include "circuits/effects/ambiencereverb.h"
#include "circuits/effects/exciter.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
using qv::registerCircuit;

void describeReverb (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "reverb ambience";
    category = "Reverbs";
    description = "Simple ambience type reverb.";
    date = "140618";
}

void describeExciter (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "exciter mix ambience";
    // The category differs from the reverb's; what the two entries share is the keyword
    // "ambience".
    category = "Misc";
    description = "Exciter.";
    date = "140618";
}
} // namespace

void registerAmbienceCircuits()
{
    registerCircuit<reverb_ambience_a> ("reverb_ambience_a", &describeReverb);
    registerCircuit<exciter_circuit> ("exciter_circuit", &describeExciter);
}
