/*
 * Carries samples through preamp, equaliser and power amp in series, and turns named settings into
 * targets in records shared with those blocks. setParameter writes targets and raises the change
 * flags; tick lets the blocks act on them at control rate, just before chain runs the sample.
 * Meter levels come back the other way, read by name in queryValue. prepare has to run before
 * audio, since it gives the blocks their rate.
 */
#include "models/amps/cores/gk400rbamp.h"

#include "models/amps/cores/gk400rbregistration.h"
#include "models/amps/frame/ampregistration.h"

namespace kvtPX
{
// Each pointer shares the record its block created, so a target written here is what the block
// reads. The listed initial values come from those records too.
template <typename T>
GK400RBAmp<T>::GK400RBAmp()
    : preampParameters (preamp.parameters), eqParameters (eq.parameters), powerAmpParameters (powerAmp.parameters)
{
    const auto& p = *preampParameters;
    const auto& e = *eqParameters;
    const auto& a = *powerAmpParameters;
    this->parameters.clear();
    this->addParameter ("iPreampGain", static_cast<int> (p.preampGain.current));
    this->addParameter ("fInputGain_dB", static_cast<double> (p.inputGainDb.current));
    this->addParameter ("iEnableLowCut", static_cast<int> (p.lowCut.current));
    this->addParameter ("iEnableMidContour", static_cast<int> (p.midContour.current));
    this->addParameter ("iEnableHighBoost", static_cast<int> (p.highBoost.current));
    this->addParameter ("fBassGain_dB", static_cast<double> (e.bassGainDb.current));
    this->addParameter ("fTrebleGain_dB", static_cast<double> (e.trebleGainDb.current));
    this->addParameter ("fLoMidGain_dB", static_cast<double> (e.loMidGainDb.current));
    this->addParameter ("fHiMidGain_dB", static_cast<double> (e.hiMidGainDb.current));
    this->addParameter ("fMasterOutput_dB", static_cast<double> (a.masterDb.current));
    this->addParameter ("fBoostLevel", static_cast<double> (a.boostLevel.current));
    this->addParameter ("fPreampOverload", 0.0);
    this->addParameter ("fEQOverload", 0.0);
    this->addParameter ("fPwrAmpOverload", 0.0);
}

template <typename T>
void GK400RBAmp<T>::prepare (T sampleRate)
{
    const T fs = this->usableRate (sampleRate);
    preamp.prepare (fs);
    // update (false) returns at once while the flag is down, so it is raised to get one pass here.
    // The block's prepare goes first so that a redesign in that pass uses the new rate.
    preampParameters->changed = true;
    preamp.update (false);
    eq.prepare (fs);
    eqParameters->changed = true;
    eq.update (false);
    powerAmp.prepare (fs);
    powerAmpParameters->changed = true;
    powerAmp.update (false);
    this->restartControl (fs);
}

template <typename T>
void GK400RBAmp<T>::reset()
{
    preamp.reset();
    eq.reset();
    powerAmp.reset();
}

template <typename T>
void GK400RBAmp<T>::tick()
{
    if (this->controlTick())
    {
        preamp.update (false);
        eq.update (false);
        powerAmp.update (false);
    }
}

template <typename T>
T GK400RBAmp<T>::chain (T x)
{
    return powerAmp.processSample (eq.processSample (preamp.processSample (x)));
}

template <typename T>
void GK400RBAmp<T>::processMono (T& sample)
{
    tick();
    sample = chain (sample);
}

template <typename T>
void GK400RBAmp<T>::processStereo (T& left, T& right)
{
    tick();
    // One tick and one pass serve the pair, so ramps run as fast as in mono. Inputs of 0.6 and 0.2
    // go through as 0.4.
    left = right = chain ((left + right) * T (0.5));
}

template <typename T>
void GK400RBAmp<T>::setParameter (const juce::String& name, T value)
{
    auto& p = *preampParameters;
    auto& e = *eqParameters;
    auto& a = *powerAmpParameters;
    if (name == "iPreampGain")
        p.preampGain.setNumber (value);
    else if (name == "fInputGain_dB")
        p.inputGainDb.setTarget (value);
    else if (name == "iEnableLowCut")
        p.lowCut.setNumber (value);
    else if (name == "iEnableMidContour")
        p.midContour.setNumber (value);
    else if (name == "iEnableHighBoost")
        p.highBoost.setNumber (value);
    else if (name == "iExtendLF")
    {
        // Each block keeps its own copy of this switch, so the three are written together.
        p.extendLF.setNumber (value);
        e.extendLF.setNumber (value);
        a.extendLF.setNumber (value);
    }
    else if (name == "fBassGain_dB")
        e.bassGainDb.setTarget (value);
    else if (name == "fTrebleGain_dB")
        e.trebleGainDb.setTarget (value);
    else if (name == "fLoMidGain_dB")
        e.loMidGainDb.setTarget (value);
    else if (name == "fHiMidGain_dB")
        e.hiMidGainDb.setTarget (value);
    else if (name == "fMasterOutput_dB")
        a.masterDb.setTarget (value);
    else if (name == "fBoostLevel")
        a.boostLevel.setTarget (value);
    // Raised after the targets are in place, whatever the name was. In the preamp and equaliser, a
    // pass in which nothing ticks lowers it again.
    p.changed = e.changed = a.changed = true;
}

template <typename T>
bool GK400RBAmp<T>::queryValue (const juce::String& name, T& value)
{
    value = T (0);
    double level;
    if (name == "fPreampOverload")
        level = static_cast<double> (preampParameters->meterLevel.load (std::memory_order_relaxed));
    else if (name == "fEQOverload")
        level = static_cast<double> (eqParameters->meterLevel.load (std::memory_order_relaxed));
    else if (name == "fPwrAmpOverload")
        level = powerAmpParameters->meterLevel.load (std::memory_order_relaxed);
    else
        return false;
    // The negated >= makes a NaN level count as no reading too. 0.94 gives false with value left
    // at 0; 0.97 gives true and 0.97.
    if (! (level >= kOverloadLevel))
        return false;
    value = static_cast<T> (level);
    return true;
}

// The member bodies are in this source file, so these instantiations satisfy the header's extern
// template lines.
template class GK400RBAmp<float>;
template class GK400RBAmp<double>;
} // namespace kvtPX

void registerGK400RBCircuit()
{
    qv::amps::registerAmpModel<gk400rb_circuit> ("gk400rb_circuit", "GK400RB", "KaspelAmpModels", "GK400RB Model", "210809");
}
