#include "tests/engine/ampchain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ampaliasing_tests
{
namespace
{

using namespace enginetest;

// Aliasing as a player hears it: each bundled amplifier at its highest gain,
// followed by the cabinet the editor puts behind it, plays a loud sine
// through the engine at 48 kHz. A harmonic above the Nyquist frequency of
// the rate a stage runs at folds back to a frequency that is no harmonic of
// the sine; the loudest such component below 8 kHz is measured against the
// fundamental.
//
// At full gain a sine at the guitar DI's peak drives the power stage, the
// splitter in front of it and on the 7410 the lead preamp so far into
// clipping that the output is nearly square: its harmonics fall by only
// 6 dB an octave far past 100 kHz, and what folds back from them lies 20 to
// 30 dB under the fundamental even with the module at twice the host rate
// (run at 384 kHz the British amp still folds 58 dB under, the Fox 37). The
// module's doubled rate is the only oversampling that reaches the power
// stage and the splitter: an oversampled circuit feeds all its In pins from
// one resampled value, which would drive both halves of a push-pull pair
// with the same phase. Each amp's limit sits 3 dB over what it keeps with
// the doubled rate; at the host rate each folds 7 to 12 dB louder.
//
// The digital amps run at the host rate. At full gain the two bass heads
// put a sine of 0.5 some 50 dB into their front ends, and their bass
// cabinet falls steeply above 3 kHz, taking more off the high sines'
// fundamentals than off what folds below them: from the top of the sweep
// the Granite head folds about 11 dB under the fundamental, the Pocket head
// about 14 dB, the combo 26 dB. The device-brand amplifiers oversample
// inside their amp simulation: from 24 dB under (the scooped tube bass
// head) to 60 dB (the class-A 30 W combo), the high-gain heads 25 to 31
// dB; each limit sits 3 dB over what it keeps.
namespace
{
constexpr double rate = 48000.0;

// Sines whose period divides the rate fold onto their own harmonics (1, 1.5,
// 2, 3 and 4 kHz), the others between them.
const double sines[] = { 1000.0, 1237.0, 1500.0, 1789.0, 2000.0, 2311.0, 2500.0, 2777.0,
                         3000.0, 3217.0, 3517.0, 4000.0, 4159.0, 4500.0, 4733.0, 5000.0 };

// The guitar DI's peak.
constexpr double drive = 0.5;
constexpr double foldsBelowHz = 8000.0;
// Below this lie the signal's DC and the window's skirt around it.
constexpr double lowestHz = 40.0;
// 0.68 s: bins of 1.5 Hz.
constexpr int fftSize = 1 << 15;

qvtest::spectrum::Peak worstFold (const std::vector<float>& y, double hz)
{
    const auto p = qvtest::spectrum::power (y.data() + y.size() - fftSize, fftSize);
    return qvtest::spectrum::loudestNonHarmonic (p, rate, hz, lowestHz, foldsBelowHz);
}

class AmpAliasingTest : public AmpChainTest, public ::testing::WithParamInterface<qvtest::BundledAmp>
{
protected:
    // count samples of a sine through the engine.
    std::vector<float> play (double hz, int count)
    {
        std::vector<float> out ((size_t) count);
        for (int i = 0; i < count; ++i)
            out[(size_t) i] = (float) (drive * std::sin (2.0 * qvtest::spectrum::pi * hz * i / rate));
        AmpChainTest::play (out.data(), count);
        return out;
    }
};
} // namespace

// The measure itself: a float sine alone shows nothing but the window's side
// lobes and the float's rounding, and a component 40 dB under it is found at
// its level and place.
TEST (AmpAliasingMeasure, FindsAFoldAndNothingInAPureSine)
{
    for (const double hz : { 1000.0, 3517.0, 4733.0 })
    {
        std::vector<float> x ((size_t) fftSize);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) (drive * std::sin (2.0 * qvtest::spectrum::pi * hz * (double) i / rate));
        EXPECT_LT (worstFold (x, hz).dB, -110.0) << hz;
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += (float) (drive * 0.01 * std::sin (2.0 * qvtest::spectrum::pi * 1238.0 * (double) i / rate));
        const auto fold = worstFold (x, hz);
        EXPECT_NEAR (fold.dB, -40.0, 0.5) << hz;
        EXPECT_NEAR (fold.hz, 1238.0, 2.0) << hz;
    }
}

TEST_P (AmpAliasingTest, FoldsAtFullGainStayUnderTheAmpsLimit)
{
    const auto& amp = GetParam();
    auto* module = insertWithCabinet (amp);
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->getResampleMode(), amp.doubledRate ? 1 : 0);
    turn (*module, amp.fullGain);
    // The knobs glide to their places over 0.9 s.
    play (sines[0], (int) (1.5 * rate));

    qvtest::spectrum::Peak worst;
    double worstSine = 0.0;
    float peak = 0.0f;
    for (const double hz : sines)
    {
        const auto y = play (hz, (int) (0.4 * rate) + fftSize);
        for (size_t i = y.size() - (size_t) fftSize; i < y.size(); ++i)
            peak = std::max (peak, std::abs (y[i]));
        const auto fold = worstFold (y, hz);
        std::printf ("[alias] %s %.0f Hz: %.1f dB at %.0f Hz\n", amp.folder, hz, fold.dB, fold.hz);
        EXPECT_LT (fold.dB, amp.foldLimitDb) << hz << " Hz folds to " << fold.hz << " Hz";
        if (fold.dB > worst.dB)
        {
            worst = fold;
            worstSine = hz;
        }
    }
    std::printf ("[alias] %s worst: %.1f dB, %.0f Hz folded to %.0f Hz; output peak %.3f\n", amp.folder, worst.dB,
                 worstSine, worst.hz, peak);
    // The engine's output limiter would add a distortion of its own.
    EXPECT_LT (peak, 0.75f);
}

INSTANTIATE_TEST_SUITE_P (BundledAmps, AmpAliasingTest, ::testing::ValuesIn (qvtest::bundledAmps()),
                          [] (const ::testing::TestParamInfo<qvtest::BundledAmp>& info) { return info.param.folder; });
} // namespace
} // namespace ampaliasing_tests
