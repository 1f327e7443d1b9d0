#include "circuits/convolution/fftreal.h"

#include <cmath>

// The real transform of N points runs as a complex transform of N/2 points
// over z_n = x_2n + i x_2n+1 (radix 2, decimation in time, the first two
// passes fused), followed by the split into the spectrum of the real signal.
// The inverse undoes the split and runs the complex passes with conjugate
// twiddles. Twiddles are computed in double and stored in T.

namespace ffft
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
}

template <typename T>
FFTReal<T>::FFTReal(long requested)
{
    bits = 0;
    while ((1L << bits) < requested && bits < 30)
        ++bits;
    length = 1L << bits;
    buffer.assign(size_t(length), T(0));
    if (length < 8)
        return;

    half = length / 2;
    const int halfBits = bits - 1;
    bitReversal.resize(size_t(half));
    for (long i = 0; i < half; ++i)
    {
        long r = 0;
        for (int b = 0; b < halfBits; ++b)
            if (i & (1L << b))
                r |= 1L << (halfBits - 1 - b);
        bitReversal[size_t(i)] = int(r);
    }

    // Passes after the fused first two: butterfly spans 4, 8, ... half/2,
    // each with span twiddles exp(-i pi j / span).
    for (long span = 4; span < half; span *= 2)
        for (long j = 0; j < span; ++j)
        {
            const double a = kPi * double(j) / double(span);
            passCos.push_back(T(std::cos(a)));
            passSin.push_back(T(std::sin(a)));
        }

    const long quarter = length / 4;
    splitCos.resize(size_t(quarter + 1));
    splitSin.resize(size_t(quarter + 1));
    for (long k = 0; k <= quarter; ++k)
    {
        const double a = 2.0 * kPi * double(k) / double(length);
        splitCos[size_t(k)] = T(std::cos(a));
        splitSin[size_t(k)] = T(std::sin(a));
    }
}

template <typename T>
void FFTReal<T>::complexPasses(bool inverse) noexcept
{
    T* z = buffer.data();
    const long n = half;

    // Passes 1 and 2 together: blocks of four points, twiddles 1 and -i (+i).
    for (long s = 0; s < n; s += 4)
    {
        T* p = z + 2 * s;
        const T t0r = p[0] + p[2], t0i = p[1] + p[3];
        const T t1r = p[0] - p[2], t1i = p[1] - p[3];
        const T t2r = p[4] + p[6], t2i = p[5] + p[7];
        const T t3r = p[4] - p[6], t3i = p[5] - p[7];
        // r = t3 * (-i) forward, t3 * (+i) inverse
        const T rr = inverse ? -t3i : t3i;
        const T ri = inverse ? t3r : -t3r;
        p[0] = t0r + t2r;
        p[1] = t0i + t2i;
        p[4] = t0r - t2r;
        p[5] = t0i - t2i;
        p[2] = t1r + rr;
        p[3] = t1i + ri;
        p[6] = t1r - rr;
        p[7] = t1i - ri;
    }

    const T* cosTable = passCos.data();
    const T* sinTable = passSin.data();
    for (long span = 4; span < n; span *= 2)
    {
        for (long s = 0; s < n; s += 2 * span)
        {
            T* a = z + 2 * s;
            T* b = a + 2 * span;
            for (long j = 0; j < span; ++j)
            {
                const T c = cosTable[j];
                const T sn = inverse ? -sinTable[j] : sinTable[j];
                // b * (c - i sn)
                const T br = b[2 * j] * c + b[2 * j + 1] * sn;
                const T bi = b[2 * j + 1] * c - b[2 * j] * sn;
                const T ar = a[2 * j];
                const T ai = a[2 * j + 1];
                a[2 * j] = ar + br;
                a[2 * j + 1] = ai + bi;
                b[2 * j] = ar - br;
                b[2 * j + 1] = ai - bi;
            }
        }
        cosTable += span;
        sinTable += span;
    }
}

template <typename T>
void FFTReal<T>::do_fft(T* f, const T* x) noexcept
{
    if (length == 1)
    {
        f[0] = x[0];
        return;
    }
    if (length == 2)
    {
        f[0] = x[0] + x[1];
        f[1] = x[0] - x[1];
        return;
    }
    if (length == 4)
    {
        const T s02 = x[0] + x[2];
        const T s13 = x[1] + x[3];
        f[0] = s02 + s13;
        f[2] = s02 - s13;
        f[1] = x[0] - x[2];
        f[3] = x[1] - x[3];
        return;
    }

    const long n = half;
    T* z = buffer.data();
    for (long i = 0; i < n; ++i)
    {
        const long r = bitReversal[size_t(i)];
        z[2 * i] = x[2 * r];
        z[2 * i + 1] = x[2 * r + 1];
    }
    complexPasses(false);

    // Split: E = DFT of the even samples, O = DFT of the odd ones, both from
    // Z_k and Z_(n-k); X_k = E + W^k O, X_(n-k) = conj(E - W^k O).
    f[0] = z[0] + z[1];
    f[n] = z[0] - z[1];
    for (long k = 1; k <= n / 2; ++k)
    {
        const T zr = z[2 * k], zi = z[2 * k + 1];
        const T mr = z[2 * (n - k)], mi = z[2 * (n - k) + 1];
        const T er = (zr + mr) * T(0.5);
        const T ei = (zi - mi) * T(0.5);
        const T orr = (zi + mi) * T(0.5);
        const T oi = (mr - zr) * T(0.5);
        const T c = splitCos[size_t(k)];
        const T s = splitSin[size_t(k)];
        // W^k O with W^k = c - i s
        const T wr = c * orr + s * oi;
        const T wi = c * oi - s * orr;
        f[k] = er + wr;
        f[n + k] = -(ei + wi);
        if (k != n - k)
        {
            f[n - k] = er - wr;
            f[2 * n - k] = ei - wi;
        }
    }
}

template <typename T>
void FFTReal<T>::do_ifft(const T* f, T* x) noexcept
{
    if (length == 1)
    {
        x[0] = f[0];
        return;
    }
    if (length == 2)
    {
        x[0] = f[0] + f[1];
        x[1] = f[0] - f[1];
        return;
    }
    if (length == 4)
    {
        const T s = f[0] + f[2];
        const T d = f[0] - f[2];
        x[0] = s + T(2) * f[1];
        x[2] = s - T(2) * f[1];
        x[1] = d + T(2) * f[3];
        x[3] = d - T(2) * f[3];
        return;
    }

    const long n = half;
    T* z = buffer.data();
    // Z'_k = (X_k + conj X_(n-k)) + i conj(W^k) (X_k - conj X_(n-k)) = 2 Z_k,
    // stored straight into bit-reversed positions.
    {
        const T x0 = f[0], xn = f[n];
        const long r = bitReversal[0];
        z[2 * r] = x0 + xn;
        z[2 * r + 1] = x0 - xn;
    }
    for (long k = 1; k <= n / 2; ++k)
    {
        const T xr = f[k], xi = -f[n + k];
        const T mr = f[n - k], mi = (k == n - k) ? -f[n + k] : -f[2 * n - k];
        // P = X_k + conj X_(n-k), Q = X_k - conj X_(n-k)
        const T pr = xr + mr, pi = xi - mi;
        const T qr = xr - mr, qi = xi + mi;
        const T c = splitCos[size_t(k)];
        const T s = splitSin[size_t(k)];
        // V = conj(W^k) Q with conj(W^k) = c + i s
        const T vr = c * qr - s * qi;
        const T vi = c * qi + s * qr;
        // Z'_k = P + i V ; Z'_(n-k) = conj P + i conj V
        const long rk = bitReversal[size_t(k)];
        z[2 * rk] = pr - vi;
        z[2 * rk + 1] = pi + vr;
        if (k != n - k)
        {
            const long rm = bitReversal[size_t(n - k)];
            z[2 * rm] = pr + vi;
            z[2 * rm + 1] = vr - pi;
        }
    }
    complexPasses(true);
    for (long i = 0; i < n; ++i)
    {
        x[2 * i] = z[2 * i];
        x[2 * i + 1] = z[2 * i + 1];
    }
}

template class FFTReal<float>;
template class FFTReal<double>;
} // namespace ffft
