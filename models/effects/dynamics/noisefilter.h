#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"

#include <array>
#include <limits>
#include <utility>

// The noise filter: a level-dependent noise reducer that changes only the
// spectrum. A peak detector on the louder channel blends in a bank of mains
// notches (50/100/150 and 60/120/180 Hz, each twice) below "fLoThreshold"
// and slides the cut-off of four one-pole low-passes from about 19.6 kHz
// down to about 675 Hz below "fHiThreshold".
//
// Parameters, in list order: "fHiThreshold" (-20 dB), "fLoThreshold"
// (-20 dB), "fAttack" (1 ms), "fRelease" (100 ms); times below 0.01 ms are
// used as 0.01 ms.
template <typename T>
struct NoiseFilterSettings
{
    std::array<FxBiquadSettings<T>, 12> designs;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> hiThreshold;
    FxTrackedValue<T> loThreshold;
    FxTrackedValue<T> attack;  // seconds
    FxTrackedValue<T> release; // seconds
    FxTrackedValue<T> hissRange;
    FxTrackedValue<T> humRange;

    bool recordChanged() noexcept
    {
        return fxRecordChanged (sampleRate, hiThreshold, loThreshold, attack, release, hissRange, humRange);
    }
};

template <typename T>
struct NoiseFilterEngine
{
    static constexpr std::size_t kSections = 12;

    T hiThreshold = T (0), loThreshold = T (0);
    T attackCoeff = T (0), releaseCoeff = T (0);
    T oneMinusPole = T (0), pole = T (0);
    T hissSlope = T (0), humSlope = T (0);
    std::array<FxBiquad<T>, 2 * kSections> sections {};
    T envelope = T (0);
    std::array<T, 8> stages {};
    // What the hiss fit is for: the pole depends on fc / fs, so other rates
    // scale the cut-off to the rate the fit was made at.
    T fitRateRatio = T (1);
    // The last control value's cut-off and dry share, for inspection.
    T cutoff = T (0), dry = T (0);
    // The control values while the envelope stands at or above
    // openEnvelope: both level terms then sit at their open ends, so loud
    // playing skips the per-sample log and the fits.
    T openEnvelope = std::numeric_limits<T>::infinity();
    T openCutoff = T (0), openPole = T (0), openOneMinusPole = T (0), openDry = T (0);
    // Set from a reset until the first stereo sample: both channels have
    // seen the same samples, so the second's sections and stages are not
    // kept and read as the first's.
    bool lockstep = true;

    void reset() noexcept;
    void update (NoiseFilterSettings<T>& s) noexcept;
    std::pair<T, T> process (T left, T right) noexcept;
    // A mono sample through both channels, their outputs averaged.
    T processMono (T x) noexcept;

    // The cut-off for a hiss control u in 0 .. 30, and the one-pole
    // coefficient for a cut-off at the fit's 44.1 kHz.
    static T cutoffFor (T u) noexcept;
    static T poleFor (T fc) noexcept;
    static T dryFor (T v) noexcept;

private:
    void updateOpenState() noexcept;
    void followLevel (T peak) noexcept;
    // The second channel's state taken from the first, where they hold the
    // same numbers.
    void splitChannels() noexcept;
};

template <typename T>
class ZEPH_NoiseFilter : public DigitalFXCore<T>
{
public:
    ZEPH_NoiseFilter();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const NoiseFilterEngine<T>& getEngine() const noexcept { return engine; }

private:
    void applyPendingSettings() noexcept;

    NoiseFilterEngine<T> engine;
    NoiseFilterSettings<T> settings;
};

template <typename T>
using NoiseFilter_circuit = FxCoreCircuit<ZEPH_NoiseFilter<T>, T>;

extern template struct NoiseFilterEngine<float>;
extern template struct NoiseFilterEngine<double>;
extern template class ZEPH_NoiseFilter<float>;
extern template class ZEPH_NoiseFilter<double>;
