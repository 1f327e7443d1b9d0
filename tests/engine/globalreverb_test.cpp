#include "tests/engine/enginefixture.h"
#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"
#include "tools/common/toolaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace globalreverb_tests
{
namespace
{

// The engine's global reverb: a stream of blocks with the reverb switched
// on follows its settings (tail length with the time, wet level with the
// mix, brightness with the colour), leaves the signal alone when off, and
// starts from silence whenever it is switched on.
namespace
{
constexpr int kBlock = 256;

class GlobalReverbTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        engine->setGlobalSetting ("monoize", 0, true, true);
    }

    void set (const char* name, const juce::var& v) { engine->setGlobalSetting (name, v, true, true); }

    // Streams `in` (both channels) through the engine block by block and
    // returns the left output.
    std::vector<float> stream (const std::vector<float>& in)
    {
        std::vector<float> out;
        out.reserve (in.size());
        for (size_t start = 0; start < in.size(); start += kBlock)
        {
            const auto n = std::min<size_t> (kBlock, in.size() - start);
            std::vector<float> l (in.begin() + long (start), in.begin() + long (start + n)), r = l;
            run (l, &r);
            out.insert (out.end(), l.begin(), l.end());
        }
        return out;
    }

    // The settings' glides run out on silence, then an impulse of 0.1 and
    // `seconds` of its response.
    std::vector<float> impulseResponse (double seconds)
    {
        stream (std::vector<float> (size_t (0.3 * rate), 0.0f));
        std::vector<float> x (size_t (seconds * rate), 0.0f);
        x[0] = 0.1f;
        return stream (x);
    }
};

double energy (const std::vector<float>& y, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, y.size()); ++i)
        e += double (y[i]) * double (y[i]);
    return e;
}

// The time in seconds at which the remaining energy of y falls 30 dB below
// its total (backward integration).
double decay30 (const std::vector<float>& y, double rate)
{
    const double total = energy (y, 1, y.size());
    double remaining = total;
    for (size_t i = 1; i < y.size(); ++i)
    {
        remaining -= double (y[i]) * double (y[i]);
        if (remaining < 1e-3 * total)
            return double (i) / rate;
    }
    return double (y.size()) / rate;
}

// The spectrum's second-moment frequency, fs / (2 pi) sqrt (E[dy^2] / E[y^2]),
// over the tail: it falls as the tail darkens.
double brightness (const std::vector<float>& y, double rate)
{
    double d = 0.0, e = 0.0;
    for (size_t i = 2; i < y.size(); ++i)
    {
        const double dy = double (y[i]) - double (y[i - 1]);
        d += dy * dy;
        e += double (y[i]) * double (y[i]);
    }
    return rate / (2.0 * 3.141592653589793) * std::sqrt (d / e);
}

std::vector<float> noiseBurst (size_t n, size_t length)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-0.1f, 0.1f);
    std::vector<float> x (n, 0.0f);
    for (size_t i = 0; i < length; ++i)
        x[i] = uniform (random);
    return x;
}
} // namespace

TEST_F (GlobalReverbTest, OffLeavesTheSignalAloneAndMixZeroIsTheInput)
{
    const auto x = noiseBurst (size_t (0.5 * rate), size_t (0.1 * rate));
    set ("global_reverb_enable", 0);
    EXPECT_EQ (stream (x), x);

    // On, at mix 0 the law gives (cos 0 + 0) in + sin 0 reverb: the input.
    set ("global_reverb_mix", 0.0);
    set ("global_reverb_enable", 1);
    stream (std::vector<float> (size_t (0.3 * rate), 0.0f));
    EXPECT_EQ (stream (x), x);

    // Switched off again with a tail inside: the output is the input.
    set ("global_reverb_mix", 0.5);
    stream (x);
    set ("global_reverb_enable", 0);
    EXPECT_EQ (stream (x), x);
}

TEST_F (GlobalReverbTest, TailGrowsWithTheTime)
{
    set ("global_reverb_mix", 0.5);
    set ("global_reverb_enable", 1);
    double previous = 0.0;
    for (const double time : { 0.2, 0.5, 0.8 })
    {
        SCOPED_TRACE (time);
        set ("global_reverb_time", time);
        const double t = decay30 (impulseResponse (6.0), rate);
        EXPECT_GT (t, 1.3 * previous);
        previous = t;
    }
    EXPECT_GT (previous, 0.5);
}

// The tail is all reverb (the impulse's dry part is its first sample), and
// the reverb's share is sin (m pi / 2): its energy goes as sin^2.
TEST_F (GlobalReverbTest, WetLevelFollowsTheMix)
{
    set ("global_reverb_enable", 1);
    auto wet = [this] (double m) {
        set ("global_reverb_mix", m);
        const auto y = impulseResponse (1.5);
        return energy (y, 1, y.size());
    };
    const double low = wet (0.25), high = wet (0.75);
    const double expected = std::pow (std::sin (0.375 * 3.141592653589793) / std::sin (0.125 * 3.141592653589793), 2.0);
    EXPECT_NEAR (high / low, expected, 0.02 * expected);
}

TEST_F (GlobalReverbTest, ColourDarkensTheTail)
{
    set ("global_reverb_mix", 0.6);
    set ("global_reverb_enable", 1);
    double previous = 1e9;
    for (const double colour : { 12000.0, 4000.0, 1000.0 })
    {
        SCOPED_TRACE (colour);
        set ("global_reverb_color", colour);
        auto y = impulseResponse (1.0);
        y[0] = 0.0f;
        const double b = brightness (y, rate);
        EXPECT_LT (b, 0.8 * previous);
        previous = b;
    }
}

// Switching on resets the circuit: a tail left inside while it was off
// does not come back, and the first blocks after are the input's own.
TEST_F (GlobalReverbTest, SwitchingOnStartsFromSilence)
{
    set ("global_reverb_mix", 0.8);
    set ("global_reverb_time", 0.9);
    set ("global_reverb_enable", 1);
    stream (noiseBurst (size_t (0.5 * rate), size_t (0.2 * rate)));
    set ("global_reverb_enable", 0);
    set ("global_reverb_enable", 1);
    const auto y = stream (std::vector<float> (size_t (0.5 * rate), 0.0f));
    EXPECT_EQ (energy (y, 0, y.size()), 0.0);

    // Without the reset the tail would still sound: switching on again while
    // already on resets nothing.
    stream (noiseBurst (size_t (0.5 * rate), size_t (0.2 * rate)));
    set ("global_reverb_enable", 1);
    const auto z = stream (std::vector<float> (size_t (0.5 * rate), 0.0f));
    EXPECT_GT (energy (z, 0, z.size()), 1e-4);
}

// qv-render with the reverb switched on by global settings writes a WAV
// whose tail after a burst rings on, where the plain render is silent.
TEST (GlobalReverbRender, RenderedFileCarriesTheTail)
{
    const juce::File tool (qvtest::binaryPath() + "/tools/qv-render/qv-render");
    if (! tool.existsAsFile() || ! juce::File (qvtest::binaryPath() + "/shared/modules/thru.sa").existsAsFile())
        GTEST_SKIP() << "qv-render or the shared data is not built";
    qvtest::TempFolder folder;
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> input (1, int (2.0 * rate));
    input.clear();
    const auto burst = noiseBurst (size_t (0.1 * rate), size_t (0.1 * rate));
    for (size_t i = 0; i < burst.size(); ++i)
        input.setSample (0, int (i), burst[i]);
    const auto in = folder.file ("burst.wav");
    juce::String problem;
    ASSERT_TRUE (qv::writeWav (in, input, rate, 32, problem)) << problem;

    auto render = [&] (const char* name, juce::StringArray globals) {
        const auto out = folder.file (name);
        // The pass-through module: the chain adds nothing of its own.
        juce::StringArray args { "--shared", qvtest::binaryPath() + "/shared", "--chain",
                                 "A:stomps:194cea47-04e0-431b-b768-0c75d2698897", "--in", in.getFullPathName(),
                                 "--out", out.getFullPathName(), "--bits", "32" };
        for (const auto& g : globals)
            args.addArray ({ "--global", g });
        const auto run = qvtest::runProgram (tool, args, 60000);
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_FALSE (run.printed.contains ("qv-render:")) << run.printed;
        return qvtest::readWav (out);
    };
    auto tailEnergy = [&] (const juce::AudioBuffer<float>& y) {
        double e = 0.0;
        for (int c = 0; c < y.getNumChannels(); ++c)
            for (int i = int (0.3 * rate); i < y.getNumSamples(); ++i)
                e += double (y.getSample (c, i)) * double (y.getSample (c, i));
        return e;
    };

    const auto plain = render ("plain.wav", {});
    const auto wet = render ("wet.wav", { "global_reverb_enable=1", "global_reverb_mix=0.5", "global_reverb_time=0.7" });
    ASSERT_EQ (wet.getNumSamples(), input.getNumSamples());
    // Without the reverb only the output's high-pass rings on, far below.
    EXPECT_LT (tailEnergy (plain), 1e-6);
    EXPECT_GT (tailEnergy (wet), 1e-3);
    for (int c = 0; c < wet.getNumChannels(); ++c)
        for (int i = 0; i < wet.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (wet.getSample (c, i)));
}
} // namespace
} // namespace globalreverb_tests
