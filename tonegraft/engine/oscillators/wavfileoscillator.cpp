/*
 * Decodes a WAV stream into memory in load, and process then copies blocks out of that memory. A
 * load first clears everything through empty, so an early return leaves an oscillator that plays
 * silence, with the reason kept in error. position is the read place that process moves on and
 * reset sets back.
 */
#include "tonegraft/engine/oscillators/wavfileoscillator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>

namespace kvtTG
{
template <typename T>
bool WavFileOscillator<T>::processSilence (T* buffer, int count)
{
    if (buffer != nullptr && count > 0)
        std::fill (buffer, buffer + count, T (0));
    return true;
}

template <typename T>
bool WavFileOscillator<T>::process (T* buffer, int count)
{
    if (buffer == nullptr || count <= 0)
        return true;
    if (finished || sampleCount == 0 || samples.size() < sampleCount)
        return processSilence (buffer, count);

    // With 5 samples, position 3 and a block of 8, looping copies 2, then 5, then 1 and leaves
    // position at 1. One-shot playback copies 2 and fills the other 6 with zeros. If the last
    // sample falls on the block's end, finished is set in the next block.
    uint64_t done = 0;
    const auto wanted = static_cast<uint64_t> (count);
    while (done < wanted)
    {
        if (position >= sampleCount)
        {
            if (loopMode == 1)
            {
                std::fill (buffer + done, buffer + wanted, T (0));
                finished = true;
                return true;
            }
            position = 0;
        }
        const uint64_t n = std::min (wanted - done, sampleCount - position);
        std::copy_n (samples.data() + position, n, buffer + done);
        position += n;
        done += n;
    }
    return true;
}

template <typename T>
void WavFileOscillator<T>::empty (int loop, WavReadError why)
{
    loopMode = loop;
    reset();
    samples.clear();
    // clear alone keeps the capacity; this asks for the old file's memory back before the next one
    // is allocated.
    samples.shrink_to_fit();
    sampleCount = 0;
    channels = 0;
    error = why;
}

template <typename T>
uint64_t WavFileOscillator<T>::load (const std::string& utf8Path, int loop)
{
    path = utf8Path;
    std::ifstream stream (std::filesystem::path (utf8Path), std::ios::binary);
    if (! stream.is_open())
    {
        empty (loop, WavReadError::cannotOpen);
        return 0;
    }
    return load (stream, loop);
}

template <typename T>
uint64_t WavFileOscillator<T>::load (std::istream& stream, int loop)
{
    // Whatever happens below, the oscillator never plays a half-replaced file.
    empty (loop, WavReadError::none);

    RiffWaveReader reader (stream);
    if (! reader.hasFormat())
    {
        error = reader.error;
        return 0;
    }

    std::vector<T> decoded;
    try
    {
        decoded.assign (reader.sampleCount, T (0));
    }
    catch (const std::bad_alloc&)
    {
        error = WavReadError::outOfMemory;
        return 0;
    }
    catch (const std::length_error&)
    {
        error = WavReadError::outOfMemory;
        return 0;
    }
    const uint64_t got = reader.readSamples (decoded.data(), 0, reader.sampleCount);
    error = reader.readError ? WavReadError::readFailed : reader.dataNotice;
    // Only what was really read plays: a failed read must not leave a tail
    // the file never filled.
    decoded.resize (got);

    // The playback fields are set last, once the decoded length is known.
    startFrame = 0;
    channels = reader.channels;
    samples = std::move (decoded);
    sampleCount = got;
    return sampleCount;
}

template class WavFileOscillator<float>;
} // namespace kvtTG
