/*
 * Transforms blocks of samples to and from the frequency domain and, when analysis is on, derives
 * amplitude, phase and power figures from the result. setup fixes the size, allocates the outputs
 * and calls makeWindow; transform then measures the block, windows it, runs the butterflies and
 * fills the spectrum. The pointers window and analysisArea act as switches for the window and the
 * spectrum, and both point into windowStorage. setupStreaming wraps setup with frame arrays and an
 * input ring, and SpectrumAnalysis prepares two such analysers together.
 */
#include "clones/fourieranalyser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kvtTG
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Mirrors the lowest `bits` bits: with 3 bits, index 1 (001) becomes 4 (100) and 3 (011) becomes 6
// (110).
std::uint32_t reverseBits (std::uint32_t index, unsigned bits) noexcept
{
    std::uint32_t r = 0;
    for (unsigned i = 0; i < bits; ++i)
    {
        r = (r << 1) | (index & 1u);
        index >>= 1;
    }
    return r;
}

template <typename T>
T toDb (T linear) noexcept
{
    // There is no floor here: a magnitude of 0 gives minus infinity, so silent bins hold that in
    // the dB arrays.
    return T (20) * std::log10 (linear);
}
} // namespace

template <typename T>
FourierAnalyser<T>::FourierAnalyser()
    : windowSum (T (4096)), size (4096), binCount (2048), windowType (7), keepInput (true)
{
}

// Works from inRe into separate outputs. The bit-reversed copy writes out of order, so an output
// sharing memory with an input would overwrite samples not yet read.
template <typename T>
void FourierAnalyser<T>::transform (bool inverse, T* inRe, const T* inIm, T* outRe, T* outIm, T scale)
{
    const std::uint32_t n = size;
    if (inRe == nullptr || outRe == nullptr || outIm == nullptr || n < 2 || ! isPowerOfTwo (n))
        return;

    // Input pass: statistics of the block as given, then the window.
    const bool copyInput = keepInput && inputCopy.size() >= n;
    double sum = 0.0, sumSquares = 0.0, sumWindow = 0.0;
    T pk = 0, mx = 0, mn = 0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const T v = inRe[i];
        sum += v;
        sumSquares += double (v) * double (v);
        pk = std::max (pk, std::abs (v));
        mx = std::max (mx, v);
        mn = std::min (mn, v);
        if (copyInput)
            inputCopy[i] = v;
        if (window != nullptr)
        {
            inRe[i] = v * window[i];
            sumWindow += window[i];
        }
        else
        {
            // Without a window each sample counts as weight 1, so windowSum ends up as n and the
            // amplitude scaling below works the same way.
            sumWindow += 1.0;
        }
    }
    peak = pk;
    maximum = mx;
    minimum = mn;
    mean = T (sum / n);
    rms = T (std::sqrt (sumSquares / n));
    windowSum = T (sumWindow);

    // Bit-reversed copy, scaled.
    unsigned bits = 0;
    // Finds log2 of n, for example 3 for n = 8.
    while ((1u << bits) < n)
        ++bits;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const std::uint32_t j = reverseBits (i, bits);
        outRe[j] = scale * inRe[i];
        outIm[j] = inIm != nullptr ? scale * inIm[i] : T (0);
    }

    // Decimation in time; the twiddles of each stage come from two sine and
    // cosine pairs by w_k = 2 cos(delta) w_(k-1) - w_(k-2). Seeded with the
    // angles 2 delta and delta, the recurrence runs 0, -delta, -2 delta, ...,
    // which gives the forward transform its e^(-j...) kernel.
    const double angle = inverse ? -twoPi : twoPi;
    // Each stage joins pairs of finished transforms of length half into one of length block, so
    // half trails block by one doubling.
    std::uint32_t half = 1;
    for (std::uint32_t block = 2; block <= n; block <<= 1)
    {
        const double delta = angle / double (block);
        const double sm2 = std::sin (2.0 * delta);
        const double sm1 = std::sin (delta);
        const double cm2 = std::cos (2.0 * delta);
        const double cm1 = std::cos (delta);
        const double w = 2.0 * cm1;
        for (std::uint32_t start = 0; start < n; start += block)
        {
            // Reseeding for each block keeps rounding errors from carrying over into the next. For
            // block = 4, delta is a quarter turn and w is 0 up to rounding: the first step gives 0
            // - (-1) = 1 and 0 - 0 = 0, the twiddle 1; the second gives 0 and -1, which is -j.
            double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
            for (std::uint32_t j = start, m = 0; m < half; ++j, ++m)
            {
                const double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                const std::uint32_t k = j + half;
                const double tr = ar0 * outRe[k] - ai0 * outIm[k];
                const double ti = ar0 * outIm[k] + ai0 * outRe[k];
                // The upper half is written first because it still needs the old values at j.
                outRe[k] = T (outRe[j] - tr);
                outIm[k] = T (outIm[j] - ti);
                outRe[j] = T (outRe[j] + tr);
                outIm[j] = T (outIm[j] + ti);
            }
        }
        half = block;
    }

    if (inverse)
    {
        // With this division, a forward and then an inverse transform at scale 1 return the
        // original block, provided no window is set.
        const T inv = T (1) / T (n);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            outRe[i] *= inv;
            outIm[i] *= inv;
        }
    }

    // A bare transform ends here, leaving the spectrum fields untouched.
    if (analysisArea == nullptr || magnitude.size() < binCount || phase.size() < binCount)
        return;

    if (keepOutput && outputReCopy.size() >= n && outputImCopy.size() >= n)
    {
        std::copy (outRe, outRe + n, outputReCopy.begin());
        std::copy (outIm, outIm + n, outputImCopy.begin());
    }

    // A window of zero sum (type 0 over two points) measures nothing; the
    // spectrum then reads as silence rather than as infinities.
    const T gainScale = windowSum != T (0) ? T (2) / windowSum : T (0);
    // A sinusoid splits its amplitude between a bin and its mirror, which the factor 2 in
    // gainScale makes good. Over 8 unwindowed points, a unit cosine on bin 1 has length 4 there,
    // and 4 * 2 / 8 = 1.
    T power = 0, largest = 0;
    for (std::uint32_t k = 0; k < binCount; ++k)
    {
        const T re = outRe[k], im = outIm[k];
        const T a = gainScale * std::sqrt (re * re + im * im);
        magnitude[k] = a;
        // The imaginary part is negated, so a cosine delayed by phi reads as +phi.
        phase[k] = std::atan2 (-im, re);
        magnitudeDb[k] = toDb (a);
        binFrequency[k] = T (k) * binWidth;
        // Bin 0, the constant part, stays out of the power sums, which is why the means divide by
        // binCount - 1. It still competes for largest.
        if (k >= 1)
            power += a * a;
        largest = std::max (largest, a);
    }
    const T bins = binCount > 1 ? T (binCount - 1) : T (1);
    powerSum = power;
    powerMean = power / bins;

    // A silent block has no largest magnitude to scale by: its normalised
    // spectrum is all zero.
    T normalisedPower = 0;
    for (std::uint32_t k = 0; k < binCount; ++k)
    {
        const T v = largest > T (0) ? magnitude[k] / largest : T (0);
        normalisedMagnitude[k] = v;
        normalisedMagnitudeDb[k] = toDb (v);
        if (k >= 1)
            normalisedPower += v * v;
    }
    normalisedPowerSum = normalisedPower;
    normalisedPowerMean = normalisedPower / bins;
}

template <typename T>
void FourierAnalyser<T>::setup (T rate, std::uint32_t n, std::int32_t type, bool withAnalysis)
{
    size = n;
    binCount = n / 2;
    windowType = type;
    windowSum = 0;

    // Swapping with an empty vector releases the old memory, which clear() would not. Both
    // pointers are set again right after, as the old ones no longer point to anything.
    std::vector<T>().swap (windowStorage);
    if (withAnalysis)
    {
        windowStorage.assign (std::size_t (n) + n / 2, T (0));
        window = windowStorage.data();
        analysisArea = windowStorage.data() + n;
    }
    else
    {
        window = nullptr;
        analysisArea = nullptr;
    }

    sampleRate = rate;
    rms = peak = mean = 0;
    binWidth = n > 0 ? rate / T (n) : T (0);
    inputCopy.clear();
    outputReCopy.clear();
    outputImCopy.clear();

    if (! withAnalysis)
    {
        // The flags are cleared, not just ignored: a later setup with analysis keeps no copies
        // unless the caller sets them again.
        keepInput = false;
        keepOutput = false;
        return;
    }
    if (keepInput)
        inputCopy.assign (n, T (0));
    if (keepOutput)
    {
        outputReCopy.assign (n, T (0));
        outputImCopy.assign (n, T (0));
    }
    for (auto* v : { &magnitude, &normalisedMagnitude, &magnitudeDb, &normalisedMagnitudeDb, &binFrequency, &phase })
        v->assign (binCount, T (0));
    makeWindow (type);
}

// Evaluates the shape on x from 0 to 1 across the block, then forces the end points to zero except
// for type 7. Types without a case are flat at 1 before that.
template <typename T>
void FourierAnalyser<T>::makeWindow (std::int32_t type)
{
    const std::uint32_t count = size;
    if (window == nullptr || count == 0)
        return;
    std::fill (window, window + count, T (0));

    const double d = double (count - 1);
    const double halfWidth = (double (count) + 1.0) / 2.0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const double x = d > 0 ? double (i) / d : 0.0;
        double v = 1.0;
        switch (type)
        {
            case 1: v = 1.0 - std::abs (1.0 - 2.0 * x); break;
            case 2: v = 0.5 * (1.0 - std::cos (twoPi * x)); break;
            case 3: v = 0.54 - 0.46 * std::cos (twoPi * x); break;
            case 4: v = 0.42 - 0.5 * std::cos (twoPi * x) + 0.08 * std::cos (2.0 * twoPi * x); break;
            case 5: v = 0.42323 - 0.49755 * std::cos (twoPi * x) + 0.07922 * std::cos (2.0 * twoPi * x); break;
            case 6:
            {
                // r would reach -1 and 1 one sample beyond either end. For 3 points it is -0.5, 0,
                // 0.5, giving 0.75, 1, 0.75 before the ends are zeroed.
                const double r = (double (i) - d / 2.0) / halfWidth;
                v = 1.0 - r * r;
                break;
            }
            default: v = 1.0; break;
        }
        window[i] = T (v);
    }

    if (type == 7)
        return;
    window[0] = 0;
    window[count - 1] = 0;
    // Type 0 loses one more point at the end: over 4 points it is 0, 1, 0, 0.
    if (type == 0 && count >= 2)
        window[count - 2] = 0;
}

template <typename T>
bool FourierAnalyser<T>::setupStreaming (std::uint32_t n, std::int32_t type)
{
    streamWindowType = type;
    frameSize = n;
    frameFill = 0;
    streamBinWidth = n > 0 ? streamSampleRate / double (n) : 0.0;
    frameA.assign (n, 0.0);
    frameB.assign (n, 0.0);
    frameC.assign (n, 0.0);
    setup (T (streamSampleRate), n, type, true);

    // Rounds up to a power of two, so that ringMask can wrap an index with a bitwise and: 1000
    // gives 1024, while 1024 stays.
    std::uint32_t ring = 1;
    while (ring < n)
        ring <<= 1;
    // A ring of the right size is kept as it is, with its contents and ringIndex.
    if (! inputRing.empty() && ringSize == ring)
        return true;
    try
    {
        // The new ring is built aside and swapped in, so a failed allocation leaves the old ring,
        // its size and its mask in agreement.
        std::vector<double> fresh (ring, 0.0);
        inputRing.swap (fresh);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    ringSize = ring;
    ringMask = ring - 1;
    ringIndex = 0;
    return true;
}

void SpectrumAnalysis::prepare (double rate)
{
    sampleRate = rate;
    for (auto* a : { &analyserA, &analyserB })
    {
        // The rate has to be stored first, because setupStreaming takes it from this field.
        a->streamSampleRate = rate;
        a->setupStreaming (frameLength, frameWindow);
    }
    allocateBuffers (frameLength);
    floorValue = 1e-5;
    reset();
}

void SpectrumAnalysis::allocateBuffers (std::uint32_t n)
{
    bufferA.assign (n, 0.0);
    bufferB.assign (n, 0.0);
    bufferSize = n;
    fillIndex = 0;
}

// Restores the tracking values and silences the buffers without resizing them; the analysers, the
// rate and floorValue are left alone.
void SpectrumAnalysis::reset()
{
    tracking = { -100000.0, -100000.0, 1.0, -1.0, 0.0, 10.0, 0.0 };
    std::fill (bufferA.begin(), bufferA.end(), 0.0);
    std::fill (bufferB.begin(), bufferB.end(), 0.0);
    fillIndex = 0;
}

// The member definitions live in this source file, so these instantiations supply the code that
// the header's extern declarations promise.
template class FourierAnalyser<float>;
template class FourierAnalyser<double>;
} // namespace kvtTG
