#include "models/amps/ampsim/updownresampler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <xmmintrin.h>

namespace ampsim
{
AlignedBuffer::~AlignedBuffer()
{
    std::free (storage);
}

bool AlignedBuffer::allocate (std::int32_t sizeInBytes, std::int32_t align)
{
    if (storage != nullptr && sizeInBytes == size && align == alignment)
        return true;
    std::free (storage);
    storage = nullptr;
    size = alignment = 0;
    if (sizeInBytes <= 0 || align <= 0)
        return sizeInBytes == 0;
    // aligned_alloc wants a multiple of the alignment.
    const auto rounded = static_cast<std::size_t> ((sizeInBytes + align - 1) / align * align);
    storage = static_cast<float*> (std::aligned_alloc (static_cast<std::size_t> (align), rounded));
    if (storage == nullptr)
        return false;
    size = sizeInBytes;
    alignment = align;
    return true;
}

namespace
{
// Phase after phase; coefficient k weighs the k-th newest input. The
// 44.1 kHz tables serve every rate not listed.
// rate44, factor 2, decimation
const float decimate44By2[] = {
    0.21932212f, 0.3905441f, -0.14116994f, 0.029676897f, 0.013112199f, -0.020121576f, 0.020860927f, -0.007805961f,
    0.054938007f, 0.40407333f, 0.1225174f, -0.1416378f, 0.09884681f, -0.0546568f, 0.027957326f, -0.0044570095f,
};
// rate44, factor 2, interpolation
const float interpolate44By2[] = {
    0.11388753f, 0.8267102f, 0.21235326f, -0.26469946f, 0.19914626f, -0.11691736f, 0.06672214f, -0.022644449f,
    0.4536895f, 0.77727133f, -0.3059608f, 0.09317802f, 0.0014963888f, -0.023030438f, 0.032051176f, -0.020462936f,
};
// rate44, factor 4, decimation
const float decimate44By4[] = {
    0.18970871f, 0.09999483f, -0.07021283f, 0.03906736f, -0.019720685f, 0.008970577f,
    0.12559755f, 0.18648103f, -0.090808004f, 0.04414867f, -0.021277677f, 0.007086282f,
    0.06497467f, 0.23513706f, -0.06578703f, 0.021501815f, -0.008277157f, 0.0017517746f,
    0.024108829f, 0.23353206f, 0.004898219f, -0.023603577f, 0.016102502f, -0.009156776f,
};
// rate44, factor 4, interpolation
const float interpolate44By4[] = {
    0.096435316f, 0.9341282f, 0.019592876f, -0.09441431f, 0.06441001f, -0.036627103f,
    0.2598987f, 0.94054824f, -0.26314813f, 0.08600726f, -0.03310863f, 0.0070070983f,
    0.5023902f, 0.7459241f, -0.36323202f, 0.17659467f, -0.08511071f, 0.028345129f,
    0.75883484f, 0.39997932f, -0.28085133f, 0.15626945f, -0.07888274f, 0.03588231f,
};
// rate48, factor 2, decimation
const float decimate48By2[] = {
    0.21932212f, 0.3905441f, -0.14116994f, 0.029676897f, 0.013112199f, -0.020121576f, 0.020860927f, -0.007805961f,
    0.054938007f, 0.40407333f, 0.1225174f, -0.1416378f, 0.09884681f, -0.0546568f, 0.027957326f, -0.0044570095f,
};
// rate48, factor 2, interpolation
const float interpolate48By2[] = {
    0.109876014f, 0.80814666f, 0.2450348f, -0.2832756f, 0.19769362f, -0.1093136f, 0.05591465f, -0.008914019f,
    0.43864423f, 0.7810882f, -0.28233987f, 0.059353795f, 0.026224397f, -0.040243153f, 0.041721854f, -0.015611922f,
};
// rate48, factor 4, decimation
const float decimate48By4[] = {
    0.17147627f, 0.1266027f, -0.07795566f, 0.03895601f, -0.016257435f, 0.0054394808f,
    0.11017452f, 0.19910778f, -0.080464326f, 0.030874649f, -0.0103546465f, 0.0010131251f,
    0.055517323f, 0.2319754f, -0.039813407f, -0.0002713221f, 0.006200492f, -0.004859785f,
    0.019985639f, 0.21907358f, 0.03704883f, -0.043729257f, 0.026804402f, -0.012524242f,
};
// rate48, factor 4, interpolation
const float interpolate48By4[] = {
    0.079942554f, 0.8762943f, 0.14819533f, -0.17491703f, 0.10721761f, -0.050096966f,
    0.2220693f, 0.9279016f, -0.15925363f, -0.0010852884f, 0.024801968f, -0.01943914f,
    0.4406981f, 0.7964311f, -0.3218573f, 0.123498596f, -0.041418586f, 0.0040525002f,
    0.6859051f, 0.5064108f, -0.31182265f, 0.15582404f, -0.06502974f, 0.021757923f,
};
// rate96, factor 2, decimation
const float decimate96By2[] = {
    0.096652366f, 0.32503772f, 0.15276696f, -0.07749841f, -0.0041330857f, 0.0059731384f,
    0.020879002f, 0.22444673f, 0.30157796f, -0.009581354f, -0.050727416f, 0.012203759f,
};
// rate96, factor 2, interpolation
const float interpolate96By2[] = {
    0.041758005f, 0.44889346f, 0.6031559f, -0.019162709f, -0.10145483f, 0.024407517f,
    0.19330473f, 0.65007544f, 0.30553392f, -0.15499683f, -0.008266171f, 0.011946277f,
};

struct Table
{
    const float* coefficients;
    std::int32_t taps;
};

// Rate class 0 (44.1 kHz and unlisted rates), 1 (48 kHz), 2 (88.2 and 96 kHz).
Table tableFor (std::int32_t rateClass, std::int32_t F, bool up) noexcept
{
    if (rateClass == 2 && F == 2)
        return { up ? interpolate96By2 : decimate96By2, 6 };
    if (rateClass == 1)
        return F == 2 ? Table { up ? interpolate48By2 : decimate48By2, 8 }
                      : Table { up ? interpolate48By4 : decimate48By4, 6 };
    // Class 2 has no table by 4 (interpolation never asks for it there);
    // the 44.1 kHz one keeps the block resampled rather than truncated.
    return F == 2 ? Table { up ? interpolate44By2 : decimate44By2, 8 }
                  : Table { up ? interpolate44By4 : decimate44By4, 6 };
}

std::int32_t rateClassOf (std::int32_t rate) noexcept
{
    switch (rate)
    {
        case 48000: return 1;
        case 88200:
        case 96000: return 2;
        default: return 0;
    }
}
// A decimator slot: Factor floats loaded one at a time and stored at once.
template <int Factor>
__m128 slotOf (const float* x) noexcept
{
    if constexpr (Factor == 2)
        return _mm_unpacklo_ps (_mm_load_ss (x), _mm_load_ss (x + 1));
    else
        return _mm_movelh_ps (_mm_unpacklo_ps (_mm_load_ss (x), _mm_load_ss (x + 1)),
                              _mm_unpacklo_ps (_mm_load_ss (x + 2), _mm_load_ss (x + 3)));
}

template <int Factor>
void storeSlot (float* slot, __m128 v) noexcept
{
    if constexpr (Factor == 2)
        _mm_storel_pi (reinterpret_cast<__m64*> (slot), v);
    else
        _mm_storeu_ps (slot, v);
}
} // namespace

void UpDownResampler::configure (std::int32_t newRate, std::int32_t newLength, std::int32_t& factor)
{
    rate = newRate;
    length = std::max<std::int32_t> (newLength, 0);
    if (factor > 0)
        // Past 192 kHz the factor halves, but never below 1: a zero factor
        // would leave the decimator nothing to divide by.
        while (factor > 1 && static_cast<std::int64_t> (rate) * factor > 192000)
            factor /= 2;
    if (factor != 2 && factor != 4 && factor != -2 && factor != -4)
        factor = factor < 0 ? -1 : 1;
    up = factor > 0;
    F = up ? factor : -factor;
    kernel = copy;
    taps = -1;
    coefficientTable = nullptr;
    historyLength = 0;
    // What the kernel writes: L F samples when interpolating, and L when
    // decimating, since L is then the output block.
    outLength = length;
    rateClassValue = rateClassOf (rate);
    if (F == 1)
        return;

    const Table table = tableFor (rateClassValue, F, up);
    const std::int32_t rings = up ? 1 : F;
    if (! coefficientBuffer.allocate (table.taps * F * static_cast<std::int32_t> (sizeof (float)), 32)
        || ! history.allocate (2 * table.taps * rings * static_cast<std::int32_t> (sizeof (float)), 32))
    {
        factor = up ? 1 : -1;
        F = 1;
        return;
    }
    taps = table.taps;
    historyLength = taps * rings;
    // Reversed within each phase (oldest first, to match the history run)
    // and tap-major (all phases of one tap side by side).
    for (std::int32_t p = 0; p < F; ++p)
        for (std::int32_t k = 0; k < taps; ++k)
        {
            const float v = table.coefficients[p * taps + taps - 1 - k];
            coefficientBuffer.data()[k * F + p] = v;
        }
    coefficientTable = table.coefficients;
    outLength = up ? length * F : length;
    if (F == 2)
        kernel = up ? (taps == 8 ? interpolate<2, 8> : interpolate<2, 6>) : (taps == 8 ? decimate<2, 8> : decimate<2, 6>);
    else
        kernel = up ? interpolate<4, 6> : decimate<4, 6>;
    clear();
}

void UpDownResampler::clear() noexcept
{
    position = 0;
    if (history.data() != nullptr)
        std::memset (history.data(), 0, static_cast<std::size_t> (history.sizeInBytes()));
}

template <int Factor, int Taps>
void UpDownResampler::interpolate (UpDownResampler& r, const float* in, float* out) noexcept
{
    // The coefficients are stored tap-major here (all phases of one tap
    // side by side), so the phases accumulate side by side: independent
    // sums rather than one long chain of additions.
    const float* c = r.coefficientBuffer.data();
    float* h = r.history.data();
    std::int32_t pos = r.position;
    for (std::int32_t i = 0; i < r.length; ++i)
    {
        h[pos] = h[pos + Taps] = in[i];
        const float* newest = h + pos + 1;
        float sum[Factor] = {};
        for (int j = 0; j < Taps; ++j)
            for (int p = 0; p < Factor; ++p)
                sum[p] += c[j * Factor + p] * newest[j];
        for (int p = 0; p < Factor; ++p)
            out[Factor * i + p] = sum[p];
        pos = pos + 1 == Taps ? 0 : pos + 1;
    }
    r.position = pos;
}

template <int Factor, int Taps>
void UpDownResampler::decimate (UpDownResampler& r, const float* in, float* out) noexcept
{
    // The rings are interleaved (slot s of ring p at s Factor + p) and the
    // coefficients tap-major, so a slot's phases are written and read as
    // one run of Factor floats: the reads of a slot written the output
    // before then come straight from the store, where a wide read of
    // narrow stores would wait for them to reach the cache.
    const float* c = r.coefficientBuffer.data();
    float* h = r.history.data();
    std::int32_t pos = r.position;
    for (std::int32_t i = 0; i < r.length; ++i)
    {
        float* slot = h + pos * Factor;
        float* twin = h + (pos + Taps) * Factor;
        // The inputs come in one by one (as they were stored) and go out as
        // whole slots (as they are read).
        const auto v = slotOf<Factor> (in + Factor * i);
        storeSlot<Factor> (slot, v);
        storeSlot<Factor> (twin, v);
        const float* newest = h + (pos + 1) * Factor;
        // One sum per ring, added at the end: independent chains.
        float sum[Factor] = {};
        for (int j = 0; j < Taps; ++j)
            for (int p = 0; p < Factor; ++p)
                sum[p] += c[j * Factor + p] * newest[j * Factor + p];
        float total = sum[0];
        for (int p = 1; p < Factor; ++p)
            total += sum[p];
        out[i] = total;
        pos = pos + 1 == Taps ? 0 : pos + 1;
    }
    r.position = pos;
}

void UpDownResampler::copy (UpDownResampler& r, const float* in, float* out) noexcept
{
    if (in != out)
        std::copy (in, in + r.length, out);
}
} // namespace ampsim
