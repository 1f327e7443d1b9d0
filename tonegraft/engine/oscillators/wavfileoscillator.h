#pragma once

// Plays a recorded WAV file into the device under test, sample for sample:
// the waveform capture test compares the device's answer with the file, so
// there is no rate conversion and no gain, and a multi-channel file plays its
// interleaved samples in file order as one stream.

#include "tonegraft/engine/oscillators/riffwavereader.h"
#include "tonegraft/engine/oscillators/signalgenerator.h"

#include <cstdint>
#include <istream>
#include <string>
#include <type_traits>
#include <vector>

namespace kvtTG
{
template <typename T>
class WavFileOscillator : public TGSignalGenerator<T>
{
    static_assert (std::is_same_v<T, float>, "the reader decodes to float");

public:
    // Rewinds, and lets a one-shot playback that reached its end play again.
    void reset() override
    {
        startFrame = 0;
        position = 0;
        finished = false;
    }

    // A plain copy: no file access and no allocation, so it is safe on the
    // audio thread. One-shot playback is exactly 0 after the last sample;
    // looped playback goes on with sample 0, also within one block.
    bool process (T* buffer, int count) override;

    virtual bool processSilence (T* buffer, int count);

    // Decodes the whole file into memory and rewinds; returns the number of
    // samples loaded, 0 when nothing could be (the oscillator then plays
    // silence). `loop` 1 plays once, anything else loops. Opens, allocates
    // and reads: never on the audio thread, and never while process runs.
    // A file that promises more than it holds loads what it holds;
    // lastError says why a load gave less than the file promised.
    uint64_t load (const std::string& utf8Path, int loop);

    // The same from an open, seekable stream (`path` stays as it was).
    uint64_t load (std::istream& stream, int loop);

    WavReadError lastError() const noexcept { return error; }
    const char* lastErrorText() const noexcept { return describeWavReadError (error); }

    std::string path;
    std::vector<T> samples;
    uint64_t startFrame = 0;
    uint64_t sampleCount = 0;
    uint64_t position = 0;
    uint64_t channels = 0;
    bool finished = false;
    int32_t loopMode = 1;

private:
    void empty (int loop, WavReadError why);

    WavReadError error = WavReadError::none;
};

extern template class WavFileOscillator<float>;
} // namespace kvtTG
