#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/pitch/trackingpitchengine.h"

#include <array>

// The drop-tune pedal: lowers the pitch by 1 to 8 semitones with the
// drop-tune variant of the tracking pitch engine, applies an output level to
// the shifted signal and mixes it with the unshifted one by an equal-power
// law. One engine per channel: mono runs the left one, stereo runs left on
// L and right on R. Both channels are configured alike on every settings
// application; the right one places its incoming heads at the left one's
// when it splices, so the two stay aligned without a head ever jumping
// while it is heard.
//
// Parameters, in list order: "fMix" (0.5), "fLevel" (1, wet level
// 10^(3.3 level - 3)), "iDropTuneKind" (6, the low byte of the truncated
// value; 0 ... 7 give -1 ... -8 semitones, every other byte -1).
template <typename T>
struct FxDropTuneSettings
{
    FxDropTuneEngineSettings<T> engineSettings;
    FxCrossfaderSettings<T> mixerSettings;
    FxSmootherCoeffs<T> smoother;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> kind;
    FxSmoothedValue<T> mix;
    FxSmoothedValue<T> level;
};

template <typename T>
class ZEPH_DropTune : public DigitalFXCore<T>
{
public:
    struct Channel
    {
        FxDropTunePitchEngine<T> engine;
        FxCrossfader<T> mixer;
        T semitones = T (0);
    };

    ZEPH_DropTune();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // Semitones of a kind byte.
    static T semitonesOfKind (uint8_t kind) noexcept { return kind <= 7 ? -T (kind + 1) : T (-1); }

    // Read-outs for tests and benchmarks.
    const Channel& getChannel (int index) const noexcept { return channels[static_cast<size_t> (index & 1)]; }

private:
    bool settingsChanged() noexcept;
    void applySettings (FxDropTuneSettings<T>& record, int controlInterval);
    // Runs one engine configuration on both channels from the same record.
    void configureEngines (FxDropTuneEngineSettings<T>& record, int controlInterval);
    static T engineInput (T x0, T x1) noexcept;
    static T mixFrame (Channel& channel, T a, T wet) noexcept;
    static T processFrame (Channel& channel, T x0, T x1) noexcept;

    std::array<Channel, 2> channels;
    FxPitchEnginePairTables<T> pairTables;
    FxDropTuneSettings<T> settings;
};

template <typename T>
using dropTuneZEPH_circuit = FxCoreCircuit<ZEPH_DropTune<T>, T>;

extern template class ZEPH_DropTune<float>;
extern template class ZEPH_DropTune<double>;
