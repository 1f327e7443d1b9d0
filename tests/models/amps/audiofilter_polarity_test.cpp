// The impulse-invariant second-order low-pass (kind 30) keeps the signal's
// polarity: a constant comes out with the same sign and about unit gain,
// as it does through the Butterworth low-pass of the same corner.
#include "models/amps/frame/audiofilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace audiofilter_polarity_test_tests
{
namespace
{
using kvtPX::AudioFilter;

template <typename T>
T settled (int type, double fc, double q, double fs)
{
    AudioFilter<T> f;
    auto& p = f.settings();
    p.filterType = type;
    p.frequency = static_cast<T> (fc);
    p.q = static_cast<T> (q);
    p.gainDb = T (0);
    f.prepare (static_cast<T> (fs));
    T y = 0;
    for (int i = 0; i < static_cast<int> (fs); ++i)
        y = f.processSample (T (0.5));
    return y;
}

TEST (AudioFilterPolarity, ImpulseInvariantLowpassPassesDCWithItsSign)
{
    for (double fs : { 22050.0, 48000.0, 192000.0 })
        for (double fc : { 80.0, 500.0, 2000.0 })
            for (double q : { 0.6, 0.707, 2.0 })
            {
                SCOPED_TRACE (::testing::Message() << fs << " Hz, fc " << fc << ", q " << q);
                // Impulse invariance matches the analogue gain at DC only as
                // the corner falls far below the rate.
                const double tolerance = 0.5 * 2.0 * M_PI * fc / fs + 1e-3;
                // Float poles this close to 1 move the gain by about 1 %.
                EXPECT_NEAR (settled<float> (30, fc, q, fs), 0.5f, 0.5 * tolerance + 0.01);
                EXPECT_NEAR (settled<double> (30, fc, q, fs), 0.5, 0.5 * tolerance);
            }
}
} // namespace
} // namespace audiofilter_polarity_test_tests
