#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kvtTG
{
// Radix-2 complex Fourier transform of the clone model, with a measurement of
// the input block and, once set up for analysis, a single-sided amplitude and
// phase spectrum. The FIR design uses the bare transform (no window, no
// analysis); the model's SpectrumAnalysis record keeps two double analysers
// set up for streaming.
//
// Forward kernel e^(-j2pi km/n); the inverse kernel is e^(+j2pi km/n) and
// divides by n. Twiddles follow a three-term recurrence held in double in both
// forms: in single precision that recurrence drifts by far more than a float's
// resolution over the 32768 steps of a 65536-point stage.
template <typename T>
class FourierAnalyser
{
public:
    FourierAnalyser();

    // Transforms `size` values. inIm may be null (an all-zero imaginary part).
    // With a window the caller's inRe is windowed in place. Does nothing on a
    // null inRe or output, or when size is below 2 or not a power of two.
    void transform (bool inverse, T* inRe, const T* inIm, T* outRe, T* outIm, T scale);

    // Sizes the analyser for n points; withAnalysis allocates the window and
    // the spectrum outputs, without it window and analysis are off.
    void setup (T sampleRate, std::uint32_t n, std::int32_t type, bool withAnalysis);

    // Fills `window` with the window of the given type over `size` points.
    void makeWindow (std::int32_t type);

    // Streaming set-up at the rate already stored in streamSampleRate: frame
    // arrays of n, setup with analysis, and an input ring of the next power
    // of two. False only when the ring cannot be allocated.
    bool setupStreaming (std::uint32_t n, std::int32_t type);

    // Window values, or null for none; analysisArea lies n values into the
    // same allocation and switches the spectrum on when not null.
    T* window = nullptr;
    T* analysisArea = nullptr;

    std::vector<T> magnitude, normalisedMagnitude, magnitudeDb, normalisedMagnitudeDb, binFrequency;
    std::vector<T> inputCopy, outputReCopy, outputImCopy;
    std::vector<T> phase;

    T powerSum = 0, powerMean = 0, normalisedPowerSum = 0, normalisedPowerMean = 0;
    T binWidth = 0, sampleRate = 0;
    T rms = 0, peak = 0, maximum = 0, minimum = 0, mean = 0, windowSum = 0;

    std::uint32_t size = 0, binCount = 0;
    std::int32_t windowType = 7;
    bool keepInput = false, keepOutput = false;

    // Streaming set-up.
    std::vector<double> frameA, frameB, frameC;
    std::vector<double> inputRing;
    std::uint32_t ringSize = 0, ringMask = 0, ringIndex = 0;
    std::uint32_t frameSize = 0, frameFill = 0;
    double streamSampleRate = 0, streamBinWidth = 0;
    std::int32_t streamWindowType = 0;

    static bool isPowerOfTwo (std::uint64_t n) noexcept { return n >= 1 && (n & (n - 1)) == 0; }

private:
    std::vector<T> windowStorage;
};

// The clone model's spectrum record: two streaming analysers, two sample
// buffers and a few tracking values. Prepared and reset with the model; the
// player neither feeds nor reads it.
struct SpectrumAnalysis
{
    static constexpr std::uint32_t frameLength = 1024;
    static constexpr std::int32_t frameWindow = 5;

    // Sets the rate, streams both analysers at 1024 points with the
    // Blackman-Harris window, allocates 1024-sample buffers and resets.
    void prepare (double rate);
    void allocateBuffers (std::uint32_t n);
    void reset();

    FourierAnalyser<double> analyserA, analyserB;
    std::vector<double> bufferA, bufferB;
    std::uint32_t bufferSize = 0, fillIndex = 0;
    std::array<double, 7> tracking { -100000.0, -100000.0, 1.0, -1.0, 0.0, 10.0, 0.0 };
    double floorValue = 0;
    double sampleRate = 0;
};

extern template class FourierAnalyser<float>;
extern template class FourierAnalyser<double>;
} // namespace kvtTG
