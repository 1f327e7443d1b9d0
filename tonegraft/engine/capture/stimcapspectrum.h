#pragma once

#include <cstdint>
#include <vector>

// The spectrum record and the window statistics the capture tests store per
// measured step. They are plain values here so the results can hold them;
// the spectrum analyser fills them.

namespace kvtTG
{
struct StimCapSpectrum
{
    uint32_t flag = 3;
    std::vector<float> magnitude;  // 2 |X(k)| / window sum, bins entries
    std::vector<float> normalisedMagnitude;
    std::vector<float> magnitudeDb;
    std::vector<float> normalisedMagnitudeDb;
    std::vector<float> frequency;  // k x bin width
    std::vector<float> timeSamples;  // N, only with keepSamples
    std::vector<float> real;         // N, only with keepComplex
    std::vector<float> imaginary;
    std::vector<float> phase;  // atan2 (-imaginary, real)
    float fundamentalFrequency = 0.0f;
    float thdPercent = 0.0f;
    float evenHarmonicPercent = 0.0f;
    float oddHarmonicPercent = 0.0f;
    float evenToOdd = 0.0f;
    float spectralEnergy = 0.0f;
    float meanSpectralEnergy = 0.0f;
    float normalisedSpectralEnergy = 0.0f;
    float meanNormalisedSpectralEnergy = 0.0f;
    float binWidth = 0.0f;
    float sampleRate = 0.0f;
    float rms = 0.0f;
    float peak = 0.0f;
    float largest = 0.0f;
    float smallest = 0.0f;
    float mean = 0.0f;
    float windowSum = 4096.0f;
    float spectralCentroid = 0.0f;
    float lowToHighRatio = 0.0f;
    float spectralSpread = 0.0f;
    uint32_t n = 4096;
    uint32_t bins = 2048;
    uint32_t windowType = 7;
    uint32_t fundamentalBin = 0;
    bool keepSamples = true;
    bool keepComplex = false;

    bool operator== (const StimCapSpectrum& o) const;
    bool operator!= (const StimCapSpectrum& o) const { return ! (*this == o); }
};

struct WindowStats
{
    uint32_t flag = 1;
    float largest = 0.0f;
    float smallest = 0.0f;
    float rms = 0.0f;
    float meanSquare = 0.0f;
    float mean = 0.0f;

    bool operator== (const WindowStats& o) const;
    bool operator!= (const WindowStats& o) const { return ! (*this == o); }
};
} // namespace kvtTG
