/*
 * Passes the side-chain and main samples to envelopematch objects, one per channel, which carry
 * the envelopes from sample to sample. The parameters reach these objects through reset() alone,
 * which sets both up alike; the process methods then just call match(). Run reset() again whenever
 * new times or a new sample rate are to be heard.
 */
#include "circuits/effects/envelopematcher.h"

template <typename T>
envelopematcherbase<T>::envelopematcherbase (const juce::String& typeName, int suid, juce::ValueTree properties,
                                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->inputs[1].name = "InSideChain";
    this->outputs[0].name = "Out";
}

template <typename T>
void envelopematcherbase<T>::declareParameters()
{
    this->addParameter ("fEnvelopeMatchingAttackMs", 1.0, false);
    this->addParameter ("fEnvelopeMatchingReleaseMs", 10.0, false);
}

template <typename T>
bool envelopematcherbase<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);
    // The times are read at the next reset; holding the lock once keeps a
    // change from landing inside a block all the same.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    return false;
}

template <typename T>
void envelopematcherbase<T>::reset()
{
    const auto release = static_cast<float> (static_cast<double> (this->getParameterValue ("fEnvelopeMatchingReleaseMs")));
    const auto attack = static_cast<float> (static_cast<double> (this->getParameterValue ("fEnvelopeMatchingAttackMs")));
    const auto rate = static_cast<float> (this->sampleRate);
    // Both pairs get identical times and rate, so in stereo the channels differ only through their
    // signals.
    first.setup (0, attack, release, rate);
    second.setup (0, attack, release, rate);
}

template <typename T>
void envelopematcherbase<T>::processMono()
{
    // The side chain goes in first and the main signal second; swapped, the main level would be
    // imposed on the side chain.
    const T out = first.match (static_cast<T> (this->inputs[1].value[0]), static_cast<T> (this->inputs[0].value[0]));
    // The second pair is not advanced in mono, so its envelopes stay where the last stereo sample
    // or reset() left them.
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (out);
}

template <typename T>
void envelopematcherbase<T>::processStereo()
{
    const T left = first.match (static_cast<T> (this->inputs[1].value[0]), static_cast<T> (this->inputs[0].value[0]));
    const T right = second.match (static_cast<T> (this->inputs[1].value[1]), static_cast<T> (this->inputs[0].value[1]));
    this->outputs[0].value[0] = static_cast<float> (left);
    this->outputs[0].value[1] = static_cast<float> (right);
}

template <typename T>
envelopematcher<T>::~envelopematcher() = default;

template <typename T>
envelopematcher_stereo<T>::~envelopematcher_stereo() = default;

// The member templates are defined in this .cpp and the header declares these instances extern, so
// a further sample type needs its line in both places.
template class envelopematcherbase<float>;
template class envelopematcherbase<double>;
template class envelopematcher<float>;
template class envelopematcher<double>;
template class envelopematcher_stereo<float>;
template class envelopematcher_stereo<double>;
