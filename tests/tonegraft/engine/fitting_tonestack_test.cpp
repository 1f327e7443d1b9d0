// The clone plays its tone stack after everything the fit designs, so the
// fit divides the stack's response at the match tone out of the post
// filter. The magnitude it divides by must be the one the stack plays.

#include "tonegraft/engine/analysis/fittingkernels.h"
#include "tonegraft/engine/analysis/transferestimator.h"

#include "clones/toneblocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace fitting_tonestack_tests
{
namespace
{
using namespace kvtTG;

constexpr float rate = 48000.0f;
constexpr std::uint32_t n = 16384;

// The stack's steady-state gain for a sine at a frequency, from its output
// over the last whole second of three.
double playedGain (const ToneStackSettings<float>& tone, double frequency)
{
    auto settings = tone;
    ToneStack<float> stack;
    stack.settings = &settings;
    stack.prepare (rate);
    stack.update();
    const int total = int (3 * rate), from = int (2 * rate);
    double in = 0, out = 0;
    for (int i = 0; i < total; ++i)
    {
        const double x = std::sin (2.0 * 3.141592653589793 * frequency * i / rate);
        const double y = stack.processSample (float (x));
        if (i >= from)
        {
            in += x * x;
            out += y * y;
        }
    }
    return std::sqrt (out / in);
}
} // namespace

TEST (FittingToneStack, MagnitudeIsWhatTheStackPlaysAtEveryMatchTone)
{
    struct Case
    {
        float bass, mid, treble, presence;
        int mode;
    };
    const Case cases[] = { { 5, 5, 5, 5, 0 }, { 0, 10, 0, 5, 0 }, { 10, 0, 10, 0, 0 }, { 2, 8, 3, 9, 3 }, { 5, 5, 5, 5, 1 } };
    for (const auto& c : cases)
    {
        ToneStackSettings<float> tone;
        tone.bass = c.bass;
        tone.mid = c.mid;
        tone.treble = c.treble;
        tone.presence = c.presence;
        tone.tone = c.mid;
        tone.toneStackMode = c.mode;
        const auto magnitude = toneStackMagnitude (tone, rate, n);
        ASSERT_EQ (magnitude.size(), n / 2);
        for (double f : { 80.0, 250.0, 500.0, 1000.0, 3000.0, 8000.0 })
        {
            SCOPED_TRACE (testing::Message() << c.bass << "," << c.mid << "," << c.treble << "," << c.presence << " mode "
                                             << c.mode << " at " << f << " Hz");
            const double want = 20.0 * std::log10 (playedGain (tone, f));
            const double got = 20.0 * std::log10 (magnitudeAt (magnitude, float (f), rate));
            EXPECT_NEAR (got, want, 0.25);
        }
    }
    EXPECT_TRUE (toneStackMagnitude ({}, rate, 1000).empty()) << "not a power of two";
}

// A device that is the tone stack itself, estimated against a plain model
// with the stack divided out, leaves a flat filter: the clone playing the
// filter and then its stack is the device.
TEST (FittingToneStack, EstimateWithTheStackRemovedIsFlatForADeviceThatIsTheStack)
{
    ToneStackSettings<float> tone;
    tone.bass = 0;
    tone.mid = 10;
    tone.treble = 0;
    auto settings = tone;
    ToneStack<float> stack;
    stack.settings = &settings;
    stack.prepare (rate);
    stack.update();

    std::vector<double> x (n * 6), y (x.size());
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        x[i] = double (state >> 8) / double (1u << 24) - 0.5;
        y[i] = stack.processSample (float (x[i]));
    }
    TransferEstimator plain (rate), removed (rate);
    for (auto* e : { &plain, &removed })
    {
        e->feedInput (x.data(), x.size());
        e->feedOutput (y.data(), y.size());
    }
    const auto& shaped = plain.estimate (rate);
    const auto& flat = removed.estimate (rate, toneStackMagnitude (tone, rate, n));
    const auto at = [] (const TransferEstimate& e, double f) {
        return 20.0 * std::log10 (e.magnitude[TransferEstimator::bin (f, rate, n)]);
    };
    double shapedSpread = 0, flatSpread = 0;
    for (double f : { 100.0, 300.0, 1000.0, 3000.0, 6000.0 })
    {
        shapedSpread = std::max (shapedSpread, std::abs (at (shaped, f) - at (shaped, 1000.0)));
        flatSpread = std::max (flatSpread, std::abs (at (flat, f) - at (flat, 1000.0)));
    }
    EXPECT_GT (shapedSpread, 3.0) << "the stack shapes the plain estimate";
    EXPECT_LT (flatSpread, 0.5) << "shaped by " << shapedSpread << " dB";
}
} // namespace fitting_tonestack_tests
