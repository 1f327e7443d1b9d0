#pragma once

#include "clones/fourieranalyser.h"

#include <cstdint>
#include <vector>

namespace kvtTG
{
// One measurement window of a capture: the bin-wise spectrum and the summary
// values the capture tests compare and store per step, and that the fit reads
// back. The per-bin sequences hold `bins` = N / 2 values.
struct StimCapSpectrum
{
    std::uint32_t flag = 3;
    std::vector<float> magnitude;             // 2 |X(k)| / window sum
    std::vector<float> normalisedMagnitude;   // magnitude / the largest magnitude
    std::vector<float> magnitudeDb;
    std::vector<float> normalisedMagnitudeDb;
    std::vector<float> frequency;             // k x bin width
    std::vector<float> samples;               // N, newest first, with keepSamples
    std::vector<float> real, imaginary;       // N each, with keepComplex
    std::vector<float> phase;                 // atan2(-imaginary, real)
    float fundamentalFrequency = 0;
    float thd = 0;                            // percent
    float evenDistortion = 0;                 // percent
    float oddDistortion = 0;                  // percent
    float evenToOdd = 0;
    float spectralEnergy = 0;                 // sum of magnitude^2 over bins 1 .. bins - 1
    float meanSpectralEnergy = 0;
    float normalisedSpectralEnergy = 0;
    float meanNormalisedSpectralEnergy = 0;
    float binWidth = 0;
    float sampleRate = 0;
    float rms = 0;
    float peak = 0;
    float largest = 0;
    float smallest = 0;
    float mean = 0;
    float windowSum = 4096;
    float centroid = 0;                       // Hz
    float lowToHigh = 0;
    float spread = 0;                         // Hz
    std::uint32_t n = 4096;
    std::uint32_t bins = 2048;
    std::uint32_t windowType = 7;
    std::uint32_t fundamentalBin = 0;
    std::uint8_t keepSamples = 1;
    std::uint8_t keepComplex = 0;
};

// Plain statistics of a sample array.
struct WindowStats
{
    std::uint32_t flag = 1;
    float largest = 0;
    float smallest = 0;
    float rms = 0;
    float meanSquare = 0;
    float mean = 0;
};

// The capture tests' analyser: the recorded return streams into a ring one
// sample at a time (the only per-sample cost on the audio thread), and once
// per measurement window the newest N samples are transformed. The stimuli sit
// exactly on bins, so the capture components and the fit use the rectangular
// window (type 7). Everything is sized by initialise / setupAnalyser; analyse
// and harmonics never allocate.
class StimCapAnalyser
{
public:
    StimCapAnalyser();

    // Sets N and the window, sizes the work buffers and the spectrum, and
    // gives a zeroed ring of the next power of two of N. The rate is the one
    // set before (sampleRate) or by setupAnalyser.
    void initialise (std::uint32_t n, std::uint32_t windowType);

    // The spectrum preparation alone, also used by the fitting profiler.
    // Without allocate no window table exists (every weight counts 1), the
    // keep-samples flag is cleared and nothing is sized.
    void setupAnalyser (float sampleRate, std::uint32_t n, std::uint32_t windowType, bool allocate);

    void push (float sample) noexcept
    {
        ring[writeIndex] = sample;
        writeIndex = (writeIndex + 1) & mask;
    }

    // Transforms the newest N samples, newest first, into `spectrum`. An N
    // that is not a power of two of at least 2, buffers not sized for N or a
    // set-up without allocation leave the spectrum as it was.
    void analyse() noexcept;

    // Harmonic distortion, centroid, spread and low/high ratio for the
    // fundamental at bin k, from the last analysis.
    void harmonics (std::uint32_t k) noexcept;

    static WindowStats windowStats (const float* samples, std::uint32_t count) noexcept;

    // The ring, newest first; returns the ring size.
    std::uint32_t readRing (std::vector<float>& destination) const;

    // N weights (null without a window table).
    const float* window() const noexcept { return fourier.window; }

    StimCapSpectrum spectrum;
    std::uint32_t n = 4096;
    float sampleRate = 44100;
    float binWidth = 44100.0f / 4096.0f;
    std::uint32_t windowType = 7;

private:
    // The transform itself is the clone model's analyser in single precision:
    // the same window table and magnitude rule serve capture and model.
    FourierAnalyser<float> fourier;
    std::vector<float> timeBuffer, realBuffer, imaginaryBuffer;
    std::vector<float> ring;
    std::uint32_t writeIndex = 0;
    std::uint32_t mask = 0;
};
} // namespace kvtTG
