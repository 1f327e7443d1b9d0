#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/reverb/springreverbtables.h"

#include <array>
#include <cstddef>
#include <cstdint>

// What the spring reverb model keeps of its settings; the network reads it
// on the model's control ticks.
template <typename T>
struct SpringReverbSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    std::array<FxExpLowpassSettings<T>, springreverbtables::kDampedLines> lineDamping;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> decay;            // "fDecay": T60 = 1 + 4.4 decay seconds
    FxTrackedValue<T> dampingFrequency; // "fDampingFreq", Hz
    FxSmoothedValue<T> dryWet;          // "fDryWet"
    FxSmoothedValue<T> width;           // "fWidth"
    FxSmoothedValue<T> diffusion;       // "iDiffusion" as a number

    // The model's change test: the rate and the two tracked settings, then
    // the glides.
    bool changed() noexcept
    {
        return fxRecordChanged (sampleRate, decay, dampingFrequency, width, diffusion, dryWet);
    }
};

// The spring reverb's signal network: sixteen delay lines in two halves of
// eight, mixed in the loop by a 4 x 4 Householder reflection and three plane
// rotations per half and damped by one-pole low-passes. The input reaches
// lines 0 and 8 through two of four cascades of twenty second-order sections
// (the other two carry taps of the loop into lines 3 and 11), whose group
// delay falls with frequency: the chirp of a spring. A stereo pair in, a
// stereo pair out; the input is heard as the channels' mean.
//
// Everything the loop needs at a rate is sized when the rate is applied,
// within what reserve() set aside, so a rate change on the audio thread does
// not allocate once the owner has reserved for the rate.
template <typename T>
class SpringReverbNetwork
{
public:
    static constexpr std::size_t kLines = springreverbtables::kLines;
    static constexpr std::size_t kDampedLines = springreverbtables::kDampedLines;
    static constexpr std::size_t kChains = springreverbtables::kChains;
    static constexpr std::size_t kChainSections = springreverbtables::kChainSections;
    static constexpr std::size_t kInputSections = springreverbtables::kInputSections;
    static_assert (kChains == 4);

    // Beyond these the network sizes itself for the nearest one: lines of
    // more than a few seconds or of a handful of samples make no spring.
    static constexpr T kMinimumRate = T (1000);
    static constexpr T kMaximumRate = T (768000);
    // Decay settings past this keep the loop audibly finite (T60 45 s).
    static constexpr T kMaximumDecay = T (10);
    static constexpr T kMinimumDampingHz = T (1);
    static constexpr T kDampingNyquistFraction = T (0.49);

    SpringReverbNetwork() = default;

    // Sets aside the line memory of `rate` (and of every lower rate).
    // Allocates; never called on the audio thread.
    void reserve (T rate);

    // Applies what the settings flag, in the order rate, smoother
    // coefficients, decay and damping, glides, loop gains, low-passes.
    void applySettings (SpringReverbSettings<T>& settings, std::uint64_t controlInterval);

    // Clears the signal memory of this network and takes the configuration
    // of `source` (which may be this network itself).
    void resetFrom (const SpringReverbNetwork& source);

    // One sample pair, in place.
    void process (T& left, T& right) noexcept
    {
        const T u = input ((left + right) * T (0.5));
        T s[kLines];
        loop (u, s);
        const T w = T (1) - halfWidth;
        const T l = (s[2] + w * s[10]) * wet + dry * left;
        const T r = (s[10] + w * s[2]) * wet + dry * right;
        left = l;
        right = r;
    }

    // The right output for the pair (x, x).
    T processMono (T x) noexcept
    {
        const T u = input (x);
        T s[kLines];
        loop (u, s);
        return (s[10] + (T (1) - halfWidth) * s[2]) * wet + dry * x;
    }

    // Read-outs of the configuration, for tests and diagnostics.
    std::size_t getReadDelay (std::size_t line) const noexcept { return readDelay[line]; }
    std::size_t getLineLength (std::size_t line) const noexcept { return lines[line].buffer.size(); }
    T getLineGain (std::size_t line) const noexcept { return lineGain[line]; }
    const FxExpLowpass<T>& getDamping (std::size_t index) const noexcept { return damping[index]; }
    T getWet() const noexcept { return wet; }
    T getDry() const noexcept { return dry; }
    T getHalfWidth() const noexcept { return halfWidth; }
    T getDiffusion() const noexcept { return diffusion; }
    T getInputGain() const noexcept { return inputGain; }
    T getGroupGain() const noexcept { return groupGain; }

private:
    struct InputSection
    {
        T z1 = 0, z2 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    struct Rotation
    {
        T cos = 0, sin = 0;
    };

    T input (T x) noexcept
    {
        x *= inputGain;
        for (std::size_t i = 0; i < kInputSections; ++i)
        {
            auto& q = inputSections[i];
            // Direct form II with b0 = 1; y = x + (b1 z1 + b2 z2 - (a1 z1
            // + a2 z2)), the input's one add away from the output.
            const T feedback = q.a1 * q.z1 + q.a2 * q.z2;
            const T w = x - feedback;
            x = x + ((q.b1 * q.z1 + q.b2 * q.z2) - feedback);
            q.z2 = q.z1;
            q.z1 = w;
            if (i == kInputSections / 2 - 1)
                x *= groupGain;
        }
        return x;
    }

    // The loop for one sample: the new, damped line outputs into s.
    void loop (T u, T* s) noexcept
    {
        const T* o = lineOut;
        const T c1 = rotation[0].cos, s1 = rotation[0].sin;
        const T c2 = rotation[1].cos, s2 = rotation[1].sin;
        const T c3 = rotation[2].cos, s3 = rotation[2].sin;

        // Householder reflections of the long lines of each half.
        const T m = (o[4] + o[5] + o[6] + o[7]) * T (0.5);
        const T t4 = o[4] - m, t5 = o[5] - m, t6 = o[6] - m, t7 = o[7] - m;
        const T n = (o[12] + o[13] + o[14] + o[15]) * T (0.5);
        const T t12 = o[12] - n, t13 = o[13] - n, t14 = o[14] - n, t15 = o[15] - n;

        // The dispersion chains, a section at a time.
        const T e[kChains] = { c3 * t7 - s3 * o[1] + u, c2 * t4 - s2 * o[2], c3 * t15 - s3 * o[9] + u,
                               c2 * t12 - s2 * o[10] };
        Chains x[kPacks] {};
        for (std::size_t c = 0; c < kChains; ++c)
            x[packOf (c)][laneOf (c)] = e[c];
        for (std::size_t pack = 0; pack < kPacks; ++pack)
        {
            // Direct form II, with y = b0 w + b1 z1 + b2 z2 taken as
            // b0 x + (b1 - b0 a1) z1 + (b2 - b0 a2) z2. The chain runs on
            // its value divided by the product of the b0 so far, so the
            // input passes a single add per section on its way through (the
            // twenty sections in series are what bound the network's
            // speed); the section's own input, which only its state needs,
            // is that value scaled back beside the chain.
            Chains t = x[pack];
            for (auto& q : dispersion[pack])
            {
                const Chains w = q.inputScale * t - (q.a1 * q.z1 + q.a2 * q.z2);
                t = t + (q.c1 * q.z1 + q.c2 * q.z2);
                q.z2 = q.z1;
                q.z1 = w;
            }
            x[pack] = chainGain[pack] * t;
        }
        T p[kChains];
        for (std::size_t c = 0; c < kChains; ++c)
            p[c] = x[packOf (c)][laneOf (c)];

        const T d = diffusion, dd = T (1) - diffusion;
        const T in[kLines] = {
            dd * e[0] + d * p[0], c1 * o[3] - s1 * o[0],  c1 * o[0] + s1 * o[3],  dd * e[1] + d * p[1],
            t5,                   s2 * t4 + c2 * o[2],    c3 * o[1] + s3 * t7,    t6,
            dd * e[2] + d * p[2], c1 * o[11] - s1 * o[8], c1 * o[8] + s1 * o[11], dd * e[3] + d * p[3],
            t13,                  s2 * t12 + c2 * o[10],  c3 * o[9] + s3 * t15,   t14,
        };

        // Write, advance, then read: a delay of 1 is the sample just written.
        for (std::size_t k = 0; k < kLines; ++k)
        {
            auto& line = lines[k];
            T* buffer = line.buffer.data();
            const std::size_t length = line.buffer.size();
            std::size_t w = static_cast<std::size_t> (line.writeIndex);
            buffer[w] = in[k];
            w = w + 1 == length ? 0 : w + 1;
            line.writeIndex = w;
            const std::size_t delay = readDelay[k];
            s[k] = buffer[w >= delay ? w - delay : w + length - delay];
        }

        for (std::size_t i = 0; i < kDampedLines; ++i)
        {
            auto& lp = damping[i];
            T& x = s[springreverbtables::kDampedLine[i]];
            x = lp.b0 * x - lp.a1 * lp.state;
            lp.state = x;
        }
        s[0] *= lineGain[0];
        s[3] *= lineGain[3];
        s[8] *= lineGain[8];
        s[11] *= lineGain[11];

        for (std::size_t k = 0; k < kLines; ++k)
            lineOut[k] = s[k];
    }

    T lineOut[kLines] {};
    T decay = 0;
    T dampingFrequency = 0;
    T wet = 0;
    T dry = 1;
    T halfWidth = 0;
    T diffusion = 0;
    std::array<FxDelayLine<T>, kLines> lines;
    InputSection inputSections[kInputSections] {};
    T inputGain = 0;
    T groupGain = 0;
    // The chains' sections side by side: dispersion[pack][i] holds section
    // i of the chains of one vector (all four in float, two in double), each
    // lane an FxBiquad's coefficients and state stored by field, so a step
    // of those chains is one vector operation.
    using Chains = typename springreverbtables::ChainVector<T>::type;
    static constexpr std::size_t kPacks = springreverbtables::ChainVector<T>::packs;
    static constexpr std::size_t packOf (std::size_t chain) noexcept { return kPacks == 1 ? 0 : 1 - chain % 2; }
    static constexpr std::size_t laneOf (std::size_t chain) noexcept { return kPacks == 1 ? chain : chain / 2; }
    // inputScale is the product of the b0 before the section; c1 and c2 are
    // b1 - b0 a1 and b2 - b0 a2 over the product up to and with it.
    struct DispersionStep
    {
        Chains z1 {}, z2 {}, a1 {}, a2 {}, c1 {}, c2 {}, inputScale {};
    };
    DispersionStep dispersion[kPacks][kChainSections] {};
    // The product of every section's b0, per chain.
    Chains chainGain[kPacks] {};
    FxExpLowpass<T> damping[kDampedLines] {};
    std::size_t readDelay[kLines] {};
    Rotation rotation[3] {};
    T lineGain[kLines] {};
};

extern template class SpringReverbNetwork<float>;
extern template class SpringReverbNetwork<double>;
