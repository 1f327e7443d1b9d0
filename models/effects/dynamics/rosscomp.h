#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>

// The Ross compressor pedal: a one-knob sustain compressor with an output
// level. It works by feedback: the gain reduction found on the previous
// output sample scales the current one. Before the gain stage the signal
// passes an oversampled saturating section (two stored transfer curves with
// a treble emphasis between them, inverting); after it a 1250 Hz low-pass
// shapes both the output and what the detector hears. The sustain knob sets
// the attack and release times at once and glides the make-up gain and the
// detector threshold. Stereo input is averaged, processed once and written
// to both outputs.
//
// Parameters, in list order: "fSustain" (0.6; attack 400 to 140 ms, release
// 2600 to 500 ms, make-up -2 to +23 dB, threshold -22 to -25 dB through the
// knob curves, which hold their end values outside 0 ... 1) and "fLevel"
// (0.7, linear output gain, glided).

// A gain that travels from the settings to a channel, with its rate.
template <typename T>
struct RossCompGainSetting
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> gain;
};

template <typename T>
struct RossCompSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;       // 0.125 s at the host rate; interval 0 until built
    FxAttackReleaseSettings<T> detectorTimes; // host rate, attack and release in ms
    RossCompGainSetting<T> makeupSetting;
    RossCompGainSetting<T> levelSetting;
    FxSmoothedValue<T> sustainSmoothed; // drives make-up and threshold
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> sustain; // its applied value drives the times
    FxSmoothedValue<T> level;
};

template <typename T>
struct RossCompChannel
{
    static constexpr T kReductionScale = T (250);
    static constexpr T kDetectorGain = T (8);
    static constexpr unsigned kOversampling = 2;

    T detectorOffset = T (0); // threshold / 2, added before rectification
    T threshold = T (0);
    T reductionScale = kReductionScale; // per unit of envelope, in halvings
    T detectorGain = kDetectorGain;
    FxOnePoleFilter<T> emphasis;  // low shelf, -18 dB below 9 kHz, internal rate
    FxExpLowpass<T> smoothing;    // 1250 Hz, host rate
    FxAttackRelease<T> envelope;  // of the knee-shaped threshold excess
    FxOnePoleFilter<T> inputHighpass;  // 40 Hz, host rate
    FxOnePoleFilter<T> kernelHighpass; // 50 Hz, internal rate
    FxOnePoleFilter<T> outputHighpass; // 50 Hz, host rate
    FxShaperTable<T> shaperA;
    FxShaperTable<T> shaperB;
    T gainReduction = T (0); // R: the next sample is scaled by 2^-R
    T makeupGain = T (0);
    T outputGain = T (0);
    FxResampler<T> resampler;

    void applySettings (RossCompSettings<T>& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    T processOversampled (T u) noexcept;
    void resetFrom (const RossCompChannel& source) noexcept;

    // The knee of the detector: 0 below the threshold, quadratic up to an
    // excess of 0.5, then linear with slope 1 (continuous in value and
    // slope at 0.5).
    static T knee (T g) noexcept
    {
        if (g > T (0.5))
            return g - T (0.25);
        if (g >= T (0))
            return g * g;
        return T (0);
    }

    // The rate the saturating section runs at for a host rate.
    static T internalRate (T hostRate) noexcept
    {
        return static_cast<T> (fxInternalRate (static_cast<double> (hostRate), kOversampling));
    }
};

template <typename T>
class ZEPH_Ross_Comp : public DigitalFXCore<T>
{
public:
    ZEPH_Ross_Comp();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    static constexpr T kGlideSeconds = T (0.125);

    // Read-outs for tests and benchmarks.
    const RossCompChannel<T>& getChannel (int channel) const noexcept { return channels[static_cast<size_t> (channel & 1)]; }
    const RossCompSettings<T>& getSettings() const noexcept { return settings; }

private:
    void refreshSettings() noexcept;

    std::array<RossCompChannel<T>, 2> channels;
    RossCompSettings<T> settings;
};

template <typename T>
using RossComp_circuit = FxCoreCircuit<ZEPH_Ross_Comp<T>, T>;

extern template struct RossCompChannel<float>;
extern template struct RossCompChannel<double>;
extern template class ZEPH_Ross_Comp<float>;
extern template class ZEPH_Ross_Comp<double>;
