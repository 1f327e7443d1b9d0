#pragma once

#include "circuits/convolution/fftreal.h"
#include "clones/fourieranalyser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtTG
{
// Collects a wave in whole blocks of N samples and, on request, the bin-wise
// sum of their Hann-windowed magnitudes: with the input and output waves of
// the same stimulus, the ratio of the two sums is the device's transfer
// magnitude, averaged over the blocks.
struct SpectrumAccumulator
{
    void setup (double sampleRate, std::uint32_t n);
    // Whole blocks from the start of the wave; a shorter remainder is dropped.
    void feed (const double* samples, std::size_t count);
    // Analyses every stored block and forms `spectrum` (1 in every bin when
    // no block is stored).
    void analyse();

    FourierAnalyser<double> analysis;
    std::vector<std::vector<double>> blocks;
    std::vector<std::vector<double>> blockMagnitudes;
    std::vector<double> spectrum; // N / 2
    std::vector<double> frame, real, imaginary;
    std::uint32_t n = 0;
};

// One transfer estimate: the limited, normalised magnitude per bin and its
// minimum-phase impulse response, moved to the front of `impulseResponse`
// and trimmed to `impulseLength` values.
struct TransferEstimate
{
    TransferEstimate (double sampleRate, std::int32_t n);

    double sampleRate = 0;
    std::int32_t n = 0;
    std::int32_t lowestFrequency = 30;
    std::int32_t highestFrequency = 15000;
    bool softLimit = true;
    double limitDb = 20;
    std::vector<double> magnitude; // H, N / 2
    std::vector<double> work1, work2, work3, work4;
    std::vector<double> impulseResponse; // N
    std::uint32_t impulseLength = 0;
    ffft::FFTReal<double> fft;
};

// The post-filter stage's transfer estimate: device output over model input,
// in double precision, from blocks of N = 16384 samples.
class TransferEstimator
{
public:
    static constexpr std::uint32_t defaultLength = 16384;

    TransferEstimator (double sampleRate, std::uint32_t n = defaultLength);

    void feedInput (const double* samples, std::size_t count) { input.feed (samples, count); }
    void feedOutput (const double* samples, std::size_t count) { output.feed (samples, count); }

    // Forms a fresh estimate from everything fed so far. A `removed`
    // magnitude of N / 2 values (a stage that plays after the estimated
    // filter) divides the ratio before it is limited.
    const TransferEstimate& estimate (double sampleRate, const std::vector<double>& removed = {});
    const TransferEstimate* result() const noexcept { return current.get(); }

    // bin(f): the whole number part of N f / rate, kept to 1 .. N / 2.
    static std::uint32_t bin (double frequency, double sampleRate, std::uint32_t n) noexcept;

    // The limits on a raw ratio H (N / 2 values): the soft 20 dB ceiling over
    // the mean below 1 kHz, the treble above 15 kHz held under the band
    // 5 to 15 kHz, normalisation to the peak and the -128 dB floor.
    static void limitRatio (std::vector<double>& h, double sampleRate, std::uint32_t n);

    // The minimum-phase impulse response of the magnitude in `e.magnitude`
    // (all values positive), through the real cepstrum, trimmed to 64 dB
    // below its peak and faded over its last quarter.
    static void minimumPhase (TransferEstimate& e);

    SpectrumAccumulator input, output;

private:
    std::unique_ptr<TransferEstimate> current;
};
} // namespace kvtTG
