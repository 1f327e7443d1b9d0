#include "models/effects/core/fxcore.h"
#include "tests/models/effects/fxtestcore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fxcore_tests
{
namespace
{

namespace
{
using fxtest::FxTestCore;

template <typename T>
class FxCoreFrame : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FxCoreFrame, SampleTypes);

// The one-pole low-pass of the test core, computed here from its formula.
template <typename T>
T onePoleCoefficient (T fc, T fs)
{
    return T (1) - std::exp (T (-2) * T (M_PI) * fc / fs);
}
} // namespace

TYPED_TEST (FxCoreFrame, ControlTickFallsOnEveryFourthCallAndRestartsWithPrepare)
{
    using T = TypeParam;
    FxTestCore<T> core;
    EXPECT_EQ (core.getSampleRate(), T (44100));
    std::vector<int> ticks;
    for (int i = 1; i <= 12; ++i)
        if (core.controlTick())
            ticks.push_back (i);
    EXPECT_EQ (ticks, (std::vector<int> { 4, 8, 12 }));

    core.controlTick();
    core.controlTick();
    core.prepare (T (48000));
    EXPECT_EQ (core.getControlCountdown(), 4);
    EXPECT_FALSE (core.controlTick());
    EXPECT_FALSE (core.controlTick());
    EXPECT_FALSE (core.controlTick());
    EXPECT_TRUE (core.controlTick());
    EXPECT_EQ (core.getSampleRate(), T (48000));
}

// Before any prepare the core runs at the nominal rate; right after a
// prepare the first three samples still use the old coefficient and the
// fourth sample's tick brings in the new rate.
TYPED_TEST (FxCoreFrame, NewRateReachesTheEnginesAtTheFourthSampleAfterPrepare)
{
    using T = TypeParam;
    FxTestCore<T> core;
    core.setParameterIfFinite ("iMode", T (2));
    const T a44 = onePoleCoefficient (T (1000), T (44100));
    const T a96 = onePoleCoefficient (T (1000), T (96000));

    // The mode reaches the engines at the first tick, the nominal rate's
    // coefficient was applied by the constructor.
    for (int i = 0; i < 4; ++i)
    {
        T x = T (0);
        core.processMono (x);
    }
    EXPECT_EQ (core.channels[0].a, a44);

    core.prepare (T (96000));
    T state = T (0);
    for (int i = 0; i < 8; ++i)
    {
        const T a = i < 3 ? a44 : a96;
        state += a * (T (1) - state);
        T x = T (1);
        core.processMono (x);
        EXPECT_NEAR (double (x), double (state), 1e-6) << "sample " << i;
    }
    EXPECT_EQ (core.channels[0].a, a96);
    EXPECT_EQ (core.channels[1].a, a96);
}

// Writing the applied value, or a value and back between two ticks, leaves
// nothing to recompute; a name outside the list changes nothing.
TYPED_TEST (FxCoreFrame, ChangeTestRecomputesOnlyRealDifferences)
{
    using T = TypeParam;
    FxTestCore<T> core;
    core.prepare (T (48000));
    auto run = [&core] (int n) {
        for (int i = 0; i < n; ++i)
        {
            T x = T (0.5);
            core.processMono (x);
        }
    };
    run (8);
    const int settled = core.applications;
    EXPECT_EQ (settled, 1); // the new rate, once

    core.setParameter ("fLevel", T (1));
    run (8);
    EXPECT_EQ (core.applications, settled);

    core.setParameter ("fLevel", T (0.25));
    core.setParameter ("fLevel", T (1));
    core.setParameter ("iMode", T (0.9)); // truncates to the applied 0
    run (8);
    EXPECT_EQ (core.applications, settled);

    core.setParameter ("fNoSuchThing", T (3));
    core.setParameter ("flevel", T (3)); // names are case-sensitive
    run (8);
    EXPECT_EQ (core.applications, settled);
    EXPECT_EQ (core.settings.level.value, T (1));

    core.setParameter ("fLevel", T (0.5));
    run (3);
    EXPECT_EQ (core.applications, settled); // no tick yet
    run (1);
    EXPECT_EQ (core.applications, settled + 1);
    T x = T (1);
    core.processMono (x);
    EXPECT_EQ (x, T (0.5));
}

TYPED_TEST (FxCoreFrame, TrackedValueComparesWithTheEpsilonOfItsType)
{
    using T = TypeParam;
    const T eps = std::is_same_v<T, float> ? std::ldexp (T (1), -23) : std::ldexp (T (1), -52);
    EXPECT_EQ (fxEpsilon<T>, eps);

    FxTrackedValue<T> v;
    v.applied = T (0.5);
    v.set (T (0.5) + eps / 2);
    EXPECT_TRUE (v.changed);
    EXPECT_FALSE (v.testChanged()); // within the epsilon: the flag is cleared
    v.set (T (0.5) + 2 * eps);
    EXPECT_TRUE (v.testChanged());
    v.apply();
    EXPECT_FALSE (v.changed);
    EXPECT_EQ (v.applied, T (0.5) + 2 * eps);

    FxTrackedValue<uint8_t> kind;
    kind.set (1);
    EXPECT_TRUE (kind.testChanged());
    kind.apply();
    kind.set (1);
    EXPECT_FALSE (kind.testChanged());

    FxTrackedValue<uint64_t> length;
    length.applied = 1ull << 40;
    length.set ((1ull << 40) + 1);
    EXPECT_TRUE (length.testChanged());
}

// The record's test stops at the first difference: later entries keep the
// flags their writers left.
TEST (FxCoreRecord, FirstDifferenceEndsTheTest)
{
    FxTrackedValue<float> rate, level;
    FxTrackedValue<uint8_t> mode;
    rate.applied = rate.value = 48000.0f;
    level.set (0.5f); // changed
    mode.changed = true; // stale flag of an equal value
    EXPECT_TRUE (fxRecordChanged (rate, level, mode));
    EXPECT_FALSE (rate.changed);
    EXPECT_TRUE (level.changed);
    EXPECT_TRUE (mode.changed); // not visited

    level.apply();
    EXPECT_FALSE (fxRecordChanged (rate, level, mode));
    EXPECT_FALSE (mode.changed);
}

TEST (FxCoreConversions, IntegersSaturateAndNaNGivesZero)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row
    {
        double in;
        int32_t asInt;
        uint8_t asByte;
    };
    const row rows[] = {
        { 2.7, 2, 2 },           { -2.7, -2, 0 },       { 300.0, 300, 255 },  { 1e30, INT32_MAX, 255 },
        { -1e30, INT32_MIN, 0 }, { inf, INT32_MAX, 255 }, { -inf, INT32_MIN, 0 }, { nan, 0, 0 },
        { -0.0, 0, 0 },          { 2147483647.0, INT32_MAX, 255 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.in);
        EXPECT_EQ (DigitalFXCore<double>::toInteger (r.in), r.asInt);
        EXPECT_EQ (DigitalFXCore<double>::toByte (r.in), r.asByte);
        EXPECT_EQ (DigitalFXCore<float>::toInteger (float (r.in)), r.asInt);
        EXPECT_EQ (DigitalFXCore<float>::toByte (float (r.in)), r.asByte);
    }
    EXPECT_EQ (fxSaturatingCast<uint64_t> (1e30), UINT64_MAX);
    EXPECT_EQ (fxSaturatingCast<uint64_t> (-5.0), 0u);
    EXPECT_TRUE (DigitalFXCore<float>::isOn (0.5f));
    EXPECT_FALSE (DigitalFXCore<float>::isOnTruncated (0.5f));
    EXPECT_TRUE (DigitalFXCore<float>::isOnTruncated (-1.5f));
    EXPECT_EQ (fxNarrow<float> (1e300), std::numeric_limits<float>::max());
    EXPECT_EQ (fxNarrow<float> (-1e300), -std::numeric_limits<float>::max());
    EXPECT_EQ (fxNarrow<float> (0.1), 0.1f);
    EXPECT_TRUE (std::isinf (fxNarrow<float> (std::numeric_limits<double>::infinity())));
    EXPECT_TRUE (std::isnan (fxNarrow<float> (std::numeric_limits<double>::quiet_NaN())));
}

TYPED_TEST (FxCoreFrame, NonFiniteValuesNeverReachTheModel)
{
    using T = TypeParam;
    FxTestCore<T> core;
    for (T bad : { std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                   -std::numeric_limits<T>::infinity() })
    {
        EXPECT_FALSE (core.setParameterIfFinite ("fLevel", bad));
        EXPECT_EQ (core.settings.level.value, T (1));
    }
    EXPECT_TRUE (core.setParameterIfFinite ("fLevel", T (-1e30)));
    EXPECT_EQ (core.settings.level.value, T (-1e30));
    EXPECT_TRUE (core.setParameterIfFinite ("iMode", T (1e30)));
    EXPECT_EQ (core.settings.mode.value, 255); // saturated, and the engine plays it as plain
}

// Beats of the note table and the sync arithmetic: 120 bpm and one beat is
// 500 ms or 2 Hz; indices outside 0 .. 16 select 4 beats.
TYPED_TEST (FxCoreFrame, TempoSyncPeriodsRatesAndIndices)
{
    using T = TypeParam;
    const double beats[17] = { 1.0 / 32, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3,
                               3.0 / 4,  1.0,      4.0 / 3,  3.0 / 2, 2.0,      5.0 / 2, 3.0,      4.0 };
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (syncBeatMultipliers<T>[i], T (beats[i])) << i;

    FxTempoSync<T> sync;
    sync.setTempo (T (120));
    sync.setSyncIndex (T (10));
    EXPECT_EQ (sync.periodMs(), T (500));
    EXPECT_EQ (sync.syncedTimeMs (T (32), T (1520)), T (500));
    EXPECT_NEAR (double (sync.syncedRateHz (T (0.01), T (20))), 2.0, 1e-6);
    if constexpr (std::is_same_v<T, float>)
    {
        EXPECT_EQ (sync.syncedRateHz (T (0.01), T (20)), 999.99994f / 500.0f);
    }

    sync.setSyncIndex (T (16));
    EXPECT_EQ (sync.periodMs(), T (2000));
    EXPECT_EQ (sync.syncedTimeMs (T (32), T (1520)), T (1520));
    for (T index : { T (-1), T (17), T (-0.5e9), T (1e30) })
    {
        sync.setSyncIndex (index);
        EXPECT_EQ (sync.beats(), T (4)) << index;
    }
    sync.setSyncIndex (T (-0.5)); // truncates to 0
    EXPECT_EQ (sync.beats(), T (1) / T (32));

    // A zero or negative tempo lands on the limits, never outside them.
    sync.setSyncIndex (T (10));
    sync.setTempo (T (0));
    EXPECT_EQ (sync.syncedTimeMs (T (32), T (1520)), T (1520));
    EXPECT_EQ (sync.syncedRateHz (T (0.01), T (20)), T (0.01));
    sync.setTempo (T (-120));
    EXPECT_EQ (sync.syncedTimeMs (T (32), T (1520)), T (32));
}

// Through a model: the tempo set while sync is off is used when it comes on,
// a free value set while synced is kept and comes back when sync goes off.
TYPED_TEST (FxCoreFrame, TempoSyncThroughAModelRemembersTempoAndFreeValue)
{
    using T = TypeParam;
    FxTestCore<T> core;
    core.prepare (T (48000));
    auto delaySamples = [&core] {
        for (int i = 0; i < 4; ++i)
        {
            T x = T (0);
            core.processMono (x);
        }
        float v = -1.0f;
        EXPECT_TRUE (core.queryValue ("delaySamples", v));
        return v;
    };
    core.setParameter ("iMode", T (3));
    EXPECT_EQ (delaySamples(), 480.0f); // 10 ms

    core.setParameter ("fTempo", T (960));
    EXPECT_EQ (delaySamples(), 480.0f); // sync is off
    core.setParameter ("iSync", T (1));
    EXPECT_EQ (delaySamples(), 3000.0f); // one beat at 960 bpm: 62.5 ms
    core.setParameter ("fDelayMs", T (20));
    EXPECT_EQ (delaySamples(), 3000.0f);
    core.setParameter ("iSyncIndex", T (16));
    EXPECT_EQ (delaySamples(), 4800.0f); // 250 ms, clamped to 100
    core.setParameter ("iSync", T (0));
    EXPECT_EQ (delaySamples(), 960.0f); // the remembered 20 ms
}

TYPED_TEST (FxCoreFrame, ParametersAreDeclaredInOrderAndHandedOutAsCopies)
{
    using T = TypeParam;
    FxTestCore<T> core;
    auto list = core.getParameters();
    ASSERT_EQ (list.size(), 7u);
    const char* names[] = { "fLevel", "iMode", "fCutoffHz", "fDelayMs", "iSync", "iSyncIndex", "fTempo" };
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].name, names[i]);
        EXPECT_TRUE (list[i].defaultValue.equalsWithSameType (list[i].value));
    }
    EXPECT_TRUE (list[0].defaultValue.isDouble());
    EXPECT_TRUE (list[1].defaultValue.isInt());

    list[0].name = "changed";
    list[0].defaultValue = 99.0;
    list.clear();
    EXPECT_EQ (core.getParameters()[0].name, "fLevel");
    EXPECT_EQ (static_cast<double> (core.getParameters()[0].defaultValue), 1.0);
}

TEST (FxCoreReadOuts, DefaultsAnswerFalseAndLeaveTheOutput)
{
    FxTestCore<float> core;
    float v = 7.0f;
    juce::String text ("kept");
    EXPECT_FALSE (core.queryValue ("fLevel", v));
    EXPECT_EQ (v, 7.0f);
    EXPECT_FALSE (core.queryText ("delaySamples", text));
    EXPECT_EQ (text, "kept");
    EXPECT_FALSE (core.DigitalFXCore<float>::queryValue ("delaySamples", v));
    EXPECT_FALSE (core.DigitalFXCore<float>::queryIsInteger ("delaySamples"));
}

// Stereo runs one engine per channel with the same settings.
TYPED_TEST (FxCoreFrame, StereoRunsBothEnginesWithOneSetOfSettings)
{
    using T = TypeParam;
    FxTestCore<T> core;
    core.prepare (T (44100));
    core.setParameter ("iMode", T (1));
    core.setParameter ("fLevel", T (0.5));
    T l = T (0), r = T (0);
    for (int i = 0; i < 4; ++i)
        core.processStereo (l, r);
    l = T (0.25);
    r = T (-1);
    core.processStereo (l, r);
    EXPECT_EQ (l, T (-0.125));
    EXPECT_EQ (r, T (0.5));
}
} // namespace
} // namespace fxcore_tests
