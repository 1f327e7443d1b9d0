#include "circuits/effects/antialiasing.h"
#include "tests/circuits/effects/pitchtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace pitch_antialiasing_tests
{
namespace
{

// The switchable elliptic low-pass.
namespace
{
template <typename T>
class AntiAliasing : public ::testing::Test
{
};
using precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (AntiAliasing, precisions);

// |H| in dB at hz of the circuit's impulse response (long enough for the
// filter to ring out).
double gainDb (const std::vector<float>& h, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += double (h[n]) * std::polar (1.0, -2.0 * M_PI * hz * double (n) / rate);
    return 20.0 * std::log10 (std::abs (sum));
}
} // namespace

// When it filters: only with the switch at exactly 1 and a cutoff below 0.4
// times the rate; the settings held to their ranges.
TYPED_TEST (AntiAliasing, EnablesAndHoldsItsSettings)
{
    struct row
    {
        double rate;
        int enable;
        double cutoff;
        bool enabled;
        double cutoffAs;
    };
    const row rows[] = {
        { 44100, 0, 20000, false, 0 },    { 44100, 1, 20000, false, 0 },    { 48000, 1, 20000, false, 0 },
        { 88200, 1, 20000, true, 20000 }, { 88200, 2, 20000, false, 0 },    { 44100, 1, 17640, false, 0 },
        { 44100, 1, 17000, true, 17000 }, { 44100, 1, 1000, true, 5000 },   { 192000, 1, 50000, true, 40000 },
        { 96000, 0, 20000, false, 0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.rate << " " << r.enable << " " << r.cutoff);
        pitchtest::rig<anti_aliasing<TypeParam>> rig (
            r.rate, { { "iExternalEnable", r.enable }, { "fCutoffHz", r.cutoff } });
        EXPECT_EQ (rig.circuit->isEnabled(), r.enabled);
        if (r.enabled)
        {
            EXPECT_EQ (rig.circuit->getDesign().cutoff, r.cutoffAs);
        }
        else
        {
            // Off, both values pass unchanged, in mono too.
            EXPECT_EQ (rig.step (true, 0.25f, -0.5f), std::make_pair (0.25f, -0.5f));
            EXPECT_EQ (rig.step (false, 0.75f, -0.125f), std::make_pair (0.75f, -0.125f));
        }
    }

    struct heldRow
    {
        const char* name;
        juce::var value;
        int order;
        double ripple, rolloff;
    };
    const heldRow held[] = { { "iOrder", 1, 2, 0.05, -0.8 },   { "iOrder", 0, 2, 0.05, -0.8 },
                             { "iOrder", 30, 16, 0.05, -0.8 }, { "fRippleDB", -1.0, 6, 0.0, -0.8 },
                             { "fRippleDB", 5.0, 6, 2.0, -0.8 }, { "fW", -20.0, 6, 0.05, -10.0 },
                             { "fW", 20.0, 6, 0.05, 10.0 } };
    for (const auto& h : held)
    {
        SCOPED_TRACE (testing::Message() << h.name << " " << h.value.toString());
        pitchtest::rig<anti_aliasing<TypeParam>> rig (88200.0, { { "iExternalEnable", 1 } });
        rig.set (h.name, h.value);
        ASSERT_TRUE (rig.circuit->isEnabled());
        EXPECT_EQ (rig.circuit->getDesign().order, h.order);
        EXPECT_EQ (rig.circuit->getDesign().ripple, h.ripple);
        EXPECT_EQ (rig.circuit->getDesign().rolloff, h.rolloff);
    }
}

// The response is the elliptic design's: equiripple within 0.05 dB up to the
// cutoff (an even order starts at -0.05 dB), -0.05 dB at the cutoff itself,
// then falling away; mono and both stereo channels alike.
TYPED_TEST (AntiAliasing, ResponseIsTheEllipticDesign)
{
    constexpr double rate = 88200.0;
    pitchtest::rig<anti_aliasing<TypeParam>> rig (rate, { { "iExternalEnable", 1 } });
    std::vector<float> h (8192), hl (8192), hr (8192);
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = rig.step (true, i == 0 ? 1.0f : 0.0f, 0.0f).first;
    for (size_t i = 0; i < h.size(); ++i)
        std::tie (hl[i], hr[i]) = rig.step (false, i == 0 ? 1.0f : 0.0f, i == 0 ? -1.0f : 0.0f);
    for (size_t i = 0; i < h.size(); ++i)
    {
        ASSERT_NEAR (hl[i], h[i], 1e-6f) << i;
        ASSERT_NEAR (hr[i], -h[i], 1e-6f) << i;
    }

    const double tolerance = std::is_same_v<TypeParam, float> ? 2e-3 : 1e-4;
    EXPECT_NEAR (gainDb (h, 0.0, rate), -0.05, tolerance);
    EXPECT_NEAR (gainDb (h, 20000.0, rate), -0.05, 5 * tolerance);
    double lowest = 0.0, highest = -100.0;
    for (double hz = 0.0; hz <= 20000.0; hz += 50.0)
    {
        lowest = std::min (lowest, gainDb (h, hz, rate));
        highest = std::max (highest, gainDb (h, hz, rate));
    }
    EXPECT_NEAR (highest, 0.0, tolerance);
    EXPECT_NEAR (lowest, -0.05, 5 * tolerance);
    // Falling monotonically out of the passband into a deep stopband.
    EXPECT_LT (gainDb (h, 22000.0, rate), -3.0);
    EXPECT_LT (gainDb (h, 30000.0, rate), -40.0);
    EXPECT_LT (gainDb (h, 40000.0, rate), -40.0);
}

// A redesign keeps the running state: the next output is the new design
// run on the old histories, not on cleared ones.
TYPED_TEST (AntiAliasing, RedesignKeepsTheHistories)
{
    constexpr double rate = 96000.0;
    pitchtest::rig<anti_aliasing<TypeParam>> rig (rate, { { "iExternalEnable", 1 } });
    const auto x = pitchtest::sine (3000.0, rate, 500);
    for (float v : x)
        rig.step (true, v, 0.0f);
    iirfilter carried = rig.circuit->getMonoFilter();
    carried.setupEllipticLowPass (6, rate, 15000.0, 0.05, -0.8);
    iirfilter fresh = carried;
    fresh.state[0].reset();
    rig.set ("fCutoffHz", 15000.0);

    // Switched off and on again, the filter also runs on from its state.
    rig.set ("iExternalEnable", 0);
    EXPECT_FALSE (rig.circuit->isEnabled());
    EXPECT_EQ (rig.step (true, 0.3f, 0.0f).first, 0.3f);
    rig.set ("iExternalEnable", 1);

    for (int i = 0; i < 8; ++i)
    {
        float a = 0.1f, b = 0.1f;
        if constexpr (std::is_same_v<TypeParam, float>)
        {
            carried.processFloat (1, &a);
            fresh.processFloat (1, &b);
        }
        else
        {
            double da = 0.1, db = 0.1;
            carried.processDouble (1, &da);
            fresh.processDouble (1, &db);
            a = float (da);
            b = float (db);
        }
        const float y = rig.step (true, 0.1f, 0.0f).first;
        EXPECT_EQ (y, a) << i;
        if (i == 0)
        {
            EXPECT_GT (std::abs (y - b), 1e-3f);
        }
    }
}
} // namespace
} // namespace pitch_antialiasing_tests
