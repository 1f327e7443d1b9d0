/*
 * Defines circuit types whose behaviour tests can observe or steer, and registers them under fixed
 * names in the registry. Constructors hand everything to the shared base and then only label pins.
 * A test calls the registration first, creates circuits by name, and drives them through
 * parameters and the mono or stereo process step, which copies one input to the output. Work
 * posted to the message thread runs only when the test drains the queue.
 */
#include "tests/support/testcircuits.h"

#include "circuits/framework/circuitregistry.h"
#include "tools/qv-netrun/netruntestcircuits.h"

#include <mutex>

namespace juce
{
// The Linux message loop's single step, which JUCE keeps internal.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qvtest
{
template <typename T>
probe<T>::probe (const juce::String& typeName, int suid, juce::ValueTree properties,
                 jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    inputs[0].name = "In";
    inputs[1].name = "InB";
    inputs[2].name = "vpp";
    outputs[0].name = "Out";
}

template <typename T>
bool probe<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // Recorded before the base sees it, so repeated and unknown names are kept too, in call order.
    // The base's own answer is dropped: the result depends on answerTrueFor alone.
    calls.push_back ({ name, value });
    standard_digital<T>::setParameter (name, value);
    return answerTrueFor.contains (name);
}

template <typename T>
juce::var probe<T>::getInputMeta (int, const juce::String& key)
{
    return key == "InZ" ? juce::var (1000.0) : juce::var();
}

template <typename T>
void probe<T>::processMono()
{
    // Mono reads channel 0 only and writes it to both output channels, so an input of {0.5, 0.2}
    // gives {0.5, 0.5}.
    outputs[0].value[0] = outputs[0].value[1] = inputs[0].value[0];
}

template <typename T>
void probe<T>::processStereo()
{
    outputs[0].value[0] = inputs[0].value[0];
    outputs[0].value[1] = inputs[0].value[1];
}

template <typename T>
twin<T>::twin (const juce::String& typeName, int suid, juce::ValueTree properties,
               jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    // Input 1 gets no name here. The members need this-> because they belong to a dependent base
    // and this class has no using declarations for them, unlike probe.
    this->inputs[0].name = "In";
    this->inputs[2].name = "Out";
    this->outputs[0].name = "Out";
    this->outputs[1].name = "Aux";
}

template <typename T>
selector<T>::selector (const juce::String& typeName, int suid, juce::ValueTree properties,
                       jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InA";
    this->inputs[1].name = "InB";
    this->outputs[0].name = "Out";
}

template <typename T>
bool selector<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name == "iSelect")
    {
        this->sendMetaToOutputs ("outz");
        return true; // the processing order follows the selected input
    }
    return standard_digital<T>::setParameter (name, value);
}

template <typename T>
void selector<T>::processMono()
{
    // Only 1 picks the second input; every other value, such as 0, 2 or -1, reads the first, so
    // the index stays within the two named inputs.
    const float* in = this->inputs[getSelectedInput() == 1 ? 1 : 0].value;
    this->outputs[0].value[0] = this->outputs[0].value[1] = in[0];
}

template <typename T>
void selector<T>::processStereo()
{
    const float* in = this->inputs[getSelectedInput() == 1 ? 1 : 0].value;
    this->outputs[0].value[0] = in[0];
    this->outputs[0].value[1] = in[1];
}

// The member templates are defined in this source file, so other translation units can link only
// against the sample types instantiated here.
template class probe<float>;
template class probe<double>;
template class twin<float>;
template class twin<double>;
template class selector<float>;
template class selector<double>;

namespace
{
void describeTest (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "test";
    category = "";
    description = "A circuit of the tests.";
    date = "240101";
}
} // namespace

void registerTestCircuits()
{
    static std::once_flag registered;
    std::call_once (registered, [] {
        qv::registerNetrunTestCircuits();
        circuitRegistry::add (circuitregistryentry ("qvtest probe", &qv::createCircuit<probe<float>>,
                                                    &qv::createCircuit<probe<double>>, &describeTest));
        circuitRegistry::add (circuitregistryentry ("qvtest twin", &qv::createCircuit<twin<float>>,
                                                    &qv::createCircuit<twin<double>>, &describeTest));
        circuitRegistry::add (circuitregistryentry ("qvtest switch", &qv::createCircuit<selector<float>>,
                                                    &qv::createCircuit<selector<double>>, &describeTest));
    });
}

void pumpMessages()
{
    // Passing true makes the call return false on an empty queue instead of waiting. Messages
    // posted by a handler during the loop are delivered as well, so a handler that always posts
    // another would keep this from returning.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace qvtest
