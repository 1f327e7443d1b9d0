#pragma once

#include "circuits/framework/jbuffer.h"

#include <juce_core/juce_core.h>

namespace vexil
{
// Writes the samples as a mono WAV file of that rate and bit depth into a
// file beside the target, then moves it over the target: a failed write
// keeps whatever the target held. problem tells what failed.
bool writeWavFile (const juce::File& target, const jbuffer<float>& samples, double sampleRate, int bitsPerSample,
                   juce::String& problem);

// The first generation's marker search in a recording of the test-tone clip:
// per marker the centre of its strongest frame above the low-band floor.
// True, with the five positions in samples, when they come in the clip's
// order.
bool findTestToneMarkers (const jbuffer<float>& recording, double sampleRate, int positions[5]);

// 8.656 ln x; the lowest float for x not above 0.
double amplitudeToDb (double x) noexcept;
} // namespace vexil
