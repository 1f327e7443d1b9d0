#pragma once

#include "models/amps/cores/jc120blocks.h"
#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/smoothedparameter.h"

#include <memory>

// The JC120's chorus: a short delay swept by the skewed oscillator, its
// level dipping and its negative half-waves softly clipped as the sweep
// rests, then band-limited. Mono mixes the delayed signal with the direct
// one; stereo keeps the left channel direct and puts the chorus on the
// right. The combo drives it directly; the chorus effect through the
// parameter record and update().
namespace kvtPX
{
template <typename T>
struct JC120ChorusParameters
{
    SmoothedParameter<T> chorusRate { T (0) };
    SmoothedParameter<T> chorusDepth { T (1) };
    SmoothedParameter<T> feedback { T (0) };
    SmoothedParameter<T> wetLevelDb { T (-3) };
    SmoothedParameter<T> dryLevelDb { T (0) };
    SmoothedParameter<T> outputLevelDb { T (0) };
    SmoothedParameter<bool> voicingMode { false };
    SmoothedParameter<bool> fixedMode { false };
    SmoothedParameter<bool> monoMode { false };
    bool changed = false;
};

template <typename T>
class JC120Chorus
{
public:
    JC120Chorus();
    // Owned by value, with callbacks bound to it: never copied or moved.
    JC120Chorus (const JC120Chorus&) = delete;
    JC120Chorus& operator= (const JC120Chorus&) = delete;
    virtual ~JC120Chorus() = default;

    virtual bool prepare (T rate);
    virtual void reset();
    virtual T processMono (T& x);
    virtual T processStereo (T& left, T& right);

    void processWet (T& x);
    void update (bool force);
    void setFixedChorus();
    void setVariableChorus (T rate, T depthKnob);

    // The knob laws, with the knobs held to 0 .. 1 where they are used: the
    // rate 0.611 .. 4.4863 Hz, the depth 0.07 .. 1.
    void setRateKnob (T rate);
    void setDepthKnob (T depthKnob);

    static constexpr T kFixedRateHz = T (0.611);
    static constexpr T kVoicingBoost = T (2.818); // +9 dB

    std::shared_ptr<JC120ChorusParameters<T>> parameters = std::make_shared<JC120ChorusParameters<T>>();
    AudioDelay<T> delay;
    std::shared_ptr<AudioDelayParameters<T>> delayParameters;
    AudioFilter<T> wetHighPass, wetPeak, wetLowPass;
    std::shared_ptr<AudioFilterParameters<T>> wetFilterParameters[3];
    JCLFO<T> lfo;
    std::shared_ptr<JCLFO_Parameters<T>> lfoParameters;
    JCVoicingFilter<T> voicing;
    T outputLevel = T (1);
    T voicingLevel = T (1);
    T wetLevel = T (1);
    T dryLevel = T (1);
    T depth = T (0);
    bool voicingOn = false;
    bool monoOn = false;
    bool fixedOn = false;
    T sampleRate = T (0);

private:
    void refreshDelay() noexcept;
    void setRateHz (T hz) noexcept;
};

extern template class JC120Chorus<float>;
extern template class JC120Chorus<double>;
} // namespace kvtPX
