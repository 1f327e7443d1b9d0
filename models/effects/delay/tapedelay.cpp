#include "models/effects/delay/tapedelay.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/delay/tapedelaydefaults.h"
#include "models/effects/delay/tapedelayregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
float level (float x, double gain) noexcept
{
    return static_cast<float> (static_cast<double> (x) * gain);
}
} // namespace

template <typename T>
ZEPH_TapeDelay<T>::ZEPH_TapeDelay()
{
    const auto& d = tapeDelayDefaults();
    this->parameters.clear();
    this->addParameter ("fDelay", d.fDelay);
    this->addParameter ("fFeedback", d.fFeedback);
    this->addParameter ("fRecordLevel", d.fRecordLevel);
    this->addParameter ("fMix", d.fMix);
    this->addParameter ("fHeadTilt", d.fHeadTilt);
    this->addParameter ("fWow", d.fWow);
    this->addParameter ("iHiss", d.iHiss);
    this->addParameter ("iSync", d.iSync);
    this->addParameter ("iSyncIndex_1", d.iSyncIndex_1);
    this->addParameter ("iTails", d.iTails);
    this->addParameter ("fTempo", d.fTempo);

    syncedMinimumMs = fxNumber<float> (d.syncedDelayMinimumMs);
    syncedMaximumMs = fxNumber<float> (d.syncedDelayMaximumMs);
    sync.syncOn = false;
    sync.setSyncIndex (fxNumber<float> (d.iSyncIndex_1));
    sync.freeValue = fxNumber<float> (d.fDelay);
    sync.tempo = fxNumber<float> (d.fTempo);

    const float fs = fxNumber<float> (d.nominalSampleRate);
    this->sampleRate = fs;
    settings.sampleRate.set (fs);
    settings.delayMs.set (sync.freeValue);
    settings.feedback.set (fxNumber<float> (d.fFeedback));
    settings.recordLevel.set (fxNumber<float> (d.fRecordLevel));
    settings.mix.set (fxNumber<float> (d.fMix));
    settings.headTilt.set (fxNumber<float> (d.fHeadTilt));
    settings.wow.set (fxNumber<float> (d.fWow));
    settings.hiss.set (this->isOn (fxNumber<float> (d.iHiss)));
    engine.reserve (fs);
    engine.updateSettings (settings, 1);
    engine.updateSettings (settings, 1);
}

template <typename T>
float ZEPH_TapeDelay<T>::syncedDelayMs() const noexcept
{
    return sync.syncedTimeMs (syncedMinimumMs, syncedMaximumMs);
}

template <typename T>
void ZEPH_TapeDelay<T>::prepare (T newSampleRate)
{
    const float fs = this->usableRate (newSampleRate);
    // The tape for the new rate, which the next control tick rebuilds at.
    engine.reserve (fs);
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_TapeDelay<T>::reset()
{
    engine.resetFrom (engine);
}

template <typename T>
void ZEPH_TapeDelay<T>::controlStep()
{
    if (this->controlTick() && settings.hasChanges())
        engine.updateSettings (settings, static_cast<std::size_t> (DigitalFXCore<T>::kControlInterval));
}

template <typename T>
void ZEPH_TapeDelay<T>::processStereo (T& left, T& right)
{
    const float l = level (std::isfinite (left) ? left : 0.0f, kInputLevel);
    const float r = level (std::isfinite (right) ? right : 0.0f, kInputLevel);
    controlStep();
    const auto out = engine.processSample (l, r);
    left = level (out.first, kOutputLevel);
    right = level (out.second, kOutputLevel);
}

template <typename T>
void ZEPH_TapeDelay<T>::processMono (T& sample)
{
    const float v = level (std::isfinite (sample) ? sample : 0.0f, kInputLevel);
    controlStep();
    const auto out = engine.processSample (v, v);
    sample = static_cast<float> (static_cast<double> (out.first + out.second) * 0.5 * kOutputLevel);
}

template <typename T>
void ZEPH_TapeDelay<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (sync.setDelayParameter (name, value, "iSyncIndex_1", syncedMinimumMs, syncedMaximumMs,
                                [this] (float ms) { settings.delayMs.set (ms); }))
        return;
    if (name == "fFeedback")
        settings.feedback.set (value);
    else if (name == "fRecordLevel")
        settings.recordLevel.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fHeadTilt")
        settings.headTilt.set (value);
    else if (name == "fWow")
        settings.wow.set (value);
    else if (name == "iHiss")
        settings.hiss.set (this->isOn (value));
    // "iTails" is accepted and changes nothing.
}

template <typename T>
double ZEPH_TapeDelay<T>::tailSeconds() const
{
    // One pass of the loop at the longest delay the glide is between, as
    // far as the tape reaches; the loop's small-signal gain is the feedback
    // gain times the saturation's 4.5 and the playback bank's lift of about
    // 1.4 (loud repeats are held down by the saturation, so at the highest
    // feedback settings the loop may keep sounding: the cap).
    const auto& s = settings;
    const double tapeMs = 1000.0 * double (TapeDelayEngine::kTapeSeconds);
    const double ms = std::clamp (double (std::max (s.delayMs.target, s.delayMs.current)), 0.0, tapeMs);
    const double loopGain = double (engine.getFeedbackGain()) * 4.5 * 1.4;
    return fxFeedbackTailSeconds (0.001 * ms, loopGain, kFxMaxTailSeconds);
}

template class ZEPH_TapeDelay<float>;

void registerTapeDelayCircuit()
{
    qv::fx::registerModel<TapeDelayZEPH_circuit> ("TapeDelayZEPH_circuit", "Tape Delay", "ZEPHFXModels", "Tape Delay",
                                                  "220913");
}
