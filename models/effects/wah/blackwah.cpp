#include "models/effects/wah/blackwah.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/wah/blackwahdefaults.h"
#include "models/effects/wah/blackwahregistration.h"
#include "models/effects/wah/shinewah.h"

namespace
{
constexpr uint8_t kBlackVoicing = 1;
} // namespace

template <typename T>
ZEPH_Crybaby_Wah<T>::ZEPH_Crybaby_Wah()
{
    const auto& c = blackWahDefaults();
    this->parameters.clear();
    this->addParameter ("fPedalWah", c.fPedalWah);
    this->addParameter ("fOutputGain", c.fOutputGain);
    // The pedal smoother alone carries the position: a second smoother
    // seeded at the heel would pull a stored position back to 0 at the
    // first tick and at every prepare.
    this->initialise (kBlackVoicing, fxNumber<T> (c.nominalSampleRate), fxNumber<T> (c.fPedalWah),
                      ZEPH_Vox_Wah<T>::outputGainFromDb (fxNumber<T> (c.fOutputGain)));
}

template <typename T>
void ZEPH_Crybaby_Wah<T>::setParameter (const juce::String& name, T value)
{
    if (name == "fPedalWah")
        this->settings.pedal.set (value);
    else if (name == "fOutputGain")
        this->settings.outputGain.set (ZEPH_Vox_Wah<T>::outputGainFromDb (value));
}

template class ZEPH_Crybaby_Wah<float>;
template class ZEPH_Crybaby_Wah<double>;

void registerCrybabyWahCircuit()
{
    qv::fx::registerModel<CrybabyWah_circuit> ("CrybabyWah_circuit", "Black Wah", "ZEPHFXModels", "Black Wah Circuit",
                                               "221110");
}
