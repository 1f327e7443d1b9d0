/*
 * Scales one block in place by a gain carried over from the previous block. A block whose peak
 * passes the threshold steers the gain towards what that peak needs; a quieter one lets it recover
 * towards 1. Blocks must therefore arrive in order on one instance per stream.
 */
#pragma once

// The output limiter as it was before it limited by its gain (a raised-cosine
// glide to each block's peak), kept as the reference its cost is held to.
#include "engine/enginestages.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qvbench
{
struct priorlimiter
{
    float gain = 1.0f;
    float amount = 0.0f;

    void process (float* left, float* right, int count, int channels, float threshold, float blockPeak,
                  float levelDecay) noexcept
    {
        if (! (threshold > 0.0f) || ! std::isfinite (threshold))
            return;
        if (left == nullptr || count < 0)
            count = 0;
        const bool both = channels > 1 && right != nullptr;
        float g = gain;
        if (! std::isfinite (g))
            g = 1.0f;
        g = std::max (g, FLT_MIN);
        if (! std::isfinite (amount))
            amount = 0.0f;
        const float d = (levelDecay >= 0.0f && levelDecay <= 1.0f) ? levelDecay : (levelDecay > 1.0f ? 1.0f : 0.0f);
        const float T = threshold;
        float m = 0.0f;
        int n = 0;
        if (blockPeak > T)
        {
            amount = 1.0f;
            for (int i = 0; i < count; ++i)
            {
                const float a = std::abs (left[i]);
                // The strict comparison keeps the first of equal peaks, so the glide ends at the
                // earliest one; NaN and infinity fail the test.
                if (a > m && a <= FLT_MAX)
                {
                    m = a;
                    n = i;
                }
                if (both)
                {
                    const float b = std::abs (right[i]);
                    if (b > m && b <= FLT_MAX)
                    {
                        m = b;
                        n = i;
                    }
                }
            }
        }
        else
        {
            amount *= d;
            if (g >= 1.0f)
            {
                gain = 1.0f;
                return;
            }
            // Aiming below T lets recovery reach exactly 1 instead of creeping up to it, since the
            // target is capped at 1.
            m = 0.99f * T;
            n = count - 1;
        }
        const float ceiling = T / g;
        // T / g is the peak the current gain just brings to T. With T 0.5, g 0.5, d 0.9 and m
        // 0.495, m becomes 0.9495 and the gain rises to about 0.527.
        if (m < ceiling)
            m = (1.0f - d) * m + d * ceiling;
        float target = std::min (T / m, 1.0f);
        if (! (target >= FLT_MIN))
            target = FLT_MIN;
        // A peak on the first sample gives n = 0: no glide, the target applies at once.
        const float phaseStep = n > 0 ? 3.1415f / (float) n : 0.0f;
        double phase = 0.0;
        float applied = g;
        for (int i = 0; i < count; ++i)
        {
            if (i < n)
            {
                const double t = (std::cos (phase) + 1.0) * 0.5;
                applied = (float) ((1.0 - t) * target + t * g);
                phase += phaseStep;
            }
            else
                applied = target;
            left[i] = qv::holdAtCeiling (left[i] * applied, T);
            if (both)
                right[i] = qv::holdAtCeiling (right[i] * applied, T);
        }
        gain = count > 0 ? applied : g;
    }
};
} // namespace qvbench
