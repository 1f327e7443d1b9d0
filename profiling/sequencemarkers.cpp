#include "profiling/sequencemarkers.h"

#include "circuits/convolution/fftreal.h"
#include "circuits/framework/genfilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

int markerChunkSize (double sampleRate) noexcept
{
    const double twelfth = sampleRate * 0.08333333333333333;
    if (!(twelfth >= 1.0) || !(twelfth < double (1 << 30)))
        return 0;
    const int t = static_cast<int> (twelfth);
    int n = 1;
    while (n < t)
        n *= 2;
    return n;
}

bool scanMarkerRun (const float* values, int stride, int chunkCount, int& startChunk, int& endChunk)
{
    if (values == nullptr || chunkCount <= 0 || stride <= 0)
        return false;
    auto at = [&] (int c) { return values[size_t (c) * size_t (stride)]; };

    float sum = 0.0f, peak = 0.0f;
    for (int c = 0; c < chunkCount; ++c)
    {
        sum += at (c);
        peak = std::max (peak, at (c));
    }
    const float threshold = 0.75f * (sum / float (chunkCount)) + 0.25f * peak;

    int run = 0, bestRun = 0, centre = -1;
    for (int c = 0; c < chunkCount; ++c)
    {
        if (at (c) > threshold)
        {
            ++run;
            continue;
        }
        if (run > bestRun)
        {
            bestRun = run;
            centre = c - run / 2;
        }
        run = 0;
    }
    if (centre < 0)
        return false;

    const double quiet = 0.1 * double (threshold);
    int end = -1;
    for (int c = centre; c < chunkCount; ++c)
        if (double (at (c)) < quiet)
        {
            end = std::min (c + 1, chunkCount - 1);
            break;
        }
    int start = 0;
    for (int c = centre; c >= 0; --c)
        if (double (at (c)) < quiet)
        {
            start = std::max (c - 1, 0);
            break;
        }
    startChunk = start;
    endChunk = end;
    return true;
}

bool findSequenceMarkers (double fs, const jbuffer<float>& clip, markerSegment& noise, markerSegment& wobble,
                          markerSegment& fr, markerSegment& demo)
{
    const int n = markerChunkSize (fs);
    if (n <= 0 || clip.getData() == nullptr)
        return false;
    const int half = n / 2;
    auto binOf = [&] (double hz) { return static_cast<int> ((double (n) * hz) * (1.0 / fs)); };
    // At rates whose Nyquist frequency lies below a marker nothing can be
    // found, and its bins would lie outside the spectrum.
    for (double hz : markerFrequencies)
        if (binOf (hz) + 1 >= half)
            return false;

    // Counted in single precision as the stored sequences were cut, but
    // never past the clip's own whole chunks.
    const auto counted = static_cast<int64_t> (std::floor (float (clip.getSize()) / float (n)));
    const int chunks = int (std::min<int64_t> (counted, clip.getSize() / n));
    if (chunks <= 0)
        return false;

    genfilter<float> highPass;
    highPass.setHighPass (fs, 200.0, 0.7);

    jbuffer<float> window (n), frame (n), spectrum (n), magnitudes (half);
    for (int k = 0; k < n; ++k)
        window[k] = 0.5f - 0.5f * std::cos (6.283185f * float (k) / float (n - 1));
    ffft::FFTReal<float> fft (n);

    int markerBin[markerCount];
    for (int m = 0; m < markerCount; ++m)
        markerBin[m] = binOf (markerFrequencies[m]);
    const int lowBand = std::clamp (binOf (markerFrequencies[0]) - 7, 0, half);

    std::vector<float> levels (size_t (chunks) * markerLevelStride);
    const float* samples = clip.getData();
    for (int c = 0; c < chunks; ++c)
    {
        const float* in = samples + size_t (c) * size_t (n);
        for (int k = 0; k < n; ++k)
            frame[k] = highPass.processSample (in[k], 0) * window[k];
        fft.do_fft (spectrum.getData(), frame.getData());
        magnitudes[0] = std::abs (spectrum[0]);
        for (int k = 1; k < half; ++k)
            magnitudes[k] = std::sqrt (spectrum[k] * spectrum[k] + spectrum[half + k] * spectrum[half + k]);

        float mean = 0.0f;
        for (int k = 0; k < lowBand; ++k)
            mean += magnitudes[k];
        mean = lowBand > 0 ? mean / float (lowBand) : 0.0f;

        float* record = levels.data() + size_t (c) * markerLevelStride;
        record[markerCount] = mean;
        for (int m = 0; m < markerCount; ++m)
        {
            float peak = 0.0f;
            for (int k = std::max (markerBin[m] - 2, 0); k <= markerBin[m] + 1; ++k)
                peak = std::max (peak, magnitudes[k]);
            record[m] = std::max (0.0f, peak - 2.0f * mean);
        }
    }

    // Half a second in chunks: a marker must last longer than that and
    // less than four times that, its margins included.
    const int halfSecond = static_cast<int> (fs / double (n) * 0.5);

    int64_t before[markerCount] = {}, after[markerCount] = {};
    for (int m = 0; m < markerCount; ++m)
    {
        int start = -1, end = -1;
        if (!scanMarkerRun (levels.data() + m, markerLevelStride, chunks, start, end))
            return false;
        const int span = end - start;
        if (!(span > halfSecond && span < 4 * halfSecond))
            return false;
        before[m] = int64_t (start) * n;
        after[m] = (int64_t (end) + 1) * n;
    }

    if (!(after[0] >= 1))
        return false;
    for (int m = 1; m < markerCount; ++m)
        if (!(after[m - 1] < after[m]))
            return false;

    auto segment = [] (int64_t from, int64_t to) {
        markerSegment s;
        s.start = int32_t (from);
        s.length = int32_t (to - from);
        return s;
    };
    noise = segment (after[0], before[1]);
    wobble = segment (after[1], before[2]);
    fr = segment (after[2], before[3]);
    demo = segment (after[3], before[4]);
    return true;
}
