#include "profiling/parametermatrix.h"

template <typename T>
parameter_matrix<T>::parameter_matrix (const juce::String& typeName, int suid, juce::ValueTree properties,
                                       jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
bool parameter_matrix<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // The plain circuit's answer, skipping the digital base's "outz" relay.
    return II_circuit::setParameter (name, value);
}

template class parameter_matrix<float>;
template class parameter_matrix<double>;
