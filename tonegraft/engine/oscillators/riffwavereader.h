#pragma once

// The RIFF/WAVE reader behind the WAV file oscillator. A WAV file is a
// player's own recording, so nothing in it is trusted: every count it
// declares is cut to the bytes the stream really holds, formats the decoder
// does not know are refused instead of guessed, and a read that fails part
// way says so instead of handing back a count of samples it never filled.
// It needs nothing but the standard library, so the fuzz target builds it on
// its own.

#include <cstdint>
#include <istream>
#include <vector>

namespace kvtTG
{
// Why a load gave fewer samples than the file promised, or none at all.
enum class WavReadError
{
    none,
    cannotOpen,        // the file could not be opened
    notRiffWave,       // no "RIFF" ... "WAVE" header
    damagedChunk,      // a chunk header could not be read or skipped
    zeroSizeChunk,     // a chunk of size 0
    missingFormat,     // no "fmt " chunk
    missingData,       // no "data" chunk
    unsupportedFormat, // not 8/16/24/32-bit PCM, 32/64-bit float, or no channels
    truncatedData,     // the data chunk declares more bytes than the file holds
    tooLong,           // more samples than the oscillator keeps; the first ones were loaded
    readFailed,        // the stream failed while the samples were read
    outOfMemory        // no room for the samples
};

// A short English text for a player's error message.
const char* describeWavReadError (WavReadError error) noexcept;

// How the samples are stored, decided once from the format chunk.
enum class WavSampleEncoding
{
    unsupported,
    unsigned8,
    signed16,
    signed24,
    signed32,
    float32,
    float64
};

struct RiffChunk
{
    uint32_t id = 0;          // the four characters as a big-endian number
    uint32_t size = 0;        // as declared
    uint64_t dataStart = 0;   // stream position of its first data byte
};

struct RiffWaveFormat
{
    uint16_t formatTag = 0;   // 1 integer PCM, 3 IEEE float, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extensionSize = 0;
    uint16_t subFormatTag = 0; // extensible files: the tag their sub-format GUID begins with
};

class RiffWaveReader
{
public:
    // The oscillator holds the whole file as floats: past 2^28 samples (a
    // gigabyte, some 45 minutes of stereo at 48 kHz) a file is no stimulus,
    // and only its first part is loaded.
    static constexpr uint64_t kMaxSamples = uint64_t { 1 } << 28;

    // Walks the chunks of the stream, which must be seekable. The reader
    // keeps a reference to the stream for readSamples.
    explicit RiffWaveReader (std::istream& stream);

    // A "fmt " and a "data" chunk were found and their format can be decoded.
    bool hasFormat() const noexcept { return encoding != WavSampleEncoding::unsupported && error == WavReadError::none; }

    // Decodes up to `count` samples (all channels interleaved) starting at
    // sample `first` into `destination`; returns how many it wrote. Integer
    // samples are scaled to [-1, 1); float samples that are not finite
    // become 0 and the rest are clipped to [-1, 1], as the converter would
    // clip them, so that nothing wild reaches a real amplifier. A failing
    // stream sets readError and ends the read at the last whole sample.
    uint64_t readSamples (float* destination, uint64_t first, uint64_t count);

    // Samples in the data chunk (all channels together), counted from the
    // bytes actually present and capped at kMaxSamples.
    uint64_t sampleCount = 0;
    uint64_t channels = 1;
    // Bytes per stored sample: 1, 2, 3, 4 or 8 once a format is known.
    uint32_t bytesPerSample = 0;

    RiffWaveFormat format;
    WavSampleEncoding encoding = WavSampleEncoding::unsupported;
    // Why the reader has no format.
    WavReadError error = WavReadError::none;
    // For a reader with a format: what about its data still lets it play
    // (truncatedData, tooLong).
    WavReadError dataNotice = WavReadError::none;
    // A readSamples call met a failing stream.
    bool readError = false;

    std::vector<RiffChunk> chunks;
    RiffChunk formatChunk;
    RiffChunk dataChunk;

    static constexpr uint32_t fourCC (char a, char b, char c, char d) noexcept
    {
        return (uint32_t (uint8_t (a)) << 24) | (uint32_t (uint8_t (b)) << 16) | (uint32_t (uint8_t (c)) << 8)
             | uint32_t (uint8_t (d));
    }

private:
    void walk();
    void readFormat();

    std::istream& stream;
    uint64_t fileLength = 0;
    uint64_t dataBytesPresent = 0;
};
} // namespace kvtTG
