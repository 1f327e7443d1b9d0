#pragma once

#include <vector>

namespace ffft
{
// Real FFT of N = 2^bits points with the packed spectrum layout:
//   f[0] .. f[N/2]        real parts of bins 0 .. N/2
//   f[N/2 + k], 0<k<N/2   the negated imaginary part of bin k of
//                         X_k = sum_n x_n exp(-2 pi i k n / N)
// (that is, the imaginary part under the kernel exp(+2 pi i k n / N)).
// Neither direction scales: do_ifft(do_fft(x)) = N * x.
// A length that is not a power of two is rounded up (see get_length()).
// Tables and the work buffer are built by the constructor; transforms do not
// allocate. One object must not run two transforms at once.
template <typename T>
class FFTReal
{
public:
    explicit FFTReal(long length);
    virtual ~FFTReal() = default;

    long get_length() const noexcept { return length; }

    // f and x are distinct arrays of get_length() values.
    void do_fft(T* f, const T* x) noexcept;
    void do_ifft(const T* f, T* x) noexcept;

private:
    void complexPasses(bool inverse) noexcept;

    long length = 1;
    int bits = 0;
    long half = 0;                 // complex points of the inner transform
    std::vector<int> bitReversal;  // over half points
    std::vector<T> passCos, passSin; // pass twiddles, pass after pass
    std::vector<T> splitCos, splitSin; // cos/sin(2 pi k / N), k = 0 .. N/4
    std::vector<T> buffer;         // N values: half complex points
};

// The same transform for exactly 2^Bits points.
template <typename T, int Bits>
class FFTRealFixed
{
public:
    static constexpr long kLength = 1L << Bits;

    FFTRealFixed() : fft(kLength) {}
    virtual ~FFTRealFixed() = default;

    long get_length() const noexcept { return kLength; }
    void do_fft(T* f, const T* x) noexcept { fft.do_fft(f, x); }
    void do_ifft(const T* f, T* x) noexcept { fft.do_ifft(f, x); }

private:
    FFTReal<T> fft;
};

extern template class FFTReal<float>;
extern template class FFTReal<double>;
} // namespace ffft
