#include "circuits/framework/standarddigital.h"

template <typename T>
standard_digital<T>::standard_digital (const juce::String& typeName,
                                       int suid,
                                       juce::ValueTree properties,
                                       jSimpleArchive* archive,
                                       jcModuleServices* module)
    : jcCircuit<T> (typeName, suid, std::move (properties), archive, module)
{
}

template <typename T>
juce::var standard_digital<T>::getOutputMeta (int, const juce::String& key)
{
    if (key != "outz")
        return {};

    // A module input stands for the source that feeds the module.
    if (this->typeName.contains ("moduleinput"))
        return 25000.0;

    // Digital circuits present the impedance of whatever drives them. A loop
    // of such circuits carries no information.
    const typename jcCircuit<T>::MetaRecursionGuard guard (this->metaQueryBusy);
    if (guard.isReentry())
        return {};

    const int pin = getImpedanceInput();
    if (pin < 0 || pin >= qv::kPinsPerSide)
        return {};
    return this->getInputSourceMeta (pin, "outz");
}

template <typename T>
bool standard_digital<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>") && value.toString() == "outz")
        this->sendMetaToOutputs ("outz");
    return false;
}

template class standard_digital<float>;
template class standard_digital<double>;
