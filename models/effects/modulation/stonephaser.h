#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/modulation/stonephaserengine.h"

#include <cstdint>
#include <utility>
#include <vector>

// The phaser cores built on StonePhaserEngine. What tells one such model
// from another is its record of constants: its parameters in declaration
// order with their defaults, the rate its settings hold until the first
// prepare, the limits of its tempo-synced LFO rate and the colour mode it
// runs the engine in. The parameters are "fFeedback", "fDepth", "fMix"
// (0 .. 1, used within that range), "fLFORate" (Hz), "iSync" (non-zero: the
// LFO follows "fTempo" and "iSyncIndex"), "iStereo" (non-zero: the right
// LFO runs about half a cycle from the left), "fTempo" (BPM) and
// "iSyncIndex" (note length 0 .. 16, 10 = one beat).
//
// A mono sample runs as the pair (x, x) and returns the mean of the pair.
struct StonePhaserModel
{
    std::vector<std::pair<juce::String, juce::var>> parameters;
    double nominalSampleRate = 44100.0;
    double syncedRateMinimumHz = 0.1;
    double syncedRateMaximumHz = 10.0;
    uint8_t colourMode = 1;
    // Whether an "fLFORate" received while synced replaces the synced rate
    // at once (true) or waits for sync to be switched off (false).
    bool freeRateOverridesSync = false;

    // The default declared for `name`; void where the model has none.
    juce::var defaultOf (const juce::String& name) const;
};

template <typename T>
class StonePhaserCore : public DigitalFXCore<T>
{
public:
    explicit StonePhaserCore (const StonePhaserModel& model);

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const StonePhaserEngine<T>& getEngine() const noexcept { return engine; }
    const StonePhaserSettings<T>& getSettings() const noexcept { return settings; }
    const FxTempoSync<T>& getSync() const noexcept { return sync; }
    const StonePhaserModel& getModel() const noexcept { return *model; }

    // The LFO rate tempo sync gives now, within the model's limits.
    T syncedRate() const noexcept;

private:
    void applyIfChanged() noexcept
    {
        if (this->controlTick() && settings.needsUpdate())
            engine.update (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    const StonePhaserModel* model;
    StonePhaserEngine<T> engine;
    StonePhaserSettings<T> settings;
    FxTempoSync<T> sync;
};

extern template class StonePhaserCore<float>;
extern template class StonePhaserCore<double>;

// The Small Stone phaser: the engine's four-stage colour.
const StonePhaserModel& smallStonePhaserModel();

template <typename T>
class ZEPH_SmallStonePhaser final : public StonePhaserCore<T>
{
public:
    ZEPH_SmallStonePhaser() : StonePhaserCore<T> (smallStonePhaserModel()) {}
};

// The circuit of the pedal: "In" to "Out" through the float core in both
// precisions; the double core exists to check the float one against.
template <typename T>
using stone_phaser_ZEPH_circuit = FxCoreCircuit<ZEPH_SmallStonePhaser<float>, T>;
