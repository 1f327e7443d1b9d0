// The WAV file oscillator on hand-made RIFF bytes: every sample format's
// scaling, stereo, damaged and hostile headers, read failures, and
// one-shot and looped playback.

#include "tonegraft/engine/oscillators/oscillator.h"
#include "tonegraft/engine/oscillators/riffwavereader.h"
#include "tonegraft/engine/oscillators/wavfileoscillator.h"
#include "tests/support/alloccount.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace osc_wavfile_test
{
using Bytes = std::vector<uint8_t>;
using kvtTG::WavReadError;

// Appends the low 16 bits of v with the low byte first, the byte order RIFF uses. Higher bits are
// dropped, so 0x12345 writes 45 23.
void put16 (Bytes& b, uint32_t v)
{
    b.push_back (uint8_t (v));
    b.push_back (uint8_t (v >> 8));
}
void put32 (Bytes& b, uint32_t v)
{
    // The low half goes first, so the four bytes come out little-endian: 0x11223344 is written as
    // 44 33 22 11.
    put16 (b, v & 0xFFFF);
    put16 (b, v >> 16);
}
// Copies exactly four characters and no terminator. An id must therefore be at least four long,
// which is why "fmt " carries its trailing space.
void putId (Bytes& b, const char* id) { b.insert (b.end(), id, id + 4); }

// One chunk, its size as declared (the payload's by default), padded to
// even length.
Bytes chunk (const char* id, const Bytes& payload, int64_t declared = -1)
{
    Bytes b;
    putId (b, id);
    // A negative value means "use the true payload size". The parameter is 64 bits wide so that
    // 0xFFFFFFFF can be declared as a positive number instead of being taken for that default.
    put32 (b, uint32_t (declared < 0 ? int64_t (payload.size()) : declared));
    b.insert (b.end(), payload.begin(), payload.end());
    // The pad byte follows the real payload length and is not counted in the size field: three
    // payload bytes declare 3 but occupy 12 bytes with the header.
    if (payload.size() % 2 == 1)
        b.push_back (0);
    return b;
}

Bytes fmt (uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    Bytes b;
    put16 (b, tag);
    put16 (b, channels);
    put32 (b, rate);
    // Bytes per frame, with the bits rounded up to whole bytes: two channels of 24 bits give 2 * 3
    // = 6. Bits of 0 give an alignment and byte rate of 0, which the refusal cases rely on being
    // able to write.
    const uint32_t align = channels * ((bits + 7u) / 8u);
    put32 (b, rate * align);
    put16 (b, align);
    put16 (b, bits);
    return b;
}

// WAVE_FORMAT_EXTENSIBLE: cbSize 22, valid bits, channel mask, then the
// sub-format GUID, whose first two bytes are the plain format tag.
Bytes fmtExtensible (uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits)
{
    Bytes b = fmt (0xFFFE, channels, rate, bits);
    put16 (b, 22);
    put16 (b, validBits);
    put32 (b, channels == 2 ? 3u : 4u);
    put16 (b, subTag);
    // These 14 bytes follow the two of subTag to make the 16-byte GUID. With the valid bits (2)
    // and the mask (4) that is the 22 announced above, so the whole format payload is 40 bytes.
    const uint8_t guidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
    b.insert (b.end(), std::begin (guidTail), std::end (guidTail));
    return b;
}

Bytes riff (std::initializer_list<Bytes> chunks)
{
    // The size field is taken from the body, so it counts "WAVE" and the chunks but not the eight
    // bytes of id and size in front. Bytes a test appends to the result afterwards are not covered
    // by it.
    Bytes body;
    putId (body, "WAVE");
    for (const auto& c : chunks)
        body.insert (body.end(), c.begin(), c.end());
    Bytes b;
    putId (b, "RIFF");
    put32 (b, uint32_t (body.size()));
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

Bytes pcm16 (std::initializer_list<int> values)
{
    Bytes b;
    // Going through int16_t and uint16_t gives the two's complement pattern, so -1 is written as
    // FF FF. Values must lie in -32768..32767 to survive unchanged.
    for (int v : values)
        put16 (b, uint32_t (uint16_t (int16_t (v))));
    return b;
}

// What a load left behind, copied out because the stream and the oscillator end with load().
struct Loaded
{
    uint64_t count = 0;
    WavReadError error = WavReadError::none;
    uint64_t channels = 0;
    std::vector<float> samples;
};

Loaded load (const Bytes& bytes)
{
    std::istringstream in (std::string (bytes.begin(), bytes.end()));
    kvtTG::WavFileOscillator<float> osc;
    osc.prepare (48000.0f);
    Loaded r;
    // The second argument is the loop setting: 1 plays the file once, 0 repeats it.
    r.count = osc.load (in, 1);
    r.error = osc.lastError();
    r.channels = osc.channels;
    r.samples = osc.samples;
    // Checked on refused and damaged files as well as good ones: the returned count must match the
    // samples actually held.
    EXPECT_EQ (r.samples.size(), r.count);
    return r;
}

struct FormatCase
{
    const char* name;
    Bytes file;
    std::vector<float> expected;
};

TEST (WavFileOscillator, DecodesEverySampleFormatToItsScale)
{
    // 8-bit WAV samples are unsigned with silence at 128, so the scale is (v - 128) / 128: 64
    // gives -0.5 and 255 gives 127 / 128 = 0.9921875.
    Bytes u8 { 0, 64, 128, 255 };
    // Four little-endian samples of three bytes each: 0x800000, 0x7FFFFF, 0x000001 and 0xFFFFFF.
    // They are the two extremes and one step either side of zero, so a missing sign extension
    // shows up in the first and last.
    Bytes s24 { 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF };
    Bytes s32;
    for (uint32_t v : { 0x80000000u, 0x40000000u, 0x7FFFFFFFu, 0xFFFFFFFFu })
        put32 (s32, v);
    Bytes f32;
    // 2 and -7 must clip to full scale, while infinity must become 0 and not 1, so the test for
    // finite values has to come before the clipping.
    for (float v : { 0.25f, -0.5f, 2.0f, -7.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        uint32_t bits;
        std::memcpy (&bits, &v, sizeof v);
        put32 (f32, bits);
    }
    Bytes f64;
    for (double v : { 0.125, -1.0 })
    {
        uint64_t bits;
        std::memcpy (&bits, &v, sizeof v);
        // Low word first, then the high one, which keeps all eight bytes of the double
        // little-endian.
        put32 (f64, uint32_t (bits));
        put32 (f64, uint32_t (bits >> 32));
    }
    Bytes s24in32; // 24 valid bits, left-justified in 32-bit containers
    // Left-justified samples scale by the container, not by the valid bits: 0x40000000 / 2^31 is
    // 0.5, whereas dividing by 2^23 would give 128.
    for (uint32_t v : { 0x40000000u, 0xC0000000u })
        put32 (s24in32, v);

    const FormatCase cases[] = {
        { "8-bit", riff ({ chunk ("fmt ", fmt (1, 1, 44100, 8)), chunk ("data", u8) }), { -1.0f, -0.5f, 0.0f, 0.9921875f } },
        { "16-bit", riff ({ chunk ("fmt ", fmt (1, 1, 44100, 16)), chunk ("data", pcm16 ({ -32768, 32767, 0, 1, -1 })) }),
          { -1.0f, 0.999969482421875f, 0.0f, 1.0f / 32768.0f, -1.0f / 32768.0f } },
        { "24-bit", riff ({ chunk ("fmt ", fmt (1, 1, 96000, 24)), chunk ("data", s24) }),
          { -1.0f, float (1.0 - 1.0 / 8388608.0), 1.0f / 8388608.0f, -1.0f / 8388608.0f } },
        { "32-bit", riff ({ chunk ("fmt ", fmt (1, 1, 48000, 32)), chunk ("data", s32) }),
          { -1.0f, 0.5f, float (2147483647.0 / 2147483648.0), float (-1.0 / 2147483648.0) } },
        // Non-finite samples become 0 and loud ones clip, as a converter would.
        { "float", riff ({ chunk ("fmt ", fmt (3, 1, 48000, 32)), chunk ("data", f32) }), { 0.25f, -0.5f, 1.0f, -1.0f, 0.0f, 0.0f } },
        { "double", riff ({ chunk ("fmt ", fmt (3, 1, 48000, 64)), chunk ("data", f64) }), { 0.125f, -1.0f } },
        { "extensible 24 in 32", riff ({ chunk ("fmt ", fmtExtensible (1, 1, 48000, 32, 24)), chunk ("data", s24in32) }), { 0.5f, -0.5f } },
        { "extensible float", riff ({ chunk ("fmt ", fmtExtensible (3, 2, 48000, 32, 32)), chunk ("data", Bytes (f32.begin(), f32.begin() + 8)) }),
          { 0.25f, -0.5f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = load (c.file);
        EXPECT_EQ (r.error, WavReadError::none);
        // Stops the test on a wrong count, since the loop below indexes r.samples by the expected
        // length.
        ASSERT_EQ (r.count, c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (r.samples[i], c.expected[i]) << i;
    }
}

// Long enough to cross the reader's block boundaries with 3-byte samples.
TEST (WavFileOscillator, Long24BitFileDecodesEverySample)
{
    Bytes data;
    for (int i = 0; i < 40000; ++i)
    {
        // The step 2099 is odd, so no value repeats within 2^23 samples and a dropped, doubled or
        // shifted byte changes what is read. The values stay within -4194304..4194303, starting at
        // -0.5 of full scale, and the largest product, about 84 million, fits an int.
        const int32_t v = (i * 2099) % 8388608 - 4194304;
        // The cast to unsigned makes the shifts plain bit moves. The top byte is left out; the
        // sign survives in bit 23.
        for (int byte = 0; byte < 3; ++byte)
            data.push_back (uint8_t (uint32_t (v) >> (8 * byte)));
    }
    const auto r = load (riff ({ chunk ("fmt ", fmt (1, 1, 48000, 24)), chunk ("data", data) }));
    ASSERT_EQ (r.count, 40000u);
    // A 24-bit value over a power of two fits a float exactly, so equality is the right test here.
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ (r.samples[size_t (i)], float (((i * 2099) % 8388608 - 4194304) / 8388608.0)) << i;
}

TEST (WavFileOscillator, StereoPlaysInterleavedAsOneStreamUnconverted)
{
    Bytes data;
    for (int frame = 0; frame < 1000; ++frame)
    {
        // The two channels carry opposite signs, so swapping them, mixing them down or dropping
        // one would break the comparison below.
        put16 (data, uint32_t (uint16_t (int16_t (frame))));
        put16 (data, uint32_t (uint16_t (int16_t (-frame))));
    }
    const Bytes file = riff ({ chunk ("fmt ", fmt (1, 2, 48000, 16)), chunk ("data", data) });
    std::istringstream in (std::string (file.begin(), file.end()));

    kvtTG::Oscillator<float> osc;
    osc.prepare (44100.0f); // the file is at 48 kHz: it plays slower, sample for sample
    // The count is of samples over both channels: 1000 frames of two.
    ASSERT_EQ (osc.waveFile.load (in, 1), 2000u);
    EXPECT_EQ (osc.getWaveFileChannels(), 2u);
    // The length follows from the playback rate and the interleaved count, 2000 / 44100 s or about
    // 45.35 ms, not from the file's own 48 kHz.
    EXPECT_NEAR (osc.getWaveFileLengthMs(), 2000.0 / 44100.0 * 1000.0, 1e-3);
    osc.mode = 8;
    osc.restart();
    for (int frame = 0; frame < 1000; ++frame)
    {
        // Successive calls give left, then right. The match is exact right after a plain restart,
        // so the level fade used for tones must not touch file playback.
        ASSERT_EQ (osc.processSample(), float (frame) / 32768.0f);
        ASSERT_EQ (osc.processSample(), float (-frame) / 32768.0f);
    }
    EXPECT_EQ (osc.processSample(), 0.0f);
}

// The faults of a trusting reader: a count taken from the header, a
// division by bits 0, a tail never filled.
TEST (WavFileOscillator, CountsComeFromTheBytesPresent)
{
    const Bytes fmt16 = chunk ("fmt ", fmt (1, 1, 48000, 16));
    {
        SCOPED_TRACE ("data chunk declares 1000 samples, holds 150 and half of one more");
        Bytes data = pcm16 ({});
        for (int i = 0; i < 150; ++i)
            put16 (data, 100);
        // Half a sample: 301 bytes are present, and the odd one must not become sample 151.
        data.push_back (0x7F);
        Bytes file = riff ({ fmt16 });
        // Only the header is made here, with its false size; the real bytes are appended behind
        // it. The RIFF size stays at 28 ("WAVE" and the format chunk), so a reader that trusted
        // that field would find no data at all.
        const Bytes head = chunk ("data", {}, 2000);
        file.insert (file.end(), head.begin(), head.end());
        file.insert (file.end(), data.begin(), data.end());
        const auto r = load (file);
        EXPECT_EQ (r.count, 150u);
        // This error comes together with usable samples, so a caller must look at the count, not
        // at the error alone, to tell whether there is anything to play.
        EXPECT_EQ (r.error, WavReadError::truncatedData);
        for (float v : r.samples)
            ASSERT_EQ (v, 100.0f / 32768.0f);
    }
    {
        SCOPED_TRACE ("a streaming writer's 0xFFFFFFFF size");
        Bytes file = riff ({ fmt16 });
        const Bytes head = chunk ("data", {}, 0xFFFFFFFF);
        file.insert (file.end(), head.begin(), head.end());
        const Bytes data = pcm16 ({ 1, 2, 3 });
        file.insert (file.end(), data.begin(), data.end());
        const auto r = load (file);
        EXPECT_EQ (r.count, 3u);
        EXPECT_EQ (r.error, WavReadError::truncatedData);
    }
    {
        SCOPED_TRACE ("an odd LIST chunk and its pad byte before the data");
        // Skipping just the three declared bytes would start the next header on the pad byte and
        // miss the data chunk.
        const auto r = load (riff ({ fmt16, chunk ("LIST", Bytes { 'I', 'N', 'F' }), chunk ("data", pcm16 ({ 7, 8 })) }));
        EXPECT_EQ (r.error, WavReadError::none);
        EXPECT_EQ (r.samples, (std::vector<float> { 7.0f / 32768.0f, 8.0f / 32768.0f }));
    }
    {
        SCOPED_TRACE ("the first chunk of a kind wins; what trails the data is left alone");
        Bytes file = riff ({ fmt16, chunk ("data", pcm16 ({ 5 })), chunk ("data", pcm16 ({ 6, 6 })) });
        // A complete header of an empty chunk and one stray byte, all beyond the declared RIFF
        // size.
        file.insert (file.end(), { 'j', 'u', 'n', 'k', 0, 0, 0, 0, 1 });
        const auto r = load (file);
        EXPECT_EQ (r.samples, (std::vector<float> { 5.0f / 32768.0f }));
    }
}

TEST (WavFileOscillator, RefusesWhatItCannotPlay)
{
    // Valid data, so that in the format cases the format alone can cause the refusal.
    const Bytes data = chunk ("data", pcm16 ({ 1, 2 }));
    Bytes fmt14 = fmt (1, 1, 48000, 16);
    // Cuts off the last two bytes, the bits per sample, which leaves the sample size unknown.
    fmt14.resize (14);
    Bytes notWave = riff ({ chunk ("fmt ", fmt (1, 1, 48000, 16)), data });
    // Offset 8 is the form type, behind the RIFF id and the size.
    std::memcpy (&notWave[8], "AVI ", 4);
    struct Refusal
    {
        const char* name;
        Bytes file;
        WavReadError error;
    };
    const Refusal refusals[] = {
        { "bits 0", riff ({ chunk ("fmt ", fmt (1, 1, 48000, 0)), data }), WavReadError::unsupportedFormat },
        { "bits 4", riff ({ chunk ("fmt ", fmt (1, 1, 48000, 4)), data }), WavReadError::unsupportedFormat },
        { "bits 40", riff ({ chunk ("fmt ", fmt (1, 1, 48000, 40)), data }), WavReadError::unsupportedFormat },
        { "float of 16 bits", riff ({ chunk ("fmt ", fmt (3, 1, 48000, 16)), data }), WavReadError::unsupportedFormat },
        { "ADPCM", riff ({ chunk ("fmt ", fmt (2, 1, 48000, 4)), data }), WavReadError::unsupportedFormat },
        { "no channels", riff ({ chunk ("fmt ", fmt (1, 0, 48000, 16)), data }), WavReadError::unsupportedFormat },
        { "14-byte format chunk", riff ({ chunk ("fmt ", fmt14), data }), WavReadError::unsupportedFormat },
        { "extensible without its GUID", riff ({ chunk ("fmt ", fmt (0xFFFE, 1, 48000, 16)), data }), WavReadError::unsupportedFormat },
        { "0 data bytes", riff ({ chunk ("fmt ", fmt (1, 1, 48000, 16)), chunk ("data", {}) }), WavReadError::zeroSizeChunk },
        { "no format", riff ({ data }), WavReadError::missingFormat },
        { "no data", riff ({ chunk ("fmt ", fmt (1, 1, 48000, 16)) }), WavReadError::missingData },
        { "not WAVE", notWave, WavReadError::notRiffWave },
        { "empty", Bytes {}, WavReadError::notRiffWave },
        { "header only", Bytes { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A' }, WavReadError::notRiffWave },
        { "cut inside a chunk header", riff ({ chunk ("fmt ", fmt (1, 1, 48000, 16)), Bytes { 'd', 'a', 't', 'a', 4, 0 } }),
          WavReadError::damagedChunk },
        { "format chunk cut off by the end", riff ({ data, chunk ("fmt ", Bytes (10, 1), 16) }), WavReadError::damagedChunk },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.name);
        const auto got = load (r.file);
        // A refusal leaves nothing to play, names its particular cause and has a text to show for
        // it.
        EXPECT_EQ (got.count, 0u);
        EXPECT_EQ (got.error, r.error);
        EXPECT_TRUE (got.samples.empty());
        EXPECT_STRNE (kvtTG::describeWavReadError (got.error), "");
    }
}

// Serves the first `limit` bytes of a file but reports its full length, as
// a file on a failing disk or cut while it is read would.
class FailingBuffer : public std::streambuf
{
public:
    FailingBuffer (const Bytes& b, size_t limit) : bytes (b), limit (limit)
    {
        char* p = reinterpret_cast<char*> (bytes.data());
        // The get area points into the object's own copy of the bytes and ends at the limit. Since
        // underflow is not overridden, reading on from there gives end of file.
        setg (p, p, p + std::min (limit, bytes.size()));
    }

protected:
    pos_type seekoff (off_type off, std::ios::seekdir dir, std::ios::openmode) override
    {
        // After a seek past the limit the get pointer is held at the limit, so the true position
        // comes from beyond. Without that, seeking to the end and asking for the position would
        // give 50045 instead of 60044 in the test below.
        const off_type here = beyond > 0 ? beyond : gptr() - eback();
        // The end is the full length, not the limit; this is how the reader comes to believe in
        // bytes it cannot get.
        const off_type base = dir == std::ios::beg ? 0 : dir == std::ios::cur ? here : off_type (bytes.size());
        return seekpos (pos_type (base + off), std::ios::in);
    }
    pos_type seekpos (pos_type pos, std::ios::openmode) override
    {
        const auto p = static_cast<size_t> (off_type (pos));
        // The position just past the last byte is allowed, as seeking to the end needs it. A
        // result of -1 makes the stream set its fail bit.
        if (off_type (pos) < 0 || p > bytes.size())
            return pos_type (off_type (-1));
        char* b = reinterpret_cast<char*> (bytes.data());
        // The readable end stays at the limit; the reported length does not.
        beyond = p > limit ? off_type (p) : 0;
        // The area always starts at the first byte, so gptr() - eback() remains the file offset
        // that seekoff counts on.
        setg (b, b + std::min (p, limit), b + std::min (limit, bytes.size()));
        return pos;
    }

private:
    Bytes bytes;
    size_t limit;
    // Position of a seek that went past the limit; 0 while the get pointer itself is accurate.
    off_type beyond = 0;
};

TEST (WavFileOscillator, ReadFailureKeepsOnlyWhatWasRead)
{
    Bytes data;
    for (int i = 0; i < 30000; ++i)
        put16 (data, uint32_t (i & 0x7FFF));
    const Bytes file = riff ({ chunk ("fmt ", fmt (1, 1, 48000, 16)), chunk ("data", data) });
    // RIFF header 12, format chunk header 8 and payload 16, data chunk header 8: the samples start
    // at byte 44.
    const size_t header = 12 + 8 + 16 + 8;
    const size_t limit = header + 2 * 25000 + 1; // dies inside sample 25000

    FailingBuffer buffer (file, limit);
    std::istream in (&buffer);
    kvtTG::WavFileOscillator<float> osc;
    osc.prepare (48000.0f);
    EXPECT_EQ (osc.load (in, 0), 25000u);
    // Not truncatedData: the reported length agrees with the header, and the fault appears only
    // when the bytes are read.
    EXPECT_EQ (osc.lastError(), WavReadError::readFailed);
    ASSERT_EQ (osc.samples.size(), 25000u);
    for (size_t i = 0; i < osc.samples.size(); ++i)
        ASSERT_EQ (osc.samples[i], float (i & 0x7FFF) / 32768.0f) << i;

    // The reader alone: a read that fails says so and counts only whole samples.
    FailingBuffer again (file, limit);
    std::istream in2 (&again);
    kvtTG::RiffWaveReader reader (in2);
    ASSERT_TRUE (reader.hasFormat());
    // Taken from the reported length, so the limit does not show in it yet.
    EXPECT_EQ (reader.sampleCount, 30000u);
    std::vector<float> out (30000, -2.0f);
    // Asks for 100 samples from 24990 on; 25000 - 24990 = 10 whole ones lie before the limit.
    EXPECT_EQ (reader.readSamples (out.data(), 24990, 100), 10u);
    EXPECT_TRUE (reader.readError);
    // -2 is outside the decoder's clipped range, so finding it here shows that nothing was written
    // beyond the counted samples.
    EXPECT_EQ (out[10], -2.0f);
}

TEST (WavFileOscillator, OneShotEndsInSilenceAndLoopWrapsWithoutAGap)
{
    const Bytes file = riff ({ chunk ("fmt ", fmt (1, 1, 48000, 16)), chunk ("data", pcm16 ({ 1000, 2000, 3000 })) });
    const float a = 1000.0f / 32768.0f, b = 2000.0f / 32768.0f, c = 3000.0f / 32768.0f;
    for (int loop : { 1, 0 })
    {
        SCOPED_TRACE (loop);
        std::istringstream in (std::string (file.begin(), file.end()));
        kvtTG::WavFileOscillator<float> osc;
        osc.prepare (48000.0f);
        ASSERT_EQ (osc.load (in, loop), 3u);
        std::vector<float> block (10, -5.0f);
        osc.process (block.data(), 2);
        // The position carries over from the first call, so this one starts at c and, when
        // looping, wraps three times within one block.
        osc.process (block.data() + 2, 8); // a block longer than the file
        const std::vector<float> once { a, b, c, 0, 0, 0, 0, 0, 0, 0 };
        const std::vector<float> looped { a, b, c, a, b, c, a, b, c, a };
        EXPECT_EQ (block, loop == 1 ? once : looped);
        // When looping, ten samples of a three-sample file leave the position at 10 mod 3 = 1, so
        // this block has to begin with b.
        osc.process (block.data(), 10);
        if (loop == 1)
        {
            EXPECT_TRUE (osc.finished);
            EXPECT_EQ (block, std::vector<float> (10, 0.0f));
            // A finished one-shot stays silent until reset, which rewinds it without loading
            // again.
            osc.reset();
            osc.process (block.data(), 3);
            EXPECT_EQ (std::vector<float> (block.begin(), block.begin() + 3), (std::vector<float> { a, b, c }));
        }
        else
            EXPECT_EQ (block, (std::vector<float> { b, c, a, b, c, a, b, c, a, b }));
    }
}

TEST (WavFileOscillator, LoadsFromAPathAndPlaysWithoutAllocating)
{
    qvtest::TempFolder temp;
    const Bytes bytes = riff ({ chunk ("fmt ", fmt (1, 1, 48000, 16)), chunk ("data", pcm16 ({ 16384, -16384 })) });
    // The accented name checks that the path survives the trip through a UTF-8 std::string and
    // back to a file.
    const auto file = temp.write (juce::String::fromUTF8 (u8"ton\u00e9 \u00e9chelle.wav"), juce::MemoryBlock (bytes.data(), bytes.size()));

    kvtTG::Oscillator<float> osc;
    osc.prepare (48000.0f);
    EXPECT_EQ (osc.loadWaveFile (file.getFullPathName().toStdString(), 0), 2u);
    EXPECT_EQ (osc.waveFile.path, file.getFullPathName().toStdString());
    osc.mode = 8;
    osc.restart();
    std::vector<float> block (256);
    {
        // Counts within this scope alone; loading, restarting and creating the block allocate
        // freely before it.
        const qvtest::AllocationCount counting;
        for (int i = 0; i < 256; ++i)
            block[static_cast<size_t> (i)] = osc.processSample();
        // Overwrites the block just filled. 256 samples are a whole number of turns of the
        // two-sample loop, so block[0] is again the first sample, 16384 / 32768 = 0.5.
        osc.process (block.data(), 256);
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
    EXPECT_EQ (block[0], 0.5f);
    EXPECT_EQ (block[1], -0.5f);

    // A file that is gone empties the oscillator: it plays silence.
    EXPECT_EQ (osc.loadWaveFile (temp.file ("missing.wav").getFullPathName().toStdString(), 0), 0u);
    EXPECT_EQ (osc.waveFile.lastError(), WavReadError::cannotOpen);
    // No restart is needed: the failed load itself must drop the earlier samples, or the old loop
    // would go on playing.
    EXPECT_EQ (osc.processSample(), 0.0f);
    EXPECT_EQ (osc.getWaveFileLengthMs(), 0.0f);
}
} // namespace osc_wavfile_test
