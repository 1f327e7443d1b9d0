#include "circuits/effects/exciter.h"
#include "tests/circuits/effects/ambiencerig.h"
#include "tests/support/alloccount.h"
#include "tests/support/audiotest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace ambience_exciter_tests
{
namespace
{

using ambiencetest::rig;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double radius = 0.9025;

std::vector<float> noise (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v (static_cast<size_t> (count));
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// The all-pass (0.9025 - 1/z) / (1 - 0.9025/z) at hz for the divided rate.
std::complex<double> allPass (double hz, double rate)
{
    const auto zi = std::polar (1.0, -2.0 * pi * hz / rate);
    return (radius - zi) / (1.0 - radius * zi);
}

// The frequency at which the all-pass turns the phase by 90 degrees.
double quarterTurn (double rate)
{
    return std::acos (2.0 * radius / (1.0 + radius * radius)) * rate / (2.0 * pi);
}

// The phase of the component at hz over a whole number of its periods.
double phaseAt (const std::vector<float>& y, int from, double hz, double rate)
{
    const int periods = int (std::floor ((double (y.size()) - from) * hz / rate));
    const int count = int (periods * rate / hz);
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double p = 2.0 * pi * hz * (from + i) / rate;
        re += y[size_t (from + i)] * std::sin (p);
        im += y[size_t (from + i)] * std::cos (p);
    }
    return std::atan2 (im, re);
}

// The rate divider on its own, passing each decimated sample on: the
// reference the exciter's all-pass is measured against.
template <typename T>
std::vector<float> dividerAlone (const std::vector<float>& x, double rate)
{
    auto divider = std::make_unique<ratedivider<T>>();
    divider->setup (rate, 22000.0);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        T d;
        if (divider->accumulateMono (T (x[i]), d))
            divider->interpolateMono (d);
        y[i] = float (divider->outputMono());
    }
    return y;
}

template <typename T>
class Exciter : public ::testing::Test
{
protected:
    using circuit = exciter_circuit<T>;
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (Exciter, SampleTypes);
} // namespace

TYPED_TEST (Exciter, RunsOneAllPassSectionAtTheDividedRate)
{
    struct row
    {
        double host, divided;
        int n;
    };
    for (const row& r : { row { 44100, 22050, 2 }, row { 48000, 24000, 2 }, row { 88200, 22050, 4 },
                          row { 96000, 24000, 4 }, row { 16000, 16000, 1 } })
    {
        SCOPED_TRACE (r.host);
        rig<typename TestFixture::circuit> c (r.host);
        EXPECT_EQ (c.circuit->getDividedRate(), r.divided);
        EXPECT_EQ (c.circuit->getDivider().getFactor(), r.n);
        const auto& f = *c.circuit;
        EXPECT_EQ (f.getFilter().active.poleCount, 1);
        EXPECT_EQ (f.getFilter().sampleRate, r.divided);

        // Its impulse response: 0.9025, then 0.9025^2 - 1, then each 0.9025
        // times the one before.
        auto filter = std::make_unique<typename TestFixture::circuit::filter_type> (f.getFilter());
        double expected = radius;
        for (int i = 0; i < 40; ++i)
        {
            const double h = double (filter->processSample (i == 0 ? 1 : 0, 0));
            EXPECT_NEAR (h, expected, 1e-6) << i;
            expected = i == 0 ? radius * radius - 1.0 : expected * radius;
        }
    }
    EXPECT_NEAR (quarterTurn (22050.0), 359.0, 0.5);
    EXPECT_NEAR (quarterTurn (24000.0), 391.0, 0.5);
}

// The root helper: a real pair appends and scales the gain by r; a complex
// one goes in front with its conjugate and scales by r^2.
TEST (ExciterRoots, AddsPolesWithMirroredZeros)
{
    auto filter = std::make_unique<exciter_circuit<double>::filter_type>();
    double gain = 1.0;
    exciter_circuit<double>::addRootPair (*filter, gain, 0.0, 0.5);
    exciter_circuit<double>::addRootPair (*filter, gain, 0.25, 0.8);
    exciter_circuit<double>::addRootPair (*filter, gain, 0.0, 0.0); // the radius is held to 0.0001
    EXPECT_NEAR (gain, 0.5 * 0.64 * 0.0001, 1e-15);
    const auto& poles = filter->designRoots.pairedPoles;
    const auto& zeros = filter->designRoots.pairedZeros;
    ASSERT_EQ (poles.size(), 4u);
    ASSERT_EQ (zeros.size(), 4u);
    EXPECT_NEAR (std::abs (poles[0] - std::polar (0.8, pi / 4)), 0.0, 1e-12);
    EXPECT_NEAR (std::abs (poles[1] - std::polar (0.8, -pi / 4)), 0.0, 1e-12);
    EXPECT_EQ (poles[2], std::complex<double> (0.5, 0.0));
    EXPECT_EQ (poles[3], std::complex<double> (0.0001, 0.0));
    EXPECT_NEAR (std::abs (zeros[0] - std::polar (1.25, pi / 4)), 0.0, 1e-12);
    EXPECT_EQ (zeros[2], std::complex<double> (2.0, 0.0));
    EXPECT_NEAR (zeros[3].real(), 10000.0, 1e-9);

    // A root beyond 1e15 is left out, its mirror kept; the gain still scales.
    exciter_circuit<double>::addRootPair (*filter, gain, 0.0, 1e16);
    EXPECT_EQ (poles.size(), 4u);
    ASSERT_EQ (zeros.size(), 5u);
    EXPECT_EQ (zeros[4], std::complex<double> (1e-16, 0.0));
    EXPECT_NEAR (gain, 0.5 * 0.64 * 0.0001 * 1e16, 1e-3);
}

TYPED_TEST (Exciter, TurnsAConstantUpsideDown)
{
    for (const double rate : { 44100.0, 48000.0, 16000.0 })
    {
        SCOPED_TRACE (rate);
        rig<typename TestFixture::circuit> c (rate);
        const double dcGain = std::abs (c.circuit->getDivider().getMonoFilter().cascade.response (0.0));
        const auto y = c.runMono (std::vector<float> (20000, 0.5f));
        EXPECT_NEAR (y.back(), -0.5 * dcGain, 1e-5);
        for (const float v : y)
            ASSERT_TRUE (std::isfinite (v));
    }
}

// A sine keeps its frequency and level and comes out turned by the
// all-pass's phase beyond what the rate divider alone does to it.
TYPED_TEST (Exciter, ShiftsTheInBandPhaseByTheAllPass)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const double divided = rate / 2.0;
        for (const double hz : { quarterTurn (divided), 100.0, 2000.0, 6000.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, tone " << hz);
            rig<typename TestFixture::circuit> c (rate);
            const auto x = qvtest::tones (48000, { { hz, 0.5 } }, rate);
            const auto y = c.runMono (x);
            const auto reference = dividerAlone<TypeParam> (x, rate);
            const int from = 8000;
            EXPECT_NEAR (qvtest::amplitudeAt (y.data() + from, 40000, hz, rate)
                             / qvtest::amplitudeAt (reference.data() + from, 40000, hz, rate),
                         1.0, 2e-3);
            const double turn = std::remainder (phaseAt (y, from, hz, rate) - phaseAt (reference, from, hz, rate), 2 * pi);
            EXPECT_NEAR (turn, std::arg (allPass (hz, divided)), 2e-3);
        }
        EXPECT_NEAR (std::abs (std::arg (allPass (quarterTurn (divided), divided))), pi / 2, 1e-9);
    }
}

// Above the divided band the low-pass takes the tone out (its fold-back
// below 11 kHz stays: there is no filter before the decimation).
TYPED_TEST (Exciter, RemovesTonesAboveElevenKilohertz)
{
    rig<typename TestFixture::circuit> c (44100.0);
    const auto x = qvtest::tones (44100, { { 14000.0, 0.5 } }, 44100.0);
    const auto y = c.runMono (x);
    EXPECT_LT (qvtest::amplitudeAt (y.data() + 4100, 40000, 14000.0, 44100.0), 0.5 * 0.01);
    EXPECT_GT (qvtest::amplitudeAt (y.data() + 4100, 40000, 22050.0 - 14000.0, 44100.0), 0.1);
}

TYPED_TEST (Exciter, AmountChangesNothingButEveryChangeClearsTheState)
{
    const auto x = noise (6000, 1);
    rig<typename TestFixture::circuit> one (44100.0);
    rig<typename TestFixture::circuit> other (44100.0, { { "fAmount", 7.5 } });
    EXPECT_EQ (other.circuit->getShapePoints()[6], std::make_pair (0.0, 750.0));
    EXPECT_EQ (other.circuit->getShapePoints()[2], std::make_pair (1000.0, 15.0));
    EXPECT_EQ (other.circuit->getShapePoints()[0], std::make_pair (15000.0, 0.0));
    EXPECT_EQ (one.runMono (x), other.runMono (x));

    // Any parameter re-prepares: the all-pass and the ramp start empty, and
    // only the output low-pass (redesigned, not cleared) rings out.
    one.set ("fAmount", 0.0);
    EXPECT_EQ (one.circuit->getShapePoints()[6].second, 0.0);
    for (const auto h : one.circuit->getFilter().state)
        ASSERT_EQ (h, 0);
    const auto after = one.runMono (std::vector<float> (2000, 0.0f));
    for (size_t i = 1000; i < after.size(); ++i)
        ASSERT_LT (std::abs (after[i]), 1e-7) << i;
    one.set ("anything", 1);
    for (const auto h : one.circuit->getFilter().state)
        ASSERT_EQ (h, 0);

    // A rate change notice clears it as well.
    one.runMono (x);
    one.circuit->sampleRateChanged();
    for (const float v : one.runMono (std::vector<float> (2000, 0.0f)))
        ASSERT_LT (std::abs (v), 1e-7);
}

TYPED_TEST (Exciter, StereoRunsEachChannelLikeMonoAndAllocatesNothing)
{
    const auto l = noise (6000, 2), r = noise (6000, 3);
    rig<typename TestFixture::circuit> stereo (48000.0), left (48000.0), right (48000.0);
    std::vector<float> yl (l.size()), yr (l.size()), ml (l.size()), mr (l.size());
    {
        qvtest::AllocationCount count;
        for (size_t i = 0; i < l.size(); ++i)
        {
            std::tie (yl[i], yr[i]) = stereo.step (false, l[i], r[i]);
            ml[i] = left.step (true, l[i], 0.0f).first;
            mr[i] = right.step (true, r[i], 0.0f).first;
        }
        EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
    }
    EXPECT_EQ (yl, ml);
    EXPECT_EQ (yr, mr);
}
} // namespace
} // namespace ambience_exciter_tests
