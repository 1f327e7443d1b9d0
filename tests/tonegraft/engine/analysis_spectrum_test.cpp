/*
 * Checks a ring-buffered spectrum analyser and a fixed reference response curve against
 * closed-form values, a hand-worked transform and JUCE's FFT. Samples go in through push, analyse
 * turns the newest n of them into a spectrum, and harmonics, called after it with the
 * fundamental's bin, gives the distortion figures. Results are read from the analyser's public
 * spectrum member, which also holds settings such as keepComplex. Test tones sit on exact bins, so
 * their amplitudes can be compared with single magnitudes without leakage.
 */
#include "tonegraft/engine/analysis/referenceresponse.h"
#include "tonegraft/engine/analysis/stimcapanalyser.h"

#include "tests/support/alloccount.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace analysis_spectrum_tests
{
namespace
{
using kvtTG::StimCapAnalyser;

constexpr double pi = 3.14159265358979323846;

// One analyser of N points at 48 kHz, fed `count` samples of the signal
// (a function of the sample index, oldest first).
template <typename Signal>
void feed (StimCapAnalyser& a, std::uint32_t count, Signal signal)
{
    // The index restarts at 0 on every call, so a second feed has to offset its own signal to
    // carry on: the ring test feeds i + 1 five times, then i + 6.
    for (std::uint32_t i = 0; i < count; ++i)
        a.push (float (signal (i)));
}

// Window type 7 weights every sample by 1, so no window gain has to be divided out of the expected
// values. n need not be a power of two here, but analyse then leaves the spectrum alone.
StimCapAnalyser makeAnalyser (std::uint32_t n, float rate = 48000.0f)
{
    StimCapAnalyser a;
    a.sampleRate = rate;
    a.initialise (n, 7);
    return a;
}

TEST (StimCapAnalyser, FullScaleSineOnABinReadsOneWithNoDistortion)
{
    auto a = makeAnalyser (4096);
    // 85 whole periods fit the window, so all the energy lands in one bin, at 85 * 48000 / 4096 =
    // 996.09 Hz. As 85 is odd, some sample falls exactly on the crest, which is why the peak can
    // be expected to read 1.
    const std::uint32_t k = 85;
    feed (a, 4096, [&] (std::uint32_t i) { return std::sin (2 * pi * k * i / 4096.0); });
    a.analyse();
    a.harmonics (k);
    const auto& s = a.spectrum;
    EXPECT_NEAR (s.magnitude[k], 1.0f, 1e-4f);
    EXPECT_NEAR (s.magnitudeDb[k], 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ (s.fundamentalFrequency, k * 48000.0f / 4096.0f);
    EXPECT_EQ (s.fundamentalBin, k);
    EXPECT_LT (s.thd, 1e-3f);
    EXPECT_FLOAT_EQ (s.windowSum, 4096.0f);
    EXPECT_NEAR (s.rms, std::sqrt (0.5f), 1e-5f);
    EXPECT_NEAR (s.peak, 1.0f, 1e-5f);
    EXPECT_NEAR (s.normalisedMagnitude[k], 1.0f, 1e-6f);
    EXPECT_NEAR (s.centroid, s.fundamentalFrequency, 0.01f);
    // Spread weights energy by squared distance from the centroid and takes a root, so rounding
    // noise in far bins counts for more here than in the centroid; hence the wider tolerance of 1
    // Hz.
    EXPECT_NEAR (s.spread, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ (s.frequency[10], 10 * 48000.0f / 4096.0f);
}

// Harmonics of known amplitude give the distortion figures in closed form.
TEST (StimCapAnalyser, KnownHarmonicsGiveTheirDistortionCentroidAndSpread)
{
    const std::uint32_t n = 4096, k = 40;
    // The unused entry at 0 lets the harmonic number be the index. The tones land on bins 40, 80,
    // 120 and 160.
    const double amp[] = { 0.0, 0.5, 0.1, 0.05, 0.02 }; // by harmonic number
    auto a = makeAnalyser (n);
    feed (a, n, [&] (std::uint32_t i) {
        double v = 0;
        for (int h = 1; h <= 4; ++h)
            v += amp[h] * std::cos (2 * pi * h * k * i / n + 0.3 * h);
        return v;
    });
    a.analyse();
    a.harmonics (k);
    const auto& s = a.spectrum;
    for (int h = 1; h <= 4; ++h)
        EXPECT_NEAR (s.magnitude[h * k], amp[h], 2e-5) << h;

    // Distortion is relative to fundamental plus harmonics, not to the fundamental alone: all =
    // 0.0129 and f2 = 0.25 give 100 * sqrt (0.0129 / 0.2629) = 22.15 %, where dividing by f2 would
    // give 22.72 %. The even and odd figures each leave the other group out of their denominator,
    // so their squares do not add up to that of thd.
    const double f2 = amp[1] * amp[1];
    const double all = amp[2] * amp[2] + amp[3] * amp[3] + amp[4] * amp[4];
    const double even = amp[2] * amp[2] + amp[4] * amp[4];
    const double odd = amp[3] * amp[3];
    EXPECT_NEAR (s.thd, 100 * std::sqrt (all / (f2 + all)), 2e-3);
    EXPECT_NEAR (s.evenDistortion, 100 * std::sqrt (even / (f2 + even)), 2e-3);
    EXPECT_NEAR (s.oddDistortion, 100 * std::sqrt (odd / (f2 + odd)), 2e-3);
    EXPECT_NEAR (s.evenToOdd, s.evenDistortion / s.oddDistortion, 1e-5);

    // Centroid and spread are weighted by squared magnitude. In bins the centroid is 40 * 0.2791 /
    // 0.2629 = 42.47, about 497.6 Hz at 11.72 Hz per bin.
    const double bw = 48000.0 / n;
    double e = 0, fe = 0;
    for (int h = 1; h <= 4; ++h)
    {
        e += amp[h] * amp[h];
        fe += h * k * bw * amp[h] * amp[h];
    }
    const double c = fe / e;
    double sp = 0;
    for (int h = 1; h <= 4; ++h)
        sp += std::pow (h * k * bw - c, 2) * amp[h] * amp[h];
    EXPECT_NEAR (s.centroid, c, 0.05);
    EXPECT_NEAR (s.spread, std::sqrt (sp / e), 0.05);
    EXPECT_NEAR (s.spectralEnergy, e, 1e-5);
    // The divisor is 2047, the bins between DC and Nyquist with both left out.
    EXPECT_NEAR (s.meanSpectralEnergy, e / (n / 2 - 1), 1e-8);

    // The centroid falls in bin 42: the low side runs to bin 40 and just
    // holds the fundamental, the high side holds the three harmonics.
    ASSERT_EQ (std::uint32_t (c / bw), 42u);
    // A ratio of energies, not of magnitudes: 0.25 / 0.0129, about 19.38.
    EXPECT_NEAR (s.lowToHigh, amp[1] * amp[1] / (all), 1e-3);
}

// A clipped sine against JUCE's transform of the same window.
TEST (StimCapAnalyser, ClippedSineMatchesJuceTransform)
{
    const int order = 12, n = 1 << order;
    // With k odd, x[i + 2048] = -x[i], so even-numbered bins cancel. Clipping harmonics that fold
    // back from above Nyquist therefore stay on odd bins and cannot leak into the even harmonics
    // at 62, 124 and so on.
    const std::uint32_t k = 31;
    std::vector<float> x (n);
    for (int i = 0; i < n; ++i)
        x[size_t (i)] = float (std::clamp (1.5 * std::sin (2 * pi * k * i / n), -1.0, 1.0));

    auto a = makeAnalyser (std::uint32_t (n));
    for (float v : x)
        a.push (v);
    a.analyse();
    a.harmonics (k);

    // The analyser reads newest first: the reversed window has the same
    // magnitudes.
    juce::dsp::FFT fft (order);
    // JUCE transforms in place and needs room for 2 * n floats, though only the first n hold
    // input.
    std::vector<float> work (2 * size_t (n), 0.0f);
    std::copy (x.begin(), x.end(), work.begin());
    fft.performFrequencyOnlyForwardTransform (work.data());
    double harmonicsSquared = 0;
    for (int b = 0; b < n / 2; ++b)
    {
        // The factor 2 / n applies to bin 0 as well, so DC reads twice the mean on both sides of
        // the comparison.
        const float expected = 2.0f * work[size_t (b)] / float (n);
        ASSERT_NEAR (a.spectrum.magnitude[size_t (b)], expected, 2e-5f) << b;
        if (b > int (k) && b % int (k) == 0)
            harmonicsSquared += double (expected) * expected;
    }
    const double f = 2.0 * work[k] / n;
    EXPECT_NEAR (a.spectrum.thd, 100 * std::sqrt (harmonicsSquared / (f * f + harmonicsSquared)), 1e-3);
    EXPECT_GT (a.spectrum.thd, 5.0f); // a hard clip of 3.5 dB is far from clean
    EXPECT_NEAR (a.spectrum.evenDistortion, 0.0f, 1e-2f); // symmetric clip: odd only
    EXPECT_FLOAT_EQ (a.spectrum.peak, 1.0f);
    EXPECT_FLOAT_EQ (a.spectrum.largest, 1.0f);
    EXPECT_FLOAT_EQ (a.spectrum.smallest, -1.0f);
}

TEST (StimCapAnalyser, ReadsNewestFirstWithTheRingsZerosBeforeNSamples)
{
    auto a = makeAnalyser (8);
    feed (a, 5, [] (std::uint32_t i) { return float (i + 1); });
    a.analyse();
    EXPECT_EQ (a.spectrum.samples, (std::vector<float> { 5, 4, 3, 2, 1, 0, 0, 0 }));
    // The mean divides by the full window of 8, not by the 5 samples pushed: 1.875, and bin 0
    // reads twice that, 3.75.
    EXPECT_FLOAT_EQ (a.spectrum.mean, 15.0f / 8.0f);
    EXPECT_FLOAT_EQ (a.spectrum.magnitude[0], 2.0f * 15.0f / 8.0f);

    // Wrapping the ring: only the newest 8 remain.
    feed (a, 6, [] (std::uint32_t i) { return float (i + 6); });
    a.analyse();
    EXPECT_EQ (a.spectrum.samples, (std::vector<float> { 11, 10, 9, 8, 7, 6, 5, 4 }));
    std::vector<float> ring;
    // readRing returns the ring's size and fills the vector newest first, the same order analyse
    // uses.
    EXPECT_EQ (a.readRing (ring), 8u);
    EXPECT_EQ (ring, a.spectrum.samples);
}

TEST (StimCapAnalyser, RingIsTheNextPowerOfTwoAndOtherSizesLeaveTheSpectrum)
{
    StimCapAnalyser fresh;
    std::vector<float> ring;
    EXPECT_EQ (fresh.readRing (ring), 1024u);
    EXPECT_EQ (fresh.spectrum.n, 4096u);
    EXPECT_EQ (fresh.spectrum.windowType, 7u);
    EXPECT_EQ (fresh.spectrum.keepSamples, 1);
    EXPECT_EQ (fresh.spectrum.keepComplex, 0);
    fresh.analyse(); // not initialised: nothing to read, nothing happens
    EXPECT_TRUE (fresh.spectrum.magnitude.empty());

    // 12 is not a power of two: the ring rounds up to 16, while analyse must return without
    // touching any result.
    auto a = makeAnalyser (12);
    EXPECT_EQ (a.readRing (ring), 16u);
    feed (a, 12, [] (std::uint32_t i) { return std::sin (0.3 * i); });
    // Copied before analyse runs, so the comparisons below show whether that call wrote anything.
    const auto before = a.spectrum;
    a.analyse();
    EXPECT_EQ (a.spectrum.magnitude, before.magnitude);
    EXPECT_EQ (a.spectrum.samples, before.samples);
    EXPECT_EQ (a.spectrum.rms, before.rms);
    EXPECT_EQ (a.spectrum.windowSum, before.windowSum);
}

TEST (StimCapAnalyser, KeepComplexCopiesTheTransform)
{
    // Built by hand because makeAnalyser has already called initialise when it returns, and
    // keepComplex is set before that here.
    StimCapAnalyser a;
    a.spectrum.keepComplex = 1;
    a.sampleRate = 8000;
    a.initialise (4, 7);
    for (float v : { 1.0f, 2.0f, 3.0f, 4.0f }) // newest first: 4 3 2 1
        a.push (v);
    a.analyse();
    // X = DFT of {4, 3, 2, 1}: 10, 2 - 2j, 2, 2 + 2j
    const std::vector<float> re { 10, 2, 2, 2 }, im { 0, -2, 0, 2 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (a.spectrum.real[size_t (i)], re[size_t (i)], 1e-5f) << i;
        EXPECT_NEAR (a.spectrum.imaginary[size_t (i)], im[size_t (i)], 1e-5f) << i;
    }
    // The phase has the opposite sign to the stored bin: 2 - 2j lies at -pi/4, yet +pi/4 is
    // expected.
    EXPECT_NEAR (a.spectrum.phase[1], std::atan2 (2.0f, 2.0f), 1e-6f);
    EXPECT_NEAR (a.spectrum.magnitude[1], 2.0f * std::sqrt (8.0f) / 4.0f, 1e-5f);
}

TEST (StimCapAnalyser, WindowTablesFollowTheirFormulas)
{
    const std::uint32_t n = 16;
    // The formulas span n - 1 = 15 steps, so each window is symmetric about 7.5.
    const double m = n - 1;
    struct Case
    {
        std::uint32_t type;
        double (*weight) (double i, double m);
        // Set where the first and last weights are forced to exactly 0 whatever the formula says:
        // type 3 would give 0.08 there and type 6 about 0.22. The loop below skips both ends for
        // this reason.
        bool zeroEnds;
    };
    const Case cases[] = {
        { 7, [] (double, double) { return 1.0; }, false },
        { 1, [] (double i, double m) { return 1 - std::abs (1 - 2 * i / m); }, true },
        { 2, [] (double i, double m) { return (1 - std::cos (2 * pi * i / m)) / 2; }, true },
        { 3, [] (double i, double m) { return 0.54 - 0.46 * std::cos (2 * pi * i / m); }, true },
        { 4, [] (double i, double m) { return 0.42 - 0.5 * std::cos (2 * pi * i / m) + 0.08 * std::cos (4 * pi * i / m); }, true },
        { 5, [] (double i, double m) { return 0.42323 - 0.49755 * std::cos (2 * pi * i / m) + 0.07922 * std::cos (4 * pi * i / m); }, true },
        { 6, [] (double i, double m) { return 1 - std::pow ((i - m / 2) / ((m + 2) / 2), 2); }, true },
        { 9, [] (double, double) { return 1.0; }, true },
    };
    for (const auto& c : cases)
    {
        StimCapAnalyser a;
        a.setupAnalyser (48000, n, c.type, true);
        ASSERT_NE (a.window(), nullptr);
        for (std::uint32_t i = 1; i + 1 < n; ++i)
            EXPECT_NEAR (a.window()[i], c.weight (i, m), 1e-6) << c.type << " " << i;
        const double end = c.zeroEnds ? 0.0 : 1.0;
        EXPECT_EQ (a.window()[0], end) << c.type;
        EXPECT_EQ (a.window()[n - 1], end) << c.type;
    }

    StimCapAnalyser bare;
    // Type 7 got a table of ones in the loop above, so here it is the last argument that leaves
    // the table out.
    bare.setupAnalyser (48000, n, 7, false);
    EXPECT_EQ (bare.window(), nullptr);
    EXPECT_EQ (bare.spectrum.keepSamples, 0);
    EXPECT_FLOAT_EQ (bare.spectrum.binWidth, 3000.0f);
    EXPECT_EQ (bare.spectrum.bins, 8u);
}

TEST (StimCapAnalyser, WindowStatsOfAnArray)
{
    const float x[] = { -2, 1, 3, 0 };
    const auto w = StimCapAnalyser::windowStats (x, 4);
    EXPECT_EQ (w.flag, 1u);
    EXPECT_FLOAT_EQ (w.largest, 3);
    EXPECT_FLOAT_EQ (w.smallest, -2);
    // Squares sum to 4 + 1 + 9 + 0 = 14. The mean of 0.5 is not subtracted first, so rms includes
    // any DC offset.
    EXPECT_FLOAT_EQ (w.meanSquare, 14.0f / 4);
    EXPECT_FLOAT_EQ (w.rms, std::sqrt (3.5f));
    EXPECT_FLOAT_EQ (w.mean, 0.5f);
}

TEST (StimCapAnalyser, PushAnalyseAndHarmonicsDoNotAllocate)
{
    auto a = makeAnalyser (4096);
    {
        // Opened only after makeAnalyser, so setup may allocate. The 8192 samples go round the
        // 4096 ring twice, which covers wrapping too.
        qvtest::AllocationCount count;
        feed (a, 8192, [] (std::uint32_t i) { return std::sin (0.05 * i); });
        a.analyse();
        a.harmonics (33);
        EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
    }
}

TEST (ReferenceResponse, TableAndSamplingRule)
{
    const auto& table = kvtTG::referenceResponse();
    ASSERT_EQ (table.size(), 37u);
    // Bin 1000 is left out, so index 26 is bin 900 (9689.9 Hz) and index 27 is bin 1100 (11843.3
    // Hz).
    const int bins[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100,
                         200, 300, 400, 500, 600, 700, 800, 900, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000 };
    size_t loudest = 0;
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_NEAR (table[i].frequency, bins[i] * 44100.0 / 4096.0, 1e-3) << i;
        // The raw table carries decibels only; linear and normalised gains are filled in by
        // readReferenceResponse.
        EXPECT_EQ (table[i].gain, 0.0f);
        if (table[i].gainDb > table[loudest].gainDb)
            loudest = i;
    }
    EXPECT_EQ (loudest, 11u);
    // The loudest point, bin 30, sits at 0 dB, so normalised and plain gains coincide.
    EXPECT_EQ (table[11].gainDb, 0.0f);

    const auto read = kvtTG::readReferenceResponse();
    EXPECT_NEAR (read[27].gain, std::pow (10.0f, -32.5145f / 20), 1e-7f);
    EXPECT_EQ (read[27].normalisedGainDb, -32.5145f);
    EXPECT_EQ (read[27].normalisedGain, read[27].gain);

    struct Case
    {
        float frequency, db;
    };
    // A lookup takes the first point at or above the frequency, without interpolating: 10000 Hz
    // reads bin 1100 although bin 900 is nearer, and 330 Hz skips past 323 Hz to the next point.
    // Below the table the first point answers, above it the last.
    const Case cases[] = { { 10.0f, -6.4615f }, { 322.998047f, 0.0f }, { 10000.0f, -32.5145f },
                           { 22000.0f, -63.2576f }, { 21533.203125f, -63.2576f }, { 0.0f, -6.4615f },
                           { 330.0f, -0.1786f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (kvtTG::referenceGainAt (c.frequency), std::pow (10.0f, c.db / 20)) << c.frequency;
    EXPECT_EQ (kvtTG::referenceGainAt (322.998047f), 1.0f);

    // Only the frequencies are set, and in descending order: the result must keep the caller's
    // order and frequencies, not those of the table points it reads.
    std::vector<kvtTG::ResponsePoint<float>> curve (2);
    curve[0].frequency = 10000;
    curve[1].frequency = 322.998047f;
    const auto sampled = kvtTG::sampleReferenceResponse (curve);
    ASSERT_EQ (sampled.size(), 2u);
    EXPECT_EQ (sampled[0].frequency, 10000.0f);
    EXPECT_NEAR (sampled[0].gainDb, -32.5145f, 1e-4f);
    EXPECT_EQ (sampled[0].normalisedGain, sampled[0].gain);
    EXPECT_EQ (sampled[1].gain, 1.0f);
    EXPECT_EQ (sampled[1].gainDb, 0.0f);
}
} // namespace
} // namespace analysis_spectrum_tests
