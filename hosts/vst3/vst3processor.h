#pragma once

#include "engine/audioprocessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The processor as JUCE's VST3 wrapper holds it. Its one addition is the
// audio-processor interface the host is handed: the wrapper's own, behind a
// splitter that plays a block larger than the host announced in pieces of
// the announced size. The wrapper copies every block into buffers of that
// size before the processor sees it, so a larger one would be written past
// their end.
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
