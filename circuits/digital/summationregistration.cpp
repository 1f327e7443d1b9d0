/*
 * Registers the summation mixers for two to eight inputs, in a multiplier and a decibel variant,
 * with the circuit registry. Each entry joins a name, a float and a double factory and a describe
 * function, all fixed at compile time by the same input count, so name, pin count and description
 * text cannot drift apart. registerSummationCircuits starts it; the templates above it do one
 * registration per call.
 */
#include "circuits/digital/digitalregistration.h"

#include "circuits/digital/mixers.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
template <int N, bool Decibels>
void describeMixer (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "sum add weight merge";
    category = "Misc";
    description = "A " + juce::String (N)
                  + (Decibels ? " merging input. Input coefficients are dB units."
                              : " merging input. Input coefficients are multipliers.");
    date = "140618";
}

template <int N>
void addMixer()
{
    // N = 3 gives the name summation_3, with the float factory before the double one.
    circuitRegistry::add (circuitregistryentry ("summation_" + juce::String (N),
                                                &qv::createCircuit<summation_circuit<float, N>>,
                                                &qv::createCircuit<summation_circuit<double, N>>,
                                                &describeMixer<N, false>));
}

template <int N>
void addDbMixer()
{
    circuitRegistry::add (circuitregistryentry ("summation_db_" + juce::String (N),
                                                &qv::createCircuit<summation_db_circuit<float, N>>,
                                                &qv::createCircuit<summation_db_circuit<double, N>>,
                                                &describeMixer<N, true>));
}
} // namespace

void registerSummationCircuits()
{
    addMixer<2>();
    addMixer<3>();
    addMixer<4>();
    addMixer<5>();
    addMixer<6>();
    addMixer<7>();
    addMixer<8>();
    addDbMixer<2>();
    addDbMixer<3>();
    addDbMixer<4>();
    addDbMixer<5>();
    addDbMixer<6>();
    addDbMixer<7>();
    addDbMixer<8>();
}
