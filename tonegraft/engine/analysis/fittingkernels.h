#pragma once

#include "clones/freqmatchfir.h"
#include "clones/responsepoint.h"
#include "clones/whmodela.h"
#include "tonegraft/engine/analysis/stimcapanalyser.h"

#include <cstdint>
#include <vector>

namespace kvtTG
{
// The numerical pieces the fitting stages and the search objective share.
// All of them run on the fitting thread or its workers, never on the audio
// thread; the ones the objective calls per candidate (filterMagnitude,
// renderDistortion, waveformError) allocate nothing.

using Curve = std::vector<ResponsePoint<float>>;

// The bin in 1 .. n/2 - 1 whose centre is nearest to the frequency (the lower
// on a tie); `centre` receives that bin's frequency when not null. Capture
// stimuli are snapped with it so they sit exactly on a bin.
std::uint32_t nearestBin (float frequency, std::uint32_t n, float sampleRate, float* centre = nullptr) noexcept;

// n samples of amplitude x sin(2 pi bin i / n): a whole number of periods.
void testTone (float* buffer, std::uint32_t n, std::uint32_t bin, float amplitude) noexcept;

// The magnitude of a model FIR at a frequency, read from the grid of its last
// design (linear between grid entries; the last entry from the grid's
// second-to-last bin on, times the filter's output gain in the normalised
// form), or, before any design, from its target points without
// interpolation (1 with no points).
float filterMagnitude (const FreqMatchFIR<float>& filter, float frequency, bool normalised) noexcept;

// Weighted least-squares polynomial fit, lowest power first; weights apply
// only when there is one per sample. The SVD is the robust choice for the
// ill-conditioned curve fits, QR the faster one. Degree -1 gives nothing.
std::vector<float> polyFit (const std::vector<float>& x, const std::vector<float>& y, int degree,
                            const std::vector<float>& weights, bool useSvd);

// A polynomial of the given degree through the normalised levels over the
// point index, moved so its peak is 0 dB; frequencies and spares are kept.
Curve smoothCurve (const Curve& points, int degree);

// Moves the curve's first peak (normalised level) by `shift` points,
// stretching the parts either side of it.
void shiftCurvePeak (Curve& curve, int shift);

// a - b in normalised level, point by point over a's points (b at least as
// long; extra points of a beyond b are left out).
Curve curveDifference (const Curve& a, const Curve& b);

// One tone at the bin nearest `frequency`, 0.707 x 10^(level / 20) in
// amplitude and the analyser's N long, through the model's distortion stage
// alone (reset first), into the analyser. Returns the tone's bin.
// The magnitude of the clone's tone stack at the given knobs, per bin of an
// n-point transform at the rate (n / 2 values, bin 0 included), taken from
// its impulse response. The clone plays its tone stack after everything the
// fit designs, so a fit divides this out to match the device at the match
// tone.
std::vector<double> toneStackMagnitude (const ToneStackSettings<float>& tone, float sampleRate, std::uint32_t n);

// A per-bin magnitude of n / 2 values read at a frequency (linear between
// bins, held at the ends).
double magnitudeAt (const std::vector<double>& perBin, float frequency, float sampleRate) noexcept;

std::uint32_t renderDistortion (WHModelA<float>& model, float levelDb, float frequency, StimCapAnalyser& analyser) noexcept;

// The arguments of one waveform comparison. The model's distortion stage
// carries no level threshold of its own, so the caller names the level below
// which the stage is not driven (a test wave below it cannot tell
// candidates apart).
struct WaveformErrorInput
{
    const float* input = nullptr;               // renderLength samples of the test wave
    std::uint32_t renderLength = 0;             // the analyser's N
    const std::vector<float>* device = nullptr; // the device's magnitude per bin
    std::uint32_t toneBin = 1;                  // k
    float inputGainDb = 0;
    float weight = 1;
    float scale = 1;
    std::int32_t kind = 0;                      // 0 .. 3
    std::uint32_t binLimit = 0;                 // kinds 1 to 3: e1 covers harmonics below it
    float threshold = 0;
};

inline constexpr float waveformBelowThreshold = 10000.0f;
inline constexpr float waveformUnknownKind = 1000000.0f;

// The harmonic error between the model's distortion (shaped by its post
// filter and matched to the device at the fundamental) and the device's
// spectrum. `output` must hold renderLength samples; the analyser's spectrum
// is left holding the shaped model spectrum.
float waveformError (WHModelA<float>& model, const WaveformErrorInput& in, StimCapAnalyser& analyser, float* output) noexcept;

// Where a stretch of one capture's stimulus lies in another's: the shift
// s >= 0 at which wave[s + i] follows the first (at most 16384) values of
// segment most closely, by normalised correlation (found through one FFT
// correlation). -1 when neither holds enough values or no shift correlates
// by 0.9 or more.
std::int64_t segmentOffset (const std::vector<float>& wave, const std::vector<float>& segment);

// The minus-cabinet response: the device's EQ-match bands against the
// built-in reference response aligned to them, smoothed, with the gain that
// restores the device's mean level.
struct MinusCabEstimate
{
    Curve response;
    float gain = 1;
};

// bands: the 512 EQ-match bands; preDist: the pre-distortion response whose
// frequencies the result takes.
MinusCabEstimate estimateMinusCab (const std::vector<float>& bands, const Curve& preDist, float sampleRate);

// One step of the nonlinear-transfer test as the working-level analysis
// reads it.
struct TransferCurveStep
{
    float level = -3;       // dB
    float amplitude = 0.707f;
    std::uint32_t bin = 1;  // the test tone's bin
    const StimCapSpectrum* spectrum = nullptr;
};

struct TransferCurveResult
{
    std::int32_t breakIndex = 98; // b: the working level is (b + 1) - 100 dB
    float targetLevel = -1;
    float bGeneMin = 0.5f;
    std::int32_t recordA = 0;     // the step nearest the working level
    std::int32_t recordB = 0;     // the step nearest 10 dB below it
};

// Picks the working levels of the fit from the transfer curve of the
// nonlinear-transfer test (steps in rising level). bGeneMin is kept when the
// curve shows no onset of distortion at all.
TransferCurveResult transferCurveAnalysis (const std::vector<TransferCurveStep>& steps, float bGeneMin);
} // namespace kvtTG
