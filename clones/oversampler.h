#pragma once

// The two ways the clone model runs its nonlinear stage above the base
// rate: a pair of short polyphase FIR resamplers with stored 16-tap
// prototypes (factor 4 up to 48 kHz, 2 at 88.2 and 96 kHz, none above), and
// an IIR oversampler by 4 whose interpolation and decimation filters are
// eighth-order elliptic low-passes at 21 kHz.
//
// Neither reports nor compensates its delay: clones were fitted through
// these exact paths, so their timing is part of the model.

#include "clones/clonefilters.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvtTG
{
// The longest prototype the resamplers hold, and so the longest branch.
inline constexpr std::size_t kPolyphasePrototypeLength = 16;
inline constexpr int32_t kMaxPolyphaseFactor = 4;

// One FIR branch with its own history ring. `taps` holds the branch's
// coefficients reversed. The sum starts at the slot just written, so the
// newest input meets the branch's last coefficient and the inputs one to
// count - 1 steps old meet coefficients 0 .. count - 2: the fitted clones
// heard this ordering, and it is kept.
template <typename T>
struct RingFIR
{
    uint64_t count = 0;
    std::array<T, kPolyphasePrototypeLength> taps {};
    std::array<T, kPolyphasePrototypeLength> ring {};
    uint64_t cursor = 0;

    // Loads `n` coefficients (n at most the prototype length), clears the ring.
    void load (const T* coefficients, uint64_t n) noexcept;

    // Writes v at the cursor and answers the branch's sum; a branch without
    // taps answers 0.
    T step (T v) noexcept
    {
        const uint64_t n = count;
        if (n == 0)
            return T (0);
        const uint64_t w = cursor;
        ring[w] = v;
        T sum = T (0);
        // Two contiguous runs of the ring: from the cursor to the end of the
        // used part, then from its start.
        const uint64_t first = n - w;
        for (uint64_t i = 0; i < first; ++i)
            sum += taps[i] * ring[w + i];
        for (uint64_t i = first; i < n; ++i)
            sum += taps[i] * ring[i - first];
        cursor = w + 1 == n ? 0 : w + 1;
        return sum;
    }
};

// The samples one input becomes: `count` (the factor) values, the rest 0.
template <typename T>
struct UpsampledBlock
{
    std::array<T, kMaxPolyphaseFactor> samples {};
    int32_t count = 1;
};

// The factor of a resampler mode: 0 twice, 1 four times, anything else once.
constexpr int32_t polyphaseFactor (int32_t mode) noexcept
{
    return mode == 0 ? 2 : (mode == 1 ? 4 : 1);
}

// Phase j of P takes h[(P - 1 - j) + i P], i = 0 .. N / P - 1, into
// phases[j][i] (N at most the prototype length, P at most 4).
template <typename T>
void splitPolyphase (const T* h, std::size_t length, std::size_t phaseCount,
                     std::array<std::array<T, kPolyphasePrototypeLength>, kMaxPolyphaseFactor>& phases) noexcept;

// The stored prototype for `factor` (2 or 4) at `rate`, or null.
const float* polyphasePrototype (int32_t factor, uint32_t rate) noexcept;

enum class PolyphaseSide
{
    up,
    down
};

// What the up- and downsampler share: the settled mode, the fixed level
// factor of the side, and the branches.
template <typename T, PolyphaseSide Side>
class PolyphaseResampler
{
public:
    // Settles mode, level factor and branches for a prototype length, a
    // requested mode (0 twice, 1 four times, 2 none) and a rate in whole
    // hertz. Rates above 48 kHz run twice at most; a rate or length without
    // a stored prototype runs once, keeping the level factor it asked for.
    void configure (uint32_t prototypeLength, int32_t requestedMode, uint32_t rate) noexcept;

    int32_t factor() const noexcept { return polyphaseFactor (mode); }

    uint32_t sampleRate = 44100;
    uint32_t tapLength = 16;
    int32_t mode = 1;
    T levelGain = T (1);
    std::array<RingFIR<T>, kMaxPolyphaseFactor> phases {};
};

template <typename T>
class PolyphaseUpsampler : public PolyphaseResampler<T, PolyphaseSide::up>
{
public:
    // One input into factor() samples; output o comes from the branch
    // holding h[o], h[o + F], ...
    UpsampledBlock<T> process (T x) noexcept
    {
        UpsampledBlock<T> out;
        const int32_t f = this->factor();
        out.count = f;
        if (f == 1)
        {
            out.samples[0] = x * this->levelGain;
            return out;
        }
        for (int32_t o = 0; o < f; ++o)
            out.samples[static_cast<size_t> (o)] = this->phases[static_cast<size_t> (f - 1 - o)].step (x) * this->levelGain;
        return out;
    }
};

template <typename T>
class PolyphaseDownsampler : public PolyphaseResampler<T, PolyphaseSide::down>
{
public:
    // factor() samples (the earliest first) into one.
    T process (const T* samples) noexcept
    {
        const int32_t f = this->factor();
        if (f == 1)
            return samples[0] * this->levelGain;
        T total = T (0);
        for (int32_t k = 0; k < f; ++k)
            total += this->phases[static_cast<size_t> (k)].step (samples[k]);
        return total * this->levelGain;
    }
};

// Oversampling by `factor` through two classical low-passes at factor times
// the base rate, in double precision whatever T is.
template <typename T>
class Oversampler
{
public:
    virtual ~Oversampler() = default;

    // The anti-alias design: elliptic, order 8, 0.1 dB ripple, 100 dB stop
    // band, corner 21 kHz.
    static ClassicalFilterSettings antiAliasSettings() noexcept;

    // Takes the base rate and factor and designs both filters at their
    // product (clearing their state); below a 44.1 kHz base rate the corner
    // is 0.4375 times the base rate.
    void prepare (T baseRate, int32_t newFactor);

    // The input and factor - 1 zeros through the interpolation filter, each
    // times the factor, into out[0 .. factor - 1].
    void upsample (T x, double* out) noexcept
    {
        const double gain = static_cast<double> (factor);
        out[0] = gain * upFilter.processSample (static_cast<double> (x));
        for (int32_t i = 1; i < factor; ++i)
            out[i] = gain * upFilter.processSample (0.0);
    }

    // Runs values[0 .. factor - 1] through the decimation filter in place
    // and answers the first.
    double downsample (double* values) noexcept
    {
        for (int32_t i = 0; i < factor; ++i)
            values[i] = downFilter.processSample (values[i]);
        return values[0];
    }

    T sampleRate = T (0);
    int32_t factor = 2;
    ClassicalFilter upFilter;
    ClassicalFilter downFilter;
};

extern template class PolyphaseResampler<float, PolyphaseSide::up>;
extern template class PolyphaseResampler<float, PolyphaseSide::down>;
extern template class PolyphaseResampler<double, PolyphaseSide::up>;
extern template class PolyphaseResampler<double, PolyphaseSide::down>;
extern template class PolyphaseUpsampler<float>;
extern template class PolyphaseUpsampler<double>;
extern template class PolyphaseDownsampler<float>;
extern template class PolyphaseDownsampler<double>;
extern template class Oversampler<float>;
extern template class Oversampler<double>;
} // namespace kvtTG
