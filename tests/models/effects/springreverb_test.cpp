#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/reverb/springreverb.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace springreverb_tests
{
namespace
{

// The spring reverb: its network's geometry and coefficients against the
// numbers worked by hand, the decay, damping, mix and width it promises, its
// behaviour at every rate, and the core as an amplifier drives it.
namespace
{
template <typename T>
class SpringReverbTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (SpringReverbTest, SampleTypes);

constexpr double kPi = 3.141592653589793;

// A core prepared at `rate` with the given settings, settled: the first
// control tick applies the rate, and the mix, width and diffusion glides
// (0.125 s, but diffusion's first glide is made at the constructor's
// control interval and lasts four times as long) have ended.
template <typename T>
std::unique_ptr<ZEPH_SpringReverb<T>> settledCore (double rate, std::vector<std::pair<const char*, double>> values = {})
{
    auto core = std::make_unique<ZEPH_SpringReverb<T>>();
    core->prepare (static_cast<T> (rate));
    for (const auto& [name, value] : values)
        core->setParameter (name, static_cast<T> (value));
    const auto settle = static_cast<size_t> (0.6 * rate) + 8;
    for (size_t i = 0; i < settle; ++i)
    {
        T l = 0, r = 0;
        core->processStereo (l, r);
    }
    core->reset();
    return core;
}

// The right output of a unit impulse, `seconds` long.
template <typename T>
std::vector<double> impulseResponse (ZEPH_SpringReverb<T>& core, double rate, double seconds)
{
    std::vector<double> y (static_cast<size_t> (seconds * rate));
    for (size_t i = 0; i < y.size(); ++i)
    {
        T x = i == 0 ? T (1) : T (0);
        core.processMono (x);
        y[i] = static_cast<double> (x);
    }
    return y;
}

double energy (const std::vector<double>& y, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < y.size(); ++i)
        e += y[i] * y[i];
    return e;
}

// The decay time read off the backward-integrated energy (Schroeder): the
// time from -5 dB to -35 dB, doubled.
double rt60 (const std::vector<double>& y, double rate)
{
    std::vector<double> tail (y.size() + 1, 0.0);
    for (size_t i = y.size(); i-- > 0;)
        tail[i] = tail[i + 1] + y[i] * y[i];
    const auto at = [&] (double dB) {
        for (size_t i = 0; i < y.size(); ++i)
            if (10.0 * std::log10 (tail[i] / tail[0]) <= dB)
                return static_cast<double> (i);
        return static_cast<double> (y.size());
    };
    return 2.0 * (at (-35.0) - at (-5.0)) / rate;
}

struct rateRow
{
    double rate;
    size_t delays[16];
};

// Delays worked from 28.8 ms and 37.2 ms times the lines' factors, truncated.
const rateRow kRates[] = {
    { 44100.0, { 590, 635, 679, 654, 1997, 2251, 2683, 3064, 746, 820, 894, 869, 2318, 2646, 3072, 3892 } },
    { 48000.0, { 642, 691, 739, 711, 2174, 2450, 2921, 3335, 812, 892, 973, 946, 2523, 2880, 3344, 4237 } },
};
} // namespace

class EffectNetrunSpring : public fxmodelchecks::ModelNetrun
{
};

// Line delays and lengths, loop gains, the damping low-passes, the input
// filter's gains and the glide length at 44.1 and 48 kHz.
TYPED_TEST (SpringReverbTest, NetworkAgainstHandWorkedNumbers)
{
    using T = TypeParam;
    const double tol = std::is_same_v<T, float> ? 2e-6 : 1e-12;
    for (const auto& row : kRates)
    {
        SCOPED_TRACE (row.rate);
        const auto core = settledCore<T> (row.rate);
        const auto& net = core->getNetwork();
        const size_t sizes[3] = { static_cast<size_t> (std::lround (0.05 * row.rate)) + 1,
                                  static_cast<size_t> (std::lround (0.1 * row.rate)) + 1,
                                  static_cast<size_t> (std::lround (0.15 * row.rate)) + 1 };
        if (row.rate == 44100.0)
        {
            EXPECT_EQ (sizes[0], 2206u);
            EXPECT_EQ (sizes[1], 4411u);
            EXPECT_EQ (sizes[2], 6616u);
        }
        for (size_t k = 0; k < 16; ++k)
        {
            SCOPED_TRACE (k);
            EXPECT_EQ (net.getReadDelay (k), row.delays[k]);
            const size_t half = k % 8;
            EXPECT_EQ (net.getLineLength (k), sizes[half < 4 ? 0 : (half < 6 ? 1 : 2)]);
            // Decay 0.5: 60 dB in 3.2 s.
            const double gain = std::pow (10.0, -3.0 / (3.2 * row.rate) * static_cast<double> (row.delays[k]));
            EXPECT_NEAR (net.getLineGain (k), gain, tol);
        }
        if (row.rate == 44100.0)
        {
            EXPECT_NEAR (net.getLineGain (0), 0.97153, 5e-6);
        }

        // 9800 Hz on every damped line, the line's loop gain in b0.
        const double p = std::exp (-2.0 * kPi * 9800.0 / row.rate);
        const size_t damped[12] = { 1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15 };
        for (size_t i = 0; i < 12; ++i)
        {
            const auto& lp = net.getDamping (i);
            EXPECT_NEAR (lp.a1, -p, tol);
            EXPECT_NEAR (lp.b0, (1.0 - p) * net.getLineGain (damped[i]), tol);
        }

        EXPECT_NEAR (net.getInputGain(), 0.70710677 * 0.967814744 * 0.448446125 * 0.133352146 * 0.953586996, tol);
        EXPECT_NEAR (net.getGroupGain(), 0.67875731 * 1.02318656 * 1.01901615 * 1.1817795, tol);
        EXPECT_EQ (core->getSettings().smootherCoeffs.steps, row.rate == 44100.0 ? 1378u : 1500u);
        EXPECT_EQ (net.getWet(), T (0.5));
        EXPECT_EQ (net.getDry(), T (0.5));
        EXPECT_EQ (net.getHalfWidth(), T (0));
        EXPECT_EQ (net.getDiffusion(), T (0));
    }
}

// The impulse response's energy falls steadily, and its decay time follows
// the setting (1 + 4.4 decay seconds) with the damping low-passes open.
TYPED_TEST (SpringReverbTest, DecayTimeFollowsTheSetting)
{
    using T = TypeParam;
    constexpr double rate = 44100.0;
    for (const double decay : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (decay);
        auto core = settledCore<T> (rate, { { "fDecay", decay }, { "fDampingFreq", 20000.0 }, { "fDryWet", 1.0 } });
        const double expected = 1.0 + 4.4 * decay;
        const auto y = impulseResponse (*core, rate, 1.5 * expected);
        const size_t window = static_cast<size_t> (0.25 * rate);
        double previous = energy (y, 0, window);
        for (size_t from = window; from + window <= y.size(); from += window)
        {
            const double e = energy (y, from, from + window);
            EXPECT_LT (e, previous) << from;
            previous = e;
        }
        EXPECT_NEAR (rt60 (y, rate), expected, 0.1 * expected);
    }
}

// A lower damping corner leaves less high-frequency energy in the tail.
TYPED_TEST (SpringReverbTest, DampingDarkensTheTail)
{
    using T = TypeParam;
    constexpr double rate = 48000.0;
    const auto highShare = [&] (double corner) {
        auto core = settledCore<T> (rate, { { "fDampingFreq", corner }, { "fDryWet", 1.0 } });
        const auto y = impulseResponse (*core, rate, 1.0);
        // The first difference weighs a component at f by (2 sin(pi f / fs))^2.
        double high = 0.0, all = 0.0;
        for (size_t i = static_cast<size_t> (0.2 * rate); i < y.size(); ++i)
        {
            high += (y[i] - y[i - 1]) * (y[i] - y[i - 1]);
            all += y[i] * y[i];
        }
        EXPECT_GT (all, 0.0);
        return high / all;
    };
    const double open = highShare (9800.0), dark = highShare (1500.0);
    EXPECT_LT (dark, 0.5 * open);
}

// Mix 0 passes the input unchanged; mix 1 passes only the reverb, which
// hears the channels' sum alone; width 0 makes both outputs one signal,
// width 1 two; a mono call is the stereo network's right output.
TYPED_TEST (SpringReverbTest, MixAndWidthAtTheirEnds)
{
    using T = TypeParam;
    constexpr double rate = 44100.0;
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<T> a (8000), b (8000);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = static_cast<T> (uniform (random));
        b[i] = static_cast<T> (uniform (random));
    }

    auto dry = settledCore<T> (rate, { { "fDryWet", 0.0 }, { "iDiffusion", 1.0 } });
    for (size_t i = 0; i < a.size(); ++i)
    {
        T l = a[i], r = b[i];
        dry->processStereo (l, r);
        ASSERT_EQ (l, a[i]) << i;
        ASSERT_EQ (r, b[i]) << i;
    }

    for (const double width : { 0.0, 1.0 })
    {
        SCOPED_TRACE (width);
        auto wet = settledCore<T> (rate, { { "fDryWet", 1.0 }, { "fWidth", width } });
        auto summed = settledCore<T> (rate, { { "fDryWet", 1.0 }, { "fWidth", width } });
        auto cancelled = settledCore<T> (rate, { { "fDryWet", 1.0 }, { "fWidth", width } });
        auto mono = settledCore<T> (rate, { { "fDryWet", 1.0 }, { "fWidth", width } });
        double difference = 0.0, level = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            T l = a[i], r = b[i];
            wet->processStereo (l, r);
            T m = (a[i] + b[i]) * T (0.5), sl = m, sr = m;
            summed->processStereo (sl, sr);
            ASSERT_EQ (l, sl) << i;
            ASSERT_EQ (r, sr) << i;
            T cl = a[i], cr = -a[i];
            cancelled->processStereo (cl, cr);
            ASSERT_EQ (cl, T (0)) << i;
            ASSERT_EQ (cr, T (0)) << i;
            T x = m;
            mono->processMono (x);
            ASSERT_EQ (x, sr) << i;
            if (width == 0.0)
            {
                ASSERT_EQ (l, r) << i;
            }
            difference += static_cast<double> ((l - r) * (l - r));
            level += static_cast<double> (l * l);
        }
        EXPECT_GT (level, 0.0);
        if (width == 1.0)
        {
            EXPECT_GT (difference, 0.01 * level);
        }
    }
}

// "iDiffusion" truncates; a new core starts fully diffused and glides to
// the default (none).
TYPED_TEST (SpringReverbTest, DiffusionIsTruncatedAndGlides)
{
    using T = TypeParam;
    ZEPH_SpringReverb<T> core;
    EXPECT_GT (core.getNetwork().getDiffusion(), T (0.99));
    for (const auto& [value, target] : { std::pair { 0.9, 0.0 }, { 1.5, 1.0 }, { -0.9, 0.0 }, { 1e30, 2147483647.0 } })
    {
        core.setParameter ("iDiffusion", static_cast<T> (value));
        EXPECT_EQ (core.getSettings().diffusion.target, static_cast<T> (target)) << value;
    }
    core.setParameter ("iDiffusion", T (0));
    core.prepare (T (44100));
    for (int i = 0; i < 4 * 5600; ++i)
    {
        T x = 0;
        core.processMono (x);
    }
    EXPECT_EQ (core.getNetwork().getDiffusion(), T (0));
}

// At every rate a module may run the model at, with and without diffusion:
// the impulse response is finite, audible and dies away.
TYPED_TEST (SpringReverbTest, ImpulseResponseDecaysAtEveryRate)
{
    using T = TypeParam;
    for (const double rate : { 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                               176400.0, 192000.0, 384000.0 })
        for (const double diffusion : { 0.0, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, diffusion " << diffusion);
            auto core = settledCore<T> (rate, { { "fDryWet", 1.0 }, { "iDiffusion", diffusion }, { "fDecay", 0.0 } });
            const auto y = impulseResponse (*core, rate, 2.5);
            for (const double v : y)
                ASSERT_TRUE (std::isfinite (v));
            const size_t half = static_cast<size_t> (0.5 * rate);
            const double early = energy (y, 0, half);
            EXPECT_GT (early, 1e-8);
            // 60 dB per second in the loop: the last half second lies 90 dB
            // below the first, or 50 dB at the lowest rates, where the
            // dispersion chains' long ring adds its own tail.
            EXPECT_LT (energy (y, y.size() - half, y.size()), 1e-5 * early);
        }
}

// The float and the double core tell the same story.
TEST (SpringReverb, FloatAndDoubleAgree)
{
    constexpr double rate = 48000.0;
    const std::vector<std::pair<const char*, double>> values { { "fDecay", 0.7 }, { "fWidth", 0.6 }, { "iDiffusion", 1.0 } };
    auto f = settledCore<float> (rate, values);
    auto d = settledCore<double> (rate, values);
    std::mt19937 random (3);
    std::normal_distribution<double> normal (0.0, 0.3);
    double error = 0.0, level = 0.0;
    for (int i = 0; i < static_cast<int> (rate); ++i)
    {
        const double x = i < 4800 ? normal (random) : 0.0;
        float fl = static_cast<float> (x), fr = static_cast<float> (-0.5 * x);
        double dl = static_cast<float> (x), dr = static_cast<float> (-0.5 * x);
        f->processStereo (fl, fr);
        d->processStereo (dl, dr);
        error += (fl - dl) * (fl - dl) + (fr - dr) * (fr - dr);
        level += dl * dl + dr * dr;
    }
    EXPECT_GT (level, 0.0);
    EXPECT_LT (std::sqrt (error / level), 1e-4);
}

// The registry row and the circuit it creates, in both precisions.
TEST (SpringReverb, RegistryRowAndCircuit)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("springReverbZEPH_circuit", "springReverbZEPH_circuit Spring Reverb Pedal",
                                                 "Spring Reverb Circuit", "211110"),
               0);
    const int capo = effectrows::registryIndex ("capoZEPH_circuit");
    if (capo >= 0)
    {
        EXPECT_LT (capo, effectrows::registryIndex ("springReverbZEPH_circuit"));
    }

    fxmodelchecks::expectInOutCircuitWithParameters ("springReverbZEPH_circuit",
                                                     { { "fDecay", 0.5 }, { "fDampingFreq", 9800.0 }, { "fDryWet", 0.5 },
                                                       { "iDiffusion", 0 }, { "fWidth", 0.0 } });
}

// The defaults as both cores list them: numbers, and the diffusion switch as
// an integer, exact in either precision.
TYPED_TEST (SpringReverbTest, DefaultsBeforeAnyParameter)
{
    using T = TypeParam;
    const ZEPH_SpringReverb<T> core;
    const auto list = core.getParameters();
    ASSERT_EQ (list.size(), 5u);
    const char* names[] = { "fDecay", "fDampingFreq", "fDryWet", "iDiffusion", "fWidth" };
    const double values[] = { 0.5, 9800.0, 0.5, 0.0, 0.0 };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (list[i].name, names[i]);
        EXPECT_EQ (list[i].defaultValue.isInt(), i == 3) << names[i];
        EXPECT_EQ (list[i].defaultValue.isDouble(), i != 3) << names[i];
        EXPECT_EQ (static_cast<T> (static_cast<double> (list[i].defaultValue)), static_cast<T> (values[i]));
        EXPECT_TRUE (list[i].value.equalsWithSameType (list[i].defaultValue));
    }
    EXPECT_EQ (core.getSampleRate(), T (44100));
    EXPECT_EQ (core.getSettings().sampleRate.applied, T (44100));
    EXPECT_EQ (core.getSettings().dampingFrequency.applied, T (9800));
    EXPECT_EQ (core.getNetwork().getReadDelay (0), 590u);
}

// The core as an amplifier owns it: prepare, parameters, in-place mono and
// stereo processing, reset, without the adapter; hostile values and samples
// change nothing that matters, and once prepared nothing allocates, also not
// when a later prepare changes the rate.
TYPED_TEST (SpringReverbTest, DrivenDirectlyAsAnAmplifierDoes)
{
    using T = TypeParam;
    ZEPH_SpringReverb<T> reverb;
    reverb.prepare (T (48000));
    reverb.setParameter ("fDecay", T (0.3));
    reverb.setParameter ("fDampingFreq", T (6000));
    reverb.setParameter ("iDiffusion", T (1));
    reverb.setParameter ("fWidth", T (0.5));
    reverb.setParameter ("fDryWet", T (0.25));
    reverb.setParameter ("fNotAParameter", T (3));

    const auto run = [&] (int n, bool stereo) {
        double peak = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const T x = static_cast<T> (std::sin (0.05 * i) * 0.5);
            if (stereo)
            {
                T l = x, r = -x * T (0.5);
                reverb.processStereo (l, r);
                EXPECT_TRUE (std::isfinite (l) && std::isfinite (r));
                peak = std::max (peak, static_cast<double> (std::abs (l)));
            }
            else
            {
                T m = x;
                reverb.processMono (m);
                EXPECT_TRUE (std::isfinite (m));
                peak = std::max (peak, static_cast<double> (std::abs (m)));
            }
        }
        return peak;
    };

    // Names made before counting: an owner keeps its names as it keeps its
    // core.
    const juce::String names[] = { "fDecay", "fDampingFreq", "fDryWet", "iDiffusion", "fWidth" };
    {
        qvtest::AllocationCount count;
        EXPECT_GT (run (24000, false), 0.01);
        EXPECT_GT (run (24000, true), 0.01);
        // Hostile values: the non-finite ones are ignored, the rest kept
        // within what the loop can take.
        const T hostile[] = { std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                              -std::numeric_limits<T>::infinity(), T (1e30), T (-1e30), T (0), T (-1) };
        for (const T v : hostile)
        {
            for (const auto& name : names)
                reverb.setParameter (name, v);
            run (2000, true);
            T l = std::numeric_limits<T>::quiet_NaN(), r = std::numeric_limits<T>::infinity();
            reverb.processStereo (l, r);
            EXPECT_TRUE (std::isfinite (l) && std::isfinite (r));
        }
        const T defaults[] = { T (0.5), T (9800), T (0.5), T (0), T (0) };
        for (size_t i = 0; i < 5; ++i)
            reverb.setParameter (names[i], defaults[i]);
        for (const T rate : { T (192000), T (22050), T (384000), T (44100) })
        {
            reverb.prepare (rate);
            EXPECT_GT (run (8000, true), 0.01);
        }
        if (qvtest::AllocationCount::counting())
        {
            EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
        }
    }

    // A prepare at the applied rate rebuilds nothing but clears the tail.
    run (4000, false);
    reverb.prepare (T (44100));
    for (int i = 0; i < 4000; ++i)
    {
        T x = 0;
        reverb.processMono (x);
        ASSERT_EQ (x, T (0)) << i;
    }
    EXPECT_EQ (reverb.getNetwork().getReadDelay (0), 590u);

    // So does a reset.
    run (4000, true);
    reverb.reset();
    for (int i = 0; i < 4000; ++i)
    {
        T l = 0, r = 0;
        reverb.processStereo (l, r);
        ASSERT_EQ (l, T (0)) << i;
        ASSERT_EQ (r, T (0)) << i;
    }
}

// Through qv-netrun, in both precisions, mono and stereo: a burst leaves a
// tail that dies away, and with the mix at 0 the module passes its input.
TEST_F (EffectNetrunSpring, PlaysThroughNetrun)
{
    constexpr double rate = 48000.0;
    const auto file = single ("springReverbZEPH_circuit");
    std::vector<float> x (static_cast<size_t> (2.5 * rate), 0.0f);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (size_t i = 0; i < static_cast<size_t> (0.05 * rate); ++i)
        x[i] = uniform (random);
    writeInput (x, rate);
    eachRun (file, {}, static_cast<int> (x.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             {
                 const float* y = audio.getReadPointer (0);
                 double early = 0.0, late = 0.0;
                 for (size_t i = 0; i < x.size(); ++i)
                 {
                     ASSERT_TRUE (std::isfinite (y[i]));
                     const double v = static_cast<double> (y[i]);
                     if (i >= static_cast<size_t> (0.1 * rate) && i < static_cast<size_t> (0.6 * rate))
                         early += v * v;
                     if (i >= x.size() - static_cast<size_t> (0.5 * rate))
                         late += v * v;
                 }
                 EXPECT_GT (early, 1e-4);
                 EXPECT_LT (late, 1e-3 * early);
             });
    if (HasFatalFailure())
        return;
    // The mix glides from its default for 0.125 s.
    eachRun (file, { "2:fDryWet=0" }, static_cast<int> (x.size()),
             [&] (const juce::AudioBuffer<float>& audio, bool)
             {
                 for (size_t i = static_cast<size_t> (0.2 * rate); i < x.size(); ++i)
                     ASSERT_EQ (audio.getSample (0, static_cast<int> (i)), x[i]) << i;
             });
}
} // namespace
} // namespace springreverb_tests
