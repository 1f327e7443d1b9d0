/*
 * Converts interleaved samples from one rate to another by evaluating a polynomial at each output
 * position, and low-passes float buffers around such a conversion. The two steps are independent:
 * resample never calls antiAlias, so the caller decides whether to filter and on which side. Both
 * read the object's rate pair and leave it unchanged.
 */
#include "circuits/framework/jsimpleresample.h"

#include "circuits/framework/iirfilter.h"

#include <algorithm>
#include <cmath>

template <typename T>
T* jsimpleresample<T>::resample(T* input, int frames, int channels, int& newFrames, bool freeInput) const
{
    frames = std::max(frames, 0);
    channels = std::max(channels, 0);
    // NaN fails the comparisons and infinity fails isfinite, so neither reaches the division and
    // integer conversion below.
    const bool usableRates = sourceRate > 0.0f && targetRate > 0.0f && std::isfinite(sourceRate)
                          && std::isfinite(targetRate);

    T* output = nullptr;
    if (sourceRate == targetRate || !usableRates || input == nullptr)
    {
        newFrames = input == nullptr ? 0 : frames;
        const size_t count = size_t(newFrames) * size_t(channels);
        output = new T[count];
        if (count > 0)
            std::copy(input, input + count, output);
    }
    else
    {
        const float ratio = targetRate / sourceRate;
        // Truncates: halving the rate of 5 frames gives 2. Zero frames give zero, so at is never
        // called with last at -1.
        newFrames = int(float(frames) * ratio);
        output = new T[size_t(newFrames) * size_t(channels)];
        const float step = 1.0f / ratio;
        const int last = frames - 1;
        // Clamps the frame index, so the six-point window repeats the first or last frame where it
        // overhangs the input.
        auto at = [&](int frame, int ch) { return input[size_t(std::min(std::max(frame, 0), last)) * size_t(channels) + size_t(ch)]; };

        for (int ch = 0; ch < channels; ++ch)
        {
            for (int j = 0; j < newFrames; ++j)
            {
                const float p = float(j) * step;
                const int m = int(std::floor(p));
                const T x = T(p) - T(m);
                const T ym2 = at(m - 2, ch), ym1 = at(m - 1, ch), y0 = at(m, ch);
                const T y1 = at(m + 1, ch), y2 = at(m + 2, ch), y3 = at(m + 3, ch);
                // At x = 0 this is exactly y0; at x = 1 the coefficients sum to y1 alone, so
                // neighbouring segments join without a jump.
                const T y = y0
                          + T(0.04166666666) * x
                                * ((y1 - ym1) * T(16) + (ym2 - y2) * T(2)
                                   + x
                                         * ((y1 + ym1) * T(16) - ym2 - T(30) * y0 - y2
                                            + x
                                                  * (T(66) * y1 - T(70) * y0 - T(33) * y2 + T(39) * ym1 + T(7) * y3
                                                     - T(9) * ym2
                                                     + x
                                                           * (T(126) * y0 - T(124) * y1 + T(61) * y2 - T(64) * ym1
                                                              - T(12) * y3 + T(13) * ym2
                                                              + x
                                                                    * ((ym1 - y2) * T(25) + (y1 - y0) * T(50)
                                                                       + (y3 - ym2) * T(5))))));
                output[size_t(j) * size_t(channels) + size_t(ch)] = y;
            }
        }
    }

    // The output is a separate array even for a plain copy, so freeing the input leaves the result
    // intact.
    if (freeInput)
        delete[] input;
    return output;
}

template <typename T>
void jsimpleresample<T>::antiAlias(jbuffer<float>& buffer, bool beforeChange, double cutoffHz) const
{
    if (sourceRate == targetRate)
        return;

    double rate = targetRate;
    double cutoff = cutoffHz;
    if (beforeChange)
    {
        rate = sourceRate;
        // From 96000 to 44100 a requested 30000 becomes 22050, the highest frequency the target
        // rate can hold.
        if (targetRate < sourceRate)
            cutoff = std::min(double(targetRate) / 2.0, cutoff);
    }
    // The negated comparisons also turn away NaN.
    if (!(rate > 0.0) || !(cutoff > 0.0) || cutoff >= rate / 2.0)
        return;

    iirfilter filter;
    filter.setupEllipticLowPass(16, rate, cutoff, 0.05, 0.0);
    filter.processFloat(buffer.getSize(), buffer.getData(), 0);
}

template class jsimpleresample<float>;
template class jsimpleresample<double>;
