#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/pitch/feedbackgenengine.h"

// The feedback generator: a guitar effect that imitates amplifier feedback
// by adding a sustained tone at the played note, or at a fixed interval
// above it, to the dry signal (FeedbackGenEngine does the work, one engine
// per channel; the right one takes the left one's configuration).
//
// Parameters, in list order: "fVolume" (1; the tone's level, silent at or
// below 0.2), "fMix" (0.43; equal-power dry/wet, 0 dry only, 1 tone only),
// "fRange" (192.7 Hz; the tone never falls below half of it, used within
// 20 .. 2000 Hz), "fAttack" (1500 ms) and "fRelease" (2000 ms; the voice
// about to restart for a new note fades five times faster), both used within
// 0 .. 5000 ms, and "iMode" (0 the played note, 1 a fourth, 2 a fifth, 3 an
// octave above; other values take the nearer end).
template <typename T>
class ZEPH_Feedback_Gen : public DigitalFXCore<T>
{
public:
    ZEPH_Feedback_Gen();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // Read-outs for tests and benchmarks.
    const FeedbackGenEngine<T>& getEngine (int channel) const noexcept { return channel == 0 ? left : right; }
    const FeedbackGenSettings<T>& getSettings() const noexcept { return settings; }

private:
    enum class Refresh
    {
        none,
        updated,
        rebuilt, // for a new rate
    };
    // The left engine takes pending settings on a control tick.
    void refresh() noexcept;
    // The right engine takes what the left one took since it last followed.
    void followLeft() noexcept;

    FeedbackGenEngine<T> left;
    FeedbackGenEngine<T> right;
    FeedbackGenSettings<T> settings;
    Refresh rightBehind = Refresh::none; // what the left engine took that the right one has not
};

template <typename T>
using FeedbackGen_circuit = FxCoreCircuit<ZEPH_Feedback_Gen<T>, T>;

extern template class ZEPH_Feedback_Gen<float>;
extern template class ZEPH_Feedback_Gen<double>;
