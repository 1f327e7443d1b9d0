/*
 * Computes forward and backward real FFTs with SSE vectors, multiplies spectra for convolution and
 * supplies aligned memory for both. A set-up holds the factor list and twiddle tables; the
 * transforms read it and write to the output and scratch buffers in turn. Forward runs the factor
 * list from last to first and then finalise; backward runs unfinalise and then the list from first
 * to last. Neither direction normalises, so a round trip multiplies the signal by its length N.
 * SimdFft ties a set-up to its scratch buffer and length, and its transforms do nothing until
 * prepare has succeeded.
 */
#include "circuits/convolution/simdfft.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

// The real transform of N points runs as four real transforms of n = N/4
// points side by side, one in each lane of a four-float vector: vector v of
// the input holds samples 4v .. 4v+3, so lane l transforms the samples
// x[4v + l]. The n-point transforms are mixed-radix (4, 2, 3, 5) real passes
// on whole vectors in the half-complex layout of the classic real FFT
// (DC, then re/im pairs, then the real n/2 term). A final radix-4 step
// combines the four lane spectra into the N-point spectrum, four bins at a
// time after a 4x4 transpose.
//
// Spectrum order: N/8 blocks of eight floats, four real parts then four
// imaginary parts. Block 4g + f holds the bins k = 4g + j (j = 0..3) mapped
// by f to k, n + k, 2n - k and n - k. The k = 0 lane of the first group has
// no such bins of its own; it carries instead DC (real part of block 0) with
// Nyquist (its imaginary part), bin n (block 1, as the formula gives),
// bin n/2 (block 2) and bin 3n/2 (block 3).

struct SimdFftSetup
{
    int n = 0;       // points
    // Counts pairs of a real and an imaginary vector in a spectrum. N = 32 gives 4 pairs, which is
    // 32 floats.
    int ncvec = 0;   // complex four-float vectors: N/8
    // Two leading entries plus room for maxFactors factors. For N = 96 the contents are 24, 3, 2,
    // 4, 3.
    int ifac[15] = {}; // N/4, factor count, the factors
    FftKind kind = FftKind::real;
    // The one owned allocation. The two twiddle pointers below point into it and end with it.
    float* block = nullptr; // finalisation and pass twiddles
    const __m128* finalTwiddles = nullptr;
    // Entry s belongs to factor s of ifac. A pass with ido of 1 or 2 reads no twiddles, so its
    // entry marks an empty table.
    const __m128* passTwiddles[13] = {};
};

namespace
{
using v4 = __m128;

// ifac is two entries longer than this and passTwiddles exactly this long, so the three sizes have
// to change together.
constexpr int maxFactors = 13;
constexpr double pi = 3.14159265358979323846;

inline v4 splat (float x)
{
    return _mm_set1_ps (x);
}

// N/4 split into 4s, then 2s, then 3s, then 5s; a 2 found after other
// factors is moved to the front, so radix 3 and 5 passes always see an odd
// sub-length. Returns the factor count, or 0 when a remainder is left.
int factorise (int n, int* out)
{
    // 4 is tried before 2, so at most one 2 can turn up: two of them would have been taken as a 4.
    static const int tries[] = { 4, 2, 3, 5 };
    int count = 0;
    int rest = n;
    for (int t : tries)
    {
        while (rest > 1 && rest % t == 0)
        {
            if (count >= maxFactors)
                return 0;
            out[count++] = t;
            rest /= t;
            // For 24 the list is 4, then 4, 2, which becomes 2, 4, and finally 2, 4, 3. The
            // sub-lengths are then 12, 3 and 1, so the even one falls to the radix-2 pass.
            if (t == 2 && count > 1)
            {
                for (int i = count - 1; i > 0; --i)
                    out[i] = out[i - 1];
                out[0] = 2;
            }
        }
    }
    // 56 (N = 224) yields 4 and 2 and leaves 7, so that size is refused.
    return rest == 1 ? count : 0;
}

// Twiddle (c, s) = (cos, sin) of 2 pi j q / L for factor j and bin q; the
// forward passes multiply by c - i s, the backward ones by c + i s.
inline void twiddle (v4 c, v4 s, v4 re, v4 im, v4& outRe, v4& outIm)
{
    outRe = c * re + s * im;
    outIm = c * im - s * re;
}

// With the same c and s this undoes twiddle, because c * c + s * s is 1. finalise and unfinalise
// use the two the other way round, since their table stores the sine negated.
inline void untwiddle (v4 c, v4 s, v4 re, v4 im, v4& outRe, v4& outIm)
{
    outRe = c * re - s * im;
    outIm = c * im + s * re;
}

// ---- forward passes: ip sub-spectra of length ido (cc: ido x l1 x ip) into
// one half-complex spectrum of length ido * ip (ch: ido x ip x l1), for each
// of l1 transforms.

void forward2 (int ido, int l1, const v4* __restrict cc, v4* __restrict ch, const v4* __restrict tw)
{
    for (int k = 0; k < l1; ++k)
    {
        const v4* a0 = cc + ido * k;
        const v4* a1 = cc + ido * (k + l1);
        v4* o0 = ch + ido * 2 * k;
        v4* o1 = o0 + ido;
        const v4 r0 = a0[0], r1 = a1[0];
        o0[0] = r0 + r1;
        // Bin q of a half-complex result sits at 2q - 1 (real) and 2q (imaginary). The highest bin
        // of an even length is real and takes the last entry alone.
        o1[ido - 1] = r0 - r1;
        const v4* w = tw;
        // Bin q = i / 2 yields two outputs: bin q in o0 and, conjugated, bin ido - q, stored from
        // the far end of o1. For ido = 8 and i = 2 they land at entries 1, 2 and 13, 14 of the
        // combined spectrum, the latter being bin 7.
        for (int i = 2; i < ido; i += 2, w += 2)
        {
            const int ic = ido - i;
            v4 tr, ti;
            twiddle (w[0], w[1], a1[i - 1], a1[i], tr, ti);
            const v4 ur = a0[i - 1], ui = a0[i];
            o0[i - 1] = ur + tr;
            o0[i] = ui + ti;
            o1[ic - 1] = ur - tr;
            o1[ic] = ti - ui;
        }
        // An even ido leaves the middle bin ido / 2 without a partner. Its twiddle is exactly -i,
        // so it needs no table entry; the real part closes o0 and the imaginary part opens o1.
        if ((ido & 1) == 0)
        {
            o0[ido - 1] = a0[ido - 1];
            o1[0] = _mm_setzero_ps() - a1[ido - 1];
        }
    }
}

void forward4 (int ido, int l1, const v4* __restrict cc, v4* __restrict ch, const v4* __restrict tw)
{
    const v4 h = splat (0.70710678118654752f);
    for (int k = 0; k < l1; ++k)
    {
        const v4* a0 = cc + ido * k;
        const v4* a1 = cc + ido * (k + l1);
        const v4* a2 = cc + ido * (k + 2 * l1);
        const v4* a3 = cc + ido * (k + 3 * l1);
        v4* o0 = ch + ido * 4 * k;
        v4* o1 = o0 + ido;
        v4* o2 = o1 + ido;
        v4* o3 = o2 + ido;
        {
            // Bins 0 and 2 * ido are real. Bin ido is complex and straddles two rows: its real
            // part ends o1 and its imaginary part starts o2.
            const v4 t1 = a0[0] + a2[0], t2 = a1[0] + a3[0];
            const v4 t3 = a0[0] - a2[0], t4 = a1[0] - a3[0];
            o0[0] = t1 + t2;
            o3[ido - 1] = t1 - t2;
            o1[ido - 1] = t3;
            o2[0] = _mm_setzero_ps() - t4;
        }
        const v4* w = tw;
        for (int i = 2; i < ido; i += 2, w += 6)
        {
            const int ic = ido - i;
            const v4 t0r = a0[i - 1], t0i = a0[i];
            v4 t1r, t1i, t2r, t2i, t3r, t3i;
            twiddle (w[0], w[1], a1[i - 1], a1[i], t1r, t1i);
            twiddle (w[2], w[3], a2[i - 1], a2[i], t2r, t2i);
            twiddle (w[4], w[5], a3[i - 1], a3[i], t3r, t3i);
            // p and q are the sum and difference of inputs 0 and 2, r and s those of inputs 1 and
            // 3. The underscore keeps pi_, the imaginary part of p, apart from the constant pi.
            const v4 pr = t0r + t2r, pi_ = t0i + t2i, qr = t0r - t2r, qi = t0i - t2i;
            const v4 rr = t1r + t3r, ri = t1i + t3i, sr = t1r - t3r, si = t1i - t3i;
            o0[i - 1] = pr + rr;
            o0[i] = pi_ + ri;
            o2[i - 1] = qr + si;
            o2[i] = qi - sr;
            // o3 and o1 receive bins 2 * ido - q and ido - q. They are the conjugates of bins 2 *
            // ido + q and 3 * ido + q, which a real signal need not store.
            o3[ic - 1] = pr - rr;
            o3[ic] = ri - pi_;
            o1[ic - 1] = qr - si;
            o1[ic] = _mm_setzero_ps() - (qi + sr);
        }
        if ((ido & 1) == 0)
        {
            // At the middle bin the twiddles are multiples of 45 degrees, so h and plain sign
            // changes replace the table. The results are bins ido / 2 (o0, o1) and 3 * ido / 2
            // (o2, o3).
            const v4 r0 = a0[ido - 1], r1 = a1[ido - 1], r2 = a2[ido - 1], r3 = a3[ido - 1];
            const v4 d = h * (r1 - r3), e = h * (r1 + r3);
            o0[ido - 1] = r0 + d;
            o1[0] = _mm_setzero_ps() - r2 - e;
            o2[ido - 1] = r0 - d;
            o3[0] = r2 - e;
        }
    }
}

// Radix 3 and 5 passes always have an odd ido (see factorise).
void forward3 (int ido, int l1, const v4* __restrict cc, v4* __restrict ch, const v4* __restrict tw)
{
    // Cosine and sine of 60 degrees: the complex cube roots of unity are -half plus or minus i *
    // h.
    const v4 half = splat (0.5f), h = splat (0.86602540378443865f);
    for (int k = 0; k < l1; ++k)
    {
        const v4* a0 = cc + ido * k;
        const v4* a1 = cc + ido * (k + l1);
        const v4* a2 = cc + ido * (k + 2 * l1);
        v4* o0 = ch + ido * 3 * k;
        v4* o1 = o0 + ido;
        v4* o2 = o1 + ido;
        {
            const v4 t = a1[0] + a2[0];
            o0[0] = a0[0] + t;
            o1[ido - 1] = a0[0] - half * t;
            o2[0] = h * (a2[0] - a1[0]);
        }
        const v4* w = tw;
        // With ido odd, i reaches ido - 1 and covers everything after the DC term. An even ido
        // would leave the last entry of the inputs unread, which is why the factor order matters.
        for (int i = 2; i < ido; i += 2, w += 4)
        {
            const int ic = ido - i;
            const v4 t0r = a0[i - 1], t0i = a0[i];
            v4 t1r, t1i, t2r, t2i;
            twiddle (w[0], w[1], a1[i - 1], a1[i], t1r, t1i);
            twiddle (w[2], w[3], a2[i - 1], a2[i], t2r, t2i);
            const v4 ar = t1r + t2r, ai = t1i + t2i;
            const v4 br = h * (t1r - t2r), bi = h * (t1i - t2i);
            const v4 mr = t0r - half * ar, mi = t0i - half * ai;
            o0[i - 1] = t0r + ar;
            o0[i] = t0i + ai;
            o2[i - 1] = mr + bi;
            o2[i] = mi - br;
            o1[ic - 1] = mr - bi;
            o1[ic] = _mm_setzero_ps() - (mi + br);
        }
    }
}

// The fifth roots of unity form conjugate pairs, so the angles 72 and 144 degrees suffice.
// Doubling 144 degrees gives 288, whose cosine is c1 and whose sine is -s1; that is why the second
// output swaps the constants and flips a sign.
struct Radix5
{
    v4 c1 = splat (float (std::cos (2.0 * pi / 5.0)));
    v4 s1 = splat (float (std::sin (2.0 * pi / 5.0)));
    v4 c2 = splat (float (std::cos (4.0 * pi / 5.0)));
    v4 s2 = splat (float (std::sin (4.0 * pi / 5.0)));
};

void forward5 (int ido, int l1, const v4* __restrict cc, v4* __restrict ch, const v4* __restrict tw)
{
    const Radix5 c;
    for (int k = 0; k < l1; ++k)
    {
        const v4* a0 = cc + ido * k;
        const v4* a1 = cc + ido * (k + l1);
        const v4* a2 = cc + ido * (k + 2 * l1);
        const v4* a3 = cc + ido * (k + 3 * l1);
        const v4* a4 = cc + ido * (k + 4 * l1);
        v4* o0 = ch + ido * 5 * k;
        v4* o1 = o0 + ido;
        v4* o2 = o1 + ido;
        v4* o3 = o2 + ido;
        v4* o4 = o3 + ido;
        {
            const v4 r0 = a0[0];
            // Inputs 1 and 4, and inputs 2 and 3, meet conjugate roots. Their sums (A) therefore
            // take the cosines and their differences (B) the sines.
            const v4 A1 = a1[0] + a4[0], B1 = a1[0] - a4[0], A2 = a2[0] + a3[0], B2 = a2[0] - a3[0];
            o0[0] = r0 + A1 + A2;
            o1[ido - 1] = r0 + c.c1 * A1 + c.c2 * A2;
            o2[0] = _mm_setzero_ps() - (c.s1 * B1 + c.s2 * B2);
            o3[ido - 1] = r0 + c.c2 * A1 + c.c1 * A2;
            o4[0] = c.s1 * B2 - c.s2 * B1;
        }
        const v4* w = tw;
        for (int i = 2; i < ido; i += 2, w += 8)
        {
            const int ic = ido - i;
            const v4 t0r = a0[i - 1], t0i = a0[i];
            v4 t1r, t1i, t2r, t2i, t3r, t3i, t4r, t4i;
            twiddle (w[0], w[1], a1[i - 1], a1[i], t1r, t1i);
            twiddle (w[2], w[3], a2[i - 1], a2[i], t2r, t2i);
            twiddle (w[4], w[5], a3[i - 1], a3[i], t3r, t3i);
            twiddle (w[6], w[7], a4[i - 1], a4[i], t4r, t4i);
            const v4 A1r = t1r + t4r, A1i = t1i + t4i, B1r = t1r - t4r, B1i = t1i - t4i;
            const v4 A2r = t2r + t3r, A2i = t2i + t3i, B2r = t2r - t3r, B2i = t2i - t3i;
            o0[i - 1] = t0r + A1r + A2r;
            o0[i] = t0i + A1i + A2i;
            // m1 and n1 make bins ido + q (o2) and ido - q (o1); m2 and n2 make bins 2 * ido + q
            // (o4) and 2 * ido - q (o3).
            const v4 m1r = t0r + c.c1 * A1r + c.c2 * A2r, m1i = t0i + c.c1 * A1i + c.c2 * A2i;
            const v4 n1r = c.s1 * B1r + c.s2 * B2r, n1i = c.s1 * B1i + c.s2 * B2i;
            const v4 m2r = t0r + c.c2 * A1r + c.c1 * A2r, m2i = t0i + c.c2 * A1i + c.c1 * A2i;
            const v4 n2r = c.s2 * B1r - c.s1 * B2r, n2i = c.s2 * B1i - c.s1 * B2i;
            o2[i - 1] = m1r + n1i;
            o2[i] = m1i - n1r;
            o1[ic - 1] = m1r - n1i;
            o1[ic] = _mm_setzero_ps() - (m1i + n1r);
            o4[i - 1] = m2r + n2i;
            o4[i] = m2i - n2r;
            o3[ic - 1] = m2r - n2i;
            o3[ic] = _mm_setzero_ps() - (m2i + n2r);
        }
    }
}

// ---- backward passes: the inverses of the above times ip (cc: ido x ip x
// l1, ch: ido x l1 x ip).

void backward2 (int ido, int l1, const v4* __restrict cc, v4* __restrict ch, const v4* __restrict tw)
{
    const v4 two = splat (2.0f);
    for (int k = 0; k < l1; ++k)
    {
        const v4* a0 = cc + ido * 2 * k;
        const v4* a1 = a0 + ido;
        v4* o0 = ch + ido * k;
        v4* o1 = ch + ido * (k + l1);
        o0[0] = a0[0] + a1[ido - 1];
        o1[0] = a0[0] - a1[ido - 1];
        const v4* w = tw;
        for (int i = 2; i < ido; i += 2, w += 2)
        {
            const int ic = ido - i;
            // a1 stores the mirrored bin conjugated, so its imaginary part enters with the
            // opposite sign. The twiddle is applied after the butterfly, the reverse of the order
            // in forward2.
            o0[i - 1] = a0[i - 1] + a1[ic - 1];
            o0[i] = a0[i] - a1[ic];
            untwiddle (w[0], w[1], a0[i - 1] - a1[ic - 1], a0[i] + a1[ic], o1[i - 1], o1[i]);
        }
        if ((ido & 1) == 0)
        {
            // The middle bin meets its own conjugate here. Their sum is twice the real part; their
            // difference, turned by i, is minus twice the imaginary part.
            o0[ido - 1] = two * a0[ido - 1];
            o1[ido - 1] = _mm_setzero_ps() - two * a1[0];
        }
    }
}

void backward4 (int ido, int l1, const v4* __restrict cc, v4* __restrict ch, const v4* __restrict tw)
{
    const v4 two = splat (2.0f), root2 = splat (1.41421356237309505f);
    for (int k = 0; k < l1; ++k)
    {
        const v4* a0 = cc + ido * 4 * k;
        const v4* a1 = a0 + ido;
        const v4* a2 = a1 + ido;
        const v4* a3 = a2 + ido;
        v4* o0 = ch + ido * k;
        v4* o1 = ch + ido * (k + l1);
        v4* o2 = ch + ido * (k + 2 * l1);
        v4* o3 = ch + ido * (k + 3 * l1);
        {
            // Bin ido counts together with its conjugate, so its parts are doubled, while the real
            // bins 0 and 2 * ido enter once.
            const v4 u0 = a0[0], ar = two * a1[ido - 1], bi = two * a2[0], u2 = a3[ido - 1];
            const v4 p = u0 + u2, q = u0 - u2;
            o0[0] = p + ar;
            o2[0] = p - ar;
            o1[0] = q - bi;
            o3[0] = q + bi;
        }
        const v4* w = tw;
        for (int i = 2; i < ido; i += 2, w += 6)
        {
            const int ic = ido - i;
            const v4 u0r = a0[i - 1], u0i = a0[i];
            const v4 u1r = a2[i - 1], u1i = a2[i];
            // Negating the imaginary parts turns the stored bins 2 * ido - q and ido - q back into
            // bins 2 * ido + q and 3 * ido + q, which the plain radix-4 butterfly expects.
            const v4 u2r = a3[ic - 1], u2i = _mm_setzero_ps() - a3[ic];
            const v4 u3r = a1[ic - 1], u3i = _mm_setzero_ps() - a1[ic];
            const v4 pr = u0r + u2r, pi_ = u0i + u2i, qr = u0r - u2r, qi = u0i - u2i;
            const v4 rr = u1r + u3r, ri = u1i + u3i, sr = u1r - u3r, si = u1i - u3i;
            o0[i - 1] = pr + rr;
            o0[i] = pi_ + ri;
            untwiddle (w[0], w[1], qr - si, qi + sr, o1[i - 1], o1[i]);
            untwiddle (w[2], w[3], pr - rr, pi_ - ri, o2[i - 1], o2[i]);
            untwiddle (w[4], w[5], qr + si, qi - sr, o3[i - 1], o3[i]);
        }
        if ((ido & 1) == 0)
        {
            // Undoes the 45-degree bins of forward4. Counting the conjugates doubles the weights,
            // so 1 becomes 2 and the cosine of 45 degrees becomes root2.
            const v4 u0r = a0[ido - 1], u0i = a1[0], u1r = a2[ido - 1], u1i = a3[0];
            const v4 d = u0r - u1r, e = u0i + u1i;
            o0[ido - 1] = two * (u0r + u1r);
            o2[ido - 1] = two * (u1i - u0i);
            o1[ido - 1] = root2 * (d - e);
            o3[ido - 1] = _mm_setzero_ps() - root2 * (d + e);
        }
    }
}

void backward3 (int ido, int l1, const v4* __restrict cc, v4* __restrict ch, const v4* __restrict tw)
{
    const v4 half = splat (0.5f), h = splat (0.86602540378443865f), two = splat (2.0f),
             root3 = splat (1.73205080756887729f);
    for (int k = 0; k < l1; ++k)
    {
        const v4* a0 = cc + ido * 3 * k;
        const v4* a1 = a0 + ido;
        const v4* a2 = a1 + ido;
        v4* o0 = ch + ido * k;
        v4* o1 = ch + ido * (k + l1);
        v4* o2 = ch + ido * (k + 2 * l1);
        {
            // Adding the conjugate of bin ido doubles the weights: the cosine term -0.5 becomes
            // -1, hence the plain -a, and the sine of 60 degrees becomes root3.
            const v4 u0 = a0[0], a = a1[ido - 1], b = root3 * a2[0];
            o0[0] = u0 + two * a;
            o1[0] = u0 - a - b;
            o2[0] = u0 - a + b;
        }
        const v4* w = tw;
        for (int i = 2; i < ido; i += 2, w += 4)
        {
            const int ic = ido - i;
            const v4 u0r = a0[i - 1], u0i = a0[i];
            const v4 u1r = a2[i - 1], u1i = a2[i];
            const v4 u2r = a1[ic - 1], u2i = _mm_setzero_ps() - a1[ic];
            const v4 ar = u1r + u2r, ai = u1i + u2i;
            const v4 br = h * (u1r - u2r), bi = h * (u1i - u2i);
            const v4 mr = u0r - half * ar, mi = u0i - half * ai;
            o0[i - 1] = u0r + ar;
            o0[i] = u0i + ai;
            untwiddle (w[0], w[1], mr - bi, mi + br, o1[i - 1], o1[i]);
            untwiddle (w[2], w[3], mr + bi, mi - br, o2[i - 1], o2[i]);
        }
    }
}

void backward5 (int ido, int l1, const v4* __restrict cc, v4* __restrict ch, const v4* __restrict tw)
{
    const Radix5 c;
    const v4 two = splat (2.0f);
    for (int k = 0; k < l1; ++k)
    {
        const v4* a0 = cc + ido * 5 * k;
        const v4* a1 = a0 + ido;
        const v4* a2 = a1 + ido;
        const v4* a3 = a2 + ido;
        const v4* a4 = a3 + ido;
        v4* o0 = ch + ido * k;
        v4* o1 = ch + ido * (k + l1);
        v4* o2 = ch + ido * (k + 2 * l1);
        v4* o3 = ch + ido * (k + 3 * l1);
        v4* o4 = ch + ido * (k + 4 * l1);
        {
            const v4 u0 = a0[0];
            const v4 x1 = two * a1[ido - 1], y1 = two * a2[0], x2 = two * a3[ido - 1], y2 = two * a4[0];
            const v4 m1 = u0 + c.c1 * x1 + c.c2 * x2, n1 = c.s1 * y1 + c.s2 * y2;
            const v4 m2 = u0 + c.c2 * x1 + c.c1 * x2, n2 = c.s2 * y1 - c.s1 * y2;
            o0[0] = u0 + x1 + x2;
            o1[0] = m1 - n1;
            o4[0] = m1 + n1;
            o2[0] = m2 - n2;
            o3[0] = m2 + n2;
        }
        const v4* w = tw;
        for (int i = 2; i < ido; i += 2, w += 8)
        {
            const int ic = ido - i;
            const v4 u0r = a0[i - 1], u0i = a0[i];
            const v4 u1r = a2[i - 1], u1i = a2[i];
            const v4 u2r = a4[i - 1], u2i = a4[i];
            // a3 and a1 hold bins 2 * ido - q and ido - q; conjugated, they serve as inputs 3 and
            // 4 of the inverse butterfly.
            const v4 u3r = a3[ic - 1], u3i = _mm_setzero_ps() - a3[ic];
            const v4 u4r = a1[ic - 1], u4i = _mm_setzero_ps() - a1[ic];
            const v4 A1r = u1r + u4r, A1i = u1i + u4i, B1r = u1r - u4r, B1i = u1i - u4i;
            const v4 A2r = u2r + u3r, A2i = u2i + u3i, B2r = u2r - u3r, B2i = u2i - u3i;
            o0[i - 1] = u0r + A1r + A2r;
            o0[i] = u0i + A1i + A2i;
            const v4 m1r = u0r + c.c1 * A1r + c.c2 * A2r, m1i = u0i + c.c1 * A1i + c.c2 * A2i;
            const v4 n1r = c.s1 * B1r + c.s2 * B2r, n1i = c.s1 * B1i + c.s2 * B2i;
            const v4 m2r = u0r + c.c2 * A1r + c.c1 * A2r, m2i = u0i + c.c2 * A1i + c.c1 * A2i;
            const v4 n2r = c.s2 * B1r - c.s1 * B2r, n2i = c.s2 * B1i - c.s1 * B2i;
            // Outputs 1 and 4 share m1 and n1, outputs 2 and 3 share m2 and n2. The twiddle index
            // follows the output number, not the order of these lines: output 4 takes w[6] and
            // w[7].
            untwiddle (w[0], w[1], m1r - n1i, m1i + n1r, o1[i - 1], o1[i]);
            untwiddle (w[6], w[7], m1r + n1i, m1i - n1r, o4[i - 1], o4[i]);
            untwiddle (w[2], w[3], m2r - n2i, m2i + n2r, o2[i - 1], o2[i]);
            untwiddle (w[4], w[5], m2r + n2i, m2i - n2r, o3[i - 1], o3[i]);
        }
    }
}

using PassFunction = void (*) (int, int, const v4* __restrict, v4* __restrict, const v4* __restrict);

// factorise emits nothing but 2, 3, 4 and 5, so the default stands for 5. A new radix needs a case
// here and in backwardPass.
PassFunction forwardPass (int radix)
{
    switch (radix)
    {
        case 2: return forward2;
        case 3: return forward3;
        case 4: return forward4;
        default: return forward5;
    }
}

PassFunction backwardPass (int radix)
{
    switch (radix)
    {
        case 2: return backward2;
        case 3: return backward3;
        case 4: return backward4;
        default: return backward5;
    }
}

// ---- the radix-4 step between the lane spectra and the full spectrum.

inline float lane (v4 x, int l)
{
    alignas (16) float f[4];
    _mm_store_ps (f, x);
    return f[l];
}

// r: the four lane spectra (n vectors); out: the spectrum (N/4 vectors).
void finalise (int n, const v4* __restrict r, v4* __restrict out, const v4* __restrict tw)
{
    // A group covers four consecutive bins of the lane spectra, or eight vectors, so n has to be a
    // multiple of 8. createFftSetup secures this by requiring N to be a multiple of 32.
    const int groups = n / 8;
    for (int g = 0; g < groups; ++g, tw += 6)
    {
        v4 re0, im0;
        if (g == 0)
        {
            // Bin 0 of the lane spectra is stored as one real vector, so its imaginary part is
            // supplied as zero. In later groups bin 4g sits at 8g - 1 and 8g.
            re0 = r[0];
            im0 = _mm_setzero_ps();
        }
        else
        {
            re0 = r[8 * g - 1];
            im0 = r[8 * g];
        }
        v4 y0r = re0, y1r = r[8 * g + 1], y2r = r[8 * g + 3], y3r = r[8 * g + 5];
        v4 y0i = im0, y1i = r[8 * g + 2], y2i = r[8 * g + 4], y3i = r[8 * g + 6];
        // Before the transpose a vector holds one bin of four lanes; afterwards it holds four
        // consecutive bins of one lane. The twiddles and the butterfly can then work on four
        // output bins at once.
        _MM_TRANSPOSE4_PS (y0r, y1r, y2r, y3r);
        _MM_TRANSPOSE4_PS (y0i, y1i, y2i, y3i);
        v4 z1r, z1i, z2r, z2i, z3r, z3i;
        untwiddle (tw[0], tw[1], y1r, y1i, z1r, z1i);
        untwiddle (tw[2], tw[3], y2r, y2i, z2r, z2i);
        untwiddle (tw[4], tw[5], y3r, y3i, z3r, z3i);
        const v4 pr = y0r + z2r, pi_ = y0i + z2i, qr = y0r - z2r, qi = y0i - z2i;
        const v4 rr = z1r + z3r, ri = z1i + z3i, sr = z1r - z3r, si = z1i - z3i;
        v4* o = out + 8 * g;
        o[0] = pr + rr;
        o[1] = pi_ + ri;
        o[2] = qr + si;
        o[3] = qi - sr;
        // Blocks 2 and 3 are the conjugates of bins 2n + k and 3n + k. For N = 32 (n = 8), lanes 1
        // to 3 hold bins 1, 2, 3 in block 0, then 9, 10, 11, then 15, 14, 13, and 7, 6, 5 in block
        // 3.
        o[4] = pr - rr;
        o[5] = ri - pi_;
        o[6] = qr - si;
        o[7] = _mm_setzero_ps() - qi - sr;
    }

    // The k = 0 lane: DC with Nyquist, bins n/2 and 3n/2.
    float* f = reinterpret_cast<float*> (out);
    // This has to follow the loop, because it overwrites lane 0 values that group 0 has stored: a
    // zero, a second Nyquist and a second bin n. For N = 32 their places take bins 16, 4 and 12.
    // r[n - 1], the real n/2 term of the lanes, is not read by the loop.
    const v4 y = r[0], h = r[n - 1];
    const float y0 = lane (y, 0), y1 = lane (y, 1), y2 = lane (y, 2), y3 = lane (y, 3);
    const float r0 = lane (h, 0), r1 = lane (h, 1), r2 = lane (h, 2), r3 = lane (h, 3);
    const float s = 0.70710678118654752f;
    // Bin n/2 turns lane l by l * 45 degrees and bin 3n/2 by l * 135 degrees, so the same d and e
    // serve both with different signs.
    const float d = s * (r1 - r3), e = s * (r1 + r3);
    f[4] = (y0 + y2) - (y1 + y3);
    f[16] = r0 + d;
    f[20] = -r2 - e;
    f[24] = r0 - d;
    f[28] = r2 - e;
}

// The inverse of finalise times 4.
void unfinalise (int n, const v4* __restrict in, v4* __restrict r, const v4* __restrict tw)
{
    const int groups = n / 8;
    for (int g = 0; g < groups; ++g, tw += 6)
    {
        const v4* x = in + 8 * g;
        const v4 f0r = x[0], f0i = x[1], f1r = x[2], f1i = x[3], f2r = x[4], f2i = x[5], f3r = x[6], f3i = x[7];
        // Blocks 2 and 3 hold conjugates, so their imaginary parts enter with the opposite sign
        // from those of blocks 0 and 1.
        const v4 pr = f0r + f2r, pi_ = f0i - f2i, rr = f0r - f2r, ri = f0i + f2i;
        const v4 qr = f1r + f3r, qi = f1i - f3i;
        const v4 sr = _mm_setzero_ps() - f3i - f1i, si = f1r - f3r;
        v4 y0r = pr + qr, y0i = pi_ + qi;
        v4 y1r, y1i, y2r, y2i, y3r, y3i;
        twiddle (tw[0], tw[1], rr + sr, ri + si, y1r, y1i);
        twiddle (tw[2], tw[3], pr - qr, pi_ - qi, y2r, y2i);
        twiddle (tw[4], tw[5], rr - sr, ri - si, y3r, y3i);
        _MM_TRANSPOSE4_PS (y0r, y1r, y2r, y3r);
        _MM_TRANSPOSE4_PS (y0i, y1i, y2i, y3i);
        // In group 0 this pair is built from the specially packed lane 0 and is not a real bin, so
        // it is dropped and r[0] is set below. The transpose confines lane 0 to this pair, which
        // leaves r[1] to r[6] unaffected.
        if (g != 0)
        {
            r[8 * g - 1] = y0r;
            r[8 * g] = y0i;
        }
        r[8 * g + 1] = y1r;
        r[8 * g + 2] = y1i;
        r[8 * g + 3] = y2r;
        r[8 * g + 4] = y2i;
        r[8 * g + 5] = y3r;
        r[8 * g + 6] = y3i;
    }

    const float* f = reinterpret_cast<const float*> (in);
    const float x0 = f[0], xh = f[4], xnr = f[8], xni = f[12];
    const float ar = f[16], ai = f[20], br = f[24], bi = f[28];
    const float sum = x0 + xh, diff = x0 - xh;
    // DC and Nyquist enter once, bin n twice because of its conjugate. If DC is 4 and the rest 0,
    // the lanes get 4, whereas finalise makes a DC of 4 from lanes of 1: that is the factor 4.
    r[0] = _mm_setr_ps (sum + 2.0f * xnr, diff - 2.0f * xni, sum - 2.0f * xnr, diff + 2.0f * xni);
    const float root2 = 1.41421356237309505f;
    const float d = ar - br, e = ai + bi;
    // Turns bins n/2 and 3n/2 back by l * 45 and l * 135 degrees and doubles them for their
    // conjugates, which restores the real n/2 term of the lanes.
    r[n - 1] = _mm_setr_ps (2.0f * (ar + br), root2 * (d - e), 2.0f * (bi - ai), -root2 * (d + e));
}

// Factor s of the list: l1 = product of the factors before it.
struct PassShape
{
    // ip is the radix, l1 the number of transforms in the outer loop and ido the sub-spectrum
    // length; their product is N/4. The factors 2, 4, 3 of 24 give (2, 1, 12), (4, 2, 3) and (3,
    // 8, 1).
    int ip, l1, ido;
};

PassShape passShape (const SimdFftSetup& st, int s)
{
    const int n = st.ifac[0];
    int l1 = 1;
    for (int i = 0; i < s; ++i)
        l1 *= st.ifac[2 + i];
    const int ip = st.ifac[2 + s];
    return { ip, l1, n / (l1 * ip) };
}

// A cosine and a sine vector for multipliers 1 to ip - 1 at the bins with 0 < 2q < ido. It has to
// agree with the loop in createFftSetup that fills the table, because the allocation is sized from
// it. Radix 4 with ido = 3 needs 6.
int passTwiddleVectors (const PassShape& p)
{
    return 2 * (p.ip - 1) * ((p.ido - 1) / 2);
}
} // namespace

// 32 points are four lanes of eight, exactly one group of finalise.
int minimumFftSize (FftKind kind)
{
    return kind == FftKind::real ? 32 : 16;
}

// Null can mean an unsupported kind or size as well as failed allocation. A non-null result
// belongs to the caller, who hands it to destroyFftSetup.
SimdFftSetup* createFftSetup (int n, FftKind kind)
{
    // Only the real kind is built; the convolver needs nothing else.
    if (kind != FftKind::real || n <= 0 || n % 32 != 0)
        return nullptr;
    int f[maxFactors];
    const int count = factorise (n / 4, f);
    if (count == 0)
        return nullptr;
    auto* st = new (std::nothrow) SimdFftSetup();
    if (st == nullptr)
        return nullptr;
    st->n = n;
    st->ncvec = n / 8;
    st->kind = kind;
    st->ifac[0] = n / 4;
    st->ifac[1] = count;
    for (int i = 0; i < count; ++i)
        st->ifac[2 + i] = f[i];

    const int quarter = n / 4;
    const int finalVectors = 6 * (quarter / 8);
    size_t vectors = size_t (finalVectors);
    for (int s = 0; s < count; ++s)
        vectors += size_t (passTwiddleVectors (passShape (*st, s)));
    // N = 32 needs 6 vectors for the finalisation and 2 for the radix-2 pass; the radix-4 pass
    // with ido = 1 needs none. The extra vector keeps the pointer of such an empty last table
    // inside the block.
    st->block = static_cast<float*> (fftAlignedAlloc (sizeof (v4) * (vectors + 1)));
    if (st->block == nullptr)
    {
        delete st;
        return nullptr;
    }
    v4* v = reinterpret_cast<v4*> (st->block);
    st->finalTwiddles = v;
    // Finalisation: W^(l k) = exp(-2 pi i l k / N) for l = 1..3 and the bins
    // k = 4g + j of group g, lane j.
    for (int g = 0; g < quarter / 8; ++g)
    {
        for (int l = 1; l <= 3; ++l)
        {
            alignas (16) float c[4], s[4];
            for (int j = 0; j < 4; ++j)
            {
                const double phase = 2.0 * pi * double (l) * double (4 * g + j) / double (n);
                c[j] = float (std::cos (phase));
                // Negated here, unlike in the pass tables below: untwiddle then multiplies by
                // exp(-i phase) in finalise, and twiddle by its conjugate in unfinalise.
                s[j] = float (-std::sin (phase));
            }
            v[0] = _mm_load_ps (c);
            v[1] = _mm_load_ps (s);
            v += 2;
        }
    }
    for (int s = 0; s < count; ++s)
    {
        const PassShape p = passShape (*st, s);
        st->passTwiddles[s] = v;
        const double length = double (p.ido) * double (p.ip);
        // Bins outside and multipliers inside is the order in which the passes read, moving w on
        // by 2 * (ip - 1) per bin. The four lanes run the same transform, so they share one value.
        for (int q = 1; 2 * q < p.ido; ++q)
        {
            for (int j = 1; j < p.ip; ++j)
            {
                const double phase = 2.0 * pi * double (j) * double (q) / length;
                v[0] = _mm_set1_ps (float (std::cos (phase)));
                v[1] = _mm_set1_ps (float (std::sin (phase)));
                v += 2;
            }
        }
    }
    return st;
}

void destroyFftSetup (SimdFftSetup* setup)
{
    if (setup == nullptr)
        return;
    fftAlignedFree (setup->block);
    delete setup;
}

int getFftSize (const SimdFftSetup* setup)
{
    return setup != nullptr ? setup->n : 0;
}

// The three buffers hold N floats and are accessed as __m128, so they must be aligned to 16 bytes.
// input may equal output, but must not partly overlap it, and scratch must be separate from both.
// Out of place, input stays unchanged.
void fftTransform (const SimdFftSetup* setup, const float* input, float* output, float* scratch,
                   FftDirection direction)
{
    if (setup == nullptr || input == nullptr || output == nullptr)
        throw std::invalid_argument ("fftTransform: no set-up or no data");
    const int n = setup->n;
    alignas (64) float stackScratch[SimdFft::stackThreshold];
    if (scratch == nullptr)
    {
        if (n > SimdFft::stackThreshold)
            throw std::invalid_argument ("fftTransform: sizes above 4096 points need scratch");
        scratch = stackScratch;
    }
    const int quarter = n / 4;
    const int nf = setup->ifac[1];
    const v4* in = reinterpret_cast<const v4*> (input);
    v4* out = reinterpret_cast<v4*> (output);
    v4* work = reinterpret_cast<v4*> (scratch);

    if (direction == FftDirection::forward)
    {
        // The last pass must land in the work array for the finalisation;
        // an in-place call with an even pass count reads a copy instead.
        v4* target = (nf & 1) != 0 ? work : out;
        // With two passes (N = 32) the data goes from input to out to work, and finalise brings it
        // back to out. In place, the first pass would read and write the same memory, which its
        // __restrict parameters rule out.
        if (target == out && static_cast<const void*> (in) == static_cast<void*> (out))
        {
            std::memcpy (work, in, sizeof (v4) * size_t (quarter));
            in = work;
        }
        // Starting at the last factor means ido = 1, so the raw samples serve as spectra of length
        // 1. Each pass then hands on sub-spectra of length ido * ip, the ido of the pass that
        // follows.
        for (int s = nf - 1; s >= 0; --s)
        {
            const PassShape p = passShape (*setup, s);
            forwardPass (p.ip) (p.ido, p.l1, in, target, setup->passTwiddles[s]);
            in = target;
            target = target == work ? out : work;
        }
        finalise (quarter, in, out, setup->finalTwiddles);
    }
    else
    {
        // unfinalise makes one write before the nf passes, so this choice ends in out: two passes
        // write out, work, out; three write work, out, work, out.
        v4* target = (nf & 1) != 0 ? work : out;
        if (target == out && static_cast<const void*> (in) == static_cast<void*> (out))
        {
            std::memcpy (work, in, sizeof (v4) * size_t (quarter));
            in = work;
        }
        unfinalise (quarter, in, target, setup->finalTwiddles);
        // The gains multiply up: 4 from unfinalise and ip from each pass, N in total.
        for (int s = 0; s < nf; ++s)
        {
            const PassShape p = passShape (*setup, s);
            v4* next = target == work ? out : work;
            backwardPass (p.ip) (p.ido, p.l1, target, next, setup->passTwiddles[s]);
            target = next;
        }
    }
}

// Adds to what the accumulator holds, so several products can be summed before one backward
// transform. The caller clears it beforehand, and a scaling of 1/N cancels the round-trip gain.
void fftMultiplyAccumulate (const SimdFftSetup* setup, const float* a, const float* b, float* accumulator,
                            float scaling)
{
    if (setup == nullptr)
        throw std::invalid_argument ("fftMultiplyAccumulate: no set-up");
    // DC and Nyquist share the first slot as two real values.
    const float dc = accumulator[0] + a[0] * b[0] * scaling;
    // Taken before the loop, which overwrites both entries. With DC values 2 and 3 and Nyquist
    // values 5 and 7 the right products are 6 and 35; the complex formula would give -29 and 29.
    const float nyquist = accumulator[4] + a[4] * b[4] * scaling;
    const v4 k = _mm_set1_ps (scaling);
    const v4* va = reinterpret_cast<const v4*> (a);
    const v4* vb = reinterpret_cast<const v4*> (b);
    v4* acc = reinterpret_cast<v4*> (accumulator);
    const int blocks = setup->ncvec;
    for (int i = 0; i < 2 * blocks; i += 2)
    {
        const v4 ar = va[i] * k, ai = va[i + 1] * k;
        const v4 br = vb[i], bi = vb[i + 1];
        acc[i] = acc[i] + (ar * br - ai * bi);
        acc[i + 1] = acc[i + 1] + (ar * bi + ai * br);
    }
    // Must follow the loop to replace its complex result. The other lane 0 entries are ordinary
    // complex bins and stay as computed.
    accumulator[0] = dc;
    accumulator[4] = nyquist;
}
void* fftAlignedAlloc (size_t bytes)
{
    // Keeps bytes + 64 from wrapping round to a small size.
    if (bytes > SIZE_MAX - 64)
        return nullptr;
    void* raw = std::malloc (bytes + 64);
    if (raw == nullptr)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t> (raw);
    // Moves up to the next multiple of 64, by a full 64 if raw is already on one. A raw address 16
    // past a multiple moves by 48. The step never exceeds the 64 spare bytes, and malloc's own
    // alignment leaves room for a pointer below the result.
    const auto aligned = (address + 64) & ~std::uintptr_t (63);
    void* p = reinterpret_cast<void*> (aligned);
    std::memcpy (static_cast<char*> (p) - sizeof (void*), &raw, sizeof (void*));
    return p;
}

// Reads the malloc pointer stored just below p, so p has to come from fftAlignedAlloc; for other
// memory those bytes mean nothing.
void fftAlignedFree (void* p)
{
    if (p == nullptr)
        return;
    void* raw = nullptr;
    std::memcpy (&raw, static_cast<char*> (p) - sizeof (void*), sizeof (void*));
    std::free (raw);
}

SimdFft::~SimdFft()
{
    release();
}

// Clearing the members makes a repeated call harmless: the destructor or prepare may run it again,
// and both free functions accept null.
void SimdFft::release() noexcept
{
    destroyFftSetup (fftSetup);
    fftAlignedFree (scratch);
    fftSetup = nullptr;
    scratch = nullptr;
    length = 0;
}

// The three members move together because scratch is sized for length and the set-up was built for
// it.
void SimdFft::swap (SimdFft& other) noexcept
{
    std::swap (fftSetup, other.fftSetup);
    std::swap (scratch, other.scratch);
    std::swap (length, other.length);
}

// The old state is released first, so after a failure the object is empty, not still prepared for
// its former size.
bool SimdFft::prepare (int n)
{
    release();
    if (n < minimumFftSize (FftKind::real))
        return false;
    SimdFftSetup* st = createFftSetup (n, FftKind::real);
    if (st == nullptr)
        return false;
    // For smaller sizes scratch stays null, and fftTransform uses its stack buffer instead.
    if (n > stackThreshold)
    {
        scratch = static_cast<float*> (fftAlignedAlloc (sizeof (float) * size_t (n)));
        if (scratch == nullptr)
        {
            destroyFftSetup (st);
            return false;
        }
    }
    // The set-up and length are stored after the last step that can fail, so until then the local
    // st has to be destroyed by hand.
    fftSetup = st;
    length = n;
    return true;
}

// Does nothing before a successful prepare. input and output must not be null: fftTransform would
// throw, and an exception leaving a noexcept function terminates the program. Above stackThreshold
// points, calls on one object share its scratch buffer and must not run at the same time.
void SimdFft::forward (const float* input, float* output) const noexcept
{
    if (fftSetup != nullptr)
        fftTransform (fftSetup, input, output, scratch, FftDirection::forward);
}

// The result is N times the signal, and the rules for buffers and shared scratch are those of
// forward.
void SimdFft::backward (const float* input, float* output) const noexcept
{
    if (fftSetup != nullptr)
        fftTransform (fftSetup, input, output, scratch, FftDirection::backward);
}

// Uses no scratch. The spectra must be in the order forward writes, since the first slot is
// treated as DC and Nyquist.
void SimdFft::multiplyAccumulate (const float* a, const float* b, float* accumulator, float scaling) const noexcept
{
    if (fftSetup != nullptr)
        fftMultiplyAccumulate (fftSetup, a, b, accumulator, scaling);
}
