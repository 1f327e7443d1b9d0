#include "models/effects/delay/bbddelay.h"
#include "models/effects/pitch/pitchdelay.h"
#include "models/effects/reverb/shimmer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace fxtails_tests
{
namespace
{

// The tails the long delays and reverbs report, which keep their module
// running after the input has gone quiet: the 60 dB time of an echo loop,
// and what the models make of it.

// loop (1 + 3 / -log10 |g|) within the cap; no loop no tail, a loop that
// does not decay (or a NaN gain) the cap.
TEST (FxTails, FeedbackLoopSixtyDecibelTime)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double loop, gain, seconds;
    };
    for (const Case& k : std::vector<Case> { { 1.0, 0.1, 4.0 },
                                             { 1.0, 0.0, 1.0 },
                                             { 0.5, -0.5, 0.5 * (1.0 + 3.0 / std::log10 (2.0)) },
                                             { 0.5, 0.999, 30.0 },
                                             { 1.0, 1.0, 30.0 },
                                             { 1.0, -3.0, 30.0 },
                                             { 1.0, nan, 30.0 },
                                             { 0.0, 0.5, 0.0 },
                                             { nan, 0.5, 0.0 } })
        EXPECT_NEAR (fxFeedbackTailSeconds (k.loop, k.gain, 30.0), k.seconds, 1e-12) << k.loop << " " << k.gain;
}

template <class Core>
double settledTail (std::initializer_list<std::pair<const char*, double>> knobs)
{
    using T = typename Core::sample_type;
    Core core;
    for (const auto& [name, value] : knobs)
        core.setParameter (name, T (value));
    core.prepare (T (48000));
    for (int i = 0; i < 48000; ++i)
    {
        T v = T (0);
        core.processMono (v);
    }
    return core.tailSeconds();
}

// The shimmer: its pre-delay, then a reverb whose loop loses at least
// 1 - 0.99 t per 0.3 s pass. The bucket-brigade and pitch delays: their
// delay time at their loop gain, longer with more feedback, capped.
TEST (FxTails, LongDelaysAndReverbsReportTheirTail)
{
    const double shimmerDefault = 0.05 + fxFeedbackTailSeconds (0.3, 0.99 * 0.7, 30.0);
    EXPECT_NEAR (settledTail<ZEPH_Shimmer<float>> ({}), shimmerDefault, 1e-5);
    EXPECT_NEAR (settledTail<ZEPH_Shimmer<float>> ({ { "fDelay", 4000 }, { "fReverbTime", 0 } }),
                 4.0 + fxFeedbackTailSeconds (0.3, 0.99 * 0.4, 30.0), 1e-5);
    EXPECT_NEAR (settledTail<ZEPH_Shimmer<float>> ({ { "fReverbTime", 1 } }), 30.05, 1e-6);

    for (const bool isDouble : { false, true })
    {
        SCOPED_TRACE (isDouble);
        const double bbdLow = isDouble ? settledTail<ZEPH_BBDDelay<double>> ({ { "fDelay", 1520 }, { "fFeedback", 0.2 } })
                                       : settledTail<ZEPH_BBDDelay<float>> ({ { "fDelay", 1520 }, { "fFeedback", 0.2 } });
        const double bbdHigh = isDouble ? settledTail<ZEPH_BBDDelay<double>> ({ { "fDelay", 1520 }, { "fFeedback", 0.9 } })
                                        : settledTail<ZEPH_BBDDelay<float>> ({ { "fDelay", 1520 }, { "fFeedback", 0.9 } });
        EXPECT_GE (bbdLow, 1.52 - 1e-6);
        EXPECT_GT (bbdHigh, bbdLow);
        EXPECT_LE (bbdHigh, kFxMaxTailSeconds);

        const double pitch = isDouble ? settledTail<ZEPH_PitchDelay<double>> ({ { "fDelay", 2000 }, { "fFdbk", 0.0 } })
                                      : settledTail<ZEPH_PitchDelay<float>> ({ { "fDelay", 2000 }, { "fFdbk", 0.0 } });
        // 2 s less the shifter's 17 ms latency, which the echo line leaves out.
        EXPECT_NEAR (pitch, (2.0 * 48000.0 + 1.0 - 816.0) / 48000.0, 1e-6);
        const double pitchFed = isDouble ? settledTail<ZEPH_PitchDelay<double>> ({ { "fDelay", 2000 }, { "fFdbk", -0.5 } })
                                         : settledTail<ZEPH_PitchDelay<float>> ({ { "fDelay", 2000 }, { "fFdbk", -0.5 } });
        EXPECT_NEAR (pitchFed, pitch * (1.0 + 3.0 / std::log10 (2.0)), 1e-5);
    }
}
} // namespace
} // namespace fxtails_tests
