// libFuzzer target for the Ogg Opus reader: the input is offered as an Opus
// stream; when a reader comes out, it is read forward block by block (up to a
// bounded amount), across its end, and backwards to a position the input
// chooses, so that seeking and refilling run on damaged streams too.

#include "circuits/convolution/audioformats.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    OggOpusAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    if (reader == nullptr)
        return 0;

    // The claimed length may be up to the reader's cap: decoding all of it
    // for every input would starve the search.
    constexpr juce::int64 kMostDecoded = 48000 * 4;
    constexpr int kBlock = 1500; // not a divisor of the reservoir size
    const int channels = static_cast<int> (reader->numChannels);
    if (channels < 1 || channels > 2 || reader->sampleRate != 48000.0 || reader->lengthInSamples < 0)
        __builtin_trap();

    juce::AudioBuffer<float> block (channels, kBlock);
    const juce::int64 length = reader->lengthInSamples;
    const juce::int64 forward = std::min (length, kMostDecoded);
    for (juce::int64 at = 0; at < forward; at += kBlock)
        reader->read (&block, 0, kBlock, at, true, channels > 1);

    // Across the end, wholly after it and before the start.
    reader->read (&block, 0, kBlock, std::max<juce::int64> (0, length - kBlock / 2), true, channels > 1);
    reader->read (&block, 0, kBlock, length + 10, true, channels > 1);
    if (block.getMagnitude (0, kBlock) != 0.0f)
        __builtin_trap(); // after the end there is only silence
    reader->read (&block, 0, kBlock, -kBlock / 3, true, channels > 1);

    // Backwards, to a place taken from the input's last bytes.
    if (length > 0 && size >= 4)
    {
        const uint32_t pick = uint32_t (data[size - 1]) | (uint32_t (data[size - 2]) << 8)
                              | (uint32_t (data[size - 3]) << 16) | (uint32_t (data[size - 4]) << 24);
        reader->read (&block, 0, kBlock, juce::int64 (pick % uint64_t (length)), true, channels > 1);
        reader->read (&block, 0, kBlock, 0, true, channels > 1);
    }
    return 0;
}
