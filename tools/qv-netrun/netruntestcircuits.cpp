#include "tools/qv-netrun/netruntestcircuits.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/dbgain.h"
#include "engine/circuitregistryfill.h"

#include <mutex>

namespace qv
{
template <typename T>
netrun_testgain<T>::netrun_testgain (const juce::String& typeName,
                                     int suid,
                                     juce::ValueTree properties,
                                     jSimpleArchive* archive,
                                     jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
void netrun_testgain<T>::declareParameters()
{
    this->addParameter ("fGainDB", 0.0, false);
}

template <typename T>
void netrun_testgain<T>::updateGain()
{
    gain = static_cast<T> (dbToGain (static_cast<double> (this->getParameterValue ("fGainDB"))));
}

template <typename T>
void netrun_testgain<T>::reset()
{
    updateGain();
}

template <typename T>
bool netrun_testgain<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name == "fGainDB")
    {
        const ScopedOptionalLock lock (this->audioLock);
        updateGain();
        return false;
    }
    return standard_digital<T>::setParameter (name, value);
}

template <typename T>
SampleEntry netrun_testgain<T>::getKernel (bool mono)
{
    return this->template standardKernel<netrun_testgain> (mono);
}

template <typename T>
void netrun_testgain<T>::processMono()
{
    const float* in = this->inputs[0].value;
    const auto y = static_cast<float> (gain * static_cast<T> (in[0]));
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <typename T>
void netrun_testgain<T>::processStereo()
{
    const float* in = this->inputs[0].value;
    this->outputs[0].value[0] = static_cast<float> (gain * static_cast<T> (in[0]));
    this->outputs[0].value[1] = static_cast<float> (gain * static_cast<T> (in[1]));
}

template class netrun_testgain<float>;
template class netrun_testgain<double>;

namespace
{
void describeTestGain (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "test gain";
    category = "";
    description = "A gain stage for tests.";
    date = "240101";
}
} // namespace

void registerNetrunTestCircuits()
{
    static std::once_flag registered;
    std::call_once (registered, [] {
        fillCircuitRegistry();
        circuitRegistry::add (circuitregistryentry (kTestGainType,
                                                    &createCircuit<netrun_testgain<float>>,
                                                    &createCircuit<netrun_testgain<double>>,
                                                    &describeTestGain));
    });
}
} // namespace qv
