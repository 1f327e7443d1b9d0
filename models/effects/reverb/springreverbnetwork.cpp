/*
 * Turns the reverb's settings into the gains, filter coefficients and delay lengths that the
 * per-sample code reads. The settings' flags decide what applySettings recomputes; a rate change
 * raises the other flags itself, so whatever depends on the rate follows in the same call. Its
 * steps feed one another: the read delays set the loop gains, and those go into the low-passes.
 * Memory is reserved ahead of that, and a reset clears the signal while keeping a configuration.
 */
#include "models/effects/reverb/springreverbnetwork.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace tables = springreverbtables;

// A NaN fails both comparisons and comes back unchanged, so callers have to keep it out.
template <typename T>
T clampTo (T x, T lo, T hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// The rate the lines and filters are designed for: the applied rate within
// the network's range (NaN takes the lower end).
template <typename T>
T designRate (T rate) noexcept
{
    using N = SpringReverbNetwork<T>;
    return rate >= N::kMinimumRate ? std::min (rate, N::kMaximumRate) : N::kMinimumRate;
}

// The length in samples, rounded to nearest, plus one slot: 0.01 s at 44100 Hz gives 441 + 1 =
// 442. The read delay is later held to at most this length minus 1.
template <typename T>
std::size_t lineLength (T fs, std::size_t line) noexcept
{
    return static_cast<std::size_t> (std::lround (fs * static_cast<T> (tables::kLineSeconds[line]))) + 1;
}

// The corner of the loop's low-passes: at least 1 Hz (a negative corner
// makes the low-pass's pole leave the unit circle) and below half the rate.
template <typename T>
T dampingCorner (T frequency, T fs) noexcept
{
    using N = SpringReverbNetwork<T>;
    // At 44100 Hz the ceiling is 21609 Hz, so 9800 Hz passes as it is; at 8000 Hz it is cut to
    // 3920 Hz.
    return clampTo (frequency, N::kMinimumDampingHz, fs * N::kDampingNyquistFraction);
}

// One chain's section of the table, as an FxBiquad holds it.
template <typename T>
FxBiquad<T> chainSection (std::size_t chain, std::size_t index) noexcept
{
    FxBiquad<T> q {};
    // Only chains 1 and 3 start with shelved sections; chain / 2 maps them to rows 0 and 1.
    if ((chain == 1 || chain == 3) && index < tables::kShelvedSections)
    {
        const auto& s = tables::kShelved[chain / 2][index];
        q.b0 = static_cast<T> (s.b0);
        q.b1 = static_cast<T> (s.b1);
        q.b2 = static_cast<T> (s.b2);
        q.a1 = static_cast<T> (s.a1);
        q.a2 = static_cast<T> (s.a2);
    }
    else
    {
        const auto& p = tables::kAllpass[chain][index];
        q.a1 = static_cast<T> (p.a1);
        q.a2 = static_cast<T> (p.a2);
        // The numerator is the denominator's coefficients in reverse order, which makes an
        // all-pass: gain 1 at every frequency, with only the phase changed.
        q.b0 = q.a2;
        q.b1 = q.a1;
        q.b2 = T (1);
    }
    return q;
}
} // namespace

template <typename T>
void SpringReverbNetwork<T>::reserve (T rate)
{
    const T fs = designRate (rate);
    for (std::size_t k = 0; k < kLines; ++k)
        lines[k].reserve (lineLength (fs, k));
}

template <typename T>
void SpringReverbNetwork<T>::applySettings (SpringReverbSettings<T>& settings, std::uint64_t controlInterval)
{
    if (settings.sampleRate.changed)
    {
        settings.sampleRate.apply();
        const T fs = designRate (settings.sampleRate.applied);
        for (std::size_t i = 0; i < 3; ++i)
            rotation[i] = { static_cast<T> (tables::kRotations[i].cos), static_cast<T> (tables::kRotations[i].sin) };
        // The loop gains depend on the rate and the read delays, and the low-passes on the rate,
        // so both must be redone even if their settings stayed put.
        settings.decay.changed = true;
        settings.dampingFrequency.changed = true;
        settings.dryWet.moving = true;
        settings.width.moving = true;
        settings.diffusion.moving = true;

        for (std::size_t k = 0; k < kLines; ++k)
        {
            // Within the reserved memory the line keeps its storage.
            const std::size_t length = lineLength (fs, k);
            lines[k].configure (length, FxDelayLinear);

            const T perBase = fs * static_cast<T> (tables::kDelayBaseMs[k < 8 ? 0 : 1]) * T (0.001);
            const auto delay = static_cast<std::size_t> (perBase * static_cast<T> (tables::kDelayFactor[k]));
            // A delay of 0 would make loop() read the oldest sample instead of the newest, and one
            // beyond the length would index outside the buffer.
            readDelay[k] = std::clamp<std::size_t> (delay, 1, length - 1);
        }

        for (std::size_t i = 0; i < kDampedLines; ++i)
        {
            auto& record = settings.lineDamping[i];
            record.sampleRate.set (fs);
            // This corner and gain are provisional: decay is flagged above, so the last block of
            // this call replaces them.
            record.frequency.set (dampingCorner (T (10000), fs));
            record.gain.set (T (1));
            damping[i].state = T (0);
            damping[i].update (record);
        }

        T firstGroup = T (1), secondGroup = T (1);
        for (std::size_t i = 0; i < kInputSections; ++i)
        {
            const auto& s = tables::kInputFilter[i];
            const T b0 = static_cast<T> (s.b0);
            auto& q = inputSections[i];
            // Sections run with b0 = 1, and the b0 taken out is collected in a gain: b0 = 0.5 and
            // b1 = 1 store b1 = 2 and a factor of 0.5. The first half's product is applied ahead
            // of the filter, the second half's midway through it.
            q.b1 = static_cast<T> (s.b1) / b0;
            q.b2 = static_cast<T> (s.b2) / b0;
            q.a1 = static_cast<T> (s.a1);
            q.a2 = static_cast<T> (s.a2);
            (i < kInputSections / 2 ? firstGroup : secondGroup) *= b0;
        }
        inputGain = static_cast<T> (0.70710677) * firstGroup;
        groupGain = secondGroup;

        for (std::size_t c = 0; c < kChains; ++c)
        {
            // Every b0 of the table lies near 1, so the products stay near
            // 1 too and dividing by them is safe. Worked out in double: the
            // differences cancel most of their terms.
            double product = 1.0;
            for (std::size_t i = 0; i < kChainSections; ++i)
            {
                const auto q = chainSection<double> (c, i);
                auto& step = dispersion[packOf (c)][i];
                const auto lane = laneOf (c);
                step.a1[lane] = static_cast<T> (q.a1);
                step.a2[lane] = static_cast<T> (q.a2);
                // Stored before the product takes in this section's b0, while c1 and c2 are
                // divided by it afterwards. With b0 of 0.9 and then 1.1, the input scales are 1
                // and 0.9 and the divisors 0.9 and 0.99.
                step.inputScale[lane] = static_cast<T> (product);
                product *= q.b0;
                step.c1[lane] = static_cast<T> ((q.b1 - q.b0 * q.a1) / product);
                step.c2[lane] = static_cast<T> ((q.b2 - q.b0 * q.a2) / product);
            }
            chainGain[packOf (c)][laneOf (c)] = static_cast<T> (product);
        }

        // Forces the comparison below to fail, so the glide coefficients are rebuilt for the new
        // rate even when the interval is the same.
        settings.smootherCoeffs.controlInterval = 0;
    }

    const T fs = designRate (settings.sampleRate.applied);
    if (settings.smootherCoeffs.controlInterval != controlInterval)
        settings.smootherCoeffs = makeSmootherCoeffs<T> (fs, static_cast<unsigned> (controlInterval), T (0.125));

    // Captured before apply(), because the gain and low-pass blocks further down still need to
    // know.
    const bool decayApplied = settings.decay.changed;
    if (decayApplied)
    {
        settings.decay.apply();
        decay = settings.decay.applied;
    }
    const bool dampingApplied = settings.dampingFrequency.changed;
    if (dampingApplied)
    {
        settings.dampingFrequency.apply();
        dampingFrequency = settings.dampingFrequency.applied;
    }

    // The glides as they are used: a mix, a width and a diffusion share.
    if (settings.dryWet.moving)
    {
        settings.dryWet.tick (settings.smootherCoeffs);
        wet = clampTo (settings.dryWet.current, T (0), T (1));
        dry = T (1) - wet;
    }
    if (settings.width.moving)
    {
        settings.width.tick (settings.smootherCoeffs);
        // Runs from 0 to 0.5. The outputs mix in the opposite half at 1 - halfWidth, so width 0
        // makes both wet signals equal and width 1 leaves half of the crossfeed.
        halfWidth = clampTo (settings.width.current, T (0), T (1)) * T (0.5);
    }
    if (settings.diffusion.moving)
    {
        settings.diffusion.tick (settings.smootherCoeffs);
        diffusion = clampTo (settings.diffusion.current, T (0), T (1));
    }

    if (decayApplied)
    {
        // Every loop falls by 60 dB in 1 + 4.4 decay seconds; a decay below
        // 0 would shorten that toward a loop gain above 1.
        const T seconds = T (4.4) * clampTo (decay, T (0), kMaximumDecay) + T (1);
        // An exponent of -3 is a factor of 0.001, or 60 dB. Decay 0.5 gives 3.2 s, so a line of
        // 0.1 s gets 10^(-0.3 / 3.2), about 0.81 per pass.
        const T g = T (-3) / (seconds * fs);
        for (std::size_t k = 0; k < kLines; ++k)
            lineGain[k] = std::pow (T (10), g * static_cast<T> (readDelay[k]));
    }

    if (decayApplied || dampingApplied)
    {
        const T corner = dampingCorner (dampingFrequency, fs);
        for (std::size_t i = 0; i < kDampedLines; ++i)
        {
            auto& record = settings.lineDamping[i];
            record.frequency.set (corner);
            record.gain.set (lineGain[tables::kDampedLine[i]]);
            damping[i].update (record);
        }
    }
}

template <typename T>
void SpringReverbNetwork<T>::resetFrom (const SpringReverbNetwork& source)
{
    // Skipped for a self-reset, since std::copy does not allow a destination that starts inside
    // its source range.
    if (&source != this)
    {
        decay = source.decay;
        dampingFrequency = source.dampingFrequency;
        wet = source.wet;
        dry = source.dry;
        halfWidth = source.halfWidth;
        diffusion = source.diffusion;
        std::copy (std::begin (source.inputSections), std::end (source.inputSections), std::begin (inputSections));
        inputGain = source.inputGain;
        groupGain = source.groupGain;
        for (std::size_t pack = 0; pack < kPacks; ++pack)
        {
            std::copy (std::begin (source.dispersion[pack]), std::end (source.dispersion[pack]),
                       std::begin (dispersion[pack]));
            chainGain[pack] = source.chainGain[pack];
        }
        std::copy (std::begin (source.damping), std::end (source.damping), std::begin (damping));
        std::copy (std::begin (source.readDelay), std::end (source.readDelay), std::begin (readDelay));
        std::copy (std::begin (source.rotation), std::end (source.rotation), std::begin (rotation));
        std::copy (std::begin (source.lineGain), std::end (source.lineGain), std::begin (lineGain));
    }

    // These outputs are the loop's feedback; left alone, they would re-enter the cleared lines
    // with the next sample.
    std::fill (std::begin (lineOut), std::end (lineOut), T (0));
    for (std::size_t k = 0; k < kLines; ++k)
        lines[k].resetFrom (source.lines[k]);
    // Must follow the copies above, which bring the source's filter states along with its
    // coefficients.
    for (auto& q : inputSections)
        q.z1 = q.z2 = T (0);
    for (auto& pack : dispersion)
        for (auto& step : pack)
            step.z1 = step.z2 = Chains {};
    for (auto& lp : damping)
        lp.state = T (0);
}

template class SpringReverbNetwork<float>;
template class SpringReverbNetwork<double>;
