#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/pitch/chordwhammyengine.h"

#include <array>

// The chord whammy pedal: the pedal bends the pitch from unison towards the
// interval of the mode above a dead zone at the heel; the wet path has a
// delay (free or synced to a tempo) with feedback through a high cut, and an
// equal-power crossfade mixes it with the dry signal. One engine per channel;
// only the left one is updated from the settings, the right one follows its
// configuration and keeps its own heads and detector.
//
// Parameters, in list order: "fPitch" (1, pedal 0 heel .. 1 toe, glides over
// 0.125 s), "fOffset" (0, heel dead zone, used within 0 .. 0.99), "fMix" (1,
// 0 dry .. 1 wet), "fDelay" (0 ms, used within 0 .. 2000), "fFdbk" (0, used
// within 0 .. 1), "fFdbkHighCut" (6000 Hz), "iMode" (0, the low byte of the
// value: 0 +24, 1 +12, 2 +7, 3 +5, 4 -2, 5 -5, 6 -7, 7 -12, 8 -24, 9 -36
// semitones, any other byte +24), "iSync" (0), "iTails" (0, no effect),
// "iSyncIndex" (10, one beat), "fTempo" (120 bpm). The synced delay is
// 60000 / tempo times the note length, within 0 .. 2000 ms.
template <typename T>
class ZEPH_ChordWhammy : public DigitalFXCore<T>
{
public:
    ZEPH_ChordWhammy();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    bool controlTick() override;
    // The dry path's delay: the model's allowance for its shifter while the
    // echo is shorter than it, none beside a longer echo (whose delay is the
    // effect). The shifted heads' own lag follows where the pedal last took
    // them, so no fixed figure meets it.
    int latencySamples() const override;

    // The synced delay of the current tempo and note index, in ms.
    T syncedDelayMs() const noexcept;

    // Read-outs for tests and benchmarks.
    const ChordWhammySettings<T>& getSettings() const noexcept { return settings; }
    const ChordWhammyEngine<T>& getEngine (int channel) const noexcept { return engines[static_cast<size_t> (channel & 1)]; }
    T getSmoothedPedal() const noexcept { return pitchSmoother.current; }
    bool isSynced() const noexcept { return sync.syncOn; }

private:
    void refresh();
    void followLeft();

    std::array<ChordWhammyEngine<T>, 2> engines;
    ChordWhammySettings<T> settings;
    FxTempoSync<T> sync;
    FxSmootherCoeffs<T> pitchSmootherCoeffs;
    FxSmoothedValue<T> pitchSmoother;
};

template <typename T>
using ChordWhammycircuit = FxCoreCircuit<ZEPH_ChordWhammy<T>, T>;

extern template class ZEPH_ChordWhammy<float>;
extern template class ZEPH_ChordWhammy<double>;
