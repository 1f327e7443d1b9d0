#pragma once

// What the octave-voice models (octaves down, octaves up) share in their
// tests: each voice alone at full mix, its partial found at its ratio of the
// input's frequency.
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace octavechecks
{
// A sine of f Hz for `seconds` at 48 kHz, voice A alone, then voice B alone,
// both at full mix: the peak of the spectrum between `from` and `from +
// span` seconds lies within 1 % of ratioA f (ratioB f), and the voice's
// partial stands `dominance` times above what is left at f.
template <class Core>
void expectVoicesAtTheirRatios (const char* levelA, const char* levelB, double f, double seconds, double from,
                                double span, double ratioA, double ratioB, double dominance)
{
    using T = typename Core::sample_type;
    constexpr double rate = 48000.0;
    const auto x = fxsignals::sine (f, rate, std::size_t (rate * seconds), 0.5);
    const struct
    {
        double a, b, ratio;
    } rows[] = { { 1.0, 0.0, ratioA }, { 0.0, 1.0, ratioB } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.ratio);
        Core core;
        core.setParameter (levelA, T (row.a));
        core.setParameter (levelB, T (row.b));
        core.setParameter ("fMix", T (1));
        core.prepare (T (rate));
        const auto y = fxsignals::runMono (core, x);
        const std::size_t start = std::size_t (rate * from), n = std::size_t (rate * span);
        const double peak = fxsignals::peakFrequency (y, start, n, rate, 100.0, 1500.0);
        EXPECT_NEAR (peak, row.ratio * f, row.ratio * f * 0.01);
        EXPECT_GT (fxsignals::magnitudeAt (y, start, n, rate, row.ratio * f),
                   dominance * fxsignals::magnitudeAt (y, start, n, rate, f));
    }
}
} // namespace octavechecks
