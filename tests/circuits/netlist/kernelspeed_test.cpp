// The faster paths of the netlist kernels give the results of the plain
// ones: the speaker filters' identity shortcut against genfilter's own
// biquad, the short cascade against the pole filter, the SIMD pair of
// channels against the scalar dispatch, the skipped identity speaker chains
// against the played ones, and whole amplifier chains against output stored
// from the kernels before the speed work (QV_WRITE_AMP_REFERENCE=1 rewrites
// it).

#include "tests/support/ampchainnetworks.h"
#include "tests/support/buildpaths.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/kernelselect.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/stagekernels.h"
#include "tests/circuits/netlist/kernelfixture.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kernelspeed_tests
{
namespace
{

namespace
{
template <typename T>
bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
class SpeakerStep : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SpeakerStep, SampleTypes);

// The shortcut and the full biquad over signs, zeros, values below and above
// the flush threshold and huge values, on both channels: outputs and all four
// histories stay bit-identical; a designed filter still runs its biquad.
TYPED_TEST(SpeakerStep, IdentityShortcutMatchesTheBiquadToTheBit)
{
    using T = TypeParam;
    const T inputs[] = { T(0),      -T(0),      T(1e-30), T(-3e-9), T(2.5e-8), T(0.05),  T(-0.0999), T(0.1),
                         T(0.1001), T(-0.7),    T(1.5),   T(-37.25), T(412.1), T(1e7),   T(-3e20),  T(1e-3),
                         T(0),      T(-1e-12),  T(0.3),   T(-0) };
    genfilter<T> none;
    none.setNone();
    ASSERT_TRUE(qv::kernels::isIdentityBiquad(none));
    genfilter<T> designed;
    designed.setLowPass(48000.0, 3000.0, 0.7);
    ASSERT_FALSE(qv::kernels::isIdentityBiquad(designed));

    for (genfilter<T>* f : { &none, &designed })
    {
        genfilter<T> fast = *f, plain = *f;
        for (int n = 0; n < 3; ++n)
            for (T x : inputs)
                for (int c = 0; c < 2; ++c)
                {
                    const T xc = c == 0 ? x : -x * T(0.5);
                    const T a = qv::kernels::speakerStep(fast, xc, c);
                    const T b = plain.processSample(xc, c);
                    ASSERT_TRUE(sameBits(a, b)) << "x " << xc << ": " << a << " vs " << b;
                    ASSERT_TRUE(sameBits(fast.x1[c], plain.x1[c]) && sameBits(fast.x2[c], plain.x2[c])
                                && sameBits(fast.y1[c], plain.y1[c]) && sameBits(fast.y2[c], plain.y2[c]));
                }
    }
}

// The kernels' short cascade against the filter's own routine for every
// unrolled pole count (low-passes of real and complex poles from 15 Hz to
// 14 kHz) on all four channels: within a few double roundings of the
// signal's level, far below what the float pins can show.
TEST(ShortCascade, FollowsThePoleFilterWithinDoubleRounding)
{
    using kerneltest::cd;
    using kerneltest::w;
    for (int n = 1; n <= 12; ++n)
    {
        std::vector<cd> poles;
        for (int i = 0; i < n;)
        {
            const double hz = 15.0 * std::pow(900.0, (double) i / 12.0);
            if (i + 1 < n && i % 3 == 1)
            {
                poles.push_back({ -w(hz) * 0.3, w(hz) });
                i += 2;
            }
            else
            {
                poles.push_back({ -w(hz), 0.0 });
                ++i;
            }
        }
        double dcGain = 1.0; // a low-pass of unit gain at DC
        for (const cd& p : poles)
            dcGain *= p.imag() != 0.0 ? std::norm(p) : std::abs(p);
        polefilter<double, 24> fast;
        kerneltest::designFilter(fast, poles, {}, dcGain);
        ASSERT_EQ(fast.active.poleCount, n);
        polefilter<double, 24> plain = fast;
        double peak = 0.0, worst = 0.0;
        for (int s = 0; s < 4000; ++s)
            for (int c = 0; c < 4; ++c)
            {
                const double x = kerneltest::signal(s, c % 2, c < 2 ? 1.0 : 0.01);
                const double a = qv::kernels::transfer(fast, x, c);
                const double b = plain.polefilter<double, 24>::processSample(x, c);
                peak = std::max(peak, std::abs(b));
                worst = std::max(worst, std::abs(a - b));
            }
        EXPECT_GT(peak, 1e-3) << n << " poles";
        // Low poles sum large, nearly cancelling terms, so the roundings count
        // against the terms rather than the output; still far below a float's
        // rounding (6e-8), which is what reaches the pins.
        EXPECT_LE(worst, 1e-10 * peak + 1e-15) << n << " poles";
    }
}

// Low-passes of n poles (real and complex, 15 Hz to 14 kHz) at unit DC gain,
// as the short cascade test builds them.
polefilter<double, 24> lowPass(int n)
{
    using kerneltest::cd;
    using kerneltest::w;
    std::vector<cd> poles;
    for (int i = 0; i < n;)
    {
        const double hz = 15.0 * std::pow(900.0, (double) i / std::max(n, 1));
        if (i + 1 < n && i % 3 == 1)
        {
            poles.push_back({ -w(hz) * 0.3, w(hz) });
            i += 2;
        }
        else
        {
            poles.push_back({ -w(hz), 0.0 });
            ++i;
        }
    }
    double dcGain = 1.0;
    for (const cd& p : poles)
        dcGain *= p.imag() != 0.0 ? std::norm(p) : std::abs(p);
    polefilter<double, 24> f;
    kerneltest::designFilter(f, poles, {}, dcGain);
    return f;
}

bool sameHistories(const polefilter<double, 24>& a, const polefilter<double, 24>& b)
{
    return std::memcmp(a.state, b.state, sizeof(a.state)) == 0
           && std::memcmp(a.crossfadeState, b.crossfadeState, sizeof(a.crossfadeState)) == 0;
}

// A pair of channels in one SIMD pair against the scalar dispatch on the two
// channels in turn, for no poles, every unrolled count and one beyond the
// unrolled routines, on both pairs, while the filter plays, while a design
// glides in (a ramp, which ends on the left channel's call) and while
// another layout crossfades in: both results and every history to the bit.
TEST(TransferPair, EqualsTheScalarDispatchOnBothChannelsToTheBit)
{
    for (int n : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14 })
        for (const char* phase : { "playing", "ramp", "crossfade" })
        {
            polefilter<double, 24> pair = lowPass(n);
            if (std::string(phase) == "ramp")
            {
                // The same layout a little quieter: a ramp of an odd number
                // of calls, so that it ends on a left channel's call.
                pair.designed = pair.active;
                pair.designed.gain *= 0.9;
                pair.designValid = true;
                pair.layoutChanged = false;
                pair.startTransition(301);
            }
            else if (std::string(phase) == "crossfade")
            {
                // Another layout: a crossfade, shortened by a low rate to
                // end within the run.
                polefilter<double, 24> other = lowPass(n == 14 ? 3 : n + 1);
                pair.designed = other.designed;
                pair.designValid = true;
                pair.layoutChanged = true;
                pair.sampleRate = 4000.0;
                pair.startTransition(64);
            }
            EXPECT_EQ(pair.transitionRemaining != 0, std::string(phase) != "playing") << n << " poles";
            polefilter<double, 24> plain = pair;
            for (int s = 0; s < 6000; ++s)
            {
                // Ramps keep starting anew, each ending on a left channel's call.
                if (std::string(phase) == "ramp" && pair.transitionRemaining == 0)
                    for (auto* f : { &pair, &plain })
                    {
                        f->designed = f->active;
                        f->designed.gain *= (s % 2 == 0) ? 0.97 : 1.03;
                        f->designValid = true;
                        f->startTransition(37);
                    }
                for (int first : { 0, 2 })
                {
                    const double a = kerneltest::signal(s, first / 2), b = -0.6 * kerneltest::signal(s + 5, 1);
                    const __m128d y = qv::kernels::transferPair(pair, _mm_set_pd(b, a), first);
                    const double ya = qv::kernels::transfer(plain, a, first);
                    const double yb = qv::kernels::transfer(plain, b, first + 1);
                    ASSERT_TRUE(sameBits(_mm_cvtsd_f64(y), ya) && sameBits(qv::kernels::laneHigh(y), yb))
                        << n << " poles, " << phase << ", sample " << s << ", channels " << first;
                    ASSERT_TRUE(sameHistories(pair, plain)) << n << " poles, " << phase << ", sample " << s;
                    ASSERT_EQ(pair.transitionRemaining, plain.transitionRemaining);
                }
            }
        }
}

// The packed roundings between the double lanes and float give the scalar
// casts' results (GCC 12 drops the rounding of a vectorised pair of scalar
// round trips, which the stereo kernels therefore never write).
TEST(TransferPair, LaneRoundingsEqualTheScalarCasts)
{
    const double values[] = { 1.0 / 3.0, -2.0 / 3.0, 1e-30, -1e-45, 3.4e38, -7e38, 0.1, 12345.678901234,
                              -0.0, 5e-324 };
    for (double a : values)
        for (double b : values)
        {
            const __m128d v = _mm_set_pd(b, a);
            float f[2];
            qv::kernels::lanesTo<float>(v, f);
            ASSERT_TRUE(sameBits(f[0], static_cast<float>(a)) && sameBits(f[1], static_cast<float>(b)));
            const __m128d back = qv::kernels::pairFrom<float>(f);
            ASSERT_TRUE(sameBits(_mm_cvtsd_f64(back), static_cast<double>(static_cast<float>(a))));
            ASSERT_TRUE(sameBits(qv::kernels::laneHigh(back), static_cast<double>(static_cast<float>(b))));
            float pin[2];
            qv::kernels::storePinPair(v, pin);
            ASSERT_TRUE(sameBits(pin[0], f[0]) && sameBits(pin[1], f[1]));
            double d[2];
            qv::kernels::lanesTo<double>(v, d);
            ASSERT_TRUE(sameBits(d[0], a) && sameBits(d[1], b));
        }
}

// A power stage without a speaker impedance (every speaker filter "none")
// skips its speaker chains: against the same stage playing them, each
// identity filter flushing tiny values, the outputs stay within float
// rounding for every impedance algorithm, mono and stereo; and the filters
// that start playing when a curve arrives start from silence.
template <typename T>
class SpeakerPass : public ::testing::Test
{
};
TYPED_TEST_SUITE(SpeakerPass, SampleTypes);

TYPED_TEST(SpeakerPass, SkippedIdentityChainsPlayWithinFloatRounding)
{
    using T = TypeParam;
    using kerneltest::stage;
    for (int algorithm = 0; algorithm <= 3; ++algorithm)
        for (bool mono : { true, false })
        {
            auto make = [&] {
                auto c = std::make_unique<stage<T>>();
                c->define(8, true, false, true, false);
                kerneltest::designFilter(c->modelA.poleFilter[0], { { -kerneltest::w(8.0), 0.0 }, { -kerneltest::w(15000.0), 0.0 } },
                                         { { 0.0, 0.0 } }, kerneltest::w(15000.0) * 40.0);
                kerneltest::buildTriodeTable(c->modelA.flatFilter.table, 420.0);
                c->transformer.configure(1.0, 1.0, kerneltest::kRate);
                c->postLowpass.setLowPass(kerneltest::kRate, 9000.0, 0.5);
                c->transformerGain = T(0.05);
                for (auto& bank : c->speakerFilters)
                    for (auto& f : bank)
                        f.setNone();
                return c;
            };
            auto skipping = make(), playing = make();
            skipping->refreshSpeakerPass();
            ASSERT_TRUE(skipping->speakerFiltersPass);
            ASSERT_FALSE(playing->speakerFiltersPass);
            const auto kernel = qv::selectKernel<T>([&] {
                qv::kernelkey k;
                k.kind = 8;
                k.mono = mono;
                k.impedanceAlgorithm = algorithm;
                return k;
            }());
            double peak = 0.0, worst = 0.0;
            for (int n = 0; n < 3000; ++n)
                for (auto* c : { skipping.get(), playing.get() })
                {
                    const float a = kerneltest::signal(n, 0, n > 1500 ? 3.0 : 0.3);
                    const float b = kerneltest::signal(n, 1, n > 1500 ? 3.0 : 0.3);
                    c->setPin(0, a, b);
                    c->setPin(3, -0.93f * a + 0.01f, -0.9f * b);
                    c->run(kernel);
                    if (c == playing.get())
                        for (int v = 0; v < 2; ++v)
                        {
                            peak = std::max(peak, std::abs((double) playing->out(0, v)));
                            worst = std::max(worst, std::abs((double) skipping->out(0, v) - playing->out(0, v)));
                            worst = std::max(worst, std::abs((double) skipping->out(1, v) - playing->out(1, v)));
                        }
                }
            EXPECT_GT(peak, 1e-3) << "algorithm " << algorithm;
            EXPECT_LE(worst, 1e-6 * peak) << "algorithm " << algorithm << (mono ? " mono" : " stereo");
        }

    // A curve arrives: the filters that play from now on start from silence.
    auto c = std::make_unique<stage<T>>();
    c->define(8, true, false, true, false);
    for (auto& bank : c->speakerFilters)
        for (auto& f : bank)
        {
            f.setNone();
            f.x1[0] = f.y1[1] = T(0.5);
        }
    c->refreshSpeakerPass();
    c->speakerFilters[0][1].setLowPass(kerneltest::kRate, 3000.0, 0.7);
    c->refreshSpeakerPass();
    EXPECT_FALSE(c->speakerFiltersPass);
    for (auto& bank : c->speakerFilters)
        for (auto& f : bank)
            EXPECT_TRUE(f.x1[0] == T(0) && f.y1[1] == T(0));
}

// ---- whole chains against stored output ----------------------------------

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr int kSkip = 40 * kBlock; // past the start-up of the couplings and the supply
constexpr int kKeep = 8 * kBlock;

using qvtest::kBritish;
using qvtest::k7410;
using qvtest::kFox;
using qvtest::kTessel30;

// A plucked-string-like signal, different on the right channel.
float guitar(int n, int channel)
{
    const double t = n / kRate;
    const double env = std::exp(-6.0 * std::fmod(t, 0.25));
    double v = 0.0;
    for (int h = 1; h <= 5; ++h)
        v += std::sin(2.0 * 3.141592653589793 * (channel == 0 ? 110.0 : 146.8) * h * t + 0.3 * h) / h;
    return static_cast<float>(0.35 * env * v);
}

// The chain's output after kSkip samples: kKeep samples mono, then kKeep
// interleaved stereo pairs from a second, freshly built module.
std::vector<float> playChain(const char* network, bool is64bit, std::string& problem)
{
    std::vector<float> kept;
    for (bool stereo : { false, true })
    {
        qv::NetrunModule module("speed");
        module.setForceDoublePrecision(is64bit);
        module.loadCircuitNetwork(*juce::parseXML(juce::String(network)), qvtest::chainStatesOf(network));
        if (!module.getNotices().empty())
            problem = module.getNotices().front().text.toStdString();
        module.prepare(kRate, kBlock);
        float left[kBlock], right[kBlock];
        for (int at = 0; at < kSkip + kKeep; at += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                left[i] = guitar(at + i, 0);
                right[i] = guitar(at + i, 1);
            }
            module.process(left, stereo ? right : nullptr, kBlock);
            if (at >= kSkip)
                for (int i = 0; i < kBlock; ++i)
                {
                    kept.push_back(left[i]);
                    if (stereo)
                        kept.push_back(right[i]);
                }
        }
    }
    return kept;
}

std::string referencePath(const std::string& name)
{
    return qvtest::sourcePath().toStdString() + "/tests/circuits/netlist/data/" + name + ".txt";
}

bool writeReference(const std::string& path, const std::vector<float>& values)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fprintf(f, "# amplifier chain output, C99 hex floats\n");
    for (float v : values)
        std::fprintf(f, "%a\n", static_cast<double>(v));
    return std::fclose(f) == 0;
}

std::vector<float> readReference(const std::string& path)
{
    std::vector<float> values;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return values;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (line[0] != '#')
            values.push_back(static_cast<float>(std::strtod(line, nullptr)));
    std::fclose(f);
    return values;
}

struct chaincase
{
    const char* name;
    const char* network;
    bool is64bit;
};

class AmpChainReference : public ::testing::TestWithParam<chaincase>
{
protected:
    void SetUp() override
    {
        SpiceInitialise();
        previous = qv::setAlertSink([](const juce::String&) {});
    }
    void TearDown() override { qv::setAlertSink(previous); }
    qv::AlertSink previous;
};

// The stored output was made by the kernels before the speed work (made
// again, the kernels unchanged, once a prepare settled the supply's loads);
// the changed kernels may differ only by float rounding: at most 1e-6 of the
// chain's peak at any sample (today they match to the bit, which the count
// of differing samples shows when it does not).
TEST_P(AmpChainReference, OutputMatchesTheStoredOutputWithinRounding)
{
    const chaincase& k = GetParam();
    std::string problem;
    const std::vector<float> now = playChain(k.network, k.is64bit, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    const std::string path = referencePath(k.name);
    const char* write = std::getenv("QV_WRITE_AMP_REFERENCE");
    if (write != nullptr && std::strcmp(write, "1") == 0)
    {
        ASSERT_TRUE(writeReference(path, now)) << path;
        GTEST_SKIP() << "wrote " << path;
    }
    const std::vector<float> stored = readReference(path);
    ASSERT_EQ(stored.size(), now.size()) << path;

    double peak = 0.0;
    for (float v : stored)
    {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, (double) std::abs(v));
    }
    ASSERT_GT(peak, 1e-3) << "the chain played (nearly) silence";
    double worst = 0.0;
    int differing = 0;
    for (size_t i = 0; i < now.size(); ++i)
    {
        worst = std::max(worst, std::abs((double) now[i] - (double) stored[i]));
        differing += sameBits(now[i], stored[i]) ? 0 : 1;
    }
    EXPECT_LE(worst, 1e-6 * peak) << differing << " of " << now.size() << " samples differ";
    RecordProperty("differing_samples", differing);
}

INSTANTIATE_TEST_SUITE_P(Chains, AmpChainReference,
                         ::testing::Values(chaincase { "british_float", kBritish, false },
                                           chaincase { "amp7410_float", k7410, false },
                                           chaincase { "amp7410_double", k7410, true },
                                           chaincase { "fox_float", kFox, false },
                                           chaincase { "tessel30_float", kTessel30, false }),
                         [](const ::testing::TestParamInfo<chaincase>& info) { return std::string(info.param.name); });
} // namespace
} // namespace
} // namespace kernelspeed_tests
