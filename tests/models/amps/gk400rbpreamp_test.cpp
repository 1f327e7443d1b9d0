// The GK400RB preamp: its defaults, the gain-switch table and its ramp (and
// positions past the table), the low cut's corners, the mid contour's
// crossfade with its gain ramp and shelf, and the high boost's share over
// the input gain.
#include "models/amps/cores/gk400rbpreamp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gk400rbpreamp_tests
{
namespace
{
using kvtPX::GK400RBPreamp;

template <typename T>
class GK400RBPreampTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (GK400RBPreampTest, SampleTypes);

// Prepared as the core prepares it: prepare, a forced first update.
template <typename T>
void prepared (GK400RBPreamp<T>& p, double rate)
{
    p.prepare (T (rate));
    p.parameters->changed = true;
    p.update (false);
}

// n samples of silence with an update every fourth, as the core runs it.
template <typename T>
void run (GK400RBPreamp<T>& p, int n)
{
    for (int i = 0; i < n; ++i)
    {
        if (i % 4 == 0)
            p.update (false);
        p.processSample (T (0));
    }
}

TYPED_TEST (GK400RBPreampTest, DefaultsAt44100)
{
    using T = TypeParam;
    GK400RBPreamp<T> p;
    prepared (p, 44100.0);
    EXPECT_EQ (p.gainSwitchFactor.current, T (100));
    EXPECT_NEAR (double (p.parameters->inputGainLinear), std::pow (10.0, -0.3) * 100.0, 1e-4);
    EXPECT_EQ (p.lowCutSettings->frequency, T (20));
    EXPECT_EQ (p.shelfSettings->frequency, T (16000));
    EXPECT_EQ (p.shelfSettings->gainDb, T (-10));
    run (p, 8);
    EXPECT_TRUE (p.midContourSwitch.settled);
    EXPECT_TRUE (p.highBoostSwitch.settled);
    // The mid gain is built at the contour's 1.58 and moves to 1 over the
    // first 0.125 s.
    EXPECT_GT (p.midGain.current, T (1.5));
    run (p, 5512);
    EXPECT_EQ (p.midGain.current, T (1));
}

TYPED_TEST (GK400RBPreampTest, GainSwitchRampsThroughItsTableAndHoldsPositionsPastIt)
{
    using T = TypeParam;
    const struct
    {
        int position;
        double factor;
    } cases[] = { { 0, 100 }, { 1, 31.623 }, { 2, 10 }, { 3, 3.16 }, { 4, 1 }, { -3, 100 }, { 9, 1 }, { 1 << 30, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        GK400RBPreamp<T> p;
        prepared (p, 44100.0);
        p.parameters->preampGain.setNumber (double (c.position));
        p.parameters->changed = true;
        // The factor ramps at the preamp's own control rate: not in one step.
        run (p, 2756);
        if (c.factor != 100.0)
        {
            EXPECT_GT (double (p.gainSwitchFactor.current), c.factor * 1.0001);
            EXPECT_LT (double (p.gainSwitchFactor.current), 100.0);
        }
        run (p, 2760);
        EXPECT_EQ (p.gainSwitchFactor.current, T (c.factor));
        EXPECT_NEAR (double (p.parameters->inputGainLinear), std::pow (10.0, -0.3) * c.factor, 1e-4 * c.factor);
    }
    // A prepare with the switch already moved snaps the factor there.
    GK400RBPreamp<T> p;
    p.parameters->preampGain.setNumber (2.0);
    p.parameters->preampGain.tick();
    prepared (p, 48000.0);
    EXPECT_EQ (p.gainSwitchFactor.current, T (10));
}

TYPED_TEST (GK400RBPreampTest, LowCutCorners)
{
    using T = TypeParam;
    const struct
    {
        bool on, extend;
        double hz;
    } cases[] = { { false, false, 20 }, { true, false, 225 }, { true, true, 125 }, { false, true, 20 } };
    for (const auto& c : cases)
    {
        GK400RBPreamp<T> p;
        prepared (p, 44100.0);
        p.parameters->lowCut.setNumber (c.on ? 1.0 : 0.0);
        p.parameters->extendLF.setNumber (c.extend ? 1.0 : 0.0);
        p.parameters->changed = true;
        run (p, 8);
        EXPECT_EQ (p.lowCutSettings->frequency, T (c.hz)) << c.on << c.extend;
    }
}

TYPED_TEST (GK400RBPreampTest, MidContourCrossfadesIn60msRampsItsGainAndDarkensTheShelfAtOnce)
{
    using T = TypeParam;
    GK400RBPreamp<T> p;
    prepared (p, 44100.0);
    run (p, 8);
    p.parameters->midContour.setNumber (1.0);
    p.parameters->changed = true;
    p.update (false);
    EXPECT_EQ (p.shelfSettings->gainDb, T (-14));
    EXPECT_EQ (p.shelfSettings->frequency, T (15000));
    EXPECT_EQ (p.midContourSettings->frequency, T (580));
    EXPECT_FALSE (p.midContourSwitch.settled);
    // 60 ms: 2646 samples to the wet side, the gain still on its way.
    int n = 0;
    while (p.midContourSwitch.wetGain < T (1) && n < 10000)
    {
        p.processSample (T (0));
        ++n;
    }
    EXPECT_NEAR (n, 2646, 3);
    EXPECT_GT (p.midGain.current, T (1.3));
    EXPECT_LT (p.midGain.current, T (1.58));
    run (p, 5512 - n + 4);
    EXPECT_EQ (p.midGain.current, T (1.58));

    p.parameters->midContour.setNumber (0.0);
    p.parameters->changed = true;
    run (p, 5520);
    EXPECT_TRUE (p.midContourSwitch.settled);
    EXPECT_EQ (p.midGain.current, T (1));
    EXPECT_EQ (p.shelfSettings->gainDb, T (-10));
}

TEST (GK400RBPreampBlend, TheHighBoostShareOverTheInputGain)
{
    const struct
    {
        double dB, share;
    } cases[] = { { -70, 0 }, { -60, 0 }, { -50, 0.5 }, { -40, 1 }, { -21, 0.5 }, { -2, 0 }, { -1, 0 }, { 12, 0 } };
    for (const auto& c : cases)
        EXPECT_NEAR (GK400RBPreamp<double>::blendFor (c.dB), c.share, 1e-12) << c.dB;

    GK400RBPreamp<float> p;
    prepared (p, 48000.0);
    p.parameters->highBoost.setNumber (1.0);
    p.parameters->inputGainDb.setTarget (-21.0f);
    p.parameters->changed = true;
    for (int i = 0; i < 6000; ++i)
    {
        if (i % 4 == 0)
            p.update (false);
        p.processSample (0.0f);
    }
    EXPECT_NEAR (p.highBoostBlend, 0.5, 1e-6);
    EXPECT_EQ (p.highBoostSettings->gainDb, 17.0f);
    EXPECT_EQ (p.highBoostSwitch.wetGain, 1.0f);
}
} // namespace
} // namespace gk400rbpreamp_tests
