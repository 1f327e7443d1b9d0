#include "engine/audioprocessor.h"

#include <new>

// The factory JUCE's plug-in wrappers call for every new instance. A failed
// allocation answers null, which the wrapper reports to its host.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    try
    {
        return new jAudioProcessor();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
