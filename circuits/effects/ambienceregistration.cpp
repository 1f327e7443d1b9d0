#include "circuits/effects/ambienceregistration.h"

#include "circuits/effects/ambiencereverb.h"
#include "circuits/effects/exciter.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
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
    category = "Misc";
    description = "Exciter.";
    date = "140618";
}
} // namespace

void registerAmbienceCircuits()
{
    circuitRegistry::add (circuitregistryentry ("reverb_ambience_a", &qv::createCircuit<reverb_ambience_a<float>>,
                                                &qv::createCircuit<reverb_ambience_a<double>>, &describeReverb));
    circuitRegistry::add (circuitregistryentry ("exciter_circuit", &qv::createCircuit<exciter_circuit<float>>,
                                                &qv::createCircuit<exciter_circuit<double>>, &describeExciter));
}
