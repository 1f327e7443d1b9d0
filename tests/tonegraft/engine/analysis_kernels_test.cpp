#include "tonegraft/engine/analysis/fittingkernels.h"
#include "tonegraft/engine/analysis/referenceresponse.h"

#include "tests/support/alloccount.h"

#include <eigen3/Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace analysis_kernels_tests
{
namespace
{
using namespace kvtTG;

constexpr double pi = 3.14159265358979323846;

Curve curveOfLevels (const std::vector<float>& levels, float firstFrequency = 100.0f)
{
    Curve c;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const float g = std::pow (10.0f, levels[i] / 20);
        c.push_back ({ firstFrequency * float (i + 1), levels[i], g, levels[i], g, float (i) });
    }
    return c;
}

TEST (FittingKernels, NearestBinSnapsToTheClosestCentreAndTheLowerOnATie)
{
    struct Case
    {
        float frequency, rate;
        std::uint32_t n, bin;
    };
    const Case cases[] = {
        { 1000, 48000, 4096, 85 },          // 996.1 Hz against 1007.8 Hz
        { 0, 48000, 4096, 1 },              // never bin 0
        { 30000, 48000, 4096, 2047 },       // never the Nyquist bin
        { 1.5f * 48000 / 4096, 48000, 4096, 1 }, // halfway between 1 and 2
        { 440, 44100, 4096, 41 },
    };
    for (const auto& c : cases)
    {
        float centre = -1;
        EXPECT_EQ (nearestBin (c.frequency, c.n, c.rate, &centre), c.bin) << c.frequency;
        EXPECT_FLOAT_EQ (centre, float (c.bin * double (c.rate) / c.n)) << c.frequency;
    }
}

TEST (FittingKernels, TestToneIsWholePeriodsOfTheBin)
{
    std::vector<float> x (64);
    testTone (x.data(), 64, 4, 0.5f);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (x[i], 0.5 * std::sin (2 * pi * 4 * double (i) / 64), 1e-7) << i;
    EXPECT_NEAR (x[16], 0.0f, 1e-6f); // one period is 16 samples
}

TEST (FittingKernels, PolyFitMatchesTheWeightedNormalEquations)
{
    EXPECT_TRUE (polyFit ({ 1, 2, 3 }, { 1, 2, 3 }, -1, {}, true).empty());

    // An exact cubic comes back exactly, by either decomposition.
    std::vector<float> x, y;
    for (int i = 0; i < 20; ++i)
    {
        const float v = float (i) / 20;
        x.push_back (v);
        y.push_back (1 - 2 * v + 0.5f * v * v + 3 * v * v * v);
    }
    for (bool svd : { true, false })
    {
        const auto c = polyFit (x, y, 3, {}, svd);
        ASSERT_EQ (c.size(), 4u);
        EXPECT_NEAR (c[0], 1, 1e-4);
        EXPECT_NEAR (c[1], -2, 1e-3);
        EXPECT_NEAR (c[2], 0.5, 1e-2);
        EXPECT_NEAR (c[3], 3, 1e-2);
    }

    // Noisy data with weights: the solution of (WA)'(WA) c = (WA)'(Wy) in
    // double precision.
    std::mt19937 rng (7);
    std::normal_distribution<double> noise (0, 0.1);
    std::uniform_real_distribution<double> weight (0.2, 2.0);
    std::vector<float> w;
    for (auto& v : y)
        v += float (noise (rng));
    for (size_t i = 0; i < x.size(); ++i)
        w.push_back (float (weight (rng)));
    Eigen::MatrixXd a (x.size(), 3);
    Eigen::VectorXd b (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        for (int k = 0; k < 3; ++k)
            a (Eigen::Index (i), k) = std::pow (double (x[i]), k) * w[i];
        b (Eigen::Index (i)) = double (y[i]) * w[i];
    }
    const Eigen::VectorXd expected = (a.transpose() * a).ldlt().solve (a.transpose() * b);
    for (bool svd : { true, false })
    {
        const auto c = polyFit (x, y, 2, w, svd);
        ASSERT_EQ (c.size(), 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR (c[size_t (k)], expected (k), 1e-3) << k << " svd " << svd;
    }
    // A weight list of the wrong length is no weighting at all.
    EXPECT_EQ (polyFit (x, y, 2, { 1, 2 }, true), polyFit (x, y, 2, {}, true));
}

TEST (FittingKernels, SmoothCurveFitsThePolynomialAndPutsItsPeakAtZero)
{
    // Levels that are a parabola over i / n: a degree-4 fit reproduces it,
    // moved down by its largest value.
    const size_t n = 30;
    std::vector<float> levels;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = double (i) / n;
        levels.push_back (float (3 - 40 * (t - 0.4) * (t - 0.4)));
    }
    const auto in = curveOfLevels (levels);
    const auto out = smoothCurve (in, 4);
    ASSERT_EQ (out.size(), n);
    const float top = *std::max_element (levels.begin(), levels.end());
    for (size_t i = 0; i < n; ++i)
    {
        EXPECT_NEAR (out[i].gainDb, levels[i] - top, 2e-3) << i;
        EXPECT_EQ (out[i].normalisedGainDb, out[i].gainDb);
        EXPECT_FLOAT_EQ (out[i].gain, std::pow (10.0f, out[i].gainDb / 20));
        EXPECT_EQ (out[i].normalisedGain, out[i].gain);
        EXPECT_EQ (out[i].frequency, in[i].frequency);
        EXPECT_EQ (out[i].extra, in[i].extra);
    }
    EXPECT_TRUE (smoothCurve ({}, 5).empty());
}

TEST (FittingKernels, ShiftCurvePeakMovesThePeakToItsTarget)
{
    const std::vector<float> levels { -9, -6, -3, 0, -2, -4, -6, -8, -10, -12 };
    auto c = curveOfLevels (levels);
    shiftCurvePeak (c, 0);
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ (c[i].normalisedGainDb, levels[i]);

    for (int shift : { 2, -2, 4 })
    {
        auto s = curveOfLevels (levels);
        shiftCurvePeak (s, shift);
        const size_t target = size_t (3 + shift);
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_LE (s[i].normalisedGainDb, s[target].normalisedGainDb) << shift << " " << i;
        EXPECT_FLOAT_EQ (s[target].normalisedGainDb, 0.0f) << shift;
        EXPECT_FLOAT_EQ (s[target].gain, 1.0f);
    }

    // Shift +2 over 10 points (peak 3 to 5): point 1 reads x = 0.6, point 7
    // x = 3 + 2 x 7 / 5 = 5.8; the last reads the last value.
    auto s = curveOfLevels (levels);
    shiftCurvePeak (s, 2);
    EXPECT_FLOAT_EQ (s[1].normalisedGainDb, 0.4f * -9 + 0.6f * -6);
    EXPECT_NEAR (s[7].normalisedGainDb, 0.2f * -4 + 0.8f * -6, 1e-5f);
    EXPECT_FLOAT_EQ (s[9].normalisedGainDb, -12.0f);
}

TEST (FittingKernels, CurveDifferenceWithItselfIsFlat)
{
    const auto c = curveOfLevels ({ -3, 1, -7, 2 });
    const auto d = curveDifference (c, c);
    ASSERT_EQ (d.size(), 4u);
    for (size_t i = 0; i < d.size(); ++i)
    {
        EXPECT_EQ (d[i].gainDb, 0.0f);
        EXPECT_EQ (d[i].gain, 1.0f);
        EXPECT_EQ (d[i].normalisedGain, 1.0f);
        EXPECT_EQ (d[i].frequency, c[i].frequency);
        EXPECT_EQ (d[i].extra, c[i].extra);
    }
    const auto e = curveDifference (curveOfLevels ({ -3, 1 }), curveOfLevels ({ 0, 0, 9 }));
    ASSERT_EQ (e.size(), 2u);
    EXPECT_EQ (e[0].gainDb, -3.0f);
    EXPECT_EQ (e[1].gainDb, 1.0f);
}

// A capture's stimulus found inside another's, wherever it starts; a
// stretch that is not there, or too short to tell, gives -1.
TEST (FittingKernels, SegmentOffsetFindsWhereOneStimulusLiesInAnother)
{
    std::mt19937 gen (3);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    std::vector<float> wave (100000);
    for (auto& v : wave)
        v = noise (gen);
    const auto from = [&] (std::size_t start, std::size_t length, float scale) {
        std::vector<float> s (wave.begin() + std::ptrdiff_t (start), wave.begin() + std::ptrdiff_t (start + length));
        for (auto& v : s)
            v *= scale;
        return s;
    };
    struct Case
    {
        std::size_t start, length;
        float scale;
    };
    // Normalised to its own peak, as a capture's reference is; longer than
    // the 16384 values compared; reaching the wave's end.
    for (const Case c : { Case { 0, 20000, 1.0f }, Case { 11649, 40000, 3.7f }, Case { 100000 - 16384, 16384, 0.5f },
                          Case { 77, 2048, 1.0f } })
        EXPECT_EQ (segmentOffset (wave, from (c.start, c.length, c.scale)), std::int64_t (c.start)) << c.start;

    std::vector<float> other (20000);
    for (auto& v : other)
        v = noise (gen);
    EXPECT_EQ (segmentOffset (wave, other), -1) << "a stimulus the wave never held";
    EXPECT_EQ (segmentOffset (wave, from (500, 1000, 1.0f)), -1) << "too short to tell";
    EXPECT_EQ (segmentOffset (from (0, 5000, 1.0f), from (0, 20000, 1.0f)), -1) << "longer than the wave";
    EXPECT_EQ (segmentOffset (wave, std::vector<float> (20000, 0.0f)), -1) << "silence";
}

TEST (FittingKernels, FilterMagnitudeReadsTheDesignGridOrTheTargetPoints)
{
    FreqMatchFIR<float> fir;
    fir.prepare (48000.0f, false);
    EXPECT_EQ (filterMagnitude (fir, 1000, false), 1.0f); // nothing at all yet

    // Before a design: the first target point at or above the frequency.
    fir.targetResponse.sampleRate = 48000;
    fir.setTargetResponse (curveOfLevels ({ -6, 0, -12 }, 1000), false, true);
    const auto& p = fir.targetResponse.points;
    ASSERT_EQ (p.size(), 3u);
    EXPECT_EQ (filterMagnitude (fir, 500, false), p[0].gain);
    EXPECT_EQ (filterMagnitude (fir, 1500, false), p[1].gain);
    EXPECT_EQ (filterMagnitude (fir, 2000, true), p[1].normalisedGain);
    EXPECT_EQ (filterMagnitude (fir, 9000, false), p[2].gain);
    EXPECT_EQ (filterMagnitude (fir, 9000, true), p[2].normalisedGain);

    // A design of 8 taps: a grid of 4 entries 6 kHz apart; linear up to the
    // third entry, then the last (scaled by the output gain when normalised).
    const std::vector<float> gains { 0.5f, 1.0f, 2.0f, 4.0f };
    fir.setIRDirect (std::vector<float> (8, 0.1f), gains);
    ASSERT_EQ (fir.requestedLength, 8u);
    struct Case
    {
        float frequency, expected;
        bool normalised;
    };
    const Case cases[] = { { 0, 0.5f, false }, { 3000, 0.75f, false }, { 9000, 1.5f, true },
                           { 17999.4f, 3.9998f, false }, { 18000, 4.0f, false }, { 23000, 4.0f * 0.25f, true } };
    for (const auto& c : cases)
        EXPECT_NEAR (filterMagnitude (fir, c.frequency, c.normalised), c.expected, 1e-4f) << c.frequency;
}

// A model whose distortion stage is a soft clip of moderate drive.
struct ModelFixture : ::testing::Test
{
    void SetUp() override
    {
        model.prepare (48000.0f, false);
        model.params.distortionSettings.drive = 3.0f;
        model.params.distortionSettings.hardClipMix = 0.0f;
        model.params.distortionSettings.bias = 0.1f;
        model.params.distortionSettings.antiAliased = false;
        analyser.sampleRate = 48000;
        analyser.initialise (4096, 7);
    }

    WHModelA<float> model;
    StimCapAnalyser analyser;
};

TEST_F (ModelFixture, RenderDistortionDrivesTheStageHarderAtHigherLevels)
{
    EXPECT_EQ (renderDistortion (model, -60, 1000, analyser), 85u);
    analyser.harmonics (85);
    const float quiet = analyser.spectrum.thd;
    EXPECT_GT (analyser.spectrum.magnitude[85], 0.0f);
    renderDistortion (model, 0, 1000, analyser);
    analyser.harmonics (85);
    EXPECT_LT (quiet, 1.0f);
    EXPECT_GT (analyser.spectrum.thd, 10 * quiet);
    EXPECT_GT (analyser.spectrum.evenDistortion, 0.0f); // the bias makes even harmonics
}

TEST_F (ModelFixture, WaveformErrorMeasuresTheHarmonicsAgainstTheDevice)
{
    const std::uint32_t n = 4096, k = 85;
    std::vector<float> wave (n), out (n);
    testTone (wave.data(), n, k, 0.5f);

    // The device is the model itself: no error, whatever the level match.
    renderDistortion (model, 20 * std::log10 (0.5f / 0.707f), 1000, analyser);
    std::vector<float> device = analyser.spectrum.magnitude;
    for (auto& v : device)
        v *= 2.0f; // a louder device: the fundamental match takes it out
    WaveformErrorInput in;
    in.input = wave.data();
    in.renderLength = n;
    in.device = &device;
    in.toneBin = k;
    in.weight = 3;
    in.scale = 10;
    in.binLimit = 6 * k;
    for (int kind : { 0, 1, 2, 3 })
    {
        in.kind = kind;
        EXPECT_NEAR (waveformError (model, in, analyser, out.data()), 0.0f, 1e-9f) << kind;
    }

    // One harmonic off by delta: the mean over the harmonics below the bound.
    const float delta = 0.01f;
    device[3 * k] += delta;
    device[8 * k] += 2 * delta;
    const double below = 2047 / k - 1; // harmonics 2 .. 24 below the spectrum's end
    in.kind = 0;
    EXPECT_NEAR (waveformError (model, in, analyser, out.data()), 3.0 * (delta * delta + 4 * delta * delta) / below * 10, 1e-7);
    in.kind = 1; // harmonics 2 to 5 only
    EXPECT_NEAR (waveformError (model, in, analyser, out.data()), 3.0 * delta * delta / 4 * 10, 1e-7);
    in.kind = 2; // harmonics 6 onward
    const double rest = below - 4;
    EXPECT_NEAR (waveformError (model, in, analyser, out.data()), 3.0 * 4 * delta * delta / rest * 100, 1e-6);
    in.kind = 3;
    EXPECT_NEAR (waveformError (model, in, analyser, out.data()),
                 (0.5 * 3.0 * 4 * delta * delta / rest + 0.5 * 3.0 * delta * delta / 4) * 10, 1e-7);
    in.kind = 4;
    EXPECT_EQ (waveformError (model, in, analyser, out.data()), waveformUnknownKind);

    // A wave that never reaches the stage's threshold says nothing.
    in.kind = 0;
    in.threshold = 0.6f;
    EXPECT_EQ (waveformError (model, in, analyser, out.data()), waveformBelowThreshold);
    in.threshold = -0.4f;
    EXPECT_NE (waveformError (model, in, analyser, out.data()), waveformBelowThreshold);
}

TEST_F (ModelFixture, ObjectiveKernelsDoNotAllocate)
{
    const std::uint32_t n = 4096;
    std::vector<float> wave (n), out (n), device (n / 2, 0.01f);
    testTone (wave.data(), n, 85, 0.5f);
    WaveformErrorInput in;
    in.input = wave.data();
    in.renderLength = n;
    in.device = &device;
    in.toneBin = 85;
    qvtest::AllocationCount count;
    renderDistortion (model, -6, 1000, analyser);
    waveformError (model, in, analyser, out.data());
    filterMagnitude (model.postDistFIR, 500, true);
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
}

TEST (MinusCab, ADeviceShapedLikeTheReferenceLeavesAFlatResponse)
{
    // The pre-distortion response on the reference's own 37 frequencies, and
    // EQ-match bands that follow the reference: nothing is left to remove.
    const float rate = 44100;
    const auto reference = readReferenceResponse();
    const double width = rate / 1024.0;
    std::vector<float> bands (512);
    bands[0] = 1e-12f;
    for (size_t j = 1; j < bands.size(); ++j)
        bands[j] = referenceGainAt (float ((double (j) - 0.5) * width));
    const auto estimate = estimateMinusCab (bands, reference, rate);
    ASSERT_EQ (estimate.response.size(), 37u);
    for (size_t i = 1; i < 34; ++i)
        EXPECT_NEAR (estimate.response[i].normalisedGainDb, 0.0f, 3.0f) << i;
    EXPECT_EQ (estimate.response[5].frequency, reference[5].frequency);
    EXPECT_GT (estimate.gain, 0.0f);
    EXPECT_TRUE (std::isfinite (estimate.gain));
}

TEST (MinusCab, PointsReadTheBandTheyFallIn)
{
    // At 48 kHz the bands are 46.875 Hz wide: 1000 Hz reads band 22 and
    // 1031.25 Hz still band 22. Only band 22 is loud; a two-point curve
    // differs from the reference's count, so the reference is sampled.
    std::vector<float> bands (512, 0.01f);
    bands[22] = 1.0f;
    const auto curve = curveOfLevels ({ 0, 0, 0 }, 0);
    Curve points = curve;
    points[0].frequency = 1000.0f;
    points[1].frequency = 1031.25f;
    points[2].frequency = 1031.5f;
    const auto estimate = estimateMinusCab (bands, points, 48000);
    ASSERT_EQ (estimate.response.size(), 3u);
    // D = {0, 0, -40} dB against a reference nearly flat there: the fit keeps
    // the two first points level and the third far below.
    EXPECT_NEAR (estimate.response[0].gainDb, estimate.response[1].gainDb, 1.0f);
    EXPECT_LT (estimate.response[2].gainDb, estimate.response[1].gainDb - 20);
}

StimCapSpectrum spectrumWith (float f, float t, float thd, float eo, float rms, std::uint32_t bin)
{
    StimCapSpectrum s;
    s.magnitude.assign (4 * bin, 0.0f);
    s.magnitude[bin] = f;
    s.magnitude[3 * bin] = t;
    s.thd = thd;
    s.evenToOdd = eo;
    s.rms = rms;
    return s;
}

TEST (TransferCurve, AFlatCurveWithNoOnsetWorksAtMinusOneDecibel)
{
    // Levels -40 .. 0 in 2 dB steps, a perfectly linear device: no third
    // harmonic ever moves, so no onset is found and bGeneMin is kept.
    std::vector<StimCapSpectrum> spectra;
    std::vector<TransferCurveStep> steps;
    for (int i = 0; i <= 20; ++i)
    {
        const float level = -40.0f + 2 * i;
        const float amp = 0.707f * std::pow (10.0f, level / 20);
        spectra.push_back (spectrumWith (amp, 0, 0.1f, 1, amp * 0.707f, 10));
    }
    for (int i = 0; i <= 20; ++i)
    {
        const float level = -40.0f + 2 * i;
        steps.push_back ({ level, 0.707f * std::pow (10.0f, level / 20), 10, &spectra[size_t (i)] });
    }
    const auto r = transferCurveAnalysis (steps, 0.77f);
    EXPECT_EQ (r.breakIndex, 98);
    EXPECT_EQ (r.targetLevel, -1.0f);
    EXPECT_EQ (r.bGeneMin, 0.77f);
    // -1 dB lies between -2 (step 19) and 0 (step 20), equally near: the later.
    EXPECT_EQ (r.recordA, 20);
    EXPECT_EQ (r.recordB, 15); // -11 dB: -12 (step 14) and -10 (step 15), equally near
}

TEST (TransferCurve, RecordsFallBackWhenNoStepReachesTheTarget)
{
    std::vector<StimCapSpectrum> spectra (10, spectrumWith (0.1f, 0, 1, 1, 0.07f, 5));
    std::vector<TransferCurveStep> steps;
    for (int i = 0; i < 10; ++i)
        steps.push_back ({ -60.0f + i, 0.01f, 5, &spectra[size_t (i)] });
    const auto r = transferCurveAnalysis (steps, 0.5f);
    EXPECT_EQ (r.targetLevel, -1.0f);
    EXPECT_EQ (r.recordA, 9);
    EXPECT_EQ (r.recordB, 2);

    const auto one = transferCurveAnalysis ({ steps[0] }, 0.5f);
    EXPECT_EQ (one.recordA, 0);
    EXPECT_EQ (one.recordB, -7);
}

TEST (TransferCurve, ACompressingDeviceWorksAtItsKnee)
{
    // A device linear up to -20 dB and compressing above, with the third
    // harmonic rising from there and then saturating: the working level
    // lands above the onset and bGeneMin follows the fundamental's slope.
    std::vector<StimCapSpectrum> spectra;
    std::vector<TransferCurveStep> steps;
    for (int i = 0; i <= 30; ++i)
    {
        const float level = -60.0f + 2 * i;
        const double amp = 0.707 * std::pow (10.0, level / 20);
        const double knee = 0.707 * std::pow (10.0, -20.0 / 20);
        const double f = amp < knee ? 4 * amp : 4 * (knee + 0.25 * (amp - knee));
        const double t = amp < knee ? 0.0 : 0.2 * std::tanh (8 * (amp - knee));
        const float thd = float (100 * t / f);
        const float eo = float (0.5 + 0.4 * std::cos (i * 0.3));
        spectra.push_back (spectrumWith (float (f), float (t), thd, eo, float (amp * 0.707), 10));
    }
    for (int i = 0; i <= 30; ++i)
    {
        const float level = -60.0f + 2 * i;
        steps.push_back ({ level, float (0.707 * std::pow (10.0, level / 20)), 10, &spectra[size_t (i)] });
    }
    const auto r = transferCurveAnalysis (steps, 0.5f);
    // Step 0: the fundamental is 4 x 0.707 x 10^-3; the threshold is
    // 2 x its RMS / 0.707 (+6 dB); the first step over it is step 0 itself,
    // whose slope to step 1 is 4: bGeneMin = 3.6.
    EXPECT_NEAR (r.bGeneMin, 3.6f, 1e-3f);
    // The working level is held as found (-3 dB, where the even-to-odd ratio
    // is lowest between the onset and the flattening of both curves); its
    // records fall on ties between two steps, where the louder wins.
    EXPECT_EQ (r.breakIndex, 96);
    EXPECT_EQ (r.targetLevel, -3.0f);
    EXPECT_EQ (r.recordA, 29); // -2 dB against -4 dB
    EXPECT_EQ (r.recordB, 24); // -12 dB against -14 dB
}
} // namespace
} // namespace analysis_kernels_tests
