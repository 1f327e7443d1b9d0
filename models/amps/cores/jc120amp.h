#pragma once

#include "models/amps/cores/jc120blocks.h"
#include "models/amps/cores/jc120chorus.h"
#include "models/amps/cores/jc120distortion.h"
#include "models/amps/frame/ampcorecircuit.h"
#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/digitalampcore.h"
#include "models/amps/frame/smoothbypassswitch.h"
#include "models/amps/frame/smoothedparameter.h"
#include "models/effects/reverb/springreverb.h"

#include <cstdint>
#include <memory>

// The JC120 combo: a switchable distortion, the fixed preamplifier voicing,
// a three-band tone stack, the volume with its treble bleed, the built-in
// chorus (chorus, off, vibrato) and the spring reverb. Mono inside; a stereo
// run sums its input and leaves with the chorus's and the reverb's pair.
namespace kvtPX
{
template <typename T>
struct JC120HParameters
{
    SmoothedParameter<T> bass { T (0.5) };
    SmoothedParameter<T> middle { T (0.5) };
    SmoothedParameter<T> treble { T (0.5) };
    SmoothedParameter<T> hiTreble { T (0.5) };
    SmoothedParameter<T> volume { T (0.5) };
    SmoothedParameter<T> chorusRate { T (0) };
    SmoothedParameter<T> chorusDepth { T (1) };
    SmoothedParameter<T> postVolumeGainDb { T (20) };
    SmoothedParameter<T> finalGainDb { T (6) };
    SmoothedParameter<T> distortion { T (0) };
    SmoothedParameter<T> reverbAmount { T (0) };
    SmoothedParameter<int32_t> chorusMode { int32_t (1) };
    SmoothedParameter<bool> chorusMono { false };
    bool changed = false;
};

// The chorus switch's positions.
enum JC120ChorusMode : int32_t
{
    kJCChorusFixed = 0,
    kJCChorusOff = 1,
    kJCChorusVariable = 2,
};

template <typename T>
class JC120H
{
public:
    JC120H();
    // Its switches call back into it: never copied or moved.
    JC120H (const JC120H&) = delete;
    JC120H& operator= (const JC120H&) = delete;
    virtual ~JC120H() = default;

    virtual bool prepare (T rate);
    virtual void reset();
    virtual void processMono (T& x);
    virtual void processStereo (T& left, T& right);

    void configure();
    void update (bool force);

    // The tone stack's five-point tables at knob k (held to 0 .. 1).
    struct ToneSetting
    {
        T frequency, q, gainDb;
    };
    static ToneSetting bassAt (T k) noexcept;
    static ToneSetting middleAt (T k) noexcept;
    static ToneSetting trebleAt (T k) noexcept;

    std::shared_ptr<JC120HParameters<T>> parameters = std::make_shared<JC120HParameters<T>>();
    ZEPH_SpringReverb<T> reverb;
    JC120Chorus<T> chorus;
    SmoothBypassSwitch<T> chorusSwitch;
    SmoothBypassSwitch<T> distortionSwitch;
    T postVolumeGain = T (1);
    T finalGain = T (1);
    T reverbSendScale = T (0.6);
    T reverbMakeup = T (1);
    AudioFilter<T> inputHighPass, lowBand, highBand, midPeak;
    std::shared_ptr<AudioFilterParameters<T>> inputHighPassParameters, lowBandParameters, highBandParameters,
        midPeakParameters;
    TrebleBleedVolControl<T> volumeControl;
    std::shared_ptr<TrebleBleedParameters<T>> volumeParameters;
    JC120HDistortionAmp<T> distortionStage;
    std::shared_ptr<JC120HDistortionAmpParameters<T>> distortionParameters;
    AudioFilter<T> bassFilter, midFilter, trebleFilter;
    std::shared_ptr<AudioFilterParameters<T>> bassParameters, midParameters, trebleParameters;
    T sampleRate = T (0);
    // The reverb rests (is not run) while its knob is at 0 and its mix has
    // glided to dry; off, it runs on every sample.
    bool skipIdleReverb = true;
    bool reverbIdle = false;

private:
    T preamp (T x);
    void noteReverbAtRest() noexcept;
    void writeVoicingRecords();
    void applyChorusMode (int32_t mode, bool fade);
    void designTone (AudioFilter<T>& filter, int32_t type, const ToneSetting& s);
    void applyToneAndVolume();
    void setReverbSend (T amount);
};

template <typename T>
class JC120HAmp : public DigitalAmpCore<T>
{
public:
    JC120HAmp();

    void prepare (T rate) override;
    void reset() override;
    void processMono (T& x) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    bool queryValue (const juce::String& name, T& value) override;

    JC120H<T> amp;
    std::shared_ptr<JC120HParameters<T>> ampParameters;
};

extern template class JC120H<float>;
extern template class JC120H<double>;
extern template class JC120HAmp<float>;
extern template class JC120HAmp<double>;

// The combo as a circuit: "In" to "Out" through the core of the circuit's
// precision.
template <typename T>
using jc120h_circuit = AmpCoreCircuit<JC120HAmp<T>, T>;
} // namespace kvtPX
