#pragma once

#include "circuits/framework/iirfilter.h"

#include <type_traits>

// Runs a per-sample operation at 1/N of the caller's rate (N = 2 .. 8) and
// brings its result back to the full rate.
//
// Each group of N inputs is averaged into one reduced-rate sample; the
// operation runs on it once, in the sample precision T, on the group's last
// input sample. The output ramps linearly from the previous result to the
// new one over the next N samples (both end points included, so a result is
// seen twice: at the end of its ramp and at the start of the next), and the
// ramp is smoothed by an order-8 Chebyshev type I low-pass at the reduced
// rate's Nyquist frequency. That filter has 1 dB of ripple and, being of
// even order, a gain of 10^(-1/20) at 0 Hz.
//
// The result of an operation started on input sample n reaches the filter on
// sample n + N - 1; the filter adds its own group delay.
template <typename T, int N>
class ratereducer
{
    static_assert (std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");
    static_assert (N >= 2 && N <= 8, "factors 2 to 8");

public:
    static constexpr int factor = N;
    static constexpr int filterOrder = 8;
    static constexpr double rippleDb = 1.0;

    // Designs the smoothing filter. Its coefficients are normalised to the
    // sample rate, so they never change; call reset before use.
    ratereducer();

    // Forgets the signal: empty queue, no previous result, a full group
    // ahead, and the filter's sections cleared (its alternating
    // anti-denormal offset runs on).
    void reset() noexcept;

    // One full-rate sample in, one out. operation: T (T), evaluated exactly
    // once per group of N samples (a float operation under a double reducer
    // sees the mean rounded to float).
    template <class Operation>
    T processSample (T x, Operation&& operation) noexcept
    {
        accumulator += x;
        if (--countdown <= 0)
        {
            const T y = T (operation (T (accumulator * inverseN)));
            countdown = N;
            accumulator = T (0);
            const T step = (y - previous) * inverseNMinusOne;
            queue[1] = previous + step;
            for (int k = 2; k < N; ++k)
                queue[k] = queue[k - 1] + step;
            previous = y;
        }

        T out = queue[0];
        if constexpr (std::is_same_v<T, float>)
            smoothing.processFloat (1, &out);
        else
            smoothing.processDouble (1, &out);

        for (int k = 1; k < N; ++k)
            queue[k - 1] = queue[k];
        return out;
    }

    // The smoothing filter, for inspection.
    const qv::chebyshevfilter<filterOrder, 1>& getSmoothingFilter() const noexcept { return smoothing; }

private:
    T queue[N] {};
    T previous = T (0);
    int countdown = N;
    T accumulator = T (0);
    T inverseN = T (1) / T (N);
    T inverseNMinusOne = T (1) / T (N - 1);
    qv::chebyshevfilter<filterOrder, 1> smoothing;
};

// Circuits that own rate reducers know them by this name too.
template <typename T, int N>
using decimationfilter = ratereducer<T, N>;

extern template class ratereducer<float, 2>;
extern template class ratereducer<float, 3>;
extern template class ratereducer<float, 4>;
extern template class ratereducer<float, 5>;
extern template class ratereducer<float, 6>;
extern template class ratereducer<float, 7>;
extern template class ratereducer<float, 8>;
extern template class ratereducer<double, 2>;
extern template class ratereducer<double, 3>;
extern template class ratereducer<double, 4>;
extern template class ratereducer<double, 5>;
extern template class ratereducer<double, 6>;
extern template class ratereducer<double, 7>;
extern template class ratereducer<double, 8>;
