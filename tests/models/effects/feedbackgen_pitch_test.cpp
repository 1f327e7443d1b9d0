// The pitch the feedback generator sustains: a plucked string's note at each
// interval, in float and double, at several rates; the range folding a low
// note up by octaves; a pure low sine, which the period detector takes on
// its zero-lag lobe; each stereo channel following its own note; and the
// model played in a module through qv-netrun.
#include "models/effects/pitch/feedbackgen.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace feedbackgen_pitch_tests
{
namespace
{

using namespace fxsignals;

namespace
{
// The strongest spectral peak between lo and hi of x[from, from + n): the
// largest bin of a Hann-windowed, zero-padded FFT, refined by evaluating the
// windowed spectrum in steps of 1/50 of a bin around it.
double fftPeak (const std::vector<double>& x, size_t from, size_t n, double fs, double lo, double hi)
{
    int order = 1;
    while ((size_t (1) << order) < 2 * n)
        ++order;
    const size_t size = size_t (1) << order;
    std::vector<float> data (2 * size, 0.0f);
    for (size_t i = 0; i < n; ++i)
        data[i] = float (x[from + i] * (0.5 - 0.5 * std::cos (2.0 * kPi * double (i) / double (n - 1))));
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    const double binHz = fs / double (size);
    size_t best = size_t (std::ceil (lo / binHz));
    for (size_t k = best; k <= size_t (hi / binHz) && k < size / 2; ++k)
        if (data[k] > data[best])
            best = k;
    double peak = double (best) * binHz, peakMagnitude = -1.0;
    for (double f = (double (best) - 1.0) * binHz; f <= (double (best) + 1.0) * binHz; f += binHz / 50.0)
        if (const double m = magnitudeAt (x, from, n, fs, f); m > peakMagnitude)
        {
            peakMagnitude = m;
            peak = f;
        }
    return peak;
}

// The strongest peak of the tone alone (fMix 1, a 100 ms attack) over the
// second second after a note at `hz` starts.
template <typename T>
double tonePeak (const std::vector<double>& x, double fs, std::initializer_list<std::pair<const char*, double>> knobs,
                 ZEPH_Feedback_Gen<T>& g)
{
    g.setParameter ("fMix", T (1));
    g.setParameter ("fAttack", T (100));
    for (const auto& [name, value] : knobs)
        g.setParameter (name, static_cast<T> (value));
    g.prepare (static_cast<T> (fs));
    const auto y = runMono (g, x);
    return fftPeak (y, size_t (fs), size_t (fs), fs, 20.0, 3000.0);
}

// The string's own pitch: the Karplus-Strong loop is one period long plus
// half a sample of its averaging.
double stringHz (double hz, double fs)
{
    return fs / (double (std::lround (fs / hz)) + 0.5);
}

// The interval ratios of the modes: the tone sounds at the note times
// 0.5 / ratio.
constexpr double kRatios[4] = { 0.5, 0.3746, 0.3333, 0.25 };

template <typename T>
void expectIntervals()
{
    // The period is found to a fraction of a sample, so the low rate's
    // tolerance is wider.
    struct Case
    {
        double fs;
        int mode;
        double tolerance;
    };
    for (const Case c : { Case { 48000, 0, 0.006 }, Case { 48000, 1, 0.006 }, Case { 48000, 2, 0.006 },
                          Case { 48000, 3, 0.006 }, Case { 44100, 0, 0.006 }, Case { 22050, 3, 0.012 },
                          Case { 96000, 1, 0.006 }, Case { 192000, 0, 0.006 } })
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, mode " << c.mode);
        ZEPH_Feedback_Gen<T> g;
        const double f = tonePeak (pluck (110.0, c.fs, size_t (2.0 * c.fs)), c.fs, { { "iMode", double (c.mode) } }, g);
        EXPECT_NEAR (f / (stringHz (110.0, c.fs) * 0.5 / kRatios[c.mode]), 1.0, c.tolerance) << f << " Hz";
    }
}

// A plucked 110 Hz string sustains at its note, a fourth, a fifth or an
// octave above (within 0.6 %, 1.2 % at 22.05 kHz), at every rate of the
// table, 192 kHz included.
TEST (FeedbackGenPitch, APluckedStringSustainsAtItsIntervalInFloat)
{
    expectIntervals<float>();
}

TEST (FeedbackGenPitch, APluckedStringSustainsAtItsIntervalInDouble)
{
    expectIntervals<double>();
}

// A note below range / 2 rises by octaves until it is at or above it: the
// low E (82.4 Hz) at the default range 192.7 Hz sounds an octave up, at
// 100 Hz as played, at 400 Hz two octaves up; a negative range counts as
// 20 Hz (as played), an immense one as 2000 Hz (four octaves up).
TEST (FeedbackGenPitch, TheRangeFoldsLowNotesUpByOctaves)
{
    constexpr double fs = 48000.0;
    const auto x = pluck (82.4, fs, size_t (2.0 * fs));
    const double note = stringHz (82.4, fs);
    for (const auto& [range, octaves] : { std::pair { 192.7, 1 }, { 100.0, 0 }, { 400.0, 2 }, { -100.0, 0 }, { 1e30, 4 } })
    {
        SCOPED_TRACE (range);
        ZEPH_Feedback_Gen<double> g;
        const double f = tonePeak (x, fs, { { "fRange", range } }, g);
        EXPECT_NEAR (f / (note * std::exp2 (octaves)), 1.0, 0.006) << f << " Hz";
    }
}

// A pure sine below about 121 Hz correlates with itself D samples later
// (cos (2 pi f D / fs) > 0.85) more than the detector's 85 % of the peak at
// its period, so the period found is the zero-lag lobe's, a little above
// D, and the tone sounds near 1.3 kHz; a pure sine above that, and a string
// at any of these notes, sound at their note.
TEST (FeedbackGenPitch, APureLowSineLocksOnTheZeroLagLobe)
{
    constexpr double fs = 48000.0;
    for (const double hz : { 82.4, 110.0 })
    {
        SCOPED_TRACE (hz);
        ZEPH_Feedback_Gen<double> g;
        const double f = tonePeak (sine (hz, fs, size_t (2.0 * fs)), fs, {}, g);
        const auto& e = g.getEngine (0);
        EXPECT_GT (e.detectedPeriod, double (e.correlationLag));
        EXPECT_LT (e.detectedPeriod, double (e.correlationLag + e.blockSize));
        EXPECT_NEAR (f / (fs / e.detectedPeriod), 1.0, 0.01) << f << " Hz";
        EXPECT_NEAR (f, 1300.0, 30.0);
    }
    ZEPH_Feedback_Gen<double> g;
    EXPECT_NEAR (tonePeak (sine (146.8, fs, size_t (2.0 * fs)), fs, {}, g) / 146.8, 1.0, 0.006);
}

// In stereo each channel has its own detector and voices: the same string
// on both sides plays what mono plays, sample for sample; two strings, one a
// side, each sustain at their own note; a mode set while playing reaches
// both.
TEST (FeedbackGenPitch, EachStereoChannelFollowsItsOwnNote)
{
    constexpr double fs = 48000.0;
    {
        ZEPH_Feedback_Gen<double> stereo, mono;
        for (auto* g : { &stereo, &mono })
        {
            g->setParameter ("fAttack", 50.0);
            g->prepare (fs);
        }
        const auto x = pluck (110.0, fs, size_t (0.8 * fs));
        fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, x, x);
    }

    const auto l = pluck (110.0, fs, size_t (2.0 * fs), 0.5, 0, 7);
    const auto r = pluck (146.8, fs, size_t (2.0 * fs), 0.5, 0, 11);
    ZEPH_Feedback_Gen<float> g;
    g.setParameter ("fMix", 1.0f);
    g.setParameter ("fAttack", 100.0f);
    g.prepare (float (fs));
    std::vector<double> outL, outR;
    runStereo (g, l, r, outL, outR);
    EXPECT_NEAR (fftPeak (outL, size_t (fs), size_t (fs), fs, 20.0, 3000.0) / stringHz (110.0, fs), 1.0, 0.006);
    EXPECT_NEAR (fftPeak (outR, size_t (fs), size_t (fs), fs, 20.0, 3000.0) / stringHz (146.8, fs), 1.0, 0.006);

    g.setParameter ("iMode", 3.0f);
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < 8; ++i)
        g.processStereo (a, b);
    EXPECT_EQ (g.getEngine (0).intervalRatio, 0.25f);
    EXPECT_EQ (g.getEngine (1).intervalRatio, 0.25f);
}

class FeedbackGenNetrun : public fxmodelchecks::ModelNetrun
{
};

// In a module by its type name: the output is the core's for the same
// input and knobs, in float and double, mono and stereo.
TEST_F (FeedbackGenNetrun, PlaysInAModuleAsTheCoreDoes)
{
    constexpr double rate = 48000.0;
    const auto x = pluck (110.0, rate, size_t (1.5 * rate));
    const std::vector<float> in (x.begin(), x.end());
    writeInput (in, rate);
    const auto expectedFloat = fxmodelchecks::coreOutput<ZEPH_Feedback_Gen<float>> (in, rate, { { "fAttack", 100.0 }, { "iMode", 3.0 } });
    const auto expectedDouble = fxmodelchecks::coreOutput<ZEPH_Feedback_Gen<double>> (in, rate, { { "fAttack", 100.0 }, { "iMode", 3.0 } });
    expectPlaysAsTheCore (single ("FeedbackGen_circuit"), { "2:fAttack=100", "2:iMode=3" }, expectedFloat, expectedDouble, 1e-3, 1.0);
}
} // namespace
} // namespace
} // namespace feedbackgen_pitch_tests
