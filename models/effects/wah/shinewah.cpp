#include "models/effects/wah/shinewah.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/wah/shinewahdefaults.h"
#include "models/effects/wah/shinewahregistration.h"

#include <cmath>
#include <algorithm>

namespace
{
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

constexpr uint8_t kShineVoicing = 0;
} // namespace

template <typename T>
T ZEPH_Vox_Wah<T>::outputGainFromDb (T dB) noexcept
{
    if (! (dB >= T (-199.9)))
        return T (0);
    // Levels above +60 dB play as +60 dB: a huge one would overflow the
    // output (or, as +inf, could never be glided to).
    return std::pow (T (10), std::min (dB, T (60)) * T (0.05));
}

template <typename T>
ZEPH_Vox_Wah<T>::ZEPH_Vox_Wah()
{
    const auto& c = shineWahDefaults();
    this->parameters.clear();
    this->addParameter ("fPedalWah", c.fPedalWah);
    this->addParameter ("fOutputGain", c.fOutputGain);
    // The pedal smoother alone carries the position: a second smoother
    // seeded at the heel would pull a stored position back to 0 at the
    // first tick and at every prepare.
    this->initialise (kShineVoicing, number<T> (c.nominalSampleRate), number<T> (c.fPedalWah),
                      outputGainFromDb (number<T> (c.fOutputGain)));
}

template <typename T>
void ZEPH_Vox_Wah<T>::setParameter (const juce::String& name, T value)
{
    if (name == "fPedalWah")
        this->settings.pedal.set (value);
    else if (name == "fOutputGain")
        this->settings.outputGain.set (outputGainFromDb (value));
}

template class ZEPH_Vox_Wah<float>;
template class ZEPH_Vox_Wah<double>;

void registerVoxWahCircuit()
{
    qv::fx::registerModel<VoxWah_circuit> ("VoxWah_circuit", "Shine Wah", "ZEPHFXModels", "Shine Wah Circuit",
                                           "220706");
}
