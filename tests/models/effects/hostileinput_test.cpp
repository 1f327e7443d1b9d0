// Hostile rates and samples: a prepare with a rate that is no rate (NaN,
// infinite, zero, negative) keeps the rate the core had, and a non-finite
// input sample plays as 0 instead of staying in the filters for good.
#include "models/effects/drive/kloncentaur.h"
#include "models/effects/drive/s7000basspreamp.h"
#include "models/effects/eq/basseq.h"
#include "models/effects/pitch/capo.h"
#include "models/effects/pitch/droptune.h"
#include "models/effects/pitch/whammy.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace hostileinput_tests
{
namespace
{
using namespace fxsignals;

size_t countNonFinite (const std::vector<double>& y)
{
    size_t n = 0;
    for (const double v : y)
        n += std::isfinite (v) ? 0u : 1u;
    return n;
}

// How many samples differ (not fatal, so every case of a table runs).
size_t countDifferent (const std::vector<double>& a, const std::vector<double>& b)
{
    size_t n = a.size() == b.size() ? 0u : a.size() + b.size();
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        n += a[i] == b[i] ? 0u : 1u;
    return n;
}

// After a prepare at 48 kHz and a block, a bad rate: the core keeps
// 48 kHz and plays the next block exactly as a twin prepared at 48 kHz
// again (a prepare clears the signal either way), finite and not silent.
template <class Core>
void expectKeepsTheLastRate()
{
    using T = typename Core::sample_type;
    const T inf = std::numeric_limits<T>::infinity();
    const auto a = sine (220.0, 48000.0, 4096, 0.4);
    const auto b = sine (330.0, 48000.0, 4096, 0.3);
    for (const T bad : { std::numeric_limits<T>::quiet_NaN(), inf, -inf, T (0), T (-48000) })
    {
        SCOPED_TRACE (double (bad));
        Core core, twin;
        std::vector<double> l, r, tl, tr;
        for (auto* c : { &core, &twin })
        {
            c->prepare (T (48000));
            runStereo (*c, a, b, l, r);
        }
        core.prepare (bad);
        twin.prepare (T (48000));
        EXPECT_EQ (core.getSampleRate(), T (48000));
        runStereo (core, a, b, l, r);
        runStereo (twin, a, b, tl, tr);
        EXPECT_EQ (countNonFinite (l) + countNonFinite (r), 0u);
        EXPECT_EQ (countDifferent (l, tl) + countDifferent (r, tr), 0u);
        EXPECT_GT (rms (l, 1024, l.size()), 1e-3);
    }
}

TEST (HostileRates, PrepareKeepsTheLastRate)
{
    {
        SCOPED_TRACE ("whammy");
        expectKeepsTheLastRate<ZEPH_Whammy<float>>();
        expectKeepsTheLastRate<ZEPH_Whammy<double>>();
    }
    {
        SCOPED_TRACE ("capo");
        expectKeepsTheLastRate<ZEPH_Capo<float>>();
        expectKeepsTheLastRate<ZEPH_Capo<double>>();
    }
    {
        SCOPED_TRACE ("drop-tune");
        expectKeepsTheLastRate<ZEPH_DropTune<float>>();
        expectKeepsTheLastRate<ZEPH_DropTune<double>>();
    }
    {
        SCOPED_TRACE ("Klon");
        expectKeepsTheLastRate<ZEPH_Klon_Centaur<float>>();
        expectKeepsTheLastRate<ZEPH_Klon_Centaur<double>>();
        // The Klon's settings record keeps the rate too.
        ZEPH_Klon_Centaur<float> core;
        core.prepare (48000.0f);
        core.prepare (std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (core.getSettings().sampleRate.value, 48000.0f);
    }
}

// A NaN or infinite sample, in mono or stereo, amid a sine: every output is
// finite, and once the filters have let the bad sample's 0 through the
// output matches a twin that was given 0 in its place.
template <class Core>
void expectNonFiniteSamplesPlayAsZero()
{
    using T = typename Core::sample_type;
    const T inf = std::numeric_limits<T>::infinity();
    const auto x = sine (110.0, 48000.0, 9600, 0.4);
    for (const bool stereo : { false, true })
        for (const T bad : { std::numeric_limits<T>::quiet_NaN(), inf, -inf })
        {
            SCOPED_TRACE (testing::Message() << (stereo ? "stereo " : "mono ") << double (bad));
            Core core, twin;
            core.prepare (T (48000));
            twin.prepare (T (48000));
            std::vector<double> y, t;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const bool hit = i == 2400;
                T a = hit ? bad : T (x[i]), b = hit ? T (0) : T (x[i]);
                if (stereo)
                {
                    T a2 = a, b2 = b;
                    core.processStereo (a, a2);
                    twin.processStereo (b, b2);
                }
                else
                {
                    core.processMono (a);
                    twin.processMono (b);
                }
                y.push_back (double (a));
                t.push_back (double (b));
            }
            EXPECT_EQ (countNonFinite (y), 0u);
            EXPECT_EQ (countDifferent (y, t), 0u);
            EXPECT_GT (rms (y, 4800, y.size()), 1e-3);
        }
}

TEST (HostileSamples, NonFiniteInputPlaysAsZero)
{
    {
        SCOPED_TRACE ("dark bass preamp");
        expectNonFiniteSamplesPlayAsZero<ZEPH_S7000BassPreamp<float>>();
        expectNonFiniteSamplesPlayAsZero<ZEPH_S7000BassPreamp<double>>();
    }
    {
        SCOPED_TRACE ("bass EQ");
        expectNonFiniteSamplesPlayAsZero<ZEPH_Bass_EQ<float>>();
        expectNonFiniteSamplesPlayAsZero<ZEPH_Bass_EQ<double>>();
    }
}
} // namespace
} // namespace hostileinput_tests
