#pragma once

#include "clones/morphingcomponent.h"
#include "clones/partitionedtail.h"
#include "clones/responsepoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtTG
{
// The work arrays of the minimum-phase design: five of fftSize values and a
// spare, kept between designs so a redesign allocates nothing new.
template <typename T>
struct MinimumPhaseWorkspace
{
    std::vector<T> reIn, imIn, reOut, imOut, magnitude, spare;
    T sampleRate = 0;
    std::uint64_t fftSize = 65536;
    std::uint64_t designLength = 0; // taps the design delivers

    void resize (std::uint64_t n);
};

// The target magnitude response a FIR is designed from.
template <typename T>
struct TargetResponse
{
    bool dropHighPoints = true;
    T maxFrequency = T (15000);
    // The rate clones are fitted at: its band edge sets the design's level
    // at every rate the filter runs at.
    T fittedRate = T (48000);
    std::vector<ResponsePoint<T>> points;
    T sampleRate = 0;
};

// The convolution of up to maxTaps taps. The history is kept twice over
// (newest first, mirrored maxTaps values further on), so the taps always meet
// one contiguous run of past samples. In the float form a kernel longer than
// the tail's block runs its first block of taps directly on that history and
// the rest in `tail`; shorter kernels, and the double form, run directly.
template <typename T>
struct FirConvolver
{
    static constexpr std::int32_t ringSize = 4096;

    T delay[2 * ringSize] = {};
    std::int32_t writeIndex = 0; // where the newest sample sits
    std::int32_t readIndex = 0;
    std::int32_t mask = ringSize - 1;
    std::uint64_t tapCount = 0;
    std::vector<T*> tapSets;                  // one per clone while morphing, else one
    T* setA = nullptr;                        // the pair in use; both hold at least tapCount values
    T* setB = nullptr;
    std::vector<std::vector<T>> ownedTapSets; // what tapSets points into
    T morphWeight = 0;                        // the weight of setB
    PartitionedTail tail;                     // taps past the head, when in use

    void clearHistory() noexcept;
};

// A linear stage of the clone model: a FIR of up to 2048 taps (more above
// 96 kHz, kernelTapLimit) run one sample at a time, whose taps are designed
// as a minimum-phase response from a target magnitude (setupFreqSampFIR),
// given directly (setIRDirect), or taken from the clones of a morph list and
// blended by the morph weight (attach, selectPair, setPosition).
template <typename T>
class FreqMatchFIR : public IMorphingComponent<T>
{
public:
    static constexpr std::uint32_t maxTaps = 4096;
    static constexpr std::uint64_t designSize = 65536;
    // The first fitter revision whose designs hold the lowest point down to DC.
    static constexpr std::int32_t heldDcRevision = 16;
    // Floors of the two magnitude grids, so the logarithm never meets 0.
    static constexpr T linearGridFloor = T (1e-30);
    static constexpr T hermiteGridFloor = T (3.9810709e-7f); // -128 dB, the single-precision value in both forms

    FreqMatchFIR() = default;
    // A copy owns copies of the tap sets and points at them, never at the
    // original's; its morph list pointer is the original's until the owner
    // attaches it to a list of its own.
    FreqMatchFIR (const FreqMatchFIR& other);
    FreqMatchFIR& operator= (const FreqMatchFIR& other);
    ~FreqMatchFIR() = default;

    // Morph slots. attach loads the tap set of this filter's component index
    // (0 preDistTaps, 1 postDistTaps, 2 postDistMinusCabTaps,
    // 3 postDistEQMatchTaps) from every entry; selectPair picks two of them.
    void attach (std::vector<MorphEntry<T>>* newEntries, std::int32_t newComponentIndex) override;
    bool selectPair (std::uint32_t a, std::uint32_t b) override;
    void setPosition (T newPosition) override;

    // Stores the rate and empties the tap store: the filter outputs 0 until
    // taps are loaded again. With resizeWorkspace the design arrays are
    // allocated here rather than at the first design.
    virtual bool prepare (T rate, bool resizeWorkspace);
    // One sample through the filter; never allocates.
    virtual T processAudioSample (T x) noexcept;
    virtual bool canProcessFrame() const { return false; }
    // Whether a tap set is loaded; an empty filter outputs silence.
    bool hasTaps() const noexcept { return convolver.tapCount != 0; }

    // Refills the target from the points: gain from gainDb (fromDb) or the
    // reverse, points at or above maxFrequency dropped while dropHighPoints
    // is set, and with addEnds a near-zero point at 0 Hz in front and a point
    // at half the rate behind, on the straight line through the last two
    // points (taken to the fitted rate's half rate, and held from there
    // when the filter runs faster). Every point is then normalised to the
    // loudest, the fitted band edge among them.
    void setTargetResponse (const std::vector<ResponsePoint<T>>& pointList, bool addEnds, bool fromDb);

    // Designs `length` minimum-phase taps (at most the rate's tap limit kept)
    // from the target; designOption (the clone's fitter revision) 10 to 15
    // interpolates the target linearly, any other with the Hermite spline; from
    // heldDcRevision on the target's DC point takes the gain of the point
    // after it.
    void setupFreqSampFIR (std::uint32_t tapLength, std::int32_t designOption);

    // Loads an impulse response as it is (cut to the rate's tap limit, tail
    // faded); the gains scale the output by the inverse of their largest
    // value.
    void setIRDirect (const std::vector<T>& impulseResponse, const std::vector<T>& gains);

    // The output scale setIRDirect gives a response with these gains: the
    // inverse of their largest value, 1 when that is not a positive number.
    static T directGain (const std::vector<T>& gains);

    // Clears the history only.
    void clearState() noexcept { convolver.clearHistory(); }

    // The taps blended at the present morph weight, tapCount values.
    std::unique_ptr<T[]> getMorphedTaps (std::uint32_t& count) const;
    // A copy of the loaded tap set in use.
    std::vector<T> getTaps() const;

    void resizeForLength (std::uint32_t tapLength);

    // The design itself: false, writing nothing, when it cannot run (no
    // points, no destination, a transform size that is 0, below 2, not a
    // power of two or below the design length, or too few distinct bins).
    static bool designMinimumPhaseTaps (const std::vector<ResponsePoint<T>>& pointList, T* destination,
                                        MinimumPhaseWorkspace<T>& work, bool linearGrid);
    static bool buildLinearMagnitudeGrid (const std::vector<ResponsePoint<T>>& pointList, std::uint64_t n, T fs, T* m);
    static bool buildHermiteMagnitudeGrid (const std::vector<ResponsePoint<T>>& pointList, std::uint64_t n, T fs, T* m);
    // The bin in 1 .. n/2 - 1 nearest to the frequency; the lower on a tie.
    static std::uint64_t nearestBin (T frequency, std::uint64_t n, T fs) noexcept;
    static void normaliseToPeak (T* values, std::uint32_t count) noexcept;
    // Cuts to `limit` values and fades the last max(3, 0.5 %) + 1 of them
    // linearly down to 0.
    static void trimAndFadeTail (std::vector<T>& values, std::size_t limit = 2048);

    std::int32_t length = 0;
    TargetResponse<T> targetResponse;
    std::vector<ResponsePoint<T>> gridResponse;
    MinimumPhaseWorkspace<T> workspace;
    FirConvolver<T> convolver;
    std::vector<T> gridMagnitude;
    std::vector<T> taps;
    T outputGain = T (1);
    std::uint32_t requestedLength = 0;
    T sampleRate = 0;

private:
    void rebindTapSets (const FreqMatchFIR& other) noexcept;

    // Replaces the tap store by owned copies of `count` values of each set
    // (shorter sets padded with zeros) and clears the history.
    void loadTapSets (const std::vector<const std::vector<T>*>& sets, std::uint64_t count);
};

// A kernel the model's FIRs design at 48 kHz, brought to `rate` as a design
// there makes it: the minimum-phase kernel of the stored kernel's magnitude
// response, as long in time (at most kernelTapLimit taps). A clone alone
// designs these FIRs again at its rate from its points; a super clone's
// entries keep only their 48 kHz kernels, and a kernel's taps summed over
// each new period fold its treble onto its bass and droop towards the new
// band edge (a clean clone at 8 kHz played 3 dB low). A copy at 48 kHz, and
// an empty kernel stays empty.
template <typename T>
std::vector<T> redesignKernelAtRate (const std::vector<T>& kernel, T rate);

extern template struct MinimumPhaseWorkspace<float>;
extern template struct MinimumPhaseWorkspace<double>;
extern template struct FirConvolver<float>;
extern template struct FirConvolver<double>;
extern template class FreqMatchFIR<float>;
extern template class FreqMatchFIR<double>;
} // namespace kvtTG
