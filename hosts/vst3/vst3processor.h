#pragma once

#include "engine/audioprocessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The processor as JUCE's VST3 wrapper holds it. Its one addition is the
// audio-processor interface the host is handed: the wrapper's own, behind a
// stage that fits the channels a host passes to the layout the plug-in holds
// (two inputs into a mono one: the first; one into a stereo one: it on both)
// and plays a block larger than the host announced in pieces of the
// announced size. The wrapper blanks every block whose channel count
// differs from its layout, and copies every block into buffers of the
// announced size before the processor sees it, so a larger one would be
// written past their end.
class jVst3AudioProcessor : public jAudioProcessor, public juce::VST3ClientExtensions
{
public:
    jVst3AudioProcessor();
    ~jVst3AudioProcessor() override;

    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override;

private:
    struct BlockSplitter;
    std::unique_ptr<BlockSplitter> splitter;
};
