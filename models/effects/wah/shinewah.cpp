#include "models/effects/wah/shinewah.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/wah/shinewahdefaults.h"
#include "models/effects/wah/shinewahregistration.h"

#include <cmath>
#include <limits>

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
    // 1e30 dB overflows to +inf, which the smoother refuses to glide to;
    // the largest finite factor keeps the knob's intent and stays finite.
    const T g = std::pow (T (10), dB * T (0.05));
    return std::isfinite (g) ? g : std::numeric_limits<T>::max();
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
