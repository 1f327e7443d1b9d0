#pragma once

// Pole filters: the linear transfer of one signal path of an analysed circuit,
// played at the audio rate as a cascade of first- and second-order sections.
//
// Design (thread that prepares the circuit, allocates freely):
//   setFromAnalysis() or, for owners with their own roots, the steps
//   clear() / resetDesign() / mapRootsToZ() (also named mapRootsToDigital())
//   / designSections(). The result lands in `designed` and is silent until
//   startTransition() takes it over. fitPoleFilterGain() is the gain fit of
//   every design, also for owners that build their sections themselves.
// Processing (audio thread, no allocation, no lock):
//   processSample() per sample and channel (0..3); processSampleBlend().
// As a mathkernel a pole filter draws its design's pole/zero plot
// (renderPreview) and has no curve (sampleCurve).
// startTransition() must not overlap processing: the owner holds the audio
// lock around it. A design may run while the same filter is processed, since
// it writes only `designed`, the root and measurement lists and the flags.
//
// Arithmetic runs in double in every instance; coefficient sets and histories
// are kept in T. Each section's output passes the (y + 0.1) - 0.1 denormal
// guard in double: it rounds to a grid of about 1.4e-17, so a decaying history
// settles to 0 or to a dead band near 1e-14, never among the subnormals.
//
// History layout: per section an input block and an output block, each
// holding the taps (two back, one back, current) with the four channels of a
// tap side by side, so that channels 0 and 1 (and 2 and 3) of a tap form one
// aligned pair that the netlist kernels run as one SIMD pair. A step reads
// the taps one back and current and shifts them down; what it leaves in the
// oldest tap is never read again (the netlist kernels do not write it).

#include "circuits/framework/alut.h"
#include "circuits/framework/forceinline.h"
#include "circuits/framework/mathkernel.h"
#include "circuits/framework/polezeroset.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// One complete set of section coefficients. Section r owns 2B values starting
// at 2B*r: the numerator coefficients nc0, nc1 at 2B*r and 2B*r + 1, the
// denominator coefficients dc0, dc1 at 2B*r + B and 2B*r + B + 1 (leading
// coefficients implied 1). A section computes
//   y = u + nc1*u[n-1] + nc0*u[n-2] + dc1*y[n-1] + dc0*y[n-2];
// with an odd pole count the last section is first order:
//   y = u + nc0*u[n-1] + dc0*y[n-1].
template <typename V, int S, int B>
struct coefficientset
{
    static constexpr std::uint32_t kGuardHead = 0x1234567u;
    static constexpr std::uint32_t kGuardTail = 0x89abcdefu;

    std::uint32_t guardHead = kGuardHead;
    V coefficients[S * 2 * B] = {};
    V gain = V(1);
    std::int32_t poleCount = 0;
    std::int32_t sectionCount = 0;
    std::uint32_t guardTail = kGuardTail;
};

namespace qv
{
// Results of the type-independent design steps; the filter templates only
// round them into their coefficient sets.
struct sectioncoefficients
{
    double nc0 = 0.0, nc1 = 0.0, dc0 = 0.0, dc1 = 0.0;
    int rootCount = 0; // 1: first-order section (nc1, dc1 untouched)
};

// Steps 2 and 3 of setFromAnalysis: drops huge roots and right-half-plane
// zeros above 1e6 rad/s, and measurement points above a quarter of the rate.
void collectAnalysis(double fs, const polezeroset& analysis, const std::vector<double>& frequencies,
                     const std::vector<std::complex<double>>& responses, polezeroset& into,
                     std::vector<double>& magnitudes, std::vector<std::complex<double>>& phases,
                     std::vector<double>& measuredFrequencies);

// The z-plane roots of an analysis set at attempt k (see mapRootsToZ).
bool mapPairedRootsToZ(const qv::rootlist& pairedPoles, const qv::rootlist& pairedZeros, double fs,
                       int k, qv::rootlist& zPoles, qv::rootlist& zZeros);

// Pads the shorter z-plane list with roots at the origin.
void padToEqualLength(qv::rootlist& zPoles, qv::rootlist& zZeros);

// Cuts equal-length z-plane lists into sections, front to back, two roots each.
std::vector<sectioncoefficients> sectionsFromRoots(const qv::rootlist& zZeros, const qv::rootlist& zPoles);

// Whether a new design differs in layout from the previous one.
bool layoutDiffers(const polezeroset& design, const polezeroset& previous);

// Text for a design that does not fit the filter's coefficient sets.
std::string tooManyPolesMessage(std::size_t poles, int capacity);

// Crossfade length for a sample rate: 0.9 s worth of steps.
std::int32_t crossfadeLength(double sampleRate);

// Pole/zero plot of a z-plane design: white, with the unit circle, a small
// circle at each zero and a small square at each pole stroked in black, scaled
// into the image with a margin of 10 pixels.
juce::Image renderPoleZeroPlot(const qv::rootlist& zeros, const qv::rootlist& poles, int width, int height);
} // namespace qv

// The one gain fit of every pole filter design: the response of z-plane
// zeros and poles (taken two of each at a time, as sections are formed) at the
// measurement frequencies, warped as mapToZ warps the imaginary axis. gain is
// the mean ratio of the measured magnitudes to the design's (summed in T; 0
// when magnitudes is not one value per frequency), negated when the inverted
// design's phasors lie closer to the measured responses (compared as given,
// over the points that have one; pass unit phasors to weigh every point
// alike). maxDeviation is the worst mismatch as a factor, 0 when nothing was
// compared. ok when it is within 1.05^(toleranceExponent + 1) rounded to
// single precision, and never for a gain that is not finite.
template <typename T>
void fitPoleFilterGain(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& responses,
                       const std::vector<double>& magnitudes, const qv::rootlist& zeros, const qv::rootlist& poles,
                       T& gain, double& maxDeviation, bool& ok, int toleranceExponent, double sampleRate);

extern template void fitPoleFilterGain<float>(const std::vector<double>&, const std::vector<std::complex<double>>&,
                                              const std::vector<double>&, const qv::rootlist&, const qv::rootlist&,
                                              float&, double&, bool&, int, double);
extern template void fitPoleFilterGain<double>(const std::vector<double>&, const std::vector<std::complex<double>>&,
                                               const std::vector<double>&, const qv::rootlist&, const qv::rootlist&,
                                               double&, double&, bool&, int, double);

template <typename T, int S, int B>
class polefilter_base : public mathkernel
{
    static_assert(S >= 1, "a pole filter needs at least one section");
    static_assert(B >= 2, "a section stores at least two numerator and two denominator coefficients");

public:
    using sample_type = T;
    using set_type = coefficientset<T, S, B>;
    using ramp_set_type = coefficientset<double, S, B>;

    static constexpr int kSections = S;
    static constexpr int kMaxPoles = 2 * S;
    static constexpr int kChannels = 4;
    static constexpr int kHistory = B + 1;                          // taps per channel and direction
    static constexpr int kTapStride = kChannels;                    // from one tap of a channel to the next
    static constexpr int kSectionStride = 2 * kChannels * kHistory; // input block, then output block
    static constexpr int kHistorySize = S * kSectionStride;
    static constexpr int kUnrolledPoles = 12;

    // ---- members (order as the design and the transitions use them) ----
    double sampleRate = 0.0;
    bool layoutChanged = true;
    bool designValid = false;
    // Worst magnitude mismatch (a factor) of the last design's gain fit; 0
    // when nothing was measured or the design was refused. Kept after a failed
    // fit, to tell by how much it missed.
    double maxDeviation = 0.0;
    polezeroset analysisRoots;
    polezeroset designRoots;
    polezeroset previousRoots;
    set_type active;
    set_type crossfadeTarget;
    ramp_set_type rampCurrent;
    ramp_set_type rampIncrement;
    set_type pending;
    set_type designed;
    std::int32_t transitionRemaining = 0;
    bool rampActive = false;
    alignas(16) T state[kHistorySize] = {};
    alignas(16) T crossfadeState[kHistorySize] = {};
    std::vector<double> measuredMagnitudes;
    std::vector<std::complex<double>> measuredPhases;
    std::vector<double> measurementFrequencies;
    T crossfadePosition = T(0);
    T crossfadeStep = T(0);
    // Empty unless the last design was refused; then says why, for the owner
    // to show (a refused design also leaves designValid false).
    std::string designMessage;

    polefilter_base() { clear(); }

    // ---- design ----

    // Empties the analysis set (raw and paired lists), the design set's lists
    // and the three measurement lists. previousRoots and the coefficient sets
    // stay.
    void clear()
    {
        analysisRoots.poles.clear();
        analysisRoots.zeros.clear();
        analysisRoots.pairedPoles.clear();
        analysisRoots.pairedZeros.clear();
        designRoots.pairedPoles.clear();
        designRoots.pairedZeros.clear();
        measuredMagnitudes.clear();
        measuredPhases.clear();
        measurementFrequencies.clear();
    }

    // Starts a design afresh: `designed` back to gain 1 and no sections, the
    // z-plane lists emptied. Owners driving the design steps themselves call it
    // before filling designRoots (or before mapRootsToZ).
    void resetDesign()
    {
        designed.gain = T(1);
        designed.poleCount = 0;
        designed.sectionCount = 0;
        designed.guardHead = set_type::kGuardHead;
        designed.guardTail = set_type::kGuardTail;
        designRoots.pairedPoles.clear();
        designRoots.pairedZeros.clear();
    }

    // Designs from the s-plane roots of a pole-zero analysis (analysis.poles
    // and analysis.zeros, rad/s, one member of each conjugate pair) and the
    // complex responses measured at `frequencies` (Hz). `attempt` (0..9 as the
    // analysis is repeated) widens the gain-fit tolerance to 1.05^(attempt+1).
    // Result: designed, designValid, layoutChanged, designMessage.
    void setFromAnalysis(double fs, const polezeroset& analysis, const std::vector<double>& frequencies,
                         const std::vector<std::complex<double>>& responses, std::int32_t attempt)
    {
        clear();
        qv::collectAnalysis(fs, analysis, frequencies, responses, analysisRoots, measuredMagnitudes,
                            measuredPhases, measurementFrequencies);
        sampleRate = fs;
        analysisRoots.simplify(fs);

        // k = 0 maps the roots as they are; while the fit fails, k = 1, 2, ...
        // merge an unstable pole with the k-th negative real pole.
        for (int k = 0;; ++k)
        {
            resetDesign();
            if (!mapRootsToZ(k))
                break;
            designSections(attempt);
            if (designValid)
                break;
        }
    }

    // Appends the z-plane images of analysisRoots' paired lists (at
    // sampleRate) to designRoots, cancels coincident images, pads the shorter
    // list with roots at the origin and replaces poles outside the unit circle
    // by 0. With k >= 1 the first unstable pole (0 < re < 628000 rad/s) and
    // the k-th negative real pole become one stable conjugate pair in front.
    // False, with designRoots untouched, when attempt k has nothing to merge.
    bool mapRootsToZ(std::int32_t k)
    {
        return qv::mapPairedRootsToZ(analysisRoots.pairedPoles, analysisRoots.pairedZeros, sampleRate, k,
                                     designRoots.pairedPoles, designRoots.pairedZeros);
    }

    // The sweep analysis' name for mapRootsToZ: pairCount is the attempt k.
    bool mapRootsToDigital(int pairCount) { return mapRootsToZ(pairCount); }

    // Fills `designed` from designRoots, fits the gain to the measurements
    // (tolerance 1.05^(attempt + 1); the sweep analysis calls attempt its
    // tolerance exponent) and sets designValid, maxDeviation and, for a valid
    // design, layoutChanged and previousRoots (the design in use). A design
    // with more poles than the coefficient sets hold is refused (designValid
    // false, designMessage set, `designed` left without sections).
    void designSections(std::int32_t attempt)
    {
        designMessage.clear();
        maxDeviation = 0.0;
        qv::padToEqualLength(designRoots.pairedPoles, designRoots.pairedZeros);

        const std::size_t poleCount = designRoots.pairedPoles.size();
        designed.sectionCount = 0;
        if (poleCount > static_cast<std::size_t>(kMaxPoles))
        {
            designed.poleCount = 0;
            designValid = false;
            designMessage = qv::tooManyPolesMessage(poleCount, kMaxPoles);
            return;
        }
        designed.poleCount = static_cast<std::int32_t>(poleCount);

        const auto sections = qv::sectionsFromRoots(designRoots.pairedZeros, designRoots.pairedPoles);
        for (const auto& sec : sections)
        {
            T* k = designed.coefficients + 2 * B * designed.sectionCount;
            k[0] = static_cast<T>(sec.nc0);
            k[B] = static_cast<T>(sec.dc0);
            if (sec.rootCount == 2)
            {
                k[1] = static_cast<T>(sec.nc1);
                k[B + 1] = static_cast<T>(sec.dc1);
            }
            ++designed.sectionCount;
        }

        designValid = true;
        if (measuredMagnitudes.empty())
        {
            designed.gain = T(1);
        }
        else
        {
            fitGain(measurementFrequencies, measuredPhases, measuredMagnitudes, designRoots.pairedZeros,
                    designRoots.pairedPoles, designed.gain, maxDeviation, designValid, attempt, sampleRate);
        }

        if (designValid)
        {
            layoutChanged = qv::layoutDiffers(designRoots, previousRoots);
            previousRoots = designRoots;
        }
    }

    // fitPoleFilterGain with the design's arithmetic in double in every
    // instance; only the result is rounded to T.
    static void fitGain(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& phases,
                        const std::vector<double>& magnitudes, const qv::rootlist& zeros,
                        const qv::rootlist& poles, T& gain, double& error, bool& valid, std::int32_t attempt,
                        double fs)
    {
        double g = 0.0;
        fitPoleFilterGain<double>(frequencies, phases, magnitudes, zeros, poles, g, error, valid, attempt, fs);
        gain = static_cast<T>(g);
    }

    // mathkernel: the pole/zero plot of the design.
    void renderPreview(std::vector<kernelpreview>& previews, int width, int height) override
    {
        kernelpreview preview;
        preview.image = qv::renderPoleZeroPlot(designRoots.pairedZeros, designRoots.pairedPoles, width, height);
        previews.push_back(preview);
    }

    // mathkernel: a pole filter has no curve to hand out.
    void sampleCurve(double& from, double& to, std::vector<double>& values) override
    {
        from = 0.0;
        to = 0.0;
        values.clear();
    }

    // ---- transitions ----

    // Takes `designed` over. Same layout and length > 0: a linear coefficient
    // ramp over `length` steps. Another layout (or layoutChanged) and
    // length > 0: a crossfade of int(0.9 * sampleRate) steps, whatever the
    // length, during which both filters run; returns true. length <= 0: an
    // immediate switch with the histories cleared. An invalid design changes
    // nothing audible and returns false.
    bool startTransition(std::int32_t length)
    {
        pending = designed;
        bool crossfade = false;
        if (layoutChanged || active.poleCount != pending.poleCount)
        {
            layoutChanged = false;
            crossfade = length > 0;
            length = 0;
        }
        if (!designValid)
            return false;

        if (crossfade)
        {
            const std::int32_t steps = qv::crossfadeLength(sampleRate);
            if (steps > 0)
            {
                transitionRemaining = steps;
                crossfadeTarget = pending;
                std::fill(std::begin(crossfadeState), std::end(crossfadeState), T(0));
                rampActive = false;
                crossfadeStep = static_cast<T>(2.0 / steps);
                crossfadePosition = static_cast<T>(-1.0 - 2.0 / steps);
                return true;
            }
            // A rate too low for even one step switches at once below.
        }
        else if (length > 0)
        {
            transitionRemaining = length;
            const int sections = std::min<int>(pending.sectionCount, S);
            for (int s = 0; s < sections; ++s)
            {
                for (const int i : { 0, 1, B, B + 1 })
                {
                    const int at = 2 * B * s + i;
                    rampIncrement.coefficients[at] =
                        (static_cast<double>(pending.coefficients[at]) - static_cast<double>(active.coefficients[at]))
                        / length;
                    rampCurrent.coefficients[at] = static_cast<double>(active.coefficients[at]);
                }
            }
            rampCurrent.gain = static_cast<double>(active.gain);
            rampIncrement.gain = (static_cast<double>(pending.gain) - static_cast<double>(active.gain)) / length;
            rampIncrement.poleCount = pending.poleCount;
            rampIncrement.sectionCount = pending.sectionCount;
            rampActive = true;
            return false;
        }

        active = pending;
        transitionRemaining = 0;
        std::fill(std::begin(state), std::end(state), T(0));
        return false;
    }

    // One step of a running coefficient ramp; false when none runs.
    bool rampStep()
    {
        if (transitionRemaining == 0)
            return false;
        const int sections = std::min<int>(active.sectionCount, S);
        for (int s = 0; s < sections; ++s)
        {
            for (const int i : { 0, 1, B, B + 1 })
            {
                const int at = 2 * B * s + i;
                rampCurrent.coefficients[at] += rampIncrement.coefficients[at];
                active.coefficients[at] = static_cast<T>(rampCurrent.coefficients[at]);
            }
        }
        --transitionRemaining;
        rampCurrent.gain += rampIncrement.gain;
        active.gain = static_cast<T>(rampCurrent.gain);
        // End on the exact design, not on the accumulated increments.
        if (transitionRemaining == 0)
            active = pending;
        return true;
    }

    // Zeroes the histories of the sounding filter and of a crossfade target.
    void clearHistories()
    {
        std::fill(std::begin(state), std::end(state), T(0));
        std::fill(std::begin(crossfadeState), std::end(crossfadeState), T(0));
    }

    // ---- processing ----

    // One sample with coefficients weighted between this filter's `active`
    // and other's: wA = (1 - mix)*gainA, wB = mix*gainB, every coefficient
    // wA*kA + wB*kB. Runs on this filter's pole count and histories; other's
    // histories are not touched. With both gains 1 it is a filter whose
    // coefficients lie linearly between the two sets (mix 0 gives this filter,
    // mix 1 other's coefficients on this filter's history); other gains scale
    // the denominators too. A running ramp steps; a crossfade neither
    // advances nor mixes here.
    virtual T processSampleBlend(T x, std::int32_t channel, const polefilter_base& other, T mix)
    {
        if (static_cast<std::uint32_t>(channel) >= static_cast<std::uint32_t>(kChannels))
            return T(0);

        const double m = static_cast<double>(mix);
        const double wA = (1.0 - m) * static_cast<double>(active.gain);
        const double wB = m * static_cast<double>(other.active.gain);
        const double y = runBlend(active.poleCount, other.active, static_cast<double>(x), channel, wA, wB);
        if (transitionRemaining != 0 && rampActive)
            rampStep();
        return static_cast<T>(y);
    }

    // One sample through `active` on channel 0..3, advancing a running ramp
    // (every call) or crossfade (channel-0 calls only). A channel outside
    // 0..3 gives 0 and touches nothing.
    virtual T processSample(T x, std::int32_t channel)
    {
        if (static_cast<std::uint32_t>(channel) >= static_cast<std::uint32_t>(kChannels))
            return T(0);

        const double y1 = runCascade(active, state, static_cast<double>(x), channel);
        if (transitionRemaining == 0)
            return static_cast<T>(y1);
        return continueTransition(y1, x, channel);
    }

    // The rest of processSample while a transition runs, kept out of the
    // common path.
    QV_NOINLINE T continueTransition(double y1, T x, std::int32_t channel)
    {
        if (rampActive)
        {
            rampStep(); // this sample used the coefficients before the step
            return static_cast<T>(y1);
        }

        const double y2 = runCascadeOutOfLine(crossfadeTarget, crossfadeState, static_cast<double>(x), channel);
        if (channel == 0)
        {
            crossfadePosition += crossfadeStep;
            if (--transitionRemaining <= 0)
                finishCrossfade();
        }
        double p = std::min(static_cast<double>(crossfadePosition), 1.0);
        p = std::max(p, 0.0);
        const double w = (std::cos(3.141592653589793 * p) + 1.0) * 0.5;
        return static_cast<T>(w * y1 + (1.0 - w) * y2);
    }

    // One second-order section with weighted coefficients; `history` is the
    // section's block, kA and kB the section's coefficients in the two sets.
    double processSectionBlend(double x, std::int32_t channel, const T* kA, const T* kB, double wA, double wB,
                               T* history)
    {
        constexpr int t = kTapStride;
        T* h = history + channel;
        T* g = h + kChannels * kHistory;
        const double e = wA + wB;
        h[0] = h[t];
        h[t] = static_cast<T>(e * static_cast<double>(h[2 * t]));
        h[2 * t] = static_cast<T>(x);
        g[0] = g[t];
        g[t] = g[2 * t];
        // Summed in the order of secondOrderStep, so that unit weights give
        // processSample's result to the bit.
        const double early = (e * x + mixed(kA[1], kB[1], wA, wB) * static_cast<double>(h[t]))
                             + (mixed(kA[0], kB[0], wA, wB) * static_cast<double>(h[0])
                                + mixed(kA[B], kB[B], wA, wB) * static_cast<double>(g[0]));
        double y = early + mixed(kA[B + 1], kB[B + 1], wA, wB) * static_cast<double>(g[t]);
        y = denormalGuard(y);
        g[2 * t] = static_cast<T>(y);
        return y;
    }

    // The cascade of a set with N poles (0..12), sections written out: the
    // gain is applied once, to the input of section 0. Returns the working
    // (double) value.
    template <int N>
    static QV_ALWAYS_INLINE double cascadeStep(double x, std::int32_t channel, const set_type& set, T* history)
    {
        static_assert(N >= 0 && N <= kUnrolledPoles, "unrolled cascades cover 0 to 12 poles");
        static_assert(N <= kMaxPoles, "more poles than the coefficient sets hold");
        double u = static_cast<double>(set.gain) * x;
        u = secondOrderSections(u, channel, set.coefficients, history,
                                std::make_integer_sequence<int, N / 2>{});
        if constexpr ((N & 1) != 0)
            u = firstOrderStep(u, set.coefficients + 2 * B * (N / 2), history + (N / 2) * kSectionStride + channel);
        return u;
    }

protected:
    ~polefilter_base() = default;
    polefilter_base(const polefilter_base&) = default;
    polefilter_base& operator=(const polefilter_base&) = default;

private:
    static QV_ALWAYS_INLINE double denormalGuard(double y) noexcept
    {
        // Two separate IEEE steps; the build never enables fast-math, so the
        // pair is not folded away.
        y += 0.1;
        y -= 0.1;
        return y;
    }

    static double mixed(T a, T b, double wA, double wB) noexcept
    {
        return wA * static_cast<double>(a) + wB * static_cast<double>(b);
    }

    // Section r, channel c: input history h (u two back, one back, current;
    // taps kTapStride apart), output history g in the same order.
    static QV_ALWAYS_INLINE double secondOrderStep(double u, const T* k, T* h) noexcept
    {
        constexpr int t = kTapStride;
        T* g = h + kChannels * kHistory;
        h[0] = h[t];
        h[t] = h[2 * t];
        h[2 * t] = static_cast<T>(u);
        g[0] = g[t];
        g[t] = g[2 * t];
        // The output one step back enters last: it is the only term on the
        // recursion's critical path.
        const double early = (u + static_cast<double>(k[1]) * static_cast<double>(h[t]))
                             + (static_cast<double>(k[0]) * static_cast<double>(h[0])
                                + static_cast<double>(k[B]) * static_cast<double>(g[0]));
        double y = early + static_cast<double>(k[B + 1]) * static_cast<double>(g[t]);
        y = denormalGuard(y);
        g[2 * t] = static_cast<T>(y);
        return y;
    }

    // First-order section: h0, h1 (one back, current) and g0, g1.
    static QV_ALWAYS_INLINE double firstOrderStep(double u, const T* k, T* h) noexcept
    {
        constexpr int t = kTapStride;
        T* g = h + kChannels * kHistory;
        h[0] = h[t];
        h[t] = static_cast<T>(u);
        g[0] = g[t];
        double y = u + static_cast<double>(k[0]) * static_cast<double>(h[0])
                   + static_cast<double>(k[B]) * static_cast<double>(g[0]);
        y = denormalGuard(y);
        g[t] = static_cast<T>(y);
        return y;
    }

    template <int... I>
    static QV_ALWAYS_INLINE double secondOrderSections(double u, [[maybe_unused]] std::int32_t channel,
                                                       [[maybe_unused]] const T* coefficients,
                                                       [[maybe_unused]] T* history,
                                                       std::integer_sequence<int, I...>) noexcept
    {
        ((u = secondOrderStep(u, coefficients + 2 * B * I, history + I * kSectionStride + channel)), ...);
        return u;
    }

    // Designs beyond the unrolled routines still play, section by section.
    static QV_NOINLINE double cascadeLoop(double x, std::int32_t channel, const set_type& set, T* history) noexcept
    {
        double u = static_cast<double>(set.gain) * x;
        const int full = set.poleCount / 2;
        for (int r = 0; r < full; ++r)
            u = secondOrderStep(u, set.coefficients + 2 * B * r, history + r * kSectionStride + channel);
        if ((set.poleCount & 1) != 0)
            u = firstOrderStep(u, set.coefficients + 2 * B * full, history + full * kSectionStride + channel);
        return u;
    }

    template <int N>
    static QV_ALWAYS_INLINE double cascadeIfFits(double x, std::int32_t channel, const set_type& set, T* history)
    {
        if constexpr (N <= kMaxPoles)
            return cascadeStep<N>(x, channel, set, history);
        else
            return 0.0;
    }

    // Pole-count dispatch. A count the coefficient sets cannot hold (negative
    // or above 2S) gives 0: no design produces it.
    static QV_ALWAYS_INLINE double runCascade(const set_type& set, T* history, double x, std::int32_t channel)
    {
        switch (set.poleCount)
        {
            case 0: return static_cast<double>(set.gain) * x;
            case 1: return cascadeIfFits<1>(x, channel, set, history);
            case 2: return cascadeIfFits<2>(x, channel, set, history);
            case 3: return cascadeIfFits<3>(x, channel, set, history);
            case 4: return cascadeIfFits<4>(x, channel, set, history);
            case 5: return cascadeIfFits<5>(x, channel, set, history);
            case 6: return cascadeIfFits<6>(x, channel, set, history);
            case 7: return cascadeIfFits<7>(x, channel, set, history);
            case 8: return cascadeIfFits<8>(x, channel, set, history);
            case 9: return cascadeIfFits<9>(x, channel, set, history);
            case 10: return cascadeIfFits<10>(x, channel, set, history);
            case 11: return cascadeIfFits<11>(x, channel, set, history);
            case 12: return cascadeIfFits<12>(x, channel, set, history);
            default:
                if (set.poleCount > kUnrolledPoles && set.poleCount <= kMaxPoles)
                    return cascadeLoop(x, channel, set, history);
                return 0.0;
        }
    }

    // The crossfade target's cascade: one more copy of the dispatch would
    // only grow processSample.
    static QV_NOINLINE double runCascadeOutOfLine(const set_type& set, T* history, double x, std::int32_t channel)
    {
        return runCascade(set, history, x, channel);
    }

    double runBlend(std::int32_t poleCount, const set_type& other, double x, std::int32_t channel, double wA,
                    double wB)
    {
        if (poleCount == 0)
            return (wA + wB) * x;
        if (poleCount < 0 || poleCount > kMaxPoles)
            return 0.0;
        double u = x;
        const int full = poleCount / 2;
        for (int r = 0; r < full; ++r)
            u = processSectionBlend(u, channel, active.coefficients + 2 * B * r, other.coefficients + 2 * B * r, wA,
                                    wB, state + r * kSectionStride);
        if ((poleCount & 1) != 0)
        {
            const T* kA = active.coefficients + 2 * B * full;
            const T* kB = other.coefficients + 2 * B * full;
            constexpr int t = kTapStride;
            T* h = state + full * kSectionStride + channel;
            T* g = h + kChannels * kHistory;
            h[0] = h[t];
            h[t] = static_cast<T>(u);
            g[0] = g[t];
            double y = u + mixed(kA[0], kB[0], wA, wB) * static_cast<double>(h[0])
                       + mixed(kA[B], kB[B], wA, wB) * static_cast<double>(g[0]);
            y = denormalGuard(y);
            g[t] = static_cast<T>(y);
            u = y;
        }
        return u;
    }

    void finishCrossfade()
    {
        crossfadePosition = T(1);
        crossfadeStep = T(0);
        transitionRemaining = 0;
        active = crossfadeTarget;
        // Sections past the target's count are zeroed by every transition
        // before they are read again, so the sections in use are all to copy.
        const int sections = std::min<int>(crossfadeTarget.sectionCount, S);
        std::copy(crossfadeState, crossfadeState + sections * kSectionStride, state);
    }
};

// The pole filter of N sections of up to second order.
template <typename T, int N>
class polefilter : public polefilter_base<T, N, 2>
{
};

// The netlist model's flat path: never designed, so it passes its input
// unchanged. It carries the clip level of op-amp outputs and the model's
// transfer table A, which the netlist kernels read.
template <typename T>
class polefilter_flat : public polefilter_base<double, 1, 24>
{
public:
    T halfPeakToPeak = T(4.5);
    alut<T, 256> table;
};
