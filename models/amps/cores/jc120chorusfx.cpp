#include "models/amps/cores/jc120chorusfx.h"

#include "models/amps/cores/jc120registration.h"
#include "models/effects/core/fxregistration.h"

#include <cmath>

namespace kvtPX
{
template <typename T>
JC120ChorusFX<T>::JC120ChorusFX()
{
    chorusParameters = chorus.parameters;
    const auto& p = *chorusParameters;
    this->parameters.clear();
    this->addParameter ("fChorusRate", static_cast<double> (p.chorusRate.current));
    this->addParameter ("fChorusDepth", static_cast<double> (p.chorusDepth.current));
    this->addParameter ("iFixedChorusMode", p.fixedMode.current ? 1 : 0);
    this->addParameter ("iJCVoicingMode", p.voicingMode.current ? 1 : 0);
}

template <typename T>
void JC120ChorusFX<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    chorus.prepare (fs);
    chorusParameters->changed = true;
    chorus.update (false);
    this->restartControl (fs);
}

template <typename T>
void JC120ChorusFX<T>::reset()
{
    chorus.reset();
}

template <typename T>
void JC120ChorusFX<T>::processMono (T& x)
{
    if (this->controlTick())
        chorus.update (false);
    if (! std::isfinite (x))
        x = T (0);
    chorus.processMono (x);
}

template <typename T>
void JC120ChorusFX<T>::processStereo (T& left, T& right)
{
    if (this->controlTick())
        chorus.update (false);
    if (! std::isfinite (left))
        left = T (0);
    if (! std::isfinite (right))
        right = T (0);
    chorus.processStereo (left, right);
}

template <typename T>
void JC120ChorusFX<T>::setParameter (const juce::String& name, T value)
{
    auto& p = *chorusParameters;
    if (std::isfinite (value))
    {
        if (name == "fChorusRate")
            p.chorusRate.setTarget (value);
        else if (name == "fChorusDepth")
            p.chorusDepth.setTarget (value);
        else if (name == "iFixedChorusMode")
            p.fixedMode.setTarget (value != T (0));
        else if (name == "iJCVoicingMode")
            p.voicingMode.setTarget (value != T (0));
    }
    p.changed = true;
}

template class JC120ChorusFX<float>;
template class JC120ChorusFX<double>;
} // namespace kvtPX

void registerJC120ChorusCircuit()
{
    qv::fx::registerModel<kvtPX::jc120chorus_circuit> ("jc120chorus_circuit", "JC120 Chorus", "KaspelFXModels",
                                                       "JC120 Chorus Ckt", "211109");
}
