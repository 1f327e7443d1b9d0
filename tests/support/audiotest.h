#pragma once

// Reading rendered audio back and measuring it, for tests that play files
// through the tools.

#include "tools/common/toolaudio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvtest
{
inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    juce::String problem;
    EXPECT_TRUE (qv::readAudioFile (file, audio, rate, problem)) << problem;
    return audio;
}

// The amplitude of the component at hz over count samples from x (best over
// a whole number of its periods).
inline double amplitudeAt (const float* x, int count, double hz, double rate)
{
    constexpr double pi = 3.141592653589793;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double phase = 2.0 * pi * hz * i / rate;
        re += x[i] * std::cos (phase);
        im += x[i] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / count;
}
} // namespace qvtest
