#include "circuits/convolution/layeredirconvolver.h"

#include "circuits/framework/qualitymode.h"
#include "tests/circuits/convolution/convolutiontestsupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace layeredirconvolver_tests
{
namespace
{

// The impulse-response layer mixer: resampling, layer building from audio
// streams, level and normalisation gains, travel-time offsets, mixing with the
// maximum length, and the IR it plays.
namespace
{
constexpr double twoPi = 6.283185307179586;

using convtest::fftConvolution;
using convtest::wavBytes;

std::unique_ptr<juce::InputStream> wavStream (const std::vector<float>& samples, double rate)
{
    return std::make_unique<juce::MemoryInputStream> (wavBytes (samples, rate), true);
}

std::vector<float> noise (int count, unsigned seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> gauss (0.0f, 0.1f);
    std::vector<float> x ((size_t) count);
    for (auto& v : x)
        v = gauss (generator);
    return x;
}

double rmsOf (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double (x[i]) * x[i];
    return std::sqrt (sum / n);
}

// Keeps the process-wide IR-normalisation option as a test found it.
class NormalisationOption
{
public:
    explicit NormalisationOption (bool on) : saved (getIRNormalization()) { setIRNormalization (on); }
    ~NormalisationOption() { setIRNormalization (saved); }

private:
    bool saved;
};
} // namespace

TEST (ImpulseResponseResampler, MovesTheIRToTheNewRateAndKeepsItsSum)
{
    // A smooth pulse, so that the interpolated values can be compared with
    // the pulse itself at the new sample times.
    constexpr int n = 4800;
    auto pulse = [] (double seconds) {
        const double t = seconds - 0.05;
        return std::exp (-t * t / (2.0 * 0.004 * 0.004)) * (1.0 + 0.5 * std::cos (twoPi * 400.0 * t));
    };
    juce::AudioBuffer<float> source (1, n);
    for (int i = 0; i < n; ++i)
        source.setSample (0, i, (float) pulse (i / 48000.0));

    juce::AudioBuffer<float> scaled, plain;
    resampleImpulseResponse (source, 48000.0, scaled, 44100.0, true);
    resampleImpulseResponse (source, 48000.0, plain, 44100.0, false);
    ASSERT_EQ (scaled.getNumChannels(), 1);
    ASSERT_EQ (scaled.getNumSamples(), 4410);
    ASSERT_EQ (plain.getNumSamples(), 4410);

    double worst = 0.0, sourceSum = 0.0, scaledSum = 0.0;
    for (int i = 0; i < n; ++i)
        sourceSum += source.getSample (0, i);
    for (int i = 0; i < 4410; ++i)
    {
        worst = std::max (worst, std::abs (plain.getSample (0, i) - pulse (i / 44100.0)));
        EXPECT_NEAR (scaled.getSample (0, i), plain.getSample (0, i) * 48000.0 / 44100.0, 1e-6) << i;
        scaledSum += scaled.getSample (0, i);
    }
    EXPECT_LT (worst, 1e-4);
    // Where a new sample falls on an old one the value is the old sample.
    EXPECT_FLOAT_EQ (plain.getSample (0, 147), source.getSample (0, 160));
    // Level scaling keeps the sum, and with it the level of the convolution.
    EXPECT_NEAR (scaledSum, sourceSum, 1e-3 * std::abs (sourceSum));
}

TEST (ImpulseResponseResampler, EqualRatesCopyAndBadRatesGiveNothing)
{
    juce::AudioBuffer<float> source (2, 5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            source.setSample (c, i, float (c * 10 + i) - 3.5f);
    juce::AudioBuffer<float> copy;
    resampleImpulseResponse (source, 44100.0, copy, 44100.0, true);
    ASSERT_EQ (copy.getNumChannels(), 2);
    ASSERT_EQ (copy.getNumSamples(), 5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (copy.getSample (c, i), source.getSample (c, i));

    for (double bad : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        juce::AudioBuffer<float> out (1, 10);
        resampleImpulseResponse (source, bad, out, 44100.0, true);
        EXPECT_EQ (out.getNumSamples(), 0) << bad;
    }
    // One source sample still gives one sample at a much lower rate.
    juce::AudioBuffer<float> one (1, 1), low;
    one.setSample (0, 0, 0.5f);
    resampleImpulseResponse (one, 48000.0, low, 8000.0, true);
    ASSERT_EQ (low.getNumSamples(), 1);
    EXPECT_FLOAT_EQ (low.getSample (0, 0), 0.5f * 6.0f);
}

TEST (ImpulseResponseLayers, CabinetAndMicrophoneMakeTheirFullConvolution)
{
    const auto cab = noise (1000, 1), mic = noise (100, 2);
    irlayerset set;
    set.sampleRate = 44100.0f;
    set.loadLayer (wavStream (cab, 44100.0), wavStream (mic, 44100.0), 0, 0.0f, 0.0f);

    const auto& layer = set[0];
    ASSERT_EQ (layer.samples.getSize(), 1100);
    EXPECT_EQ (layer.samples[1099], 0.0f);
    const auto reference = fftConvolution (cab, mic);
    for (int i = 0; i < 1099; ++i)
        ASSERT_NEAR (layer.samples[i], reference[(size_t) i], 2e-5) << i;
    EXPECT_EQ (layer.offset, 0);
    EXPECT_FLOAT_EQ (layer.levelGain, 1.0f);

    // Without a microphone the layer is the cabinet IR as it is.
    set.loadLayer (wavStream (cab, 44100.0), nullptr, 1, 0.0f, 0.0f);
    ASSERT_EQ (set[1].samples.getSize(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (set[1].samples[i], cab[(size_t) i]);

    // A cabinet IR at 48 kHz is resampled with level scaling first.
    set.loadLayer (wavStream (noise (4800, 3), 48000.0), nullptr, 2, 0.0f, 0.0f);
    EXPECT_EQ (set[2].samples.getSize(), 4410);
}

TEST (ImpulseResponseLayers, StreamsThatAreNoAudioLeaveTheirPartOut)
{
    const auto cab = noise (300, 4);
    irlayerset set;
    set.sampleRate = 44100.0f;
    irlayerproblems problems;
    set.loadLayer (std::make_unique<juce::MemoryInputStream> ("not audio at all", 16, false), wavStream (cab, 44100.0),
                   0, 2.0f, -10.0f, &problems);
    EXPECT_TRUE (problems.cabinetUnreadable);
    EXPECT_EQ (set[0].samples.getSize(), 0);
    // The gains and the offset are set all the same.
    EXPECT_EQ (set[0].offset, 6);
    EXPECT_NEAR (set[0].levelGain, 0.31497f, 1e-5f);

    irlayerproblems micProblems;
    set.loadLayer (wavStream (cab, 44100.0), std::make_unique<juce::MemoryInputStream> ("RIFF....", 8, false), 1,
                   0.0f, 0.0f, &micProblems);
    EXPECT_FALSE (micProblems.cabinetUnreadable);
    EXPECT_TRUE (micProblems.microphoneUnreadable);
    EXPECT_EQ (set[1].samples.getSize(), 300);
}

TEST (ImpulseResponseLayers, LevelsOffsetsAndNormalisation)
{
    // Travel time at 330 m/s, truncated: 2 in at 44.1 kHz is 6.79 samples.
    struct OffsetCase
    {
        float inches, rate;
        int offset;
    };
    for (const auto& c : { OffsetCase { 2.0f, 44100.0f, 6 }, OffsetCase { 0.0f, 44100.0f, 0 },
                           OffsetCase { 10.0f, 48000.0f, 36 }, OffsetCase { 0.5f, 96000.0f, 3 } })
    {
        irlayerset set;
        set.sampleRate = c.rate;
        set.loadLayer (nullptr, nullptr, 0, c.inches, 0.0f);
        EXPECT_EQ (set[0].offset, c.offset) << c.inches << " in at " << c.rate;
    }

    EXPECT_NEAR (layerGainFromDb (-10.0f), 0.31497f, 1e-5f);
    EXPECT_EQ (layerGainFromDb (std::numeric_limits<float>::lowest()), 0.0f);
    EXPECT_EQ (layerGainFromDb (0.0f), 1.0f);

    irlayerset set;
    set.sampleRate = 48000.0f;
    const std::vector<float> silence (64, 0.0f);
    EXPECT_EQ (set.normalisationGain (silence.data(), 64), 1.0f);
    EXPECT_EQ (set.normalisationGain (nullptr, 0), 1.0f);

    const auto x = noise (500, 5);
    const double rms = rmsOf (x.data(), 500);
    {
        const NormalisationOption on (true);
        EXPECT_NEAR (set.normalisationGain (x.data(), 500), 0.0017398191 / rms, 1e-4 * 0.0017398191 / rms);
    }
    {
        const NormalisationOption off (false);
        EXPECT_NEAR (set.normalisationGain (x.data(), 500), 0.0017398191 / (rms * 48000.0 / 44100.0),
                     1e-4 * 0.0017398191 / rms);
    }
}

TEST (ImpulseResponseLayers, MixingCountsOffsetsAndStopsAtTheMaximumLength)
{
    irlayerset set;
    set.sampleRate = 44100.0f;
    set.maximumLengthMs = 500.0f;

    // Layers without samples still count with their offset.
    set.loadLayer (nullptr, nullptr, 0, 2.0f, 0.0f);
    jbuffer<float> combined;
    set.mix (combined);
    ASSERT_EQ (combined.getSize(), 6);
    EXPECT_EQ (combined.getPeak(), 0.0f);
    set.clearLayer (0);
    set.mix (combined);
    EXPECT_EQ (combined.getSize(), 0);

    // 20000 + 5000 samples of cabinet and microphone are cut at 500 ms.
    set.loadLayer (wavStream (noise (20000, 6), 44100.0), wavStream (noise (5000, 7), 44100.0), 0, 0.0f, 0.0f);
    ASSERT_EQ (set[0].samples.getSize(), 25000);
    set.mix (combined);
    EXPECT_EQ (combined.getSize(), 22050);
    set.maximumLengthMs = 15.0f;
    set.mix (combined);
    EXPECT_EQ (combined.getSize(), 661);

    // Two layers add at their offsets, each with both gains.
    irlayerset pair;
    pair.sampleRate = 44100.0f;
    const std::vector<float> a { 1.0f, 0.5f }, b { -1.0f };
    pair.loadLayer (wavStream (a, 44100.0), nullptr, 0, 0.0f, 0.0f);
    pair.loadLayer (wavStream (b, 44100.0), nullptr, 1, 2.0f, -10.0f);
    pair.mix (combined);
    ASSERT_EQ (combined.getSize(), 7);
    const float g0 = pair[0].normalisationGain, g1 = pair[1].normalisationGain * 0.31497f;
    EXPECT_FLOAT_EQ (combined[0], g0);
    EXPECT_FLOAT_EQ (combined[1], 0.5f * g0);
    EXPECT_NEAR (combined[6], -g1, 1e-5f * g1);
}

TEST (ImpulseResponseLayers, FilesAreReadNoLongerThanTheMaximumLength)
{
    // Two seconds of cabinet at 500 ms: the layer never holds more than the
    // mix can use.
    irlayerset set;
    set.sampleRate = 44100.0f;
    set.maximumLengthMs = 500.0f;
    set.loadLayer (wavStream (noise (88200, 8), 44100.0), nullptr, 0, 0.0f, 0.0f);
    EXPECT_EQ (set[0].samples.getSize(), 22050);
    set.maximumLengthMs = 0.0f;
    set.loadLayer (wavStream (noise (88200, 8), 44100.0), nullptr, 0, 0.0f, 0.0f);
    EXPECT_EQ (set[0].samples.getSize(), 0);
}

TEST (LayeredIrConvolver, PlaysTheMixAtTheSameLevelWhicheverTheNormalisationOption)
{
    const auto cab = noise (2000, 9), mic = noise (40, 10);
    std::vector<float> played[2];
    for (int option = 0; option < 2; ++option)
    {
        const NormalisationOption normalise (option == 1);
        layeredirconvolver mixer;
        mixer.setSampleRate (48000.0f);
        mixer.loadLayer (wavStream (cab, 48000.0), wavStream (mic, 48000.0), 0, 1.0f, -3.0f);
        mixer.rebuild (true);
        ASSERT_TRUE (mixer.isLoaded());
        EXPECT_EQ (mixer.getHeadLength(), 256);
        const auto& ir = mixer.getCombinedIR();
        // 1 in at 48 kHz delays the layer by 3 samples.
        ASSERT_EQ (ir.getSize(), 3 + 2040);

        for (int i = 0; i < ir.getSize() + 10; ++i)
            played[option].push_back (mixer.processSample (i == 0 ? 1.0f : 0.0f, 0));
        // The impulse plays the combined IR times the convolver's level factor.
        const float factor = option == 1 ? 44100.0f / 48000.0f : 1.0f;
        for (int i = 0; i < ir.getSize(); ++i)
            ASSERT_NEAR (played[option][(size_t) i], ir[i] * factor, 1e-6f) << i;
    }
    // Together the two factors bring the layer to the same level.
    for (size_t i = 0; i < played[0].size(); ++i)
        ASSERT_NEAR (played[0][i], played[1][i], 1e-6f) << i;
    // The layer at the reference RMS, -3 dB, and at 44.1 kHz level.
    const double level = rmsOf (played[0].data() + 3, 2040);
    EXPECT_NEAR (level, 0.0017398191 * std::exp (-3.0 / 8.656) * 44100.0 / 48000.0, 1e-8);
}

TEST (LayeredIrConvolver, LevelChangesKeepTheSignalHistory)
{
    const auto cab = noise (1500, 11);
    const auto x = noise (3000, 12);
    layeredirconvolver mixer;
    mixer.setSampleRate (44100.0f);
    mixer.loadLayer (wavStream (cab, 44100.0), nullptr, 0, 0.0f, 0.0f);
    mixer.rebuild (true);
    const float g = mixer.getLayers()[0].normalisationGain * mixer.getLevelFactor();

    // Direct convolution with the IR in force at each sample.
    auto expected = [&] (int n, float level) {
        double y = 0.0;
        for (int k = 0; k <= n && k < 1500; ++k)
            y += double (cab[(size_t) k]) * x[(size_t) (n - k)];
        return y * g * level;
    };
    for (int n = 0; n < 2000; ++n)
        ASSERT_NEAR (mixer.processSample (x[(size_t) n], 0), expected (n, 1.0f), 1e-6) << n;
    mixer.setLayerGainDb (0, -6.0f);
    const float level = layerGainFromDb (-6.0f);
    // The head takes the new level at once; the tail's block under way
    // finishes with the old one, and from the next block on all is new.
    for (int n = 2000; n < 3000; ++n)
    {
        const float y = mixer.processSample (x[(size_t) n], 0);
        if (n >= 2000 + 2 * 256)
        {
            ASSERT_NEAR (y, expected (n, level), 1e-6) << n;
        }
    }

    // The same gain again changes nothing; the lowest float silences it.
    mixer.setLayerGainDb (0, -6.0f);
    mixer.setLayerGainDb (0, std::numeric_limits<float>::lowest());
    EXPECT_TRUE (mixer.isLoaded());
    EXPECT_EQ (mixer.getCombinedIR().getSize(), 1500);
    EXPECT_EQ (mixer.getCombinedIR().getPeak(), 0.0f);
}

TEST (LayeredIrConvolver, AnEmptyMixPassesTheInputThrough)
{
    layeredirconvolver mixer;
    mixer.setSampleRate (44100.0f);
    mixer.loadLayer (wavStream (noise (600, 13), 44100.0), nullptr, 0, 0.0f, 0.0f);
    mixer.rebuild (true);
    ASSERT_TRUE (mixer.isLoaded());

    irlayerset empty;
    empty.sampleRate = 44100.0f;
    EXPECT_FALSE (mixer.commit (std::move (empty), true));
    EXPECT_FALSE (mixer.isLoaded());
    EXPECT_EQ (mixer.getCombinedIR().getSize(), 0);
    EXPECT_EQ (mixer.processSample (0.25f, 0), 0.25f);
}
} // namespace
} // namespace layeredirconvolver_tests
