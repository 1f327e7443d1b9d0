#include "circuits/effects/dynamicsregistration.h"

#include "circuits/effects/compander.h"
#include "circuits/effects/envelopefollower.h"
#include "circuits/effects/frequencymodulator.h"
#include "circuits/effects/noisegate.h"
#include "circuits/effects/optocell.h"
#include "circuits/effects/optocircuits.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/pedalstages/dynamics.h"

namespace
{
using qv::registerCircuit;

void describe (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date,
               const char* k, const char* d, const char* y)
{
    keywords = k;
    category = "Misc";
    description = d;
    date = y;
}

// The first two followers share this one.
void describeEnvelopeFollower (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, "simplified envelope follower", "An envelope follower.", "140618");
}

void describeEnvelopeFollower3 (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, "simplified envelope follower",
              "An envelope follower with separate attack and release time and highpass.", "140618");
}

void describeEnvelopeFollower4 (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, "simplified envelope follower", "A simple rectifier with lpf envelope follower.", "141218");
}

constexpr const char* kGateKeywords = "simplified envelope follower noise gate";
constexpr const char* kGateDescription = "Noise gate component that require an envelope follower to drive it.";

void describeNoiseGate1 (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, kGateKeywords, kGateDescription, "140618");
}

void describeNoiseGateLp (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, kGateKeywords,
              "Noise gate component that require an envelope follower to drive it. Uses a variable LP to for gating.",
              "140618");
}

void describeNoiseGateNine (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, kGateKeywords, kGateDescription, "141114");
}

void describeFrequencyModulator (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, "frequency modulator modulation multiplication fm", "Frequency modulator.", "140618");
}

void describeCompander (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, "simplified compander", "A simple compander.", "141218");
}

void describeLimiter (juce::String& k, juce::String& c, juce::String& d, juce::String& y)
{
    describe (k, c, d, y, "simplified limiter compressor", "A simple limiter.", "150204");
}
} // namespace

void registerDynamicsCircuits()
{
    // The order is part of the registry's contract: one call per type.
    registerCircuit<opto_compression_circuit> ("opto_compression_circuit", &describeOptoCompressionCircuit);
    addVcl2DriverRow();
    registerCircuit<simplified_optical_compressor> ("simplified_optical_compressor",
                                                    &describeSimplifiedOpticalCompressor);
    registerCircuit<simplified_optical_compressor2> ("simplified_optical_compressor2",
                                                     &describeSimplifiedOpticalCompressor2);
    registerCircuit<simplified_optical_compressor3> ("simplified_optical_compressor3",
                                                     &describeSimplifiedOpticalCompressor3);
    registerCircuit<simplified_optical_compressor4> ("simplified_optical_compressor4",
                                                     &describeSimplifiedOpticalCompressor4);
    registerCircuit<envelope_follower> ("envelope_follower", &describeEnvelopeFollower);
    registerCircuit<envelope_follower2> ("envelope_follower2", &describeEnvelopeFollower);
    registerCircuit<envelope_follower_3> ("envelope_follower_3", &describeEnvelopeFollower3);
    registerCircuit<envelope_follower4> ("envelope_follower4", &describeEnvelopeFollower4);
    registerCircuit<noisegate_1> ("noisegate_1", &describeNoiseGate1);
    registerCircuit<noisegate_lp> ("noisegate_lp", &describeNoiseGateLp);
    registerCircuit<frequencymodulator> ("frequencymodulator", &describeFrequencyModulator);
    registerCircuit<noisegate_nine> ("noisegate_nine", &describeNoiseGateNine);
    registerCircuit<compander> ("compander", &describeCompander);
    registerCircuit<limiter> ("limiter", &describeLimiter);
}
