/*
 * Sets up the shared wah engine with its Morley voicing and passes it the two knob values as
 * targets, adding no signal processing of its own.
 */
#include "models/effects/wah/morleywah.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/wah/morleywahdefaults.h"
#include "models/effects/wah/morleywahregistration.h"

namespace
{
// Reads the var as a double first and narrows afterwards, so both sample types start from the same
// number.
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

constexpr uint8_t kMorleyVoicing = 2;
} // namespace

template <typename T>
ZEPH_Morley_Wah<T>::ZEPH_Morley_Wah()
{
    const auto& c = morleyWahDefaults();
    this->parameters.clear();
    this->addParameter ("fPedalWah", c.fPedalWah);
    this->addParameter ("fOutputGain", c.fOutputGain);
    // The defaults go to the engine as well as to the parameter list, so both start in agreement.
    // The output value is a plain knob position, not decibels converted to a factor as in the
    // Shine and Black wahs.
    this->initialise (kMorleyVoicing, number<T> (c.nominalSampleRate), number<T> (c.fPedalWah),
                      number<T> (c.fOutputGain));
}

template <typename T>
void ZEPH_Morley_Wah<T>::setParameter (const juce::String& name, T value)
{
    // The knob value goes to the engine unconverted: the voicing maps it.
    // Non-finite targets are ignored by the smoothers.
    if (name == "fPedalWah")
        this->settings.pedal.set (value);
    else if (name == "fOutputGain")
        this->settings.outputGain.set (value);
}

template class ZEPH_Morley_Wah<float>;
template class ZEPH_Morley_Wah<double>;

void registerMorleyWahCircuit()
{
    qv::fx::registerModel<MorleyWah_circuit> ("MorleyWah_circuit", "MoreWah", "ZEPHFXModels", "Morley Wah Circuit",
                                              "220607");
}
