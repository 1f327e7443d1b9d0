#include "circuits/effects/frequencymodulator.h"
#include "tests/circuits/effects/modulationtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dynamics_modulator_tests
{
namespace
{

// The frequency modulator: its output against sin(n x step) with the
// oscillator's 6.28318, the tempo-synchronised rates measured from zero
// crossings, and the 50 ms glides.
namespace
{
using qvtest::modulation::rig;

constexpr double kTwoPi = 6.28318; // as the oscillator takes it

// Upward zero crossings of `count` mono samples of a constant input 1,
// turned into a frequency in Hz from the first to the last crossing.
template <class C>
double measuredFrequency (rig<C>& r, int count)
{
    double first = -1, last = -1;
    int crossings = 0;
    float previous = r.mono (1.0f);
    for (int n = 1; n < count; ++n)
    {
        const float y = r.mono (1.0f);
        if (previous < 0.0f && y >= 0.0f)
        {
            const double at = n - 1 + previous / (previous - y);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
        previous = y;
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) / ((last - first) / r.circuit.sampleRate);
}

template <typename T>
void freeRunningSine (double hz, double fs)
{
    SCOPED_TRACE (testing::Message() << hz << " Hz at " << fs);
    rig<frequencymodulator<T>> r (fs);
    r.set ("fFrequency", hz);
    r.prepare();
    const double step = hz * kTwoPi / fs;
    for (int n = 0; n < 20000; ++n)
        ASSERT_NEAR (r.mono (0.5f), 0.5 * std::sin (n * step), 1e-6) << n;
}
} // namespace

TEST (DynamicsModulator, FreeRunningOutputIsTheSineOfItsRate)
{
    freeRunningSine<float> (10.0, 44100.0);
    freeRunningSine<double> (440.0, 48000.0);
    freeRunningSine<double> (3000.0, 96000.0);

    rig<frequencymodulator<double>> r (48000.0);
    r.set ("fFrequency", 440.0);
    r.prepare();
    EXPECT_NEAR (measuredFrequency (r, 48000), 440.0 * kTwoPi / (2 * 3.141592653589793), 1e-3);
}

TEST (DynamicsModulator, SynchronisedRatesFollowTheTempo)
{
    struct syncCase
    {
        double tempo;
        int index;
        double expectedHz; // tempo / 60 / beats
    };
    const syncCase cases[] = {
        { 120.0, 10, 2.0 },     // one beat
        { 120.0, 5, 8.0 },      // 1/4
        { 90.0, 2, 18.0 },      // 1/12
        { 120.0, 20, 0.5 },     // held to 16: four beats
        { 120.0, -3, 64.0 },    // held to 0: 1/32
    };
    const double scale = kTwoPi / (2 * 3.141592653589793);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tempo << " bpm, index " << c.index);
        rig<frequencymodulator<float>> r (48000.0);
        r.set ("fFrequency", 1000.0);
        r.circuit.addParameter ("fTempo", c.tempo, true);
        r.set ("iSync", 1);
        r.set ("iSyncIndex", c.index);
        // A prepare keeps the synchronised rate: the module sends its tempo
        // again only when the tempo changes.
        r.prepare();
        EXPECT_NEAR (measuredFrequency (r, static_cast<int> (48000 * 5 / c.expectedHz)), c.expectedHz * scale,
                     1e-3 * c.expectedHz);
        r.set ("iSync", 0);
        EXPECT_NEAR (measuredFrequency (r, 4800), 1000.0 * scale, 0.1);
    }

    // No tempo: the oscillator stands still.
    rig<frequencymodulator<double>> r (48000.0);
    r.prepare();
    for (int n = 0; n < 100; ++n)
        r.mono (1.0f);
    r.set ("iSync", 1);
    EXPECT_EQ (r.circuit.getIncrement(), 0.0);
    const float held = r.mono (1.0f);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (r.mono (1.0f), held);
    EXPECT_NEAR (held, std::sin (100 * 10.0 * kTwoPi / 48000.0), 1e-6);
}

TEST (DynamicsModulator, DepthAndOffsetGlideOverFiftyMilliseconds)
{
    rig<frequencymodulator<double>> r (48000.0);
    r.prepare();
    r.set ("fAmplitude", 0.0);
    int n = 0;
    while (r.circuit.getAmplitude() > 0.0f && n < 100000)
    {
        r.mono (1.0f);
        ++n;
    }
    EXPECT_NEAR (n, 2400, 1);

    // Amplitude 0, offset 1: the input passes once the glide is done.
    r.set ("fOffset", 1.0);
    for (int k = 0; k < 2500; ++k)
        r.mono (0.3f);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ (r.mono (0.3f), 0.3f);

    // Tremolo from silence to full level; one oscillator for both channels.
    r.set ("fAmplitude", 0.5);
    r.set ("fOffset", 0.5);
    r.circuit.reset(); // jump to the targets
    float lowest = 1, highest = 0;
    for (int k = 0; k < 4800; ++k)
    {
        const auto [l, rr] = r.stereo (1.0f, -2.0f);
        EXPECT_EQ (rr, -2.0f * l);
        lowest = std::min (lowest, l);
        highest = std::max (highest, l);
    }
    EXPECT_NEAR (lowest, 0.0f, 1e-4);
    EXPECT_NEAR (highest, 1.0f, 1e-4);

    // A rate change: the glides land, the phase restarts.
    r.set ("fAmplitude", 1.0);
    r.circuit.sampleRateChanged();
    EXPECT_EQ (r.circuit.getAmplitude(), 1.0f);
    EXPECT_EQ (r.circuit.getPhase(), 0.0);
}

TEST (DynamicsModulator, TenMinutesOnTheUnwrappedPhaseStayClean)
{
    const double fs = 48000.0, hz = 440.0;
    rig<frequencymodulator<double>> r (fs);
    r.set ("fFrequency", hz);
    r.prepare();
    const int count = static_cast<int> (fs * 600);
    for (int n = 0; n < count; ++n)
        r.mono (1.0f);
    // The phase grows without wrapping, and the sine it gives stays exact.
    const double step = hz * kTwoPi / fs;
    EXPECT_NEAR (r.circuit.getPhase(), count * step, 1e-2);
    const double start = r.circuit.getPhase();
    for (int n = 0; n < 4800; ++n)
        ASSERT_NEAR (r.mono (1.0f), std::sin (start + n * step), 1e-6) << n;
}
} // namespace
} // namespace dynamics_modulator_tests
