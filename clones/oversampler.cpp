/*
 * Sets up two separate ways of changing the rate by a whole factor. For the polyphase way,
 * configure settles the mode, picks a 16-tap prototype by factor and rate, splits it into two or
 * four interleaved phases and loads each into its own RingFIR. When no prototype fits, the mode
 * settles at 2 and no phase is loaded. Oversampler instead prepares a pair of classical filters
 * with equal settings at the multiplied rate.
 */
#include "clones/oversampler.h"

#include <algorithm>

namespace kvtTG
{
namespace
{
// The first halves of the symmetric prototypes (entry 15 - i equals i).
constexpr float kHalfUp2At44k[8] = { 0.00326853921f, 0.000213981184f, -0.0213855244f, -0.0492752418f,
                                     -0.0378261395f, 0.0525808744f,   0.199867129f,   0.315592498f };
constexpr float kHalfUp2At48k[8] = { 0.00410636794f, 0.000426828745f, -0.0240016058f, -0.0560082421f,
                                     -0.0471365079f, 0.045930136f,    0.200849533f,   0.323468655f };
constexpr float kHalfUp2At96k[8] = { 0.00499486225f, 0.00265351892f, -0.0213798545f, -0.0548795052f,
                                     -0.0482738912f, 0.0441872776f,  0.201043978f,   0.326031387f };
constexpr float kHalfUp4At44k[8] = { -0.00543854246f, -0.0137866195f, -0.0146270078f, 0.00493938476f,
                                     0.0507177636f,   0.115269303f,   0.179177582f,   0.219026268f };
constexpr float kHalfUp4At48k[8] = { 0.016261898f, 0.0327958427f, 0.0547089949f, 0.0813872218f,
                                     0.1100398f,   0.137261644f,  0.15879865f,   0.170468837f };

struct Prototype
{
    std::array<float, kPolyphasePrototypeLength> h {};

    // Mirrors the half around the middle: half[0] fills taps 0 and 15, half[7] fills taps 7 and 8.
    constexpr explicit Prototype (const float (&half)[8])
    {
        for (std::size_t i = 0; i < 8; ++i)
        {
            h[i] = half[i];
            h[kPolyphasePrototypeLength - 1 - i] = half[i];
        }
    }
};

constexpr Prototype kUp2At44k { kHalfUp2At44k };
constexpr Prototype kUp2At48k { kHalfUp2At48k };
constexpr Prototype kUp2At96k { kHalfUp2At96k };
constexpr Prototype kUp4At44k { kHalfUp4At44k };
constexpr Prototype kUp4At48k { kHalfUp4At48k };

// The level factor of a side for a settled mode (the four-times mode has
// its own value at exactly 44.1 kHz); mode 2 when asked for, and the last
// row for modes outside 0 .. 2.
template <typename T>
T levelFactor (PolyphaseSide side, int32_t mode, uint32_t rate) noexcept
{
    const bool up = side == PolyphaseSide::up;
    switch (mode)
    {
        case 0: return up ? T (3.3287852112676055) : T (1.6886140414696253);
        case 1:
            if (rate == 44100)
                return up ? T (5.645835267898598) : T (1.441614906832298);
            return up ? T (4.0) : T (1.0);
        case 2: return up ? T (1.5126) : T (1.53);
        default: return up ? T (1.5126) : T (2.321);
    }
}
} // namespace

// Gives 16 taps with static lifetime, or null when the pair has no prototype; callers must test
// for that. Factor 2 serves four rates, 88200 sharing the 96000 table, while factor 4 serves just
// 44100 and 48000.
const float* polyphasePrototype (int32_t factor, uint32_t rate) noexcept
{
    if (factor == 2)
    {
        switch (rate)
        {
            case 44100: return kUp2At44k.h.data();
            case 48000: return kUp2At48k.h.data();
            case 88200:
            case 96000: return kUp2At96k.h.data();
            default: return nullptr;
        }
    }
    if (factor == 4)
    {
        switch (rate)
        {
            case 44100: return kUp4At44k.h.data();
            case 48000: return kUp4At48k.h.data();
            default: return nullptr;
        }
    }
    return nullptr;
}

template <typename T>
void RingFIR<T>::load (const T* coefficients, uint64_t n) noexcept
{
    // The cap keeps the copy inside the fixed arrays; a count of 0 leaves all taps zero.
    count = std::min<uint64_t> (n, kPolyphasePrototypeLength);
    taps = {};
    // Stored in reverse: with four coefficients, taps[0] takes coefficients[3].
    for (uint64_t i = 0; i < count; ++i)
        taps[i] = coefficients[count - 1 - i];
    // Old samples are dropped with the old taps, so each load starts from silence.
    ring = {};
    cursor = 0;
}

template <typename T>
void splitPolyphase (const T* h, std::size_t length, std::size_t phaseCount,
                     std::array<std::array<T, kPolyphasePrototypeLength>, kMaxPolyphaseFactor>& phases) noexcept
{
    // At least one phase, so the division below cannot be by zero, and at most as many as the
    // output array has rows.
    phaseCount = std::clamp<std::size_t> (phaseCount, 1, kMaxPolyphaseFactor);
    length = std::min (length, kPolyphasePrototypeLength);
    // Taps beyond a whole multiple of the phase count are left out: length 10 in 4 phases uses the
    // first 8. Entries past perPhase are not written, so the caller passes a zeroed array.
    const std::size_t perPhase = length / phaseCount;
    // The phases run from the highest offset down. With 16 taps in 4 phases, phase 0 takes taps 3,
    // 7, 11 and 15, and phase 3 takes 0, 4, 8 and 12.
    for (std::size_t j = 0; j < phaseCount; ++j)
        for (std::size_t i = 0; i < perPhase; ++i)
            phases[j][i] = h[(phaseCount - 1 - j) + i * phaseCount];
}

template <typename T, PolyphaseSide Side>
void PolyphaseResampler<T, Side>::configure (uint32_t prototypeLength, int32_t requestedMode, uint32_t rate) noexcept
{
    sampleRate = rate;
    tapLength = prototypeLength;
    mode = requestedMode;
    // Mode 2 needs no prototype; returning here leaves the phases as they were, earlier taps and
    // history included.
    if (requestedMode == 2)
    {
        levelGain = levelFactor<T> (Side, 2, rate);
        return;
    }

    uint32_t phaseLength = prototypeLength;
    int32_t f = 1;
    // Above 48 kHz any request other than 2 becomes mode 0, as there is no four-times prototype
    // there: mode 1 at 96000 ends with two phases of 8 taps.
    if (rate > 48000 || requestedMode == 0)
    {
        mode = 0;
        levelGain = levelFactor<T> (Side, 0, rate);
        phaseLength = prototypeLength / 2;
        f = 2;
    }
    else if (requestedMode == 1)
    {
        levelGain = levelFactor<T> (Side, 1, rate);
        phaseLength = prototypeLength / 4;
        f = 4;
    }
    else
        levelGain = levelFactor<T> (Side, requestedMode, rate);

    const float* prototype = nullptr;
    if (prototypeLength == kPolyphasePrototypeLength && (mode == 0 || mode == 1))
        prototype = polyphasePrototype (f, rate);
    // Reached by another prototype length, an unknown mode or a rate without a table, such as mode
    // 0 at 192000. The level factor chosen above stays; only the mode changes.
    if (prototype == nullptr)
    {
        mode = 2;
        return;
    }

    std::array<T, kPolyphasePrototypeLength> h {};
    for (std::size_t i = 0; i < kPolyphasePrototypeLength; ++i)
        h[i] = static_cast<T> (prototype[i]);
    std::array<std::array<T, kPolyphasePrototypeLength>, kMaxPolyphaseFactor> split {};
    splitPolyphase (h.data(), kPolyphasePrototypeLength, static_cast<std::size_t> (f), split);
    // Here prototypeLength is 16, so phaseLength equals 16 / f, just the entries the split filled.
    // Loading also clears each phase's history.
    for (int32_t p = 0; p < f; ++p)
        phases[static_cast<size_t> (p)].load (split[static_cast<size_t> (p)].data(), phaseLength);
}

template <typename T>
ClassicalFilterSettings Oversampler<T>::antiAliasSettings() noexcept
{
    ClassicalFilterSettings s;
    // A starting value: prepare overwrites it with the corner that suits the base rate.
    s.frequency = 21000.0;
    s.rippleDb = 0.1;
    s.stopbandDb = 100.0;
    s.gainDb = 0.0;
    s.bandwidth = 200.0;
    s.gamma = 0.0;
    s.order = 8;
    s.gainCorrection = 0;
    s.family = 6;
    s.responseType = 0;
    return s;
}

template <typename T>
void Oversampler<T>::prepare (T baseRate, int32_t newFactor)
{
    sampleRate = baseRate;
    // A factor of 0 or less counts as 1, which keeps the filters' rate at the base rate.
    factor = std::max<int32_t> (newFactor, 1);
    const double rate = static_cast<double> (baseRate) * static_cast<double> (factor);
    // Below 44.1 kHz the base rate no longer carries 21 kHz: the images the
    // zeros make begin below the corner, pass the filters and drive the
    // shaper, so the corner follows the base rate's band there (as 21 kHz
    // does at 48 kHz).
    const double corner = baseRate >= T (44100) ? 21000.0 : 0.4375 * static_cast<double> (baseRate);
    // Both filters take the same corner, set before prepare is called with the multiplied rate. A
    // base rate of 32000 gives 14000 Hz.
    for (ClassicalFilter* f : { &upFilter, &downFilter })
    {
        f->settings = antiAliasSettings();
        f->settings.frequency = corner;
        f->prepare (rate);
    }
}

// The template bodies above live in this source file, so other sources can link only against the
// types instantiated here; a further sample type needs its own lines.
template void splitPolyphase<float> (const float*, std::size_t, std::size_t,
                                     std::array<std::array<float, kPolyphasePrototypeLength>, kMaxPolyphaseFactor>&) noexcept;
template void splitPolyphase<double> (const double*, std::size_t, std::size_t,
                                      std::array<std::array<double, kPolyphasePrototypeLength>, kMaxPolyphaseFactor>&) noexcept;
template struct RingFIR<float>;
template struct RingFIR<double>;
template class PolyphaseResampler<float, PolyphaseSide::up>;
template class PolyphaseResampler<float, PolyphaseSide::down>;
template class PolyphaseResampler<double, PolyphaseSide::up>;
template class PolyphaseResampler<double, PolyphaseSide::down>;
template class PolyphaseUpsampler<float>;
template class PolyphaseUpsampler<double>;
template class PolyphaseDownsampler<float>;
template class PolyphaseDownsampler<double>;
template class Oversampler<float>;
template class Oversampler<double>;
} // namespace kvtTG
