/*
 * Runs a modulated filter in two forms on one shared core: one swept by an LFO that can follow the
 * tempo, the other an auto-wah in envelope mode. Constructors seed the settings record and finish
 * with configure(), which pushes it into the channel. Afterwards parameter calls only write
 * targets into the record, and the process methods call controlStep() before each sample goes
 * through the channel. The filter is mono: a stereo pair is averaged and both sides get the same
 * output.
 */
#include "models/effects/modulation/nimbomodfilter.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/nimbomodfilterdefaults.h"
#include "models/effects/modulation/nimbomodfilterregistration.h"

#include <cmath>
#include <algorithm>

namespace
{
// Goes through double, so an integer var and a floating one are read the same way for either T.
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}
} // namespace

// Turns decibels into a linear factor, 10^(dB / 20): 0 gives 1, 20 gives 10, 60 gives 1000.
template <typename T>
T NimboModFilterCore<T>::gainFromDb (T dB) noexcept
{
    // The negated test also catches NaN, which fails any comparison, so NaN gives silence just as
    // -200 does.
    if (! (dB >= T (-199.9)))
        return T (0);
    // Levels above +60 dB play as +60 dB: a huge one would overflow the
    // output (or, as +inf, could never be glided to).
    return std::pow (T (10), std::min (dB, T (60)) * T (0.05));
}

// Needs the settings filled beforehand, as both updates read them. The rate is flagged as changed
// by hand, so it counts as new even when its value is the same as before.
template <typename T>
void NimboModFilterCore<T>::configure() noexcept
{
    channel.clear();
    settings.sampleRate.changed = true;
    channel.update (settings, 1u);
    channel.update (settings, 1u);
}

template <typename T>
void NimboModFilterCore<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void NimboModFilterCore<T>::reset()
{
    channel.resetFrom (channel);
}

// NaN or an infinity enters the channel as 0, since in a filter's state it could outlast the
// sample that brought it.
template <typename T>
void NimboModFilterCore<T>::processMono (T& sample)
{
    controlStep();
    sample = channel.process (std::isfinite (sample) ? sample : T (0));
}

template <typename T>
void NimboModFilterCore<T>::processStereo (T& left, T& right)
{
    // Each side is checked before the sum, so a bad sample on one side leaves the other heard at
    // half level: left 0.8 with right NaN gives m = 0.4. Sides of equal size and opposite sign
    // cancel to 0.
    const T l = std::isfinite (left) ? left : T (0);
    const T r = std::isfinite (right) ? right : T (0);
    const T m = (l + r) * T (0.5);
    controlStep();
    left = right = channel.process (m);
}

// Returns true when the name belongs to the shared filter, which tells the LFO form to look no
// further. The gain is converted before it is set, so its smoothing runs on the linear factor, not
// on decibels.
template <typename T>
bool NimboModFilterCore<T>::setFilterParameter (const juce::String& name, T value) noexcept
{
    if (name == "fFrequency")
        settings.frequency.set (value);
    else if (name == "fResonance")
        settings.resonance.set (value);
    else if (name == "fFatness")
        settings.fatness.set (value);
    else if (name == "fGain_dB")
        settings.gain.set (gainFromDb (value));
    else if (name == "fLFODepth")
        settings.depth.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "iMode")
        settings.mode.set (this->toByte (value));
    else
        return false;
    return true;
}

namespace
{
// Leaves current alone and raises moving even if the target equals it. The constructors set
// mix.current to 0 themselves, so the wet share starts from nothing.
template <typename T>
void seed (FxSmoothedValue<T>& v, T value) noexcept
{
    v.target = value;
    v.moving = true;
}
} // namespace

template <typename T>
ZEPH_NimboModFilter<T>::ZEPH_NimboModFilter()
{
    const auto& c = nimboModFilterDefaults();
    const T gain = this->gainFromDb (number<T> (c.gainConstantDb));
    this->parameters.clear();
    this->addParameter ("fFrequency", c.fFrequency);
    this->addParameter ("fResonance", c.fResonance);
    this->addParameter ("fFatness", c.fFatness);
    this->addParameter ("fGain_dB", juce::var (static_cast<double> (gain)));
    this->addParameter ("fLFORate", c.fLFORate);
    this->addParameter ("fLFODepth", c.fLFODepth);
    this->addParameter ("fMix", c.fMix);
    this->addParameter ("iMode", c.iMode);
    this->addParameter ("iSync", c.iSync);
    this->addParameter ("iSyncIndex", c.iSyncIndex);
    this->addParameter ("fTempo", juce::var (120));

    auto& s = this->settings;
    s.sampleRate.set (number<T> (c.nominalSampleRate));
    seed (s.frequency, number<T> (c.fFrequency));
    seed (s.resonance, number<T> (c.fResonance));
    seed (s.fatness, number<T> (c.fFatness));
    seed (s.gain, gain);
    s.lfoRate.set (number<T> (c.fLFORate));
    seed (s.depth, number<T> (c.fLFODepth));
    seed (s.mix, number<T> (c.fMix));
    s.mix.current = T (0);
    s.mode.set (this->toByte (number<T> (c.iMode)));
    // 0 goes with the LFO rate set above; the auto-wah sets 1 and offers no rate or sync
    // parameters.
    s.envelopeMode.set (0);

    // Written directly rather than through sync.setParameter, so neither rate callback is involved
    // while the object is being built.
    sync.syncOn = false;
    sync.tempo = T (120);
    sync.freeValue = T (0);
    sync.setSyncIndex (number<T> (c.iSyncIndex));
    this->configure();
}

template <typename T>
T ZEPH_NimboModFilter<T>::syncedRate() const noexcept
{
    const auto& c = nimboModFilterDefaults();
    return sync.syncedRateHz (number<T> (c.syncedRateMinimumHz), number<T> (c.syncedRateMaximumHz));
}

// Names are tried in order: the shared filter's, then the free rate, then whatever sync handles.
// Sync gets two callbacks, the first setting the tempo-derived rate and the second going back to
// the stored free value.
template <typename T>
void ZEPH_NimboModFilter<T>::setParameter (const juce::String& name, T value)
{
    if (this->setFilterParameter (name, value))
        return;
    if (name == "fLFORate")
    {
        // Taken even while synced: the synced rate returns with the next
        // sync, index or tempo value.
        sync.freeValue = value;
        this->settings.lfoRate.set (value);
    }
    else
        sync.setParameter (name, value, [this] { this->settings.lfoRate.set (syncedRate()); },
                           [this] { this->settings.lfoRate.set (sync.freeValue); });
}

template <typename T>
ZEPH_NimboAutoWah<T>::ZEPH_NimboAutoWah()
{
    const auto& c = nimboAutoWahDefaults();
    const T gain = this->gainFromDb (number<T> (c.gainConstantDb));
    this->parameters.clear();
    this->addParameter ("fFrequency", c.fFrequency);
    this->addParameter ("fResonance", c.fResonance);
    this->addParameter ("fFatness", c.fFatness);
    this->addParameter ("fGain_dB", juce::var (static_cast<double> (gain)));
    this->addParameter ("fLFODepth", c.fLFODepth);
    this->addParameter ("fMix", c.fMix);
    this->addParameter ("iMode", c.iMode);

    auto& s = this->settings;
    s.sampleRate.set (number<T> (c.nominalSampleRate));
    seed (s.frequency, number<T> (c.fFrequency));
    seed (s.resonance, number<T> (c.fResonance));
    seed (s.fatness, number<T> (c.fFatness));
    seed (s.gain, gain);
    seed (s.depth, number<T> (c.fLFODepth));
    seed (s.mix, number<T> (c.fMix));
    s.mix.current = T (0);
    s.mode.set (this->toByte (number<T> (c.iMode)));
    s.envelopeMode.set (1);
    // Must stay last: it hands the channel the values seeded above.
    this->configure();
}

template <typename T>
void ZEPH_NimboAutoWah<T>::setParameter (const juce::String& name, T value)
{
    // The result is dropped because no other handler follows; an unknown name changes nothing.
    this->setFilterParameter (name, value);
}

// Reports no value for any name, yet still overwrites the caller's variable with 0.
template <typename T>
bool ZEPH_NimboAutoWah<T>::queryValue (const juce::String& name, float& value)
{
    juce::ignoreUnused (name);
    value = 0.0f;
    return false;
}

// The member bodies live in this source file, so other files link against these instantiations;
// another sample type would need its own lines here.
template class NimboModFilterCore<float>;
template class NimboModFilterCore<double>;
template class ZEPH_NimboModFilter<float>;
template class ZEPH_NimboModFilter<double>;
template class ZEPH_NimboAutoWah<float>;
template class ZEPH_NimboAutoWah<double>;

void registerNimboModFilterCircuit()
{
    qv::fx::registerModel<nimbo_modfilter_ZEPH_circuit> ("nimbo_modfilter_ZEPH_circuit", "Nimbo Modulated Filter",
                                                         "ZEPHFXModels", "Nimbo ModFilter Circuit", "220621");
}

// Separate from the modulated filter's registration: calling one leaves the other circuit out of
// the registry.
void registerNimboAutoWahCircuit()
{
    qv::fx::registerModel<nimbo_autowah_ZEPH_circuit> ("nimbo_autowah_ZEPH_circuit", "Nimbo Autowah Filter",
                                                       "ZEPHFXModels", "Nimbo Autowah Circuit", "220622");
}
