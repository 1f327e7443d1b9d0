/*
 * Turns three pan knobs and a phase switch into per-channel delay, filtering and sign. Writes
 * reach setParameter, which reruns one update method; these leave their results in the delay
 * targets, the two filters and the output sign. For each stereo sample, processStereo sends each
 * side through its own delay line, then its own filter, then the sign. The volume pan has no stage
 * of its own, as it rides on the filters' output gains. reset must run before stereo processing,
 * since it sizes the lines and designs the filters.
 */
#include "circuits/effects/superpan.h"

#include "circuits/effects/chorusline.h"
#include "circuits/framework/dbgain.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kHaasSeconds = 0.030;
constexpr double kLowestCorner = 500.0;
} // namespace

template <typename T>
super_pan<T>::super_pan (const juce::String& typeName, int suid, juce::ValueTree properties,
                         jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
super_pan<T>::~super_pan() = default;

template <typename T>
double super_pan<T>::readKnob (const char* name)
{
    // std::max and std::min would pass a NaN straight through, so it is turned into the centre
    // position first.
    const double v = static_cast<double> (this->getParameterValue (name));
    return std::isnan (v) ? 0.0 : std::min (std::max (v, -1.0), 1.0);
}

template <typename T>
void super_pan<T>::updateHaas()
{
    glideLimit = static_cast<T> (kGlideLimit);
    const double b = readKnob ("fPanHaas");
    const double c = std::abs (b);
    const double fs = this->sampleRate;
    // The cube gives fine control near the centre. At 44100 Hz a knob of 0.5 gives 44100 * 0.125 *
    // 0.03 = 165 samples, and a knob of 1 gives 1323.
    const int32_t delay = fs > 0.0 ? static_cast<int32_t> (fs * c * c * c * kHaasSeconds) : 0;
    // The delay never reaches past the line (a rate below 10 Hz has no room).
    const int32_t kept = std::min (delay, std::max<int32_t> (lineLength - 1, 0));
    targetDelay[0] = b > 0.0 ? kept : 0;
    targetDelay[1] = b > 0.0 ? 0 : kept;
}

template <typename T>
void super_pan<T>::setOutputGain (genfilter<T>& filter, double dB)
{
    // The coefficients are worked out again only on a real change, so callers may pass the same
    // value freely.
    if (dB != filter.postGainDB)
    {
        filter.postGainDB = dB;
        filter.calculateCoefficients();
    }
}

template <typename T>
void super_pan<T>::setCorner (genfilter<T>& filter, double hz)
{
    if (hz != filter.frequency)
    {
        filter.frequency = hz;
        filter.calculateCoefficients();
    }
}

template <typename T>
void super_pan<T>::updateVolume()
{
    // Linear gains 1 - a and a, written as the filters' output gains in the
    // program's dB (8.656 per neper); 0 mutes.
    const double a = (readKnob ("fPanVolume") + 1.0) * 0.5;
    // A knob of 0.5 gives a = 0.75, so left plays at 0.25 and right at 0.75. The centre leaves
    // both at 0.5.
    setOutputGain (filters[0], qv::gainToDb (std::abs (1.0 - a)));
    setOutputGain (filters[1], qv::gainToDb (std::abs (a)));
}

template <typename T>
void super_pan<T>::updateFilter()
{
    const double a = readKnob ("fPanFilter");
    // The fourth root moves the corner quickly near the centre: a knob of 0.0625 already gives
    // 20000 - 0.5 * 19500 = 10250 Hz, and full travel gives 500 Hz. At 0, f equals the open
    // corner, so both sides stay open.
    const double f = kOpenCorner - std::sqrt (std::sqrt (std::abs (a))) * (kOpenCorner - kLowestCorner);
    setCorner (filters[0], a > 0.0 ? f : kOpenCorner);
    setCorner (filters[1], a > 0.0 ? kOpenCorner : f);
}

template <typename T>
void super_pan<T>::updatePhase()
{
    outputSign = static_cast<int> (this->getParameterValue ("iPhaseInvert")) != 0 ? T (-1) : T (1);
}

template <typename T>
bool super_pan<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);

    // The updates rewrite coefficients and targets that processStereo reads, so the lock is held
    // until the return. They take the knob from the stored parameter and not from value, so it
    // must be stored before this call.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "fPanVolume")
        updateVolume();
    else if (name == "fPanHaas")
        updateHaas();
    else if (name == "fPanFilter")
        updateFilter();
    else if (name == "iPhaseInvert")
        updatePhase();
    return false;
}

template <typename T>
void super_pan<T>::reset()
{
    const double fs = this->sampleRate;
    writePosition[0] = writePosition[1] = 0;
    // The delay starts from 0, so a Haas setting other than the centre glides in after a reset.
    currentDelay[0] = currentDelay[1] = 0;
    lineLength = std::max<int32_t> (1, fs > 0.0 ? static_cast<int32_t> (fs * 0.1) : 0);
    for (auto& line : lines)
        qv::effects::prepareLine (line, lineLength);

    for (auto& filter : filters)
    {
        filter.type = "lp";
        filter.frequency = kOpenCorner;
        filter.q = filter.q2 = 0.5;
        filter.gainDB = 0.0;
        filter.postGainDB = 0.0;
        filter.sampleRate = fs;
        filter.calculateCoefficients();
    }

    // The updates come last: updateHaas limits the delay by lineLength, and the volume and filter
    // setters compare against the fields set in the loop above.
    updateHaas();
    updateVolume();
    updateFilter();
    updatePhase();
}

// Clears the signal state only. The line length, delay targets and filter designs are left to
// reset.
template <typename T>
void super_pan<T>::sampleRateChanged()
{
    for (auto& filter : filters)
        for (int c = 0; c < 2; ++c)
            filter.x1[c] = filter.x2[c] = filter.y1[c] = filter.y2[c] = T (0);
    for (auto& line : lines)
        line.fill (T (0));
    writePosition[0] = writePosition[1] = 0;
    currentDelay[0] = currentDelay[1] = 0;
}

template <typename T>
void super_pan<T>::declareParameters()
{
    this->addParameter ("fPanVolume", 0.0, false);
    this->addParameter ("fPanHaas", 0.0, false);
    this->addParameter ("fPanFilter", 0.0, false);
    this->addParameter ("iPhaseInvert", 0, false);
}

template <typename T>
T super_pan<T>::processHaasChannel (T x, int channel) noexcept
{
    T& d = currentDelay[channel];
    T t = static_cast<T> (targetDelay[channel]);
    // One call moves the delay by at most glideLimit, and the last step lands exactly on the
    // target. Going from 0 to 165 samples takes 11000 calls, with fractional delays on the way.
    if (t - d > glideLimit)
        t = d + glideLimit;
    else if (t - d < -glideLimit)
        t = d - glideLimit;
    d = qv::effects::keepInsideLine (t, lineLength);

    auto& line = lines[channel];
    // The read comes before the write, so y can only hold input from earlier calls. Swapping them
    // would change what a given delay means.
    const T y = qv::effects::readLine (line, lineLength, writePosition[channel], d);
    qv::effects::writeLine (line, lineLength, writePosition[channel], x);
    return y;
}

template <typename T>
void super_pan<T>::processMono()
{
    const float x = this->inputs[0].value[0];
    this->outputs[0].value[0] = x;
    this->outputs[0].value[1] = x;
}

template <typename T>
void super_pan<T>::processStereo()
{
    const float* in = this->inputs[0].value;
    // Each side has its own filter object, so both use history slot 0.
    const T left = filters[0].processSample (processHaasChannel (static_cast<T> (in[0]), 0), 0) * outputSign;
    const T right = filters[1].processSample (processHaasChannel (static_cast<T> (in[1]), 1), 0) * outputSign;
    this->outputs[0].value[0] = static_cast<float> (left);
    this->outputs[0].value[1] = static_cast<float> (right);
}

// The member bodies are visible only here, so another sample type needs its own line here and in
// the header.
template class super_pan<float>;
template class super_pan<double>;
