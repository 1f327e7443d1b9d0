#pragma once

#include "models/amps/ampsim/ampsimtableshaper.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// The amp simulation's small single-precision filter sections with numbered
// designs. Each coefficient lives three times: the target a design writes,
// the working value the per-sample loop reads, and a double smoothing value
// that glides the working value toward the target once per block when
// smoothing is on. Designs run in double and store floats, optionally on
// the Q23 grid; they run on model loads and knob moves only.
//
// Designs ignore arguments that are not finite (and results that would not
// be), keeping the previous coefficients; frequencies are held where the
// designs stay stable.
namespace ampsim
{
// A coefficient's glide: value moves toward the target by factor per block.
struct SmoothingPair
{
    double value = 0.0;
    float factor = 1.0f;
};

// y = b0 x + b1 x[n-1] - a1 y[n-1].
class FirstOrderSection
{
public:
    struct Coefficients
    {
        float a1, b0, b1;
    };

    void setSampleRate (double rate) noexcept;

    // Types: 0 low-pass, 1 high-pass, 2 low shelf (B G at 0 Hz, G at half
    // the rate), 3 high shelf (G at 0 Hz, B G at half the rate), 4 gain
    // only, 5 and 6 the low-pass pole with a zero at half the rate or at
    // 0 Hz, 7 unity low-pass (corner held to 21 kHz); others silence.
    // invert gives the inverse response; quantise stores b0, b1 on the Q23
    // grid scaled by 2^shift and a1 unscaled.
    void design (std::int32_t type, double frequency, double shelfGain, double gain, bool invert, bool quantise,
                 std::int32_t shift) noexcept;
    void setCoefficients (float a1, float b0, float b1) noexcept;

    void enableSmoothing (float factor) noexcept;
    void advanceSmoothing() noexcept;
    void snapToTarget() noexcept;
    void clearState() noexcept { y1 = x1 = 0.0f; }

    Coefficients getCoefficients() const noexcept { return { targetA1, targetB0, targetB1 }; }
    Coefficients getWorking() const noexcept { return { workA1, workB0, workB1 }; }
    void appendCoefficients (std::vector<float>& denominator, std::vector<float>& numerator) const;
    bool isSmoothing() const noexcept { return smoothing; }
    double getSampleRate() const noexcept { return rate; }

    float processSample (float x) noexcept
    {
        const float y = workB0 * x + workB1 * x1 - workA1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    // src and dst may be the same buffer.
    void process (const float* src, float* dst, int n) noexcept;

    // The state, for stages that run the recursion inline.
    float& lastOutput() noexcept { return y1; }
    float& lastInput() noexcept { return x1; }

private:
    void store (float a1, float b0, float b1) noexcept;

    double rate = 44100.0, halfRate = 22050.0;
    // The glides start where the working values do, so smoothing switched
    // on before any design holds the pass-through instead of fading in.
    SmoothingPair pairB0 { 1.0 }, pairB1, pairA1;
    bool smoothing = false;
    float workB0 = 1.0f, workB1 = 0.0f, workA1 = 0.0f;
    float targetA0 = 1.0f, targetA1 = 0.0f, targetB0 = 1.0f, targetB1 = 0.0f;
    float y1 = 0.0f, x1 = 0.0f;
};

// y = b0 x - a1 y[n-1].
class OnePoleSection
{
public:
    struct Coefficients
    {
        float a1, b0;
    };

    void setSampleRate (double rate) noexcept;

    // Types: 0 low-pass with the pole exp(-2 pi f / fs), 1 the same pole
    // mirrored, 2 low-pass whose -3 dB point is f, 3 that pole mirrored,
    // 4 the exponential pole with b0 = gain; other types keep the previous
    // coefficients. At or above half the rate, or at 0 Hz and below, the
    // section passes with the gain. quantise puts b0 on the 2^shift grid.
    void design (std::int32_t type, double frequency, double gain, bool quantise, std::int32_t shift) noexcept;
    void setCoefficients (float a1, float b0) noexcept;

    void enableSmoothing (float factor) noexcept;
    void advanceSmoothing() noexcept;
    void snapToTarget() noexcept;
    void clearState() noexcept { y1 = 0.0f; }

    Coefficients getCoefficients() const noexcept { return { targetA1, targetB0 }; }
    Coefficients getWorking() const noexcept { return { workA1, workB0 }; }
    bool isSmoothing() const noexcept { return smoothing; }
    double getSampleRate() const noexcept { return rate; }

    float processSample (float x) noexcept
    {
        y1 = workB0 * x - workA1 * y1;
        return y1;
    }

    // In place allowed.
    void process (const float* src, float* dst, int n) noexcept;

    float& lastOutput() noexcept { return y1; }

private:
    void store (float a1, float b0) noexcept;

    double rate = 44100.0, halfRate = 22050.0;
    double angleFactor = -2.0 * 3.141592653589793 / 44100.0;
    float targetB0 = 1.0f, targetA1 = 0.0f;
    float workB0 = 1.0f, workA1 = 0.0f;
    float y1 = 0.0f;
    SmoothingPair pairB0 { 1.0 }, pairA1;
    bool smoothing = false;
};

// Transposed direct form II: y = b0 x + s1; s1 = b1 x + s2 - a1 y;
// s2 = b2 x - a2 y.
class BiquadSection
{
public:
    struct Coefficients
    {
        float b0, b1, b2, a1, a2;
    };

    void setSampleRate (double rate) noexcept;

    // Types: 0 low-pass, 1 high-pass, 2 band-pass (0 dB at the centre),
    // 3 notch, 4 peaking, 5 low shelf, 6 high shelf, 7 peaking with skew
    // (the cut the exact inverse of the boost at skew 0), 8 all-pass, 9 and
    // 10 first-order low- and high-pass, 11 pass-through; others silence.
    // At or above half the rate, or at 0 Hz and below, every type passes.
    // The numerator is then scaled by gain; quantise puts b on the 2^shiftB
    // grid and a on the 2^shiftA grid. A Q at or below 0 stands for 0.707.
    void design (double frequency, double gainDb, double q, std::int32_t type, double gain, double skew, bool quantise,
                 std::int32_t shiftB, std::int32_t shiftA) noexcept;
    // Denominator D0..D2 and numerator N0..N2, normalised by D0.
    void setCoefficients (const float* denominator, const float* numerator, bool quantise, std::int32_t shiftB,
                          std::int32_t shiftA) noexcept;

    void enableSmoothing (float factor) noexcept;
    void advanceSmoothing() noexcept;
    void snapToTarget() noexcept;
    void clearState() noexcept { s1 = s2 = s3 = s4 = 0.0f; }

    Coefficients getCoefficients() const noexcept { return { targetB0, targetB1, targetB2, targetA1, targetA2 }; }
    Coefficients getWorking() const noexcept { return { workB0, workB1, workB2, workA1, workA2 }; }
    bool isSmoothing() const noexcept { return smoothing; }
    double getSampleRate() const noexcept { return rate; }

    float processSample (float x) noexcept
    {
        const float y = workB0 * x + s1;
        s1 = workB1 * x + s2 - workA1 * y;
        s2 = workB2 * x - workA2 * y;
        return y;
    }

    // src and dst may be the same buffer.
    void process (const float* src, float* dst, int n) noexcept;

private:
    void store (Coefficients c, bool quantise, std::int32_t shiftB, std::int32_t shiftA) noexcept;

    SmoothingPair pairB0 { 1.0 }, pairB1, pairB2, pairA1, pairA2;
    double rate = 44100.0, halfRate = 22050.0;
    bool smoothing = false;
    float workB0 = 1.0f, workB1 = 0.0f, workB2 = 0.0f, workA1 = 0.0f, workA2 = 0.0f;
    float targetA0 = 1.0f, targetA1 = 0.0f, targetA2 = 0.0f, targetB0 = 1.0f, targetB1 = 0.0f, targetB2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
};

// A tube stage with local feedback: y = table (b0 x + a1 y[n-1]) with the
// one-pole's current coefficients and the stage's own previous output. The
// feedback enters with a1's stored sign, opposite to the one-pole's own
// recursion.
struct FeedbackTableShaper
{
    OnePoleSection onePole;
    TableShaper shaper;
    float held = 0.0f;
    // The largest |a1| the loop takes: around the loop the gain is a1 times
    // the table's slope, and where that passes 1 (a low corner over the
    // steep part of a tube curve) the stage latches at one end of its curve
    // and holds there until a slow bias shift lets it go.
    float loopLimit = std::numeric_limits<float>::max();

    // Sets loopLimit from the shaper's table; after every table change.
    void limitLoopGain() noexcept;

    float processSample (float x) noexcept
    {
        const auto c = onePole.getWorking();
        const float a1 = std::clamp (c.a1, -loopLimit, loopLimit);
        held = shaper.evaluate (c.b0 * x + a1 * held);
        return held;
    }

    void process (const float* src, float* dst, int n) noexcept;

    void clearState() noexcept
    {
        onePole.clearState();
        held = 0.0f;
    }
};

// The model-load operations over a model's six stages (index i for stage i).

// sign(v) 10^(|v| / 20), with sign(0) = +1.
void dbToSignedGains (const double* dB, float* out) noexcept;

// Section i: type (truncated) i, frequency i, shelf gain from dB i (0 below
// -199.9 dB), gain 1, quantised at shift 0.
void designFirstOrderBank (FirstOrderSection* sections, const double* types, const double* frequencies,
                           const double* shelfDb) noexcept;

// Section i: low-pass at kHz i, gain 1, quantised at shift 0.
void designOnePoleBank (OnePoleSection* sections, const double* kHz) noexcept;

// The one-pole of shaper i: low-pass at kHz i with stage gain i, not
// quantised.
void designFeedbackShapers (FeedbackTableShaper* shapers, const double* kHz, const float* stageGains) noexcept;

// For every present stage: shaper i from its spec over tables[i], and the
// feedback shaper i reading the same table over the same range.
void setStageShapers (TableShaper* shapers, FeedbackTableShaper* feedbackShapers, float* const* tables,
                      const double* offsets, const StageShaperSpec* specs) noexcept;
} // namespace ampsim
