// The test amp plug-in, a device under test for the capture runs, loaded
// from its built bundle by qv-vst3host in a process of its own, and its
// three kinds held to closed forms.

#include "tools/qv-testamp/testampdsp.h"

#include "tests/support/alloccount.h"
#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"
#include "tools/common/toolaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace testamp_tests
{
namespace
{
using qv::TestAmpDsp;
using qvtest::amplitudeAt;

constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;
const juce::File host = qvtest::binaryDir().getChildFile ("tools/qv-vst3host/qv-vst3host");
const juce::File bundle (qvtest::testAmpBundleText);

// The cookbook's magnitude of one section at hz, from its design alone.
enum class Shape
{
    lowShelf,
    peak,
    lowPass,
    highPass
};

double magnitude (Shape shape, const TestAmpDsp::Design& d, double hz)
{
    const double a = std::pow (10.0, d.db / 40.0), w0 = 2.0 * pi * d.hz / rate;
    const double c = std::cos (w0), alpha = std::sin (w0) / (2.0 * d.q);
    double b[3] {}, den[3] {};
    switch (shape)
    {
        case Shape::lowShelf:
        {
            const double s = 2.0 * std::sqrt (a) * alpha;
            b[0] = a * ((a + 1) - (a - 1) * c + s);
            b[1] = 2 * a * ((a - 1) - (a + 1) * c);
            b[2] = a * ((a + 1) - (a - 1) * c - s);
            den[0] = (a + 1) + (a - 1) * c + s;
            den[1] = -2 * ((a - 1) + (a + 1) * c);
            den[2] = (a + 1) + (a - 1) * c - s;
            break;
        }
        case Shape::peak:
            b[0] = 1 + alpha * a, b[1] = -2 * c, b[2] = 1 - alpha * a;
            den[0] = 1 + alpha / a, den[1] = -2 * c, den[2] = 1 - alpha / a;
            break;
        case Shape::lowPass:
            b[0] = (1 - c) / 2, b[1] = 1 - c, b[2] = (1 - c) / 2;
            den[0] = 1 + alpha, den[1] = -2 * c, den[2] = 1 - alpha;
            break;
        case Shape::highPass:
            b[0] = (1 + c) / 2, b[1] = -(1 + c), b[2] = (1 + c) / 2;
            den[0] = 1 + alpha, den[1] = -2 * c, den[2] = 1 - alpha;
            break;
    }
    const auto z1 = std::polar (1.0, -2.0 * pi * hz / rate), z2 = z1 * z1;
    return std::abs ((b[0] + b[1] * z1 + b[2] * z2) / (den[0] + den[1] * z1 + den[2] * z2));
}

double linearMagnitude (double hz)
{
    return magnitude (Shape::lowShelf, TestAmpDsp::linearShelf, hz) * magnitude (Shape::peak, TestAmpDsp::linearPeak, hz)
           * magnitude (Shape::lowPass, TestAmpDsp::linearHighCut, hz);
}

// The amp's gain for a signal small enough that the curve is its slope.
double ampSmallSignalMagnitude (double hz, double drive)
{
    const double t = std::tanh (TestAmpDsp::ampBias);
    return magnitude (Shape::highPass, TestAmpDsp::ampHighPass, hz) * magnitude (Shape::peak, TestAmpDsp::ampPeak, hz)
           * drive * (1.0 - t * t) * TestAmpDsp::ampOutputGain * magnitude (Shape::lowPass, TestAmpDsp::ampLowPass, hz)
           * magnitude (Shape::lowShelf, TestAmpDsp::ampShelf, hz);
}

// The signal through a VST3 bundle in a host process of its own, mono, with
// host parameters set ("NAME=V", V from 0 to 1).
juce::AudioBuffer<float> throughPlugin (const juce::File& plugin, const std::vector<float>& signal,
                                        const juce::StringArray& parameters, int block = 512)
{
    qvtest::TempFolder temp;
    juce::AudioBuffer<float> in (1, static_cast<int> (signal.size()));
    in.copyFrom (0, 0, signal.data(), in.getNumSamples());
    juce::String problem;
    EXPECT_TRUE (qv::writeWav (temp.file ("in.wav"), in, rate, 32, problem)) << problem;
    juce::StringArray args { "--plugin", plugin.getFullPathName(), "--mono", "--block", juce::String (block), "--in",
                             temp.file ("in.wav").getFullPathName(), "--out", temp.file ("out.wav").getFullPathName() };
    for (const auto& p : parameters)
        args.addArray ({ "--set", p });
    const auto run = qvtest::runProgram (host, args, 60000);
    EXPECT_EQ (run.code, 0) << run.printed;
    return qvtest::readWav (temp.file ("out.wav"));
}

// The test amp at a kind and a gain.
juce::AudioBuffer<float> throughBundle (const std::vector<float>& signal, int kind, double gain, int block = 512)
{
    return throughPlugin (bundle, signal, { "Kind=" + juce::String (kind / 2.0), "Gain=" + juce::String (gain / 10.0) },
                          block);
}

// A whole number of periods of hz at the end of the buffer, past the filters'
// settling.
int steadyCount (double hz, int total)
{
    return static_cast<int> (std::lround (std::floor (total / 2 * hz / rate) * rate / hz));
}

TEST (TestAmp, LinearKindMatchesTheCookbookSectionsAtEveryFrequency)
{
    const std::vector<double> frequencies { 60.0, 120.0, 440.0, 1000.0, 3000.0, 6000.0, 12000.0 };
    for (const double hz : frequencies)
    {
        const int total = 24000;
        const auto out = throughBundle (qvtest::tones (total, { { hz, 0.25 } }, rate), TestAmpDsp::linear, 7.0);
        const int count = steadyCount (hz, total);
        const double measured = amplitudeAt (out.getReadPointer (0) + total - count, count, hz, rate) / 0.25;
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (linearMagnitude (hz)), 0.02) << hz << " Hz";
    }
}

TEST (TestAmp, AmpKindIsItsFiltersAroundTheCurveAndDistortsMoreWithGain)
{
    // Quiet: the filters around the curve's slope at its bias point.
    const int total = 24000;
    for (const double hz : { 200.0, 1000.0, 4000.0 })
    {
        const auto out = throughBundle (qvtest::tones (total, { { hz, 1e-4 } }, rate), TestAmpDsp::amp, 0.0);
        const int count = steadyCount (hz, total);
        const double measured = amplitudeAt (out.getReadPointer (0) + total - count, count, hz, rate) / 1e-4;
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (ampSmallSignalMagnitude (hz, 1.0)), 0.05)
            << hz << " Hz";
    }

    // Played: more distortion at every step of the gain, the asymmetric
    // curve giving even harmonics as well as odd.
    double previous = 0.0;
    for (const double gain : { 2.0, 5.0, 8.0 })
    {
        const double hz = 200.0;
        const auto out = throughBundle (qvtest::tones (total, { { hz, 0.1 } }, rate), TestAmpDsp::amp, gain);
        const int count = steadyCount (hz, total);
        const float* x = out.getReadPointer (0) + total - count;
        const double thd = qvtest::harmonicDistortion (x, count, hz, rate, 9);
        EXPECT_GT (thd, previous * 1.5) << "gain " << gain;
        EXPECT_GT (amplitudeAt (x, count, 2.0 * hz, rate), 1e-3 * amplitudeAt (x, count, hz, rate)) << "gain " << gain;
        previous = thd;
    }
    EXPECT_GT (previous, 0.1);
}

TEST (TestAmpDspAlone, FuzzClipsAtItsRailsWithABiasThatFollowsThePlaying)
{
    // In-process, blocks of the host's size: the clip level, and the bias
    // walking as the envelope grows (what no fixed curve between two
    // filters does).
    TestAmpDsp dsp;
    dsp.prepare (rate);
    dsp.setKind (TestAmpDsp::fuzz);
    dsp.setGain (5.0f);
    auto x = qvtest::tones (24000, { { 120.0, 0.05 } }, rate);
    {
        qvtest::AllocationCount count;
        for (size_t at = 0; at < x.size(); at += 256)
        {
            float* io[] = { x.data() + at };
            dsp.process (io, 1, static_cast<int> (std::min<size_t> (256, x.size() - at)));
        }
        if (qvtest::AllocationCount::counting())
        {
            EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
        }
    }
    const auto [lo, hi] = std::minmax_element (x.begin(), x.end());
    EXPECT_EQ (*hi, TestAmpDsp::fuzzClip);
    EXPECT_EQ (*lo, -TestAmpDsp::fuzzClip);
    auto mean = [&x] (int from, int n) {
        double s = 0.0;
        for (int i = from; i < from + n; ++i)
            s += x[static_cast<size_t> (i)];
        return s / n;
    };
    // 120 Hz: its first period against the tenth after 0.4 s.
    EXPECT_GT (mean (0, 400), 0.5 * mean (19200, 4800));
    EXPECT_LT (mean (19200, 4800), -0.05);
}

TEST (TestAmp, FuzzThroughTheBundleClipsAtItsLevelWhateverTheBlockSize)
{
    const auto signal = qvtest::tones (12000, { { 220.0, 0.3 }, { 330.0, 0.2 } }, rate);
    const auto a = throughBundle (signal, TestAmpDsp::fuzz, 6.0, 512);
    const auto b = throughBundle (signal, TestAmpDsp::fuzz, 6.0, 37);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
    EXPECT_EQ (a.getMagnitude (0, 0, a.getNumSamples()), TestAmpDsp::fuzzClip);
}
// Debian's tube stage (package zam-plugins), the third-party device under
// test: it loads from its system bundle and distorts more with its drive.
TEST (ThirdPartyDevice, ZamTubeLoadsAndDistortsMoreWithItsDrive)
{
    const juce::File zamTube ("/usr/lib/vst3/ZamTube.vst3");
    if (! zamTube.isDirectory())
        GTEST_SKIP() << "zam-plugins is not installed (tools/setup-deps.sh)";
    const int total = 24000;
    const double hz = 220.0;
    const int count = steadyCount (hz, total);
    double previous = 0.0;
    for (const double drive : { 0.1, 0.5, 0.9 })
    {
        const auto out = throughPlugin (zamTube, qvtest::tones (total, { { hz, 0.1 } }, rate),
                                        { "Tube Drive=" + juce::String (drive) });
        const float* x = out.getReadPointer (0) + total - count;
        const double thd = qvtest::harmonicDistortion (x, count, hz, rate, 9);
        EXPECT_GT (amplitudeAt (x, count, hz, rate), 1e-3) << "drive " << drive;
        EXPECT_GT (thd, previous) << "drive " << drive;
        previous = thd;
    }
}
} // namespace
} // namespace testamp_tests
