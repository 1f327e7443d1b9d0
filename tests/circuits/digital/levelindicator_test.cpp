#include "circuits/digital/levelindicator.h"
#include "tests/circuits/digital/digitaltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace levelindicator_tests
{
namespace
{

namespace
{
template <typename T>
struct meter : qvtest::circuitRig<simple_level_indicator<T>>
{
    explicit meter (double rate = 48000.0)
        : qvtest::circuitRig<simple_level_indicator<T>> (rate, juce::ValueTree ("circuit"), "simple_level_indicator")
    {
    }
    double left() { return (double) this->circuit.getStoredValue ("m_fLevelsLeft"); }
    double right() { return (double) this->circuit.getStoredValue ("m_fLevelsRight"); }
};

template <typename T>
void checkSilenceAndNormalisation()
{
    for (double norm : { 0.0, 6.0, -3.5 })
    {
        meter<T> m;
        m.set ("m_fNormalizationDb", norm);
        m.prepare();
        EXPECT_NEAR (m.left(), -128.0 + norm, 1e-4);
        EXPECT_NEAR (m.right(), -128.0 + norm, 1e-4);
        for (int i = 0; i < 4800; ++i)
            m.stereo (0.0f, 0.0f);
        EXPECT_NEAR (m.left(), -128.0 + norm, 1e-4);
        // A written level value is no input: the reading stays.
        m.set ("m_fLevelsLeft", 12.0);
        m.circuit.addParameter ("m_fLevelsRight", 12.0, true);
        EXPECT_NEAR (m.left(), -128.0 + norm, 1e-4);
        EXPECT_NEAR (m.right(), -128.0 + norm, 1e-4);
    }
}

// The detector settles at the mean of |x|: the value for a constant, for a
// sine the mean over its samples (2A/pi less the sampling's small deficit).
// Compared as amplitudes: the float twin's 100 Hz sections, recursing with
// the 0.1 flush, hold about 2e-4 absolute.
template <typename T>
void checkReadings()
{
    struct row
    {
        const char* what;
        double amplitude;
        bool sine;
    };
    const row rows[] = {
        { "dc +1", 1.0, false }, { "dc -1", -1.0, false }, { "dc 0.01", 0.01, false },
        { "sine 1", 1.0, true }, { "sine 0.1", 0.1, true },
    };
    const double tolerance = std::is_same_v<T, float> ? 5e-4 : 5e-6;
    auto amplitudeOf = [] (double reading) { return std::exp (reading / 8.656) - 3.7835582e-7; };
    for (const auto& r : rows)
    {
        meter<T> m;
        m.prepare();
        // 1 kHz for 1 s, then read over one period of 48 samples: the 2 kHz
        // ripple of the rectified sine is about 100 dB down.
        double lo = 1e9, hi = -1e9, mean = 0.0;
        for (int i = 0; i < 48000 + 48; ++i)
        {
            const float x = r.sine ? (float) (r.amplitude * std::sin (2.0 * M_PI * 1000.0 * i / 48000.0))
                                   : (float) r.amplitude;
            m.stereo (x, -0.5f * x);
            if (i >= 48000)
            {
                lo = std::min (lo, m.left());
                hi = std::max (hi, m.left());
                mean += std::abs ((double) x) / 48.0;
            }
        }
        if (r.sine)
        {
            EXPECT_NEAR (mean, 2.0 * std::abs (r.amplitude) / M_PI, 1e-3 * std::abs (r.amplitude));
        }
        EXPECT_NEAR (amplitudeOf (lo), mean, tolerance) << r.what;
        EXPECT_NEAR (amplitudeOf (hi), mean, tolerance) << r.what;
        EXPECT_NEAR (amplitudeOf (m.right()), 0.5 * mean, tolerance) << r.what;
    }

    // On the dB scale: a full-scale sine reads about -3.9 dB, a constant 1
    // a hair above 0 dB.
    meter<T> m;
    m.prepare();
    for (int i = 0; i < 48000; ++i)
        m.stereo ((float) std::sin (2.0 * M_PI * 1000.0 * i / 48000.0), 1.0f);
    EXPECT_NEAR (m.left(), -3.92, 0.01);
    EXPECT_NEAR (m.right(), 0.0, (std::is_same_v<T, float> ? 5e-3 : 1e-5));
    if (std::is_same_v<T, double>)
    {
        EXPECT_GT (m.right(), 0.0);
    }
}
} // namespace

TEST (LevelIndicator, SilenceReadsMinus128PlusNormalisation)
{
    checkSilenceAndNormalisation<float>();
    checkSilenceAndNormalisation<double>();
}

TEST (LevelIndicator, ReadingsOfConstantsAndSines)
{
    checkReadings<float>();
    checkReadings<double>();
}

TEST (LevelIndicator, MonoLeavesRightAndPassesBitExact)
{
    meter<double> m;
    m.prepare();
    for (float x : { 0.1f, -0.7f, 1.0e-30f, 0.3333333f, 123.456f })
    {
        m.mono (x);
        EXPECT_EQ (m.circuit.getOutputValuePtr (0)[0], x);
        EXPECT_EQ (m.circuit.getOutputValuePtr (0)[1], x);
        m.stereo (x, -x);
        EXPECT_EQ (m.circuit.getOutputValuePtr (0)[0], x);
        EXPECT_EQ (m.circuit.getOutputValuePtr (0)[1], -x);
    }

    meter<float> mono;
    mono.prepare();
    for (int i = 0; i < 4800; ++i)
        mono.mono (1.0f);
    EXPECT_NEAR (mono.left(), 0.0, 5e-3);
    EXPECT_NEAR (mono.right(), -128.0, 1e-4);
}

TEST (LevelIndicator, UndershootReadsLowestValue)
{
    meter<float> m;
    m.set ("m_fNormalizationDb", 6.0);
    m.prepare();
    for (int i = 0; i < 4800; ++i)
        m.stereo (1.0f, 1.0f);
    // The smoothing overshoots below 0 after the drop; no log of a negative.
    double lowest = 0.0;
    for (int i = 0; i < 4800; ++i)
    {
        m.stereo (0.0f, 0.0f);
        ASSERT_FALSE (std::isnan (m.left()));
        lowest = std::min (lowest, m.left());
    }
    EXPECT_EQ (lowest, (double) (-3.4028235e38f + 6.0f));
}

TEST (LevelIndicator, CornerFollowsParameterAndStaysBelowHalfRate)
{
    meter<double> m;
    m.prepare();
    EXPECT_EQ (m.circuit.smoothing1.frequency, 100.0);
    m.set ("m_fLP", 1000.0);
    EXPECT_EQ (m.circuit.smoothing1.frequency, 1000.0);
    EXPECT_EQ (m.circuit.smoothing2.frequency, 1000.0);

    m.set ("m_fLP", 40000.0);
    EXPECT_LT (m.circuit.smoothing2.frequency, 24000.0);
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        m.stereo ((i & 1) ? 1.0f : -1.0f, 0.0f);
        peak = std::max (peak, m.left());
    }
    EXPECT_LT (peak, 6.0);
    EXPECT_TRUE (std::isfinite (peak));
}
} // namespace
} // namespace levelindicator_tests
