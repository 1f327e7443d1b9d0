#pragma once

// Reading rendered audio back and measuring it, for tests that play files
// through the tools.

#include "tools/common/toolaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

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

// A sum of sines (frequency, amplitude) at rate, count samples long.
inline std::vector<float> tones (int count, std::initializer_list<std::pair<double, double>> hzAndAmplitude, double rate)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> x ((size_t) count, 0.0f);
    for (int i = 0; i < count; ++i)
        for (const auto& [hz, amplitude] : hzAndAmplitude)
            x[(size_t) i] += (float) (amplitude * std::sin (twoPi * hz * i / rate));
    return x;
}

// Harmonics 2 to highest of hz against the fundamental, over count samples
// from x.
inline double harmonicDistortion (const float* x, int count, double hz, double rate, int highest = 5)
{
    double harmonics = 0.0;
    for (int k = 2; k <= highest; ++k)
        harmonics += std::pow (amplitudeAt (x, count, hz * k, rate), 2.0);
    return std::sqrt (harmonics) / amplitudeAt (x, count, hz, rate);
}
} // namespace qvtest
