// The amp dynamics measurement: the spectrum statistics of recordings whose
// frames are one noise block at known levels (so that the dip depth and the
// level spread have closed forms), the frame and bin rules, the two
// dynamics-gain routes with their limits and their search state, and the
// recordings that cannot be measured, which must still give a finite gain.

#include "profiling/ampdynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ampdynamics_tests
{
namespace
{
// Frame j of the recording is gains[j] times the same block of white noise,
// so every bin's magnitude in frame j is gains[j] times that bin's magnitude
// in the block. One sample more than the frames, so that the last frame is
// used.
jbuffer<float> scaledFrames (double rate, const std::vector<double>& gains, unsigned seed = 1)
{
    const int n = spectrumstatistics::fftSizeFor (rate);
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> block (static_cast<size_t> (n));
    for (auto& x : block)
        x = d (gen);
    block[0] = 1.0f; // the block's peak, so every frame peaks at its gain

    jbuffer<float> r (int (gains.size()) * n + 1);
    for (size_t j = 0; j < gains.size(); ++j)
        for (int i = 0; i < n; ++i)
            r[int (j) * n + i] = float (gains[j]) * block[size_t (i)];
    return r;
}

std::vector<double> alternating (double low, int frames)
{
    std::vector<double> g;
    for (int j = 0; j < frames; ++j)
        g.push_back (j % 2 == 0 ? 1.0 : low);
    return g;
}

// Over frames at levels 1 and b: the mean is (1 + b) / 2, the frames at b
// lie (1 + b) / 2b below it, and every frame's level lies 4.328 |ln b| dB
// from the mean level.
double dipOf (double b)
{
    return (1.0 + b) / (2.0 * b);
}
double spreadOf (double b)
{
    return 4.328 * std::abs (std::log (b));
}

TEST (AmpDynamics, SizesFollowTheRateAndTheUpperFrequency)
{
    struct sizecase
    {
        double rate, upper;
        int fft, bins, width;
    };
    for (const sizecase c : { sizecase { 44100.0, 1000.0, 4096, 92, 5 }, sizecase { 44100.0, 6000.0, 4096, 557, 28 },
                              sizecase { 48000.0, 6000.0, 4096, 512, 26 }, sizecase { 48000.0, 1000.0, 4096, 85, 5 },
                              sizecase { 88200.0, 6000.0, 8192, 557, 28 }, sizecase { 96000.0, 1000.0, 8192, 85, 5 },
                              sizecase { 192000.0, 6000.0, 16384, 512, 26 },
                              sizecase { 44100.0, 30000.0, 4096, 2048, 103 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, up to " << c.upper);
        ASSERT_EQ (spectrumstatistics::fftSizeFor (c.rate), c.fft);
        const spectrumstatistics s (c.fft, float (c.upper), float (c.rate));
        EXPECT_EQ (s.getBinCount(), c.bins);
        EXPECT_EQ (s.getSmoothingWidth(), c.width);
    }
}

TEST (AmpDynamics, FramesAreWholeAndLoudEnough)
{
    const double rate = 44100.0;
    const int n = 4096;
    std::mt19937 gen (5);
    std::uniform_real_distribution<float> d (-0.9f, 0.9f);
    for (const auto& [length, frames] : std::vector<std::pair<int, int>> { { n - 1, 0 }, { n, 0 }, { n + 1, 1 },
                                                                          { 2 * n, 1 }, { 2 * n + 1, 2 } })
    {
        SCOPED_TRACE (length);
        jbuffer<float> r (length);
        for (int i = 0; i < length; ++i)
            r[i] = d (gen);
        EXPECT_EQ (buildSpectrumStatistics<float> (r, 1000.0, rate)->getFrameCount(), frames);
        EXPECT_FLOAT_EQ (r.getPeak(), 1.0f) << "normalised in place";
    }

    // Relative to the recording's peak, a frame peaking at 0.2499 is left
    // out and one at 0.25 kept.
    for (const auto& [peak, frames] : std::vector<std::pair<float, int>> { { 0.2499f, 1 }, { 0.25f, 2 } })
    {
        jbuffer<float> r (2 * n + 1);
        r[10] = 2.0f;
        r[n + 10] = -2.0f * peak;
        EXPECT_EQ (buildSpectrumStatistics<double> (r, 1000.0, rate)->getFrameCount(), frames) << peak;
    }
}

// One bin, frames given as magnitudes: which frames count for the dip depth
// and what the level spread is.
TEST (AmpDynamics, BinRulesOfTheDipDepthAndTheLevelSpread)
{
    struct bincase
    {
        const char* what;
        std::vector<float> frames;
        double dip, spread;
    };
    const double l = 2.0 * 4.328;
    const std::vector<bincase> cases = {
        { "equal to the average counts with 1", { 1.0f, 1.0f }, 1.0, 0.0 },
        { "a fifth of the average counts", { 1.8f, 0.2f }, 5.0, l * std::log (9.0) / 2.0 },
        { "a tenth of the average does not", { 1.9f, 0.1f }, 0.0, l * std::log (19.0) / 2.0 },
        { "louder frames never count", { 3.0f, 1.5f, 1.5f }, 4.0 / 3.0,
          l * (2.0 / 3.0) * std::log (2.0) * 2.0 / 3.0 },
        { "no frames", {}, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        spectrumstatistics s (64, 750.0f, 48000.0f);
        ASSERT_EQ (s.getBinCount(), 1);
        for (float m : c.frames)
            s.addFrameSpectrum (&m);
        s.finishStatistics();
        EXPECT_NEAR (s.getDipDepthSpectrum()[0], c.dip, 1e-5);
        EXPECT_NEAR (s.getLevelSpreadSpectrum()[0], c.spread, 1e-4);
        EXPECT_NEAR (s.meanUpperDipDepth(), c.dip, 1e-5);
        EXPECT_NEAR (s.meanUpperLevelSpread(), c.spread, 1e-4);
        EXPECT_TRUE (std::isfinite (s.getAverageSpectrum()[0]));
    }
}

// Recordings of one noise block at two levels: the closed forms hold in
// every bin, through both precisions of the magnitudes.
TEST (AmpDynamics, StatisticsOfScaledFramesMatchTheClosedForms)
{
    for (double rate : { 44100.0, 96000.0 })
        for (double b : { 0.3, 0.5, 0.8 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, low frames at " << b);
            auto r = scaledFrames (rate, alternating (b, 12));
            jbuffer<float> copy (r.getSize());
            copy.copyFrom (r.getData(), r.getSize());
            const auto single = buildSpectrumStatistics<float> (r, 6000.0, rate);
            const auto twin = buildSpectrumStatistics<double> (copy, 6000.0, rate);
            for (const auto* s : { single.get(), twin.get() })
            {
                EXPECT_EQ (s->getFrameCount(), 12);
                EXPECT_NEAR (s->meanUpperDipDepth(), dipOf (b), 1e-4 * dipOf (b));
                EXPECT_NEAR (s->meanUpperLevelSpread(), spreadOf (b), 1e-3);
                for (int k = 1; k < s->getBinCount(); k += 37)
                {
                    ASSERT_NEAR (s->getDipDepthSpectrum()[k], dipOf (b), 1e-3) << k;
                    ASSERT_NEAR (s->getLevelSpreadSpectrum()[k], spreadOf (b), 1e-2) << k;
                }
            }
        }
}

// A simulation that compresses: its level swings half as far in dB as the
// amplifier's (its frames at the square roots of the amplifier's levels).
// It swings less, so it gets less gain: the level spread halves exactly, and
// the dip depth shrinks as its closed form says.
TEST (AmpDynamics, ACompressedSimulationGetsLessGainAndAnOpenOneMore)
{
    const double rate = 48000.0;
    const std::vector<double> amp = { 1.0, 0.3, 0.6, 0.3, 1.0, 0.45, 0.3, 0.8, 0.3, 1.0 };
    std::vector<double> compressed;
    for (double g : amp)
        compressed.push_back (std::sqrt (g));

    {
        ampdynamics<float> d;
        auto clip = scaledFrames (rate, amp, 3);
        auto sim = scaledFrames (rate, compressed, 4);
        EXPECT_NEAR (d.gainFromLevelSpread (clip, sim, rate, 1, 1, 1), 0.5, 1e-3) << "coarse: the ratio itself";
        ASSERT_NE (d.getSourceStatistics(), nullptr);
        // The reverse: a simulation swinging twice as far gets twice the gain.
        ampdynamics<float> reverse;
        auto clip2 = scaledFrames (rate, compressed, 5);
        auto sim2 = scaledFrames (rate, amp, 6);
        EXPECT_NEAR (reverse.gainFromLevelSpread (clip2, sim2, rate, 3, 2, 1), 2.0, 4e-3);
    }

    {
        ampdynamics<double> d;
        auto source = scaledFrames (rate, alternating (0.3, 10), 7);
        auto sim = scaledFrames (rate, alternating (std::sqrt (0.3), 10), 8);
        const double c = dipOf (std::sqrt (0.3)) / dipOf (0.3);
        EXPECT_NEAR (d.gainFromDipDepth (source, sim, rate), std::pow (c, 6.0), 1e-3);
        EXPECT_LT (std::pow (c, 6.0), 0.5);
    }
}

// The recorded-test search: coarse steps (6th power) until the ratio
// crosses 1, then fine ones (3rd power), keeping the first ratio once fine.
TEST (AmpDynamics, DipDepthSearchGoesFineAfterItsFirstOvershoot)
{
    const double rate = 44100.0;
    ampdynamics<float> d;
    EXPECT_TRUE (d.isCoarse());
    EXPECT_EQ (d.getPreviousRatio(), -1.0);

    auto source = scaledFrames (rate, alternating (0.5, 10), 1);
    const double sourceDip = dipOf (0.5);

    // The simulation dips deeper: more gain, coarse.
    auto deeper = scaledFrames (rate, alternating (0.45, 10), 2);
    const double c1 = double (float (dipOf (0.45)) / float (sourceDip));
    const double r1 = d.gainFromDipDepth (source, deeper, rate);
    EXPECT_NEAR (r1, std::pow (c1, 6.0), 2e-3);
    EXPECT_GT (r1, 1.0);
    EXPECT_TRUE (d.isCoarse());
    EXPECT_EQ (d.getPreviousRatio(), r1);
    const auto* sourceStatistics = d.getSourceStatistics();

    // Still above 1: coarse, and the ratio follows.
    auto deep = scaledFrames (rate, alternating (0.48, 10), 3);
    const double r2 = d.gainFromDipDepth (source, deep, rate);
    EXPECT_GT (r2, 1.0);
    EXPECT_NEAR (r2, std::pow (dipOf (0.48) / sourceDip, 6.0), 2e-3);
    EXPECT_EQ (d.getPreviousRatio(), r2);
    EXPECT_EQ (d.getSourceStatistics(), sourceStatistics) << "the amplifier is measured once per sequence";

    // Past 1: the overshoot makes the step fine at once.
    auto shallow = scaledFrames (rate, alternating (0.55, 10), 4);
    const double c3 = dipOf (0.55) / sourceDip;
    const double r3 = d.gainFromDipDepth (source, shallow, rate);
    EXPECT_LT (r3, 1.0);
    EXPECT_NEAR (r3, std::pow (c3, 3.0), 2e-3);
    EXPECT_FALSE (d.isCoarse());
    EXPECT_EQ (d.getPreviousRatio(), r3);

    // Fine steps keep the ratio they overshot with.
    const double r4 = d.gainFromDipDepth (source, deeper, rate);
    EXPECT_NEAR (r4, std::pow (c1, 3.0), 2e-3);
    EXPECT_EQ (d.getPreviousRatio(), r3);

    // The recording route takes the square root once fine.
    auto clip = scaledFrames (rate, alternating (0.5, 10), 5);
    auto sim = scaledFrames (rate, alternating (0.25, 10), 6);
    ampdynamics<float> level;
    const double coarseGain = level.gainFromLevelSpread (clip, sim, rate, 3, 1, 1);
    EXPECT_NEAR (coarseGain, 2.0, 4e-3);
    d.restart();
    EXPECT_TRUE (d.isCoarse());
    EXPECT_EQ (d.getPreviousRatio(), -1.0);
    EXPECT_EQ (d.getSourceStatistics(), nullptr);
    EXPECT_EQ (d.getSimulatedStatistics(), nullptr);
    d.gainFromDipDepth (source, deeper, rate);
    d.gainFromDipDepth (source, shallow, rate);
    ASSERT_FALSE (d.isCoarse());
    auto clip2 = scaledFrames (rate, alternating (0.5, 10), 5);
    auto sim2 = scaledFrames (rate, alternating (0.25, 10), 6);
    EXPECT_NEAR (d.gainFromLevelSpread (clip2, sim2, rate, 3, 1, 1), std::sqrt (coarseGain), 2e-3);
}

// Which channels and passes the recording route measures at all.
TEST (AmpDynamics, RecordingRouteLimitsPerGeneration)
{
    const double rate = 44100.0;
    struct limitcase
    {
        int generation, channel, pass;
        bool measured;
    };
    for (const limitcase c : { limitcase { 1, 0, 1, false }, limitcase { 1, 1, 2, true }, limitcase { 1, 2, 3, false },
                               limitcase { 1, 4, 2, true }, limitcase { 3, 0, 1, false }, limitcase { 3, 3, 1, false },
                               limitcase { 3, 1, 3, true }, limitcase { 3, 1, 4, false }, limitcase { 3, 2, 14, true },
                               limitcase { 3, 4, 15, false }, limitcase { 3, 5, 15, false },
                               limitcase { 3, 5, 14, true } })
    {
        SCOPED_TRACE (testing::Message() << "generation " << c.generation << ", CHANNEL " << c.channel << ", pass "
                                         << c.pass);
        ampdynamics<double> d;
        auto clip = scaledFrames (rate, alternating (0.5, 8), 1);
        auto sim = scaledFrames (rate, alternating (0.7, 8), 2);
        const double gain = d.gainFromLevelSpread (clip, sim, rate, c.generation, c.channel, c.pass);
        if (c.measured)
            EXPECT_NEAR (gain, std::log (0.7) / std::log (0.5), 2e-3);
        else
        {
            EXPECT_EQ (gain, 1.0);
            EXPECT_EQ (d.getSourceStatistics(), nullptr) << "nothing is measured";
        }
    }
    EXPECT_TRUE (ampdynamics<float>::isCleanChannel (0));
    EXPECT_TRUE (ampdynamics<float>::isCleanChannel (3));
    EXPECT_FALSE (ampdynamics<float>::isCleanChannel (1));
}

// Recordings with nothing to measure (silent, too short, every frame too
// quiet) make both upper means 0. Neither route answers the 0/0 or x/0:
// the gain is 1, finite and positive, and the search keeps its state.
TEST (AmpDynamics, UnmeasurableRecordingsGiveAFiniteUnitGain)
{
    const double rate = 44100.0;
    const int n = 4096;
    auto measurable = [&] (unsigned seed) { return scaledFrames (rate, alternating (0.5, 8), seed); };
    jbuffer<float> silent (20 * n), tooShort (n), empty;

    struct emptycase
    {
        const char* what;
        bool sourceEmpty, simulatedEmpty;
    };
    for (const emptycase c : { emptycase { "both silent", true, true }, emptycase { "simulation silent", false, true },
                               emptycase { "amplifier silent", true, false } })
    {
        SCOPED_TRACE (c.what);
        for (jbuffer<float>* nothing : { &silent, &tooShort, &empty })
        {
            auto source = measurable (1), sim = measurable (2);
            jbuffer<float>& s = c.sourceEmpty ? *nothing : source;
            jbuffer<float>& m = c.simulatedEmpty ? *nothing : sim;

            ampdynamics<float> dip;
            const double g1 = dip.gainFromDipDepth (s, m, rate);
            EXPECT_EQ (g1, 1.0);
            EXPECT_TRUE (dip.isCoarse());
            EXPECT_EQ (dip.getPreviousRatio(), -1.0);

            ampdynamics<double> level;
            EXPECT_EQ (level.gainFromLevelSpread (s, m, rate, 3, 2, 1), 1.0);
            EXPECT_EQ (level.gainFromLevelSpread (s, m, rate, 1, 1, 1), 1.0);
        }
    }

    // A failed measurement between good ones leaves the search where it was.
    ampdynamics<float> d;
    auto source = measurable (3);
    auto deeper = scaledFrames (rate, alternating (0.45, 8), 4);
    const double first = d.gainFromDipDepth (source, deeper, rate);
    EXPECT_GT (first, 1.0);
    jbuffer<float> quiet (20 * n);
    EXPECT_EQ (d.gainFromDipDepth (source, quiet, rate), 1.0);
    EXPECT_EQ (d.getPreviousRatio(), first);
    EXPECT_TRUE (d.isCoarse());
}
} // namespace
} // namespace ampdynamics_tests
