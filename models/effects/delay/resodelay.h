#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsyncedlfocore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// The resonant delay: the input, 40 ms late, excites twelve tuned comb
// resonators per channel, one per semitone from E, each a saturated loop
// with an allpass. The key and scale choose which are heard, the range
// their octave, the width detunes the left bank against the right one, the
// feedback sets how long they ring. An onset detector on the undelayed
// input closes the excitation gate just before each detected attack
// reaches the bank and reopens it, at the attack time, as it arrives.
// Changes of scale, key, range and width pass through a 0.1 s fade-out and
// fade-in of the banks.
//
// "fThreshold" (onset factor 10^(t^2 + 0.1)), "fMix" (0 .. 1), "fWidth"
// (used within -1 .. 1), "fFeedback" (0 .. 1), "iAttack" (ms, 0 .. 1000, not
// truncated), "fLPFrequency" (0 .. 1: 500 Hz .. 20 kHz), "iScale" (0 .. 15),
// "iKey" (semitones above E, taken modulo 12), "iRange" (0 .. 8).
inline constexpr int kResoVoices = 12;
inline constexpr int kResoScales = 16;
inline constexpr int kResoHighestRange = 8;

// Which semitones above the key root belong to each scale.
extern const float resoScaleWeights[kResoScales][kResoVoices];

template <typename T>
struct ResoDelaySettings
{
    FxSmootherCoeffs<T> coeffs; // 0.125 s
    uint64_t fadeLength = 0;    // samples of a fade-out or fade-in
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> threshold;
    FxTrackedValue<T> lookAheadMs; // no parameter: 40 ms
    FxTrackedValue<T> attackMs;
    FxTrackedValue<T> feedback;
    FxTrackedValue<T> width;
    FxTrackedValue<T> mix;
    FxSmoothedValue<T> lpFrequency;
    FxTrackedValue<uint8_t> range;
    FxTrackedValue<uint8_t> key;
    FxTrackedValue<uint8_t> scale;
    // right first stage, left first stage, left second stage, right second stage
    std::array<FxBiquadSettings<T>, 4> outputs;
    // Held by the engine while the banks fade: the record then counts as
    // changed, so the change behind the fade is applied once the banks are
    // silent, and one set back meanwhile ends the fade.
    bool fading = false;

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, threshold, lookAheadMs, attackMs, scale, key, feedback, width, mix,
                                lpFrequency, range)
               || fading;
    }
};

template <typename T>
struct ResoDelayEngine
{
    enum OutputStage
    {
        rightFirst,
        leftFirst,
        leftSecond,
        rightSecond
    };

    struct Excitation
    {
        T s1 = T (0), s2 = T (0), c = T (1);

        T process (T u) noexcept
        {
            s1 += c * (u - s1 - s2);
            s2 += c * s1;
            return s2;
        }
    };

    // The twelve resonator lines of one side. They share their length and
    // write position, so they are kept as one ring of rows of twelve: a
    // sample's writes fill one row, and one write position serves them all.
    struct Bank
    {
        std::array<int64_t, kResoVoices> delay {};
        std::array<T, kResoVoices> y {};
        std::array<T, kResoVoices> z {};
        std::vector<T> ring;
        int64_t length = 0; // rows
        // The rows the write position cycles through: one more than the
        // longest delay. A read then finds what a full-length ring would
        // give, and the samples of a sweep stay within the first cache.
        int64_t cycle = 0;
        int64_t writeRow = 0;

        void reserve (uint64_t rows) { ring.reserve (static_cast<size_t> (rows) * kResoVoices); }

        // Zeroed lines of `rows` samples each. Delays set for a longer ring
        // are held within this one, so a read never wraps more than once.
        void configure (uint64_t rows)
        {
            ring.assign (static_cast<size_t> (rows) * kResoVoices, T (0));
            length = static_cast<int64_t> (rows);
            cycle = length;
            writeRow = 0;
            for (auto& d : delay)
                d = fxClampTo<int64_t> (d, 0, std::max<int64_t> (length - 1, 0));
        }

        // Cycles through as few rows as the delays need; right after
        // configure, while the ring is still zero.
        void fitCycleToDelays() noexcept
        {
            int64_t longest = 0;
            for (const auto d : delay)
                longest = std::max (longest, d);
            cycle = fxClampTo<int64_t> (longest + 1, 1, std::max<int64_t> (length, 1));
        }

        void clear() noexcept
        {
            std::fill (ring.begin(), ring.end(), T (0));
            writeRow = 0;
            y.fill (T (0));
            z.fill (T (0));
        }
    };

    // The onset detector.
    T previous = T (0), runningPeak = T (0), triggerThreshold = T (0);
    T windowCountdown = T (0), windowLength = T (0);
    int64_t windowCount = 0;
    T dropCounter = T (0), dropReload = T (0);
    bool triggered = false; // the gate opens while set
    T gateCountdown = T (0), gateDelay = T (0);
    T floor = T (3.16228e-4), levelWeight = T (0.005);
    T onsetFactor = T (0), halving = T (0.5);
    FxFollowerLevel<T> fastLevel, slowLevel;
    T gate = T (1), riseStep = T (1), fallStep = T (0);

    FxCrossfadeDelayLine<T> preLeft, preRight;
    uint64_t lookAhead = 0;
    Excitation excitationL, excitationR;
    T c20 = T (1);

    Bank bankL, bankR;
    std::array<T, kResoVoices> allpass {};
    std::array<T, kResoVoices> weights {};
    T fA = T (0), fB = T (0);
    T appliedWidth = T (0);
    uint8_t appliedRange = 0;
    T loopFactor = T (1), loopGain = T (0), outputGain = T (0), mix = T (0);
    std::array<FxBiquad<T>, 4> outputs;
    FxShaperTable<T> saturation; // tanh over +-4, 0 at 0
    T fadeLevel = T (1), fadeStep = T (0);
    bool fading = false;

    ResoDelayEngine();

    void reserve (T fs);
    void applySettings (ResoDelaySettings<T>& s, uint64_t controlInterval) noexcept;
    void clear() noexcept;
    void process (T& l, T& r) noexcept;

    // The resonator line length at `fs`: 55 ms.
    static uint64_t resonatorLength (T fs) noexcept;

private:
    void retune (ResoDelaySettings<T>& s, bool scaleOrKey, bool rangeOrWidth) noexcept;
    template <typename V>
    void fadeRule (ResoDelaySettings<T>& s, FxTrackedValue<V>& entry, bool scaleOrKey) noexcept;
    void detectOnset (T m) noexcept;
    void processBanks (T excitedL, T excitedR, T g, T& sumL, T& sumR) noexcept;
};

template <typename T>
class ZEPH_ResoDelay final : public FxSyncedLfoCore<T, ResoDelayEngine<T>, ResoDelaySettings<T>>
{
public:
    ZEPH_ResoDelay();

    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

    static constexpr double kNominalRate = 44100.0;

private:
    using Base = FxSyncedLfoCore<T, ResoDelayEngine<T>, ResoDelaySettings<T>>;
    using Base::engine;
    using Base::settings;

    void reserveLines (T fs) override;
};

extern template struct ResoDelayEngine<float>;
extern template struct ResoDelayEngine<double>;
extern template class ZEPH_ResoDelay<float>;
extern template class ZEPH_ResoDelay<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using reso_delay_ZEPH_circuit = FxCoreCircuit<ZEPH_ResoDelay<float>, T>;
