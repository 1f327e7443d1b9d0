/*
 * Parses a RIFF/WAVE stream and decodes its samples to floats. Construction does all the parsing:
 * the chunk walk records where the first format and data chunks lie, and only if that leaves no
 * error is the format chunk turned into an encoding, a sample width and a sample count. Later
 * reads rest on those fields, seek to the requested sample and decode block by block into the
 * caller's buffer. Problems are reported through the error, notice and read-error fields, so a
 * caller checks these as well as the returned count.
 */
#include "tonegraft/engine/oscillators/riffwavereader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kvtTG
{
namespace
{
constexpr uint32_t kRiff = RiffWaveReader::fourCC ('R', 'I', 'F', 'F');
constexpr uint32_t kWave = RiffWaveReader::fourCC ('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = RiffWaveReader::fourCC ('f', 'm', 't', ' ');
constexpr uint32_t kData = RiffWaveReader::fourCC ('d', 'a', 't', 'a');

// The chunk list is there to tell what a file held; a hostile file of
// millions of one-byte chunks must not turn it into a second copy of itself.
constexpr size_t kMaxListedChunks = 256;

// Reads four bytes; fewer than four count as 0 and clear `ok`.
uint32_t read32 (std::istream& s, bool bigEndian, bool& ok)
{
    unsigned char b[4] = {};
    s.read (reinterpret_cast<char*> (b), 4);
    // The flag is only ever cleared here, so a caller can make several reads in a row and test it
    // once at the end.
    if (s.gcount() != 4)
    {
        ok = false;
        return 0;
    }
    if (bigEndian)
        return (uint32_t (b[0]) << 24) | (uint32_t (b[1]) << 16) | (uint32_t (b[2]) << 8) | uint32_t (b[3]);
    return (uint32_t (b[3]) << 24) | (uint32_t (b[2]) << 16) | (uint32_t (b[1]) << 8) | uint32_t (b[0]);
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of the pointer
// matters: bytes 34 12 (hex) give 0x1234.
uint16_t le16 (const unsigned char* p) noexcept { return uint16_t (p[0] | (p[1] << 8)); }
uint32_t le32 (const unsigned char* p) noexcept
{
    return uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16) | (uint32_t (p[3]) << 24);
}

float tame (double v) noexcept
{
    // Tested before the clamp, because a NaN passes through std::clamp unchanged. Infinities also
    // become 0 rather than full scale.
    if (! std::isfinite (v))
        return 0.0f;
    return static_cast<float> (std::clamp (v, -1.0, 1.0));
}

// Does no bounds checking: the caller guarantees n whole samples at `in` and room for n floats at
// `out`.
void decode (WavSampleEncoding encoding, const unsigned char* in, uint64_t n, float* out) noexcept
{
    switch (encoding)
    {
        case WavSampleEncoding::unsigned8:
            // Unsigned bytes have their midpoint at 128: 0 gives -1, 128 gives 0 and 255 gives
            // 0.9921875.
            for (uint64_t i = 0; i < n; ++i)
                out[i] = static_cast<float> ((int (in[i]) - 128) * (1.0 / 128.0));
            break;
        case WavSampleEncoding::signed16:
            for (uint64_t i = 0; i < n; ++i, in += 2)
                out[i] = static_cast<float> (int16_t (le16 (in)) * (1.0 / 32768.0));
            break;
        case WavSampleEncoding::signed24:
            for (uint64_t i = 0; i < n; ++i, in += 3)
            {
                // Into the top of 32 bits, so the sign comes along.
                const auto v = int32_t ((uint32_t (in[0]) << 8) | (uint32_t (in[1]) << 16) | (uint32_t (in[2]) << 24));
                // For bytes FF FF FF the shifted value is 0xFFFFFF00, or -256, and -256 / 2^31 is
                // -1 / 2^23, one 24-bit step below zero.
                out[i] = static_cast<float> (v * (1.0 / 2147483648.0));
            }
            break;
        case WavSampleEncoding::signed32:
            for (uint64_t i = 0; i < n; ++i, in += 4)
                out[i] = static_cast<float> (int32_t (le32 (in)) * (1.0 / 2147483648.0));
            break;
        case WavSampleEncoding::float32:
            for (uint64_t i = 0; i < n; ++i, in += 4)
            {
                const uint32_t bits = le32 (in);
                float f;
                // Copying the bits reinterprets them as a float without breaking the aliasing
                // rules a pointer cast would.
                std::memcpy (&f, &bits, sizeof f);
                out[i] = tame (f);
            }
            break;
        case WavSampleEncoding::float64:
            for (uint64_t i = 0; i < n; ++i, in += 8)
            {
                const uint64_t bits = uint64_t (le32 (in)) | (uint64_t (le32 (in + 4)) << 32);
                double d;
                std::memcpy (&d, &bits, sizeof d);
                out[i] = tame (d);
            }
            break;
        case WavSampleEncoding::unsupported:
            break;
    }
}
} // namespace

const char* describeWavReadError (WavReadError error) noexcept
{
    switch (error)
    {
        case WavReadError::none: return "";
        case WavReadError::cannotOpen: return "The WAV file could not be opened.";
        case WavReadError::notRiffWave: return "The file is not a WAV file.";
        case WavReadError::damagedChunk: return "The WAV file is damaged.";
        case WavReadError::zeroSizeChunk: return "The WAV file holds an empty chunk.";
        case WavReadError::missingFormat: return "The WAV file has no format chunk.";
        case WavReadError::missingData: return "The WAV file has no audio data.";
        case WavReadError::unsupportedFormat: return "The WAV file's sample format is not supported.";
        case WavReadError::truncatedData: return "The WAV file is shorter than its header says; the rest plays as silence.";
        case WavReadError::tooLong: return "The WAV file is too long; only its beginning was loaded.";
        case WavReadError::readFailed: return "The WAV file could not be read to the end.";
        case WavReadError::outOfMemory: return "There is not enough memory for the WAV file.";
    }
    return "";
}

RiffWaveReader::RiffWaveReader (std::istream& s) : stream (s)
{
    // The order is fixed: reading the format needs both chunk records, which are filled in only
    // when the walk ends without an error.
    walk();
    if (error == WavReadError::none)
        readFormat();
}

void RiffWaveReader::walk()
{
    // The stream may arrive with a failure flag set, and a seek does nothing while one is.
    stream.clear();
    stream.seekg (0, std::ios::end);
    const auto end = stream.tellg();
    stream.seekg (0, std::ios::beg);
    if (end < 0 || ! stream)
    {
        error = WavReadError::cannotOpen;
        return;
    }
    fileLength = static_cast<uint64_t> (end);

    bool ok = true;
    // Tags are read big-endian to match the fourCC constants; sizes in a RIFF file are
    // little-endian.
    const uint32_t riff = read32 (stream, true, ok);
    read32 (stream, false, ok); // the RIFF size says nothing the chunks don't
    const uint32_t form = read32 (stream, true, ok);
    if (! ok || riff != kRiff || form != kWave)
    {
        error = WavReadError::notRiffWave;
        return;
    }

    bool haveFormat = false;
    bool haveData = false;
    uint64_t position = 12;
    // Both chunks found ends the walk: what a writer left after the data
    // (a trailing empty chunk, a cut-off tag) is no reason to refuse the audio.
    while (position + 4 < fileLength && ! (haveFormat && haveData))
    {
        // The loop is entered only with more than four bytes left, so a tail of up to four bytes
        // is ignored. With five to seven left, the size field comes up short and the file counts
        // as damaged.
        stream.clear();
        stream.seekg (static_cast<std::streamoff> (position));
        ok = bool (stream);
        RiffChunk chunk;
        chunk.id = read32 (stream, true, ok);
        chunk.size = read32 (stream, false, ok);
        if (! ok)
        {
            error = WavReadError::damagedChunk;
            return;
        }
        if (chunk.size == 0)
        {
            error = WavReadError::zeroSizeChunk;
            return;
        }
        // The next header is sought from here, after the data and a pad byte if the size is odd:
        // data at 20 with size 5 puts it at 26. The sum is 64-bit, so a huge declared size cannot
        // wrap it.
        chunk.dataStart = position + 8;
        // The cap limits the list only; format and data chunks beyond it are still found.
        if (chunks.size() < kMaxListedChunks)
            chunks.push_back (chunk);
        if (chunk.id == kFmt && ! haveFormat)
        {
            formatChunk = chunk;
            haveFormat = true;
        }
        else if (chunk.id == kData && ! haveData)
        {
            dataChunk = chunk;
            haveData = true;
        }
        // A chunk that runs past the end (a cut-off recording) ends the walk.
        position = chunk.dataStart + chunk.size + (chunk.size & 1u);
    }

    if (! haveFormat)
        error = WavReadError::missingFormat;
    else if (! haveData)
        error = WavReadError::missingData;
}

void RiffWaveReader::readFormat()
{
    // Room for the extensible layout; shorter chunks read as zeros beyond
    // their end.
    std::array<unsigned char, 40> bytes {};
    // Guards the unsigned subtraction, which would wrap to a huge number if the chunk started at
    // or past the end.
    const uint64_t present = formatChunk.dataStart < fileLength ? fileLength - formatChunk.dataStart : 0;
    if (present < formatChunk.size)
    {
        // Cut off by the end of the file: its fields cannot be trusted.
        error = WavReadError::damagedChunk;
        return;
    }
    const auto want = static_cast<std::streamsize> (std::min<uint64_t> ({ formatChunk.size, bytes.size(), present }));
    stream.clear();
    stream.seekg (static_cast<std::streamoff> (formatChunk.dataStart));
    stream.read (reinterpret_cast<char*> (bytes.data()), want);
    if (! stream || stream.gcount() != want)
    {
        error = WavReadError::damagedChunk;
        return;
    }

    format.formatTag = le16 (&bytes[0]);
    format.channels = le16 (&bytes[2]);
    format.sampleRate = le32 (&bytes[4]);
    format.byteRate = le32 (&bytes[8]);
    format.blockAlign = le16 (&bytes[12]);
    format.bitsPerSample = le16 (&bytes[14]);
    format.extensionSize = formatChunk.size <= 16 ? 0 : le16 (&bytes[16]);
    // The sub-format tag occupies bytes 24 and 25, so at least 26 bytes must have been read.
    if (format.formatTag == 0xFFFE && want >= 26)
        format.subFormatTag = le16 (&bytes[24]);

    const uint16_t tag = format.formatTag == 0xFFFE ? format.subFormatTag : format.formatTag;
    const uint32_t bits = format.bitsPerSample;
    // Bits per sample name the container; a 20-bit PCM file stores its
    // samples left-justified in three bytes and decodes as 24-bit.
    const uint32_t bytesEach = (bits + 7) / 8;
    encoding = WavSampleEncoding::unsupported;
    // At least 8 bits means at least one byte per sample, which keeps the table index below from
    // going under zero.
    if (format.channels > 0 && bits >= 8)
    {
        if (tag == 1)
        {
            constexpr WavSampleEncoding byWidth[] = { WavSampleEncoding::unsigned8, WavSampleEncoding::signed16,
                                                      WavSampleEncoding::signed24, WavSampleEncoding::signed32 };
            // Widths round up to whole bytes: 12 bits take two and decode as 16-bit, while 40 bits
            // take five and stay unsupported.
            if (bytesEach <= 4)
                encoding = byWidth[bytesEach - 1];
        }
        else if (tag == 3 && bits == 32)
            encoding = WavSampleEncoding::float32;
        else if (tag == 3 && bits == 64)
            encoding = WavSampleEncoding::float64;
    }
    // Leaving here also protects the division below, since a supported encoding has a nonzero
    // width.
    if (encoding == WavSampleEncoding::unsupported)
    {
        error = WavReadError::unsupportedFormat;
        return;
    }
    bytesPerSample = bytesEach;
    channels = format.channels;

    const uint64_t available = dataChunk.dataStart < fileLength ? fileLength - dataChunk.dataStart : 0;
    dataBytesPresent = std::min<uint64_t> (dataChunk.size, available);
    if (dataBytesPresent < dataChunk.size)
        dataNotice = WavReadError::truncatedData;
    // Division drops a partial last sample: 601 bytes present at 16 bits give 300. The count is
    // not rounded to whole frames across the channels.
    sampleCount = dataBytesPresent / bytesPerSample;
    if (sampleCount > kMaxSamples)
    {
        // When the data is both cut short and over the limit, this notice replaces the earlier
        // one.
        sampleCount = kMaxSamples;
        dataNotice = WavReadError::tooLong;
    }
}

uint64_t RiffWaveReader::readSamples (float* destination, uint64_t first, uint64_t count)
{
    // The last test also keeps the subtraction below from wrapping.
    if (! hasFormat() || destination == nullptr || first >= sampleCount)
        return 0;
    const uint64_t n = std::min (count, sampleCount - first);

    // A multiple of every sample width, so blocks end on whole samples.
    std::array<unsigned char, 24 * 1024> block;
    stream.clear();
    // Positions count single samples, not frames: with data at 44 and three bytes each, sample 10
    // starts at 74.
    stream.seekg (static_cast<std::streamoff> (dataChunk.dataStart + first * bytesPerSample));
    if (! stream)
    {
        readError = true;
        return 0;
    }
    uint64_t written = 0;
    while (written < n)
    {
        const uint64_t wantSamples = std::min<uint64_t> (n - written, block.size() / bytesPerSample);
        const auto wantBytes = static_cast<std::streamsize> (wantSamples * bytesPerSample);
        stream.read (reinterpret_cast<char*> (block.data()), wantBytes);
        const auto got = static_cast<uint64_t> (std::max<std::streamsize> (stream.gcount(), 0));
        // After a short read only complete samples are decoded: 10 bytes of 24-bit data yield 3,
        // and the odd byte is dropped.
        const uint64_t whole = got / bytesPerSample;
        decode (encoding, block.data(), whole, destination + written);
        written += whole;
        if (got < static_cast<uint64_t> (wantBytes))
        {
            // Samples decoded so far stay valid and are counted, and the rest of the destination
            // is left untouched. The reader never clears this flag itself, so it persists across
            // later calls.
            readError = true;
            break;
        }
    }
    return written;
}
} // namespace kvtTG
