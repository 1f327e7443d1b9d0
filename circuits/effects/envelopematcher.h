#pragma once

#include "circuits/effects/pitchengine.h"
#include "circuits/framework/standarddigital.h"

// Imposes the level contour of a side chain on the main signal: every output
// sample is the main input scaled by the side chain's envelope over the main
// input's envelope, without a limit either way. Silence on either input
// gives silence.
//
// Pins: input 0 "In" (main), input 1 "InSideChain", output 0 "Out".
// Parameters: "fEnvelopeMatchingAttackMs" (1; 0.001 .. 1000) and
// "fEnvelopeMatchingReleaseMs" (10; 0.1 .. 10000), the times in which a
// rising or falling envelope halves its distance to the magnitude. Both
// take effect at the next reset, which also restarts the envelopes.
//
// The mono routine uses the first envelope pair and writes its result to
// both channels; the stereo routine runs the left channel on the first pair
// and the right on the second.
template <typename T>
class envelopematcherbase : public standard_digital<T>
{
public:
    envelopematcherbase (const juce::String& typeName, int suid, juce::ValueTree properties,
                         jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    const envelopematch<T>& getFirstState() const noexcept { return first; }
    const envelopematch<T>& getSecondState() const noexcept { return second; }

private:
    envelopematch<T> first;
    envelopematch<T> second;
};

template <typename T>
class envelopematcher : public envelopematcherbase<T>
{
public:
    using envelopematcherbase<T>::envelopematcherbase;
    ~envelopematcher() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<envelopematcher> (mono); }
};

// The same circuit under the name of its stereo variant.
template <typename T>
class envelopematcher_stereo : public envelopematcherbase<T>
{
public:
    using envelopematcherbase<T>::envelopematcherbase;
    ~envelopematcher_stereo() override;
    qv::SampleEntry getKernel (bool mono) override
    {
        return this->template standardKernel<envelopematcher_stereo> (mono);
    }
};

extern template class envelopematcherbase<float>;
extern template class envelopematcherbase<double>;
extern template class envelopematcher<float>;
extern template class envelopematcher<double>;
extern template class envelopematcher_stereo<float>;
extern template class envelopematcher_stereo<double>;
