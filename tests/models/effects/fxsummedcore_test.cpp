/*
 * Runs four drive cores through one template that prepares each at 48 kHz, then tries unusable
 * rates in turn, checking the reported rate and a burst of stereo output after each.
 */
#include "models/effects/drive/bossds1.h"
#include "models/effects/drive/bosssd1.h"
#include "models/effects/drive/octavedist.h"
#include "models/effects/drive/od250.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fxsummedcore_tests
{
namespace
{

namespace
{
// A rate that is no rate leaves the one applied: the model keeps playing at
// 48 kHz, finite and audible, after each of them.
template <typename Core>
void keepsItsRateThroughBadPrepares()
{
    using T = float;
    Core core;
    core.prepare (T (48000));
    const T bad[] = { std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                      -std::numeric_limits<T>::infinity(), T (0), T (-44100) };
    // One core takes the whole series, so state upset by one rate would carry into the next.
    for (const T rate : bad)
    {
        core.prepare (rate);
        EXPECT_EQ (core.getSampleRate(), T (48000)) << rate;
        double energy = 0.0;
        bool finite = true;
        // 4800 samples are 0.1 s, 22 whole periods of the 220 Hz sine.
        for (int n = 0; n < 4800; ++n)
        {
            T left = T (0.2) * std::sin (T (2 * M_PI * 220.0 / 48000.0) * T (n));
            T right = left;
            core.processStereo (left, right);
            // Equality with a finite left proves right finite too.
            finite = finite && std::isfinite (left) && left == right;
            energy += double (left) * double (left);
        }
        EXPECT_TRUE (finite) << rate;
        // The input's own energy is about 96 (4800 * 0.02), so this bound only rules out near
        // silence.
        EXPECT_GT (energy, 1e-3) << rate;
    }
}
} // namespace

TEST (FxSummedMonoCore, BadPrepareRatesKeepTheAppliedRate)
{
    keepsItsRateThroughBadPrepares<ZEPH_BOSS_SD1<float>>();
    keepsItsRateThroughBadPrepares<ZEPH_BOSS_DS1<float>>();
    keepsItsRateThroughBadPrepares<ZEPH_OctaveDist<float>>();
    keepsItsRateThroughBadPrepares<ZEPH_DOD250<float>>();
}
} // namespace
} // namespace fxsummedcore_tests
