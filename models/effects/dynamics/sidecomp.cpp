/*
 * Adds a keyed mode to the compressor it derives from. A switch, read on every sample, either
 * hands the whole call to the base class or runs the inherited control step and then the detector
 * with separate signal and key inputs.
 */
#include "models/effects/dynamics/sidecomp.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/dynamics/sidecompdefaults.h"
#include "models/effects/dynamics/sidecompregistration.h"

#include <cmath>

template <typename T>
ZEPH_SideComp<T>::ZEPH_SideComp() : ZEPH_DynIIIComp<T> (sideCompDefaults())
{
    const auto& d = sideCompDefaults();
    this->addParameter ("iSwitchIndex", d.iSwitchIndex);
    sideChain = static_cast<bool> (d.iSwitchIndex);
}

template <typename T>
void ZEPH_SideComp<T>::processMono (T& sample)
{
    if (! sideChain)
    {
        ZEPH_DynIIIComp<T>::processMono (sample);
        return;
    }
    this->controlStep();
    // The single input serves as both signal and key. If the detector turns 0.8 into 0.4, the
    // output is (0.8 + 0.4) / 2 = 0.6.
    const auto gained = this->detector.process (sample, sample, sample, sample);
    // One sample stands for the compressed left and the untouched key.
    sample = (sample + gained.second) * T (0.5);
}

template <typename T>
void ZEPH_SideComp<T>::processStereo (T& left, T& right)
{
    if (! sideChain)
    {
        ZEPH_DynIIIComp<T>::processStereo (left, right);
        return;
    }
    this->controlStep();
    // Only the first result is used and right is never assigned, which is how the key passes
    // through.
    left = this->detector.process (left, left, right, right).first;
}

template <typename T>
void ZEPH_SideComp<T>::setParameter (const juce::String& name, T value)
{
    // NaN differs from 0 and would switch the key on; the self-comparison, false only for NaN,
    // prevents that.
    if (name == "iSwitchIndex")
        sideChain = value == value && value != T (0);
    else
        ZEPH_DynIIIComp<T>::setParameter (name, value);
}

template class ZEPH_SideComp<float>;
template class ZEPH_SideComp<double>;

void registerSideCompCircuit()
{
    qv::fx::registerModel<SideComp_circuit> ("SideComp_circuit", "Side-chain Compressor", "ZEPHFXModels",
                                             "Side-chain Compressor Circuit", "220913");
}
