#include "circuits/convolution/ratereducer.h"

#include <algorithm>

template <typename T, int N>
ratereducer<T, N>::ratereducer()
{
    // Designed at rate 1: the cutoff 1 / (2N) is the reduced rate's Nyquist
    // frequency whatever the caller's rate is.
    smoothing.setupChebyshevLowPass (filterOrder, 1.0, 1.0 / (2.0 * N), rippleDb);
}

template <typename T, int N>
void ratereducer<T, N>::reset() noexcept
{
    std::fill (std::begin (queue), std::end (queue), T (0));
    previous = T (0);
    countdown = N;
    accumulator = T (0);
    inverseN = T (1) / T (N);
    inverseNMinusOne = T (1) / T (N - 1);
    // Only the sections: the offset's sign keeps alternating across resets.
    auto& state = smoothing.state[0];
    std::fill (std::begin (state.w), std::end (state.w), 0.0);
}

template class ratereducer<float, 2>;
template class ratereducer<float, 3>;
template class ratereducer<float, 4>;
template class ratereducer<float, 5>;
template class ratereducer<float, 6>;
template class ratereducer<float, 7>;
template class ratereducer<float, 8>;
template class ratereducer<double, 2>;
template class ratereducer<double, 3>;
template class ratereducer<double, 4>;
template class ratereducer<double, 5>;
template class ratereducer<double, 6>;
template class ratereducer<double, 7>;
template class ratereducer<double, 8>;
