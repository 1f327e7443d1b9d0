/*
 * Turns four parameters into two filters and a clip level, then hands each sample to
 * processChannel with its channel number. All the derived values come from updateFilters, which
 * recomputes them together, so a change to one parameter cannot leave the others out of step. It
 * is called by reset and, under the audio lock, by setParameter.
 */
#include "circuits/digital/solidstatepoweramp.h"

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/dbgain.h"

#include <algorithm>
#include <cmath>

namespace
{
// The same constants serve to declare, recognise and read the parameters, so a name changed here
// changes in all three places.
const char* const kWatts = "fWatts";
const char* const kHighPassHz = "fHpHz";
const char* const kLowPassHz = "fLpHz";
const char* const kAmplificationDb = "fAmplificationDb";

// Besides being declared as defaults, the two corner frequencies are the fallbacks updateFilters
// uses when a stored corner is not finite.
constexpr double kDefaultWatts = 500.0;
constexpr double kDefaultHighPassHz = 10.0;
constexpr double kDefaultLowPassHz = 100000.0;
constexpr double kDefaultAmplificationDb = 34.0;

// The output stage never opens beyond this corner, whatever is asked.
constexpr double kLowPassCeilingHz = 15000.0;
// Rated power to peak rail: sqrt(2) (as 1.41) times the rms voltage of
// 1 W, scaled to the model's level.
constexpr double kRailPerWatt = 1.41 * 0.125;
// A post gain below -998 dB mutes the high-pass.
constexpr double kMutedDb = -999.0;
} // namespace

template <typename T>
solidstate_poweramp<T>::solidstate_poweramp (const juce::String& typeName, int suid, juce::ValueTree properties,
                                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
void solidstate_poweramp<T>::sampleRateChanged()
{
    // Empties the filter memory of both channels; the coefficients for a new rate come from
    // updateFilters, not from here.
    for (auto* filter : { &highPass, &lowPass })
        for (int c = 0; c < 2; ++c)
            filter->y2[c] = filter->y1[c] = filter->x2[c] = filter->x1[c] = T (0);
}

template <typename T>
bool solidstate_poweramp<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // Foreign names leave before the lock is taken. For the four own names `value` is not used:
    // updateFilters reads the stored parameters, which must already hold the change.
    if (name != kWatts && name != kHighPassHz && name != kLowPassHz && name != kAmplificationDb)
        return standard_digital<T>::setParameter (name, value);

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    updateFilters();
    return false;
}

template <typename T>
void solidstate_poweramp<T>::reset()
{
    updateFilters();
}

template <typename T>
void solidstate_poweramp<T>::declareParameters()
{
    this->addParameter (kWatts, kDefaultWatts, false);
    this->addParameter (kHighPassHz, kDefaultHighPassHz, false);
    this->addParameter (kLowPassHz, kDefaultLowPassHz, false);
    this->addParameter (kAmplificationDb, kDefaultAmplificationDb, false);
}

template <typename T>
void solidstate_poweramp<T>::updateFilters()
{
    const double rate = this->sampleRate;
    const double watts = static_cast<double> (this->getParameterValue (kWatts));
    const double highPassHz = qv::digital::finiteOr (static_cast<double> (this->getParameterValue (kHighPassHz)),
                                                     kDefaultHighPassHz);
    const double lowPassHz = qv::digital::finiteOr (static_cast<double> (this->getParameterValue (kLowPassHz)),
                                                    kDefaultLowPassHz);
    double amplificationDb = static_cast<double> (this->getParameterValue (kAmplificationDb));

    // A gain that is not a number, or too large for T, would fill the whole
    // chain with infinities: the amp mutes instead.
    if (! std::isfinite (amplificationDb) || ! std::isfinite (static_cast<T> (qv::dbToGain (amplificationDb))))
        amplificationDb = kMutedDb;

    // The amplification rides on the high-pass as its post gain; the default 34 dB is a factor of
    // about 50.8 on the dbToGain scale. The corner is set first, so that calculateCoefficients
    // works with the new one. Comparing afterwards skips a second calculation when the gain
    // already matches, and restores the gain should setHighPass have altered it.
    highPass.setHighPass (rate, highPassHz, 0.5);
    if (amplificationDb != highPass.postGainDB)
    {
        highPass.postGainDB = amplificationDb;
        highPass.calculateCoefficients();
    }

    // The default of 100000 Hz therefore runs at 15000 Hz, and the parameter has an effect only
    // below that.
    lowPass.setLowPass (rate, std::min (lowPassHz, kLowPassCeilingHz), 0.5);

    // A negative or undefined power leaves no rail at all, never an inverted one.
    const double rail = qv::digital::finiteOr (watts, 0.0) * kRailPerWatt;
    clipLevel = static_cast<T> (rail > 0.0 ? rail : 0.0);
}

template <typename T>
void solidstate_poweramp<T>::processMono()
{
    // Only the state of channel 0 advances in mono, and both outputs carry its result.
    const T y = processChannel (static_cast<T> (this->inputs[0].value[0]), 0);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void solidstate_poweramp<T>::processStereo()
{
    // Both channels are computed before either output is written; they share coefficients and clip
    // level but use their own filter history.
    const T left = processChannel (static_cast<T> (this->inputs[0].value[0]), 0);
    const T right = processChannel (static_cast<T> (this->inputs[0].value[1]), 1);
    this->outputs[0].value[0] = static_cast<float> (left);
    this->outputs[0].value[1] = static_cast<float> (right);
}

// The float and double versions are generated here, where the member definitions are visible.
template class solidstate_poweramp<float>;
template class solidstate_poweramp<double>;
