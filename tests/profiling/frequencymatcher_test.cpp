// The profile matcher: correction curves against closed forms, the
// minimum-phase response, rate changes of a player, the live analyses of its
// three slots and their progress, the player's curve for display, stored
// responses from presets, profile files by name, and the audio-thread entry
// points.

#include "profiling/frequencymatcher.h"
#include "profiling/profilefiles.h"
#include "profiling/profileplayer.h"
#include "circuits/framework/dbgain.h"
#include "circuits/framework/qualitymode.h"
#include "profiling/spectrumprofile.h"
#include "presets/sharedfolder.h"
#include "tests/support/alloccount.h"
#include "tests/support/qvtestfiles.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace frequencymatcher_tests
{
namespace
{

namespace
{
constexpr int kN = 16384;
constexpr int kHalf = kN / 2;

// Sections the players and profiles of these tests read. "plain" shapes
// nothing beyond the ratio, so its curves have closed forms.
const char* const settingsXml = R"(<?xml version="1.0"?>
<vexil>
  <input_options AnalyzisChunkSize="16384" m_cWindowingFunction="Hann" m_bPerceptualNormalization="1"
                 m_iPlayerFFTChunkSize="512"/>
  <output_options AnalyzisChunkSize="16384" m_cWindowingFunction="Hann" m_bPerceptualNormalization="1"
                  m_iPlayerFFTChunkSize="512"/>
  <plain m_bPerceptualNormalization="0" m_iPlayerFFTChunkSize="512"/>
  <levelled m_bPerceptualNormalization="1"/>
  <upperclip m_bPerceptualNormalization="0" m_iUpperPowerClipHz="10"/>
  <lowerclip m_bPerceptualNormalization="0" m_iLowerPowerClipHz="100"/>
  <damping m_bPerceptualNormalization="0" m_fExtremePowerDampingThresholdDb="6"/>
</vexil>
)";

using Shape = std::function<double (int bin)>;

jbuffer<double> responseOf (const Shape& shape, int half = kHalf)
{
    jbuffer<double> r (half);
    for (int k = 0; k < half; ++k)
        r[k] = shape (k);
    return r;
}

std::unique_ptr<spectrumprofile> profileOf (double rate, const Shape& shape, int half = kHalf)
{
    return spectrumprofile::fromResponse (rate, responseOf (shape, half));
}

// First-order high shelf, +18 dB: a zero at 500 Hz and a pole at 4 kHz.
double shelf (double hz)
{
    return std::sqrt ((1.0 + (hz / 500.0) * (hz / 500.0)) / (1.0 + (hz / 4000.0) * (hz / 4000.0)));
}

std::complex<double> dft (const jbuffer<float>& h, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    const double w = -2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (int n = 0; n < h.getSize(); ++n)
        sum += double (h[n]) * std::polar (1.0, w * n);
    return sum;
}

double db20 (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Fraction of the energy in the first n samples.
std::vector<double> partialEnergy (const std::vector<double>& h)
{
    double total = 0.0;
    for (double v : h)
        total += v * v;
    std::vector<double> e (h.size());
    double run = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        e[n] = (run += h[n] * h[n]) / total;
    return e;
}

std::vector<float> noise (int count, unsigned seed, float level = 0.5f)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> d (-level, level);
    std::vector<float> v (static_cast<size_t> (count));
    for (auto& x : v)
        x = d (gen);
    return v;
}

class FrequencyMatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousShared = sharedFolderPath;
        shared.writeText ("Q5_vexil.xml", settingsXml);
        sharedFolderPath = shared.folder().getFullPathName();
    }

    void TearDown() override
    {
        frequencymatcher::setOverwriteAskerForTests ({});
        sharedFolderPath = previousShared;
    }

    // The level the convolver adds to a response at rate.
    static double convolverFactor (double rate) { return getIRNormalization() ? 44100.0 / rate : 1.0; }

    qvtest::TempFolder shared;
    qvtest::AlertRecorder alerts;
    juce::String previousShared;
};

// A response of a decaying 1 kHz sine: smooth enough to survive resampling.
juce::MemoryBlock smoothResponse (double rate, int length)
{
    juce::MemoryBlock block (size_t (length) * sizeof (float));
    auto* f = static_cast<float*> (block.getData());
    for (int n = 0; n < length; ++n)
        f[n] = float (std::exp (-n / (0.002 * rate)) * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / rate));
    return block;
}

} // namespace

// Identical spectra, and any spectra at amount 0, ask for no correction: the
// curve is 1, the response one sample of rate / 88200, and the played signal
// the input times that and the convolver's own factor.
TEST_F (FrequencyMatcherTest, NoCorrectionGivesUnitCurveAndSingleSampleResponse)
{
    const Shape coloured = [] (int k) { return 1.0 / (1.0 + 0.01 * k); };
    const Shape tilted = [] (int k) { return 0.2 + 0.001 * k; };
    struct Case
    {
        const char* what;
        Shape target;
        float amount;
        const char* settings;
        double rate;
    };
    const Case cases[] = {
        { "identical, levelled", coloured, 1.0f, "levelled", 48000.0 },
        { "identical, plain", coloured, 1.0f, "plain", 96000.0 },
        { "amount 0, levelled", tilted, 0.0f, "levelled", 44100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto source = profileOf (c.rate, coloured);
        auto target = profileOf (c.rate, c.target);
        profileplayer player (c.rate, nullptr, c.rate, {}, c.settings);
        player.computeResponse (source.get(), target.get(), nullptr, c.amount, 0.0f, c.rate, nullptr);

        ASSERT_EQ (player.getCurve().getSize(), kHalf);
        for (int k = 0; k < kHalf; k += 97)
            ASSERT_NEAR (player.getCurve()[k], 1.0, 1e-12) << "bin " << k;

        // The transform leaves the Nyquist bin out, so the single tap falls
        // short of rate / 88200 by 1/N.
        const auto& ir = player.getImpulseResponse();
        ASSERT_EQ (ir.getSize(), 1);
        EXPECT_NEAR (ir[0], c.rate / 88200.0, c.rate / 88200.0 * 2.0 / kN);
        ASSERT_TRUE (player.getConvolver().isLoaded());
        EXPECT_NEAR (player.getConvolver().getLevelFactor(), convolverFactor (c.rate), 1e-6);

        auto in = noise (700, 3);
        auto out = in;
        player.getConvolver().processBlock (out.data(), int (out.size()), 0);
        const double gain = double (ir[0]) * convolverFactor (c.rate);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR (out[i], in[i] * gain, 1e-6) << "sample " << i;
    }
}

// A shelf as target over a flat source: the curve is the normalised shelf,
// the response's magnitude follows it and its energy comes as early as a
// response of that magnitude allows.
TEST_F (FrequencyMatcherTest, ShelfTargetGivesMinimumPhaseResponseOfTheCurve)
{
    const double rate = 48000.0;
    const auto hz = [rate] (int k) { return k * rate / kN; };
    auto source = profileOf (rate, [] (int) { return 0.3; });
    auto target = profileOf (rate, [&] (int k) { return 0.3 * shelf (hz (k)); });
    profileplayer player (rate, nullptr, rate, {}, "plain");
    player.computeResponse (source.get(), target.get(), nullptr, 1.0f, 0.0f, rate, nullptr);

    const double peak = shelf (hz (kHalf - 1));
    for (int k = 0; k < kHalf; k += 31)
        ASSERT_NEAR (player.getCurve()[k], shelf (hz (k)) / peak, 1e-9) << "bin " << k;

    const auto& ir = player.getImpulseResponse();
    ASSERT_GT (ir.getSize(), 8);
    ASSERT_LT (ir.getSize(), kHalf / 2) << "a smooth shelf decays well inside the trim";

    // DC carries the curve's first bin (the trim and fade move it a little).
    double dc = 0.0;
    for (int n = 0; n < ir.getSize(); ++n)
        dc += ir[n];
    EXPECT_NEAR (dc, player.getCurve()[0] * rate / 88200.0, 0.03 * player.getCurve()[0] * rate / 88200.0);
    for (double f = 100.0; f <= 10000.0; f *= 1.25)
    {
        const double got = std::abs (dft (ir, f, rate));
        const double want = shelf (f) / peak * rate / 88200.0;
        EXPECT_NEAR (db20 (got), db20 (want), 0.25) << f << " Hz";
    }

    // Other causal responses of the same magnitude: the same one through
    // first-order all-passes, and the linear-phase one.
    std::vector<double> minimum (ir.getData(), ir.getData() + ir.getSize());
    const size_t length = minimum.size() + 2048;
    minimum.resize (length, 0.0);
    for (double a : { 0.5, -0.5, 0.9 })
    {
        // y[n] = -a x[n] + x[n-1] + a y[n-1]
        std::vector<double> y (length, 0.0);
        for (size_t n = 0; n < length; ++n)
            y[n] = -a * minimum[n] + (n > 0 ? minimum[n - 1] + a * y[n - 1] : 0.0);
        const auto eMin = partialEnergy (minimum), eOther = partialEnergy (y);
        for (size_t n = 0; n < 256; ++n)
            ASSERT_GE (eMin[n], eOther[n] - 1e-9) << "all-pass " << a << ", first " << n + 1 << " samples";
    }

    juce::dsp::FFT fft (14);
    std::vector<float> spectrum (2 * kN, 0.0f);
    for (int k = 0; k <= kHalf; ++k)
    {
        const double m = k < kHalf ? player.getCurve()[k] : 1.0;
        const double phase = -2.0 * juce::MathConstants<double>::pi * k * (kN / 4) / kN;
        spectrum[size_t (2 * k)] = float (m * std::cos (phase));
        spectrum[size_t (2 * k + 1)] = float (m * std::sin (phase));
    }
    fft.performRealOnlyInverseTransform (spectrum.data());
    const auto eLinear = partialEnergy (std::vector<double> (spectrum.begin(), spectrum.begin() + kN));
    const auto eMin = partialEnergy (minimum);
    for (size_t n = 0; n < size_t (kN / 4) + 64; n += 7)
        ASSERT_GE (eMin[std::min (n, eMin.size() - 1)], eLinear[n] - 1e-6) << "first " << n + 1 << " samples";
}

// The shaping steps on ratios whose outcome can be worked out by hand.
TEST_F (FrequencyMatcherTest, CurveShapingFollowsClosedForms)
{
    const double fs = 44100.0;
    // Lower clip at 100 Hz: lo = int (100 N / fs) = 37, hi = 111.
    const int lowBin = int (100.0 * kN / fs);
    // Extreme damping at +6 dB: the low-frequency level is 1, so u = the gain
    // of 6 dB and a boost of 100 becomes u + 100 ln (1 + (100 - u) / 100).
    const double u = std::exp (6.0 / 8.656);
    const double damped = u + 100.0 * std::log (1.0 + (100.0 - u) * 0.01);
    struct Case
    {
        const char* settings;
        Shape source, target, expected;
    };
    const Case cases[] = {
        // Upper clip at 10 Hz: every bin from 3 on is held to the larger of
        // bins 1 and 2.
        { "upperclip", [] (int) { return 1.0; }, [] (int k) { return 1.0 + k; },
          [] (int k) { return std::min (1.0 + k, 3.0) / 3.0; } },
        { "lowerclip", [] (int) { return 2.0; }, [] (int k) { return 2000.0 / (1.0 + k); },
          [=] (int k) { return std::min (1000.0 / (1.0 + k), 1000.0 / (1.0 + lowBin)) / (1000.0 / (1.0 + lowBin)); } },
        { "damping", [] (int) { return 1.0; }, [] (int k) { return k < 2000 ? 1.0 : 100.0; },
          [=] (int k) { return (k < 2000 ? 1.0 : damped) / damped; } },
        // A source bin of 0 takes no correction.
        { "plain", [] (int k) { return k == 5 ? 0.0 : 1.0; }, [] (int) { return 0.5; },
          [] (int k) { return k == 5 ? 1.0 : 0.5; } },
        // Levelling: 30 Hz .. 1 kHz (bins 11 .. 371) at -12 dB becomes 0 dB.
        { "levelled", [] (int) { return 1.0; }, [] (int k) { return k < 400 ? 0.25 : 1.0; },
          [] (int k) { return k < 400 ? 1.0 : 4.0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.settings);
        auto source = profileOf (fs, c.source);
        auto target = profileOf (fs, c.target);
        profileplayer player (fs, nullptr, fs, {}, c.settings);
        player.computeResponse (source.get(), target.get(), nullptr, 1.0f, 0.0f, fs, nullptr);
        for (int k = 0; k < kHalf; ++k)
            ASSERT_NEAR (player.getCurve()[k], c.expected (k), 1e-9 * c.expected (k)) << "bin " << k;
    }
}

// Smoothing averages dB over a window that starts at 2.5 x smoothing bins;
// the first two bins are the geometric means of bins 0..1 and 0..2.
TEST_F (FrequencyMatcherTest, SmoothingAveragesDecibels)
{
    const double fs = 44100.0;
    auto source = profileOf (fs, [] (int) { return 1.0; });
    auto target = profileOf (fs, [] (int k) { return k < 3 ? std::pow (4.0, k) : 1.0; });
    profileplayer player (fs, nullptr, fs, {}, "plain");
    player.computeResponse (source.get(), target.get(), nullptr, 1.0f, 1.0f, fs, nullptr);
    const auto& c = player.getCurve();
    EXPECT_NEAR (c[1] / c[0], std::cbrt (1.0 * 4.0 * 16.0) / std::sqrt (1.0 * 4.0), 1e-9);
    // Far above the boosted bins the curve is flat again.
    EXPECT_NEAR (c[4000] / c[3000], 1.0, 1e-12);
}

// A target of 0 leaves nothing to normalise or level: the scalings are
// skipped, the floor lifts the zeros and everything stays finite.
TEST_F (FrequencyMatcherTest, SilentTargetsStayFinite)
{
    const double fs = 48000.0;
    const Shape targets[] = { [] (int) { return 0.0; }, [] (int k) { return k == 100 ? 0.0 : 1.0; } };
    for (const auto& t : targets)
    {
        auto source = profileOf (fs, [] (int) { return 1.0; });
        auto target = profileOf (fs, t);
        profileplayer player (fs, nullptr, fs, {}, "levelled");
        player.computeResponse (source.get(), target.get(), nullptr, 1.0f, 0.0f, fs, nullptr);
        for (int k = 0; k < kHalf; ++k)
            ASSERT_TRUE (std::isfinite (player.getCurve()[k]) && player.getCurve()[k] >= 3.7e-7) << k;
        const auto& ir = player.getImpulseResponse();
        ASSERT_GT (ir.getSize(), 0);
        for (int n = 0; n < ir.getSize(); ++n)
            ASSERT_TRUE (std::isfinite (ir[n])) << n;
        ASSERT_TRUE (player.getConvolver().isLoaded());
        auto block = noise (512, 9);
        player.getConvolver().processBlock (block.data(), 512, 0);
        for (float v : block)
            ASSERT_TRUE (std::isfinite (v));
    }
}

// The played signal is the input convolved with the stored response times
// the convolver's factor, on the channels the block has, while enabled.
TEST_F (FrequencyMatcherTest, ProcessPlayerConvolvesTheEnabledChannels)
{
    const double rate = 48000.0;
    frequencymatcher matcher ("input_options");
    matcher.setSource (profileOf (rate, [] (int) { return 1.0; }));
    matcher.setTarget (profileOf (rate, [&] (int k) { return shelf (k * rate / kN); }));
    matcher.computeMatch (1.0f, 0.0f, rate, nullptr, nullptr, true, false);
    ASSERT_NE (matcher.getPlayer(), nullptr);
    const jbuffer<float>& ir = matcher.getPlayer()->getImpulseResponse();
    ASSERT_GT (ir.getSize(), 4);

    const auto left = noise (3000, 1), right = noise (3000, 2);
    auto l = left, r = right;
    matcher.processPlayer (l.data(), r.data(), 3000, 2);
    EXPECT_EQ (l, left) << "disabled";
    EXPECT_FALSE (matcher.isPlayerActive());

    matcher.setEnabled (true);
    EXPECT_TRUE (matcher.isPlayerActive());
    const double g = convolverFactor (rate);
    // In blocks of 128, so the head and the partitioned tail both play.
    for (int start = 0; start < 3000; start += 128)
        matcher.processPlayer (l.data() + start, r.data() + start, std::min (128, 3000 - start), 2);
    for (int n = 0; n < 3000; n += 13)
    {
        double wantL = 0.0, wantR = 0.0;
        for (int k = 0; k < ir.getSize() && k <= n; ++k)
        {
            wantL += double (ir[k]) * left[size_t (n - k)];
            wantR += double (ir[k]) * right[size_t (n - k)];
        }
        ASSERT_NEAR (l[size_t (n)], wantL * g, 2e-5) << n;
        ASSERT_NEAR (r[size_t (n)], wantR * g, 2e-5) << n;
    }

    // One channel: the right buffer is not touched.
    auto mono = left, untouched = right;
    matcher.processPlayer (mono.data(), untouched.data(), 3000, 1);
    EXPECT_EQ (untouched, right);
    EXPECT_NE (mono, left);
}

// computeMatch through the matcher: a target profile file at another rate
// is resampled to the match rate; without a source or target the player
// goes; a player remembers its target for the next match.
TEST_F (FrequencyMatcherTest, ComputeMatchFromFilesAndMissingProfiles)
{
    const double fileRate = 44100.0, rate = 48000.0;
    const auto path = shared.file ("shelf.vexilprofile");
    {
        juce::FileOutputStream out (path);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (writeProfileData (out, fileRate, responseOf ([&] (int k) { return shelf (k * fileRate / kN); })));
    }

    frequencymatcher matcher ("input_options");
    matcher.computeMatch (1.0f, 0.0f, rate, nullptr, nullptr, true, false);
    EXPECT_EQ (matcher.getPlayer(), nullptr) << "no source";

    matcher.setSource (profileOf (rate, [] (int) { return 1.0; }));
    matcher.computeMatch (1.0f, 0.0f, rate, nullptr, nullptr, true, false);
    EXPECT_EQ (matcher.getPlayer(), nullptr) << "no target";

    matcher.setTargetProfile (rate, path.getFullPathName(), {});
    EXPECT_EQ (matcher.getProfileFileName(), path.getFullPathName());
    matcher.computeMatch (1.0f, 0.0f, rate, nullptr, nullptr, true, false);
    ASSERT_NE (matcher.getPlayer(), nullptr);
    EXPECT_EQ (matcher.getPlayer()->getSampleRate(), rate);
    ASSERT_TRUE (matcher.getTarget()->isFinished());
    EXPECT_EQ (matcher.getTarget()->getSampleRate(), rate);

    // Levelling scales the whole curve; its shape is the shelf at 48 kHz bins.
    const auto& c = matcher.getPlayer()->getCurve();
    const int ref = int (1000.0 * kN / rate);
    for (int k = 20; k < int (15000.0 * kN / rate); k += 53)
        ASSERT_NEAR (c[k] / c[ref], shelf (k * rate / kN) / shelf (ref * rate / kN), 2e-3 * c[k] / c[ref]) << k;

    matcher.clearTarget();
    EXPECT_EQ (matcher.getProfileFileName(), path.getFullPathName()) << "the player's name";
    matcher.computeMatch (0.0f, 0.0f, rate, nullptr, nullptr, true, false);
    EXPECT_TRUE (matcher.hasTarget()) << "made again from the player's target";
    ASSERT_NE (matcher.getPlayer(), nullptr);
    EXPECT_EQ (matcher.getPlayer()->getImpulseResponse().getSize(), 1) << "amount 0";

    matcher.setEnabled (true);
    matcher.clearAll();
    EXPECT_FALSE (matcher.hasSource() || matcher.hasTarget() || matcher.isEnabled());
    EXPECT_EQ (matcher.getPlayer(), nullptr);
    EXPECT_EQ (matcher.getProfileFileName(), "");
}

// Going down keeps the source-rate copy, so going back up restores the
// response bit for bit; going up keeps none, so coming back resamples again.
TEST_F (FrequencyMatcherTest, RebuildPlayerAcrossRates)
{
    struct Case
    {
        double from, via;
        bool exact;
    };
    for (const Case c : { Case { 96000.0, 48000.0, true }, Case { 44100.0, 48000.0, false } })
    {
        SCOPED_TRACE (c.from);
        frequencymatcher matcher ("input_options");
        const auto original = smoothResponse (c.from, 2000);
        matcher.setPlayer (std::make_unique<profileplayer> (c.from, original, "tone.wav", "input_options"));

        matcher.rebuildPlayer (c.from);
        ASSERT_TRUE (matcher.getPlayer()->getConvolver().isLoaded()) << "same rate: the pending response installed";

        matcher.rebuildPlayer (c.via);
        auto* p = matcher.getPlayer();
        EXPECT_EQ (p->getSampleRate(), c.via);
        EXPECT_EQ (p->getTargetFileName(), "tone.wav");
        EXPECT_EQ (p->getSettingsName(), "input_options");
        EXPECT_NEAR (p->getImpulseResponse().getSize(), 2000 * c.via / c.from, 1.0);
        EXPECT_EQ (p->getKeptRate(), c.exact ? c.from : -1.0);
        EXPECT_TRUE (p->getConvolver().isLoaded());

        matcher.rebuildPlayer (c.from);
        const auto& back = matcher.getPlayer()->getImpulseResponse();
        const auto* want = static_cast<const float*> (original.getData());
        if (c.exact)
        {
            ASSERT_EQ (back.getSize(), 2000);
            EXPECT_EQ (std::memcmp (back.getData(), want, 2000 * sizeof (float)), 0);
        }
        else
        {
            ASSERT_NEAR (back.getSize(), 2000, 2);
            double error = 0.0, energy = 0.0;
            bool equal = true;
            for (int n = 0; n < std::min (back.getSize(), 2000) - 8; ++n)
            {
                error += (back[n] - want[n]) * (back[n] - want[n]);
                energy += want[n] * want[n];
                equal = equal && back[n] == want[n];
            }
            EXPECT_LT (std::sqrt (error / energy), 1e-2);
            EXPECT_FALSE (equal);
        }
    }
}

// The progress counts kept chunks and the current position only: silence
// keeps it near 0, a full length of noise takes it to 1.
TEST_F (FrequencyMatcherTest, AnalysisProgressIgnoresSilence)
{
    const double rate = 48000.0;
    frequencymatcher matcher ("input_options");
    EXPECT_EQ (matcher.getAnalysisProgress(), 0.0);
    matcher.startSourceAnalysis (rate, 10.0, -36.0, {});
    ASSERT_TRUE (matcher.hasSource());

    std::vector<float> silence (512, 0.0f);
    for (int i = 0; i < 10 * 48000 / 512; ++i)
        ASSERT_TRUE (matcher.feedAnalysis (silence.data(), silence.data(), 512, 2));
    EXPECT_LT (matcher.getAnalysisProgress(), double (kN) / (10.0 * rate));
    EXPECT_TRUE (matcher.getSource()->isQuiet());
    const int silentTail = matcher.getSource()->getPosition();

    const auto loud = noise (512, 5);
    int blocks = 0;
    while (matcher.getAnalysisProgress() < 1.0 && blocks < 2000)
    {
        matcher.feedAnalysis (loud.data(), nullptr, 512, 1);
        ++blocks;
    }
    EXPECT_EQ (matcher.getAnalysisProgress(), 1.0);
    // The chunk under way when the noise began counts; the rest took 10 s.
    EXPECT_NEAR (silentTail + blocks * 512.0, std::floor (10.0 * rate / kN * kN), 512.0);
}

// Saving and loading by name in the profile folder, the overwrite question,
// the missing-profile message and names that would leave the folder.
TEST_F (FrequencyMatcherTest, ProfileFilesByName)
{
    frequencymatcher matcher ("input_options");
    const auto folder = shared.file ("profiles/input_options");
    EXPECT_EQ (matcher.getProfileFolder(), folder);

    auto first = profileOf (48000.0, [] (int k) { return 0.5 + 0.25 * std::sin (k * 0.01); });
    ASSERT_TRUE (matcher.saveProfileFile (first.get(), "my tone", {}));
    const auto file = folder.getChildFile ("my tone.vexilprofile");
    ASSERT_TRUE (file.existsAsFile());

    auto loaded = matcher.loadProfileByName ("my tone", nullptr);
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->isFinished());
    EXPECT_EQ (loaded->getSampleRate(), 48000.0);
    ASSERT_EQ (loaded->getResponse().getSize(), kHalf);
    for (int k = 0; k < kHalf; ++k)
        ASSERT_EQ (loaded->getResponse()[k], double (float (first->getResponse()[k]))) << k;
    EXPECT_TRUE (alerts.texts().empty());

    // An existing file needs "Overwrite".
    juce::MemoryBlock before;
    file.loadFileAsData (before);
    std::vector<juce::String> asked;
    bool answer = false;
    frequencymatcher::setOverwriteAskerForTests ([&] (const juce::String& text) {
        asked.push_back (text);
        return answer;
    });
    auto second = profileOf (44100.0, [] (int) { return 0.125; });
    EXPECT_FALSE (matcher.saveProfileFile (second.get(), "my tone", {}));
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0], "The Vexil profile \"my tone\" already exist.");
    juce::MemoryBlock after;
    file.loadFileAsData (after);
    EXPECT_EQ (after, before) << "Cancel keeps the old file";
    answer = true;
    EXPECT_TRUE (matcher.saveProfileFile (second.get(), "my tone", {}));
    EXPECT_EQ (matcher.loadProfileByName ("my tone", nullptr)->getSampleRate(), 44100.0);

    EXPECT_EQ (matcher.loadProfileByName ("nope", nullptr), nullptr);
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "The Vexil profile \"nope\" does not exist.");

    // An explicit path; one that cannot be created.
    const auto explicitFile = shared.file ("elsewhere/saved.vexilprofile");
    EXPECT_TRUE (matcher.saveProfileFile (first.get(), "ignored", explicitFile.getFullPathName()));
    EXPECT_TRUE (explicitFile.existsAsFile());
    shared.writeText ("blocker", "a file where a folder should be");
    EXPECT_FALSE (matcher.saveProfileFile (first.get(), "x", shared.file ("blocker/x.vexilprofile").getFullPathName()));
    EXPECT_FALSE (matcher.saveProfileFile (nullptr, "no profile", {}));

    // Existence: the path itself, or its stem as a profile in the shared folder.
    EXPECT_TRUE (matcher.profileFileExists (explicitFile.getFullPathName()));
    EXPECT_TRUE (matcher.profileFileExists ("profiles/input_options/my tone.wav"));
    EXPECT_FALSE (matcher.profileFileExists ("profiles/input_options/other.wav"));
    EXPECT_FALSE (matcher.profileFileExists (""));

    for (const char* hostile : { "../escape", "a/b", "a\\b", "..", "", "  ", "tab\there", "line\nbreak" })
    {
        SCOPED_TRACE (juce::String (hostile).quoted().toStdString());
        EXPECT_FALSE (matcher.saveProfileFile (first.get(), hostile, {}));
    }
    EXPECT_FALSE (shared.file ("profiles/escape.vexilprofile").exists());
    juce::Array<juce::File> inFolder;
    folder.findChildFiles (inFolder, juce::File::findFilesAndDirectories, true);
    ASSERT_EQ (inFolder.size(), 1) << "only \"my tone\"";
    EXPECT_EQ (asked.size(), 2u) << "no question for a refused name";
}

// The live target and noise analyses beside the source: names, thresholds,
// the noise level, progress and the waiting and ready states of each slot.
TEST_F (FrequencyMatcherTest, TargetAndNoiseAnalysesAndTheirStates)
{
    const double rate = 48000.0;
    frequencymatcher matcher ("input_options");
    EXPECT_EQ (matcher.getNoiseLevelDb(), -200.0);
    EXPECT_EQ (matcher.getTargetAnalysisProgress(), 0.0);
    EXPECT_TRUE (matcher.isSourceWaiting());
    EXPECT_TRUE (matcher.isTargetWaiting());
    EXPECT_FALSE (matcher.isSourceReady());
    EXPECT_FALSE (matcher.isTargetReady());
    matcher.setTargetThresholdDb (-20.0); // no target: nothing to move

    // Exactly three chunks wanted.
    const double seconds = 3.0 * kN / rate;
    matcher.startTargetAnalysis (rate, seconds, -36.0, {});
    matcher.startNoiseAnalysis (rate, 3.0, {});
    ASSERT_NE (matcher.getTarget(), nullptr);
    ASSERT_NE (matcher.getNoise(), nullptr);
    EXPECT_EQ (matcher.getTarget()->getSettingsName(), "input_options") << "an empty name is the matcher's";
    EXPECT_EQ (matcher.getTarget()->getChunkSize(), kN);
    EXPECT_NEAR (matcher.getTarget()->getThreshold(), qv::dbToGain (-36.0), 1e-18);
    EXPECT_EQ (matcher.getNoise()->getThreshold(), 0.0) << "the noise keeps every chunk";
    EXPECT_EQ (matcher.getNoiseLevelDb(), -200.0) << "a fresh noise profile";
    EXPECT_EQ (matcher.getSource(), nullptr);

    matcher.setTargetThresholdDb (-192.0);
    EXPECT_EQ (matcher.getTarget()->getThreshold(), 0.0);
    matcher.setTargetThresholdDb (-191.9);
    EXPECT_DOUBLE_EQ (matcher.getTarget()->getThreshold(), std::exp (-191.9 * 0.1155268022181146));
    matcher.setTargetThresholdDb (-36.0);

    // The noise: chunks of a constant magnitude give its level exactly,
    // whatever their sign pattern; silence counts at 0.
    std::vector<float> hum (static_cast<size_t> (kN)), silence (static_cast<size_t> (kN), 0.0f);
    for (int i = 0; i < kN; ++i)
        hum[size_t (i)] = i % 3 == 0 ? -0.01f : 0.01f;
    ASSERT_TRUE (matcher.feedAnalysis (hum.data(), nullptr, kN, 1, frequencymatcher::slot::noise));
    ASSERT_TRUE (matcher.feedAnalysis (silence.data(), nullptr, kN, 1, frequencymatcher::slot::noise));
    EXPECT_EQ (matcher.getNoise()->getKeptChunkCount(), 2);
    EXPECT_NEAR (matcher.getNoiseLevelDb(), 8.656 * std::log (double (0.01f) / 2.0), 1e-9);

    // The target: a quiet chunk waits, a loud one collects, and the analysis
    // is complete only with one chunk more than it wants.
    ASSERT_TRUE (matcher.feedAnalysis (silence.data(), nullptr, kN, 1, frequencymatcher::slot::target));
    EXPECT_TRUE (matcher.isTargetWaiting());
    EXPECT_EQ (matcher.getTarget()->getAnalysisState(), spectrumprofile::analysisWaiting);
    EXPECT_EQ (matcher.getTargetAnalysisProgress(), 0.0) << "the quiet chunk is not kept";

    const auto loud = noise (kN, 11);
    for (int chunk = 1; chunk <= 3; ++chunk)
    {
        matcher.feedAnalysis (loud.data(), nullptr, kN / 2, 1, frequencymatcher::slot::target);
        EXPECT_DOUBLE_EQ (matcher.getTargetAnalysisProgress(), ((chunk - 1) * kN + kN / 2) / (3.0 * kN))
            << "the chunk under way counts";
        matcher.feedAnalysis (loud.data() + kN / 2, nullptr, kN / 2, 1, frequencymatcher::slot::target);
        EXPECT_FALSE (matcher.isTargetWaiting());
        EXPECT_EQ (matcher.getTarget()->getAnalysisState(), spectrumprofile::analysisCollecting) << chunk;
    }
    EXPECT_EQ (matcher.getTargetAnalysisProgress(), 1.0);
    matcher.feedAnalysis (loud.data(), nullptr, kN, 1, frequencymatcher::slot::target);
    EXPECT_EQ (matcher.getTarget()->getAnalysisState(), spectrumprofile::analysisComplete);
    EXPECT_FALSE (matcher.isTargetReady()) << "complete is not finished";
    EXPECT_EQ (matcher.getSource(), nullptr) << "feeding the target leaves the source slot alone";

    matcher.getTarget()->finishAnalysis (nullptr, 1.0, false);
    EXPECT_TRUE (matcher.isTargetReady());

    // A source from a profile file, read when it is finished.
    auto saved = profileOf (rate, [] (int k) { return 1.0 + k * 1e-4; });
    const auto file = shared.file ("saved.vexilprofile");
    ASSERT_TRUE (matcher.saveProfileFile (saved.get(), {}, file.getFullPathName()));
    matcher.setSourceProfile (rate, file.getFullPathName(), {});
    ASSERT_NE (matcher.getSource(), nullptr);
    EXPECT_FALSE (matcher.isSourceReady());
    EXPECT_FALSE (matcher.isSourceWaiting()) << "a file profile never waits for signal";
    matcher.getSource()->finishAnalysis (nullptr, 1.0, true);
    EXPECT_TRUE (matcher.isSourceReady());
    EXPECT_FLOAT_EQ (float (matcher.getSource()->getResponse()[100]), float (1.01));
    EXPECT_TRUE (alerts.texts().empty());
}

// The player's curve in decibels, delivered once per version.
TEST_F (FrequencyMatcherTest, PlayerSpectrumIsDeliveredOncePerCurve)
{
    const double rate = 48000.0;
    frequencymatcher matcher ("plain");
    int version = nextGlobalSerial();
    juce::MemoryBlock db;
    EXPECT_EQ (matcher.getPlayerSpectrumDb (db, version), 0.0) << "no player";
    EXPECT_EQ (matcher.hasPlayerResponse(), false);

    matcher.setSource (profileOf (rate, [] (int) { return 1.0; }));
    matcher.setTarget (profileOf (rate, [&] (int k) { return shelf (k * rate / kN); }));
    matcher.computeMatch (1.0f, 0.0f, rate, nullptr, nullptr, true, false);
    EXPECT_TRUE (matcher.hasPlayerResponse()) << "loaded, though not enabled";
    EXPECT_FALSE (matcher.isPlayerActive());

    const int before = version;
    EXPECT_EQ (matcher.getPlayerSpectrumDb (db, version), rate);
    EXPECT_NE (version, before);
    ASSERT_EQ (db.getSize(), size_t (kHalf) * sizeof (float));
    const auto* values = static_cast<const float*> (db.getData());
    const auto& curve = matcher.getPlayer()->getCurve();
    for (int k = 0; k < kHalf; k += 97)
        ASSERT_FLOAT_EQ (values[k], float (8.656 * std::log (curve[k]))) << k;
    // The shelf rises 18 dB on the 20 log10 scale: 8.656 ln of it.
    EXPECT_NEAR (values[kHalf - 1] - values[1], 8.656 * std::log (shelf (24000.0) / shelf (rate / kN)), 0.05);

    juce::MemoryBlock again;
    EXPECT_EQ (matcher.getPlayerSpectrumDb (again, version), rate);
    EXPECT_EQ (again.getSize(), 0u) << "an unchanged curve is not delivered again";

    matcher.computeMatch (0.5f, 0.0f, rate, nullptr, nullptr, true, false);
    EXPECT_EQ (matcher.getPlayerSpectrumDb (again, version), rate);
    EXPECT_EQ (again.getSize(), db.getSize()) << "a new match is a new curve";
}

// A stored response from a preset becomes the player only when it is whole
// float32 samples, finite, not too long, at a usable rate; otherwise the
// player that was there stays.
TEST_F (FrequencyMatcherTest, StoredResponsesAreCheckedBeforeTheyPlay)
{
    frequencymatcher matcher ("input_options");
    const auto good = smoothResponse (48000.0, 300);
    ASSERT_TRUE (matcher.setPlayer (good, 48000.0, true, "VexilProfiler", "amp_profiler"));
    EXPECT_EQ (matcher.getName(), "amp_profiler");
    EXPECT_TRUE (matcher.hasPlayerResponse()) << "installed at once";
    EXPECT_TRUE (matcher.isEnabled());
    profileplayer* kept = matcher.getPlayer();
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getSampleRate(), 48000.0);
    EXPECT_EQ (kept->getTargetFileName(), "VexilProfiler");
    EXPECT_EQ (kept->getImpulseResponse().getSize(), 300);
    int version = nextGlobalSerial();
    juce::MemoryBlock db;
    EXPECT_EQ (matcher.getPlayerSpectrumDb (db, version), 0.0) << "a stored response carries no curve";

    juce::MemoryBlock ragged (good.getData(), good.getSize() - 2);
    juce::MemoryBlock withNan (good);
    static_cast<float*> (withNan.getData())[17] = std::nanf ("");
    juce::MemoryBlock withInf (good);
    static_cast<float*> (withInf.getData())[299] = std::numeric_limits<float>::infinity();
    juce::MemoryBlock huge (size_t (frequencymatcher::maxStoredResponseSamples + 1) * sizeof (float), true);
    juce::MemoryBlock longest (size_t (frequencymatcher::maxStoredResponseSamples) * sizeof (float), true);
    struct refused
    {
        const char* what;
        const juce::MemoryBlock* block;
        double rate;
    };
    const juce::MemoryBlock empty;
    for (const refused& r : { refused { "empty", &empty, 48000.0 }, refused { "ragged", &ragged, 48000.0 },
                              refused { "nan", &withNan, 48000.0 }, refused { "inf", &withInf, 48000.0 },
                              refused { "too long", &huge, 48000.0 }, refused { "rate 0", &good, 0.0 },
                              refused { "rate nan", &good, std::nan ("") } })
    {
        SCOPED_TRACE (r.what);
        EXPECT_FALSE (matcher.setPlayer (*r.block, r.rate, false, "other", "other"));
        EXPECT_EQ (matcher.getPlayer(), kept);
        EXPECT_EQ (matcher.getName(), "amp_profiler");
        EXPECT_TRUE (matcher.isEnabled());
    }
    EXPECT_TRUE (frequencymatcher::isUsableStoredResponse (longest));
    EXPECT_FALSE (frequencymatcher::isUsableStoredResponse (huge));

    ASSERT_TRUE (matcher.setPlayer (good, 96000.0, false, "VexilProfiler", "amp_profiler"));
    EXPECT_FALSE (matcher.isEnabled());
    EXPECT_NE (matcher.getPlayer(), nullptr);
    EXPECT_EQ (matcher.getPlayer()->getSampleRate(), 96000.0);
}

// The audio-thread entry points allocate nothing, and feeding gives way to
// a thread that holds the matcher's lock.
TEST_F (FrequencyMatcherTest, AudioEntryPointsNeitherAllocateNorWait)
{
    const double rate = 48000.0;
    frequencymatcher matcher ("input_options");
    matcher.setSource (profileOf (rate, [] (int) { return 1.0; }));
    matcher.setTarget (profileOf (rate, [&] (int k) { return shelf (k * rate / kN); }));
    matcher.computeMatch (1.0f, 0.0f, rate, nullptr, nullptr, true, false);
    matcher.setEnabled (true);
    ASSERT_TRUE (matcher.isPlayerActive());
    matcher.startSourceAnalysis (rate, 2.0, -36.0, {});

    auto left = noise (512, 7), right = noise (512, 8);
    {
        const qvtest::AllocationCount counting;
        // Past the end of the analysis, so chunks complete and the pool fills.
        for (int i = 0; i < 3 * 48000 / 512; ++i)
        {
            matcher.feedAnalysis (left.data(), right.data(), 512, 2);
            matcher.processPlayer (left.data(), right.data(), 512, 2);
            matcher.processPlayer (left.data(), right.data(), 128, 1);
        }
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
    EXPECT_EQ (qvtest::AllocationCount::frees(), 0);
    EXPECT_GT (matcher.getSource()->getKeptChunkCount(), 0);

    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        const juce::ScopedLock guard (matcher.getLock());
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();
    const int position = matcher.getSource()->getPosition();
    EXPECT_FALSE (matcher.feedAnalysis (left.data(), right.data(), 100, 2));
    EXPECT_EQ (matcher.getSource()->getPosition(), position);
    release = true;
    holder.join();
    EXPECT_TRUE (matcher.feedAnalysis (left.data(), right.data(), 100, 2));
}
} // namespace
} // namespace frequencymatcher_tests
