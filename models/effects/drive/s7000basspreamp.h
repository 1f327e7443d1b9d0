#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The dark bass distortion preamplifier. The input splits into a clean copy
// and a distorted path: a 40 Hz high-pass and a -9.5 dB treble shelf, then,
// four times oversampled (at most 192 or 176.4 kHz, and at the host rate
// where the converter has no banks for the rate), a soft clipper, a
// resonant filter network, the drive gain and a bias-map shaper; back at
// the host rate a second 40 Hz high-pass and a fixed voicing network. The
// blend mixes the two, a four-band EQ (bass, two swept mids, treble) and
// the master level follow. The "iBite" and "iGrowl" switches (positions 0,
// 1, 2) each set the gains around the clipper and of one section inside
// it; they glide between positions like the knobs.
//
// Parameters, in list order: "fDistLev" (the distorted path's level,
// linear), "fDrive" (kernel gain -54 .. -14 dB, linear in gain, not
// glided), "fBlend" (0 clean only .. 1 distorted only), "fMaster" (output
// level, linear; the two levels and the blend act within 0 .. 1), "fBass",
// "fLoMids", "fHiMids", "fTreble" (EQ gains, 0.5 flat), "fLoMid_Freq",
// "fHiMid_Freq" (the mid bands' centres and Qs, read on 0 .. 2), "iBite",
// "iGrowl" (the low byte of the truncated value; past 2 it holds position
// 2). All 0.5 but the switches, 1.
//
// Mono: stereo input is averaged and both outputs carry the result.
template <typename T>
struct S7000BassPreampChannel
{
    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass, outputHighpass;
    FxBiquad<T> preShelf;
    FxBiquadChain<T, 3> kernelSections; // internal rate
    FxBiquadChain<T, 6> postSections;
    FxBiquadChain<T, 4> eqSections; // bass, low mids, high mids, treble
    FxBiquad<T> biteSection, growlSection; // internal rate
    FxSteppedShaperTable<T> preShaper, postShaper;
    T distLevelGain = T (0);
    T driveGain = T (0);
    T dryInput = T (0);
    T cleanGain = T (0);
    T dirtyGain = T (0);
    T masterGain = T (0);
    T bitePreGain = T (0);
    T bitePostGain = T (0);
    T growlPreGain = T (0);
    T growlPostGain = T (0);

    void clearMemories() noexcept;
    T processKernel (T s) noexcept;
    T processStage (T u) noexcept;
    T processSample (T x) noexcept;
};

template <typename T>
struct S7000BassPreampSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    std::array<FxBiquadSettings<T>, 3> kernelSectionSettings;
    std::array<FxBiquadSettings<T>, 6> postSectionSettings;
    std::array<FxBiquadSettings<T>, 4> eqSectionSettings;
    FxBiquadSettings<T> biteSectionSettings, growlSectionSettings;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> distLevel;
    FxTrackedValue<T> drive;
    FxSmoothedValue<T> blend, master, bass, loMids, hiMids, treble;
    FxTrackedValue<T> loMidFreq, hiMidFreq;
    FxTrackedValue<uint8_t> bite, growl;
    // Glide the mid positions and the switch positions; their targets are
    // the applied values above.
    FxSmoothedValue<T> loMidFreqSmoother, hiMidFreqSmoother, biteSmoother, growlSmoother;

    bool changed() noexcept
    {
        return fxRecordChanged (sampleRate, distLevel, drive, blend, master, bass, loMids, hiMids, treble, loMidFreq,
                                hiMidFreq, bite, growl, loMidFreqSmoother, hiMidFreqSmoother, biteSmoother,
                                growlSmoother);
    }
};

template <typename T>
class ZEPH_S7000BassPreamp final : public DigitalFXCore<T>
{
public:
    // The oversampling factor of the distorted path.
    static constexpr unsigned kOversampling = 4;

    ZEPH_S7000BassPreamp();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // Read-outs for tests and benchmarks.
    const S7000BassPreampChannel<T>& channel (std::size_t i) const noexcept { return channels[i]; }
    const S7000BassPreampSettings<T>& getSettings() const noexcept { return settings; }
    T internalRate() const noexcept { return internal; }

private:
    void applySettings (S7000BassPreampChannel<T>& c, unsigned controlInterval) noexcept;
    void configureForRate (S7000BassPreampChannel<T>& c) noexcept;

    void applyIfChanged() noexcept
    {
        if (this->controlTick() && settings.changed())
            applySettings (channels[0], static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    std::array<S7000BassPreampChannel<T>, 2> channels;
    S7000BassPreampSettings<T> settings;
    T internal = T (0);
};

extern template class ZEPH_S7000BassPreamp<float>;
extern template class ZEPH_S7000BassPreamp<double>;

template <typename T>
using darkDistZEPH_circuit = FxCoreCircuit<ZEPH_S7000BassPreamp<T>, T>;
