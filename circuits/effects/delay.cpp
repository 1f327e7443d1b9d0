#include "circuits/effects/delay.h"

#include "circuits/effects/chorusline.h"

#include <algorithm>
#include <cmath>

namespace
{
// The longest line any rate gets: 5000 ms at 768 kHz.
constexpr int32_t kMaxLineSamples = 5000 * 768;
} // namespace

template <typename T>
delay_circuit<T>::delay_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                                 jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
delay_circuit<T>::~delay_circuit() = default;

template <typename T>
void delay_circuit<T>::allocateLines()
{
    writePosition[0] = writePosition[1] = 0;
    currentDelay[0] = currentDelay[1] = 0;
    double ms = static_cast<double> (this->getParameterValue ("fDelayLineAllocateMS"));
    ms = std::isnan (ms) ? 1.0 : std::min (std::max (ms, 1.0), 5000.0);
    lineLength = std::max<int32_t> (1, qv::effects::samplesOfMilliseconds (ms, this->sampleRate, 0, kMaxLineSamples));
    for (auto& line : lines)
        qv::effects::prepareLine (line, lineLength);
}

template <typename T>
double delay_circuit<T>::requestedMilliseconds()
{
    const double ms = static_cast<double> (this->getParameterValue ("fDelayLineCurrentMS"));
    if (static_cast<int> (this->getParameterValue ("iSync")) != 1)
        return ms;

    // Synced: the note at the host tempo, while there is one.
    const double tempo = static_cast<double> (this->getParameterValue ("fTempo"));
    if (! (tempo > 0.0) || ! std::isfinite (tempo))
        return ms;
    const float beats = qv::effects::beatsOfSyncIndex (static_cast<int> (this->getParameterValue ("iSyncIndex")));
    return qv::effects::noteMilliseconds (tempo, beats);
}

template <typename T>
void delay_circuit<T>::updateDelayTime()
{
    // At least one sample; at most the line (a line of one sample holds 0).
    const int32_t top = std::max<int32_t> (lineLength - 1, 0);
    targetDelay = std::min (qv::effects::samplesOfMilliseconds (requestedMilliseconds(), this->sampleRate, 1,
                                                                kMaxLineSamples),
                            top);
}

template <typename T>
void delay_circuit<T>::updatePhase()
{
    outputSign = static_cast<int> (this->getParameterValue ("iPhaseInvert")) != 0 ? T (-1) : T (1);
}

template <typename T>
bool delay_circuit<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "fDelayLineAllocateMS")
    {
        allocateLines();
        // A shorter line never keeps a longer target.
        targetDelay = std::min (targetDelay, std::max<int32_t> (lineLength - 1, 0));
    }
    else if (name == "fDelayLineCurrentMS" || name == "iSync" || name == "iSyncIndex" || name == "fTempo")
        updateDelayTime();
    else if (name == "iPhaseInvert")
        updatePhase();
    return false;
}

template <typename T>
void delay_circuit<T>::reset()
{
    allocateLines();
    updateDelayTime();
    updatePhase();
    glideLimit = static_cast<T> (kGlideLimit);
}

template <typename T>
void delay_circuit<T>::sampleRateChanged()
{
    writePosition[0] = writePosition[1] = 0;
    currentDelay[0] = currentDelay[1] = 0;
    for (auto& line : lines)
        line.fill (T (0));
}

template <typename T>
void delay_circuit<T>::declareParameters()
{
    this->addParameter ("fDelayLineAllocateMS", 100.0, false);
    this->addParameter ("fDelayLineCurrentMS", 0.0, false);
    this->addParameter ("iPhaseInvert", 0, false);
    this->addParameter ("iSync", 0, false);
    this->addParameter ("iSyncIndex", 0, false);
}

template <typename T>
T delay_circuit<T>::processChannel (T x, int channel) noexcept
{
    T& d = currentDelay[channel];
    T t = static_cast<T> (targetDelay);
    if (t - d > glideLimit)
        t = d + glideLimit;
    else if (t - d < -glideLimit)
        t = d - glideLimit;
    d = qv::effects::keepInsideLine (t, lineLength);

    auto& line = lines[channel];
    const T y = qv::effects::readLine (line, lineLength, writePosition[channel], d) * outputSign;
    qv::effects::writeLine (line, lineLength, writePosition[channel], x);
    return y;
}

template <typename T>
void delay_circuit<T>::processMono()
{
    const float y = static_cast<float> (processChannel (static_cast<T> (this->inputs[0].value[0]), 0));
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <typename T>
void delay_circuit<T>::processStereo()
{
    const float* in = this->inputs[0].value;
    const float right = static_cast<float> (processChannel (static_cast<T> (in[1]), 1));
    const float left = static_cast<float> (processChannel (static_cast<T> (in[0]), 0));
    this->outputs[0].value[0] = left;
    this->outputs[0].value[1] = right;
}

template class delay_circuit<float>;
template class delay_circuit<double>;
