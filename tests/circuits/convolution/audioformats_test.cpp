// The process-wide format manager and the Ogg Opus reader, on streams encoded
// here with libopusenc and on streams damaged byte by byte (page layout and
// checksum from the Ogg framing's own definition).

#include "circuits/convolution/audioformats.h"

#include <gtest/gtest.h>
#include <opus/opusenc.h>
#include <opus/opusfile.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace audioformats_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Interleaved frames: channel c is a sine of amplitude amps[c] at hz[c].
std::vector<float> sines (int frames, const std::vector<float>& amps, const std::vector<double>& hz)
{
    const auto channels = amps.size();
    std::vector<float> out (size_t (frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            out[size_t (i) * channels + c] = amps[c] * float (std::sin (2.0 * kPi * hz[c] * i / 48000.0));
    return out;
}

int appendBytes (void* user, const unsigned char* ptr, opus_int32 len)
{
    static_cast<juce::MemoryBlock*> (user)->append (ptr, size_t (len));
    return 0;
}

int closeNothing (void*)
{
    return 0;
}

// An Ogg Opus stream of the interleaved samples, at 48 kHz.
juce::MemoryBlock encode (const std::vector<float>& interleaved, int channels, int serial = 1234)
{
    juce::MemoryBlock out;
    OpusEncCallbacks callbacks { appendBytes, closeNothing };
    OggOpusComments* comments = ope_comments_create();
    int error = 0;
    OggOpusEnc* enc = ope_encoder_create_callbacks (&callbacks, &out, comments, 48000, channels,
                                                    channels > 2 ? 1 : 0, &error);
    EXPECT_NE (enc, nullptr) << error;
    if (enc != nullptr)
    {
        EXPECT_EQ (ope_encoder_ctl (enc, OPE_SET_SERIALNO (serial)), OPE_OK);
        EXPECT_EQ (ope_encoder_ctl (enc, OPUS_SET_BITRATE (96000 * channels)), OPE_OK);
        // Pages of at most 0.1 s, so that damage can hit one in the middle.
        EXPECT_EQ (ope_encoder_ctl (enc, OPE_SET_MUXING_DELAY (4800)), OPE_OK);
        const int frames = int (interleaved.size()) / channels;
        EXPECT_EQ (ope_encoder_write_float (enc, interleaved.data(), frames), OPE_OK);
        EXPECT_EQ (ope_encoder_drain (enc), OPE_OK);
        ope_encoder_destroy (enc);
    }
    ope_comments_destroy (comments);
    return out;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::MemoryBlock& bytes)
{
    OggOpusAudioFormat format;
    // (JUCE's copy of an empty block trips the undefined-behaviour checks.)
    auto* stream = bytes.isEmpty() ? new juce::MemoryInputStream (nullptr, 0, false)
                                   : new juce::MemoryInputStream (bytes, true);
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream, true));
}

double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double (x[i]) * double (x[i]);
    return std::sqrt (sum / std::max (n, 1));
}

double dB (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// Ogg page framing: "OggS", version, type, granule (64-bit LE) at 6, serial at
// 14, sequence at 18, checksum at 22, segment count at 26, lacing values.
std::vector<size_t> pageOffsets (const juce::MemoryBlock& b)
{
    std::vector<size_t> pages;
    const auto* d = static_cast<const uint8_t*> (b.getData());
    size_t at = 0;
    while (at + 27 <= b.getSize() && std::memcmp (d + at, "OggS", 4) == 0)
    {
        pages.push_back (at);
        const size_t segments = d[at + 26];
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s)
            body += d[at + 27 + s];
        at += 27 + segments + body;
    }
    return pages;
}

size_t pageLength (const juce::MemoryBlock& b, size_t page)
{
    const auto* d = static_cast<const uint8_t*> (b.getData());
    size_t body = 0;
    for (size_t s = 0; s < d[page + 26]; ++s)
        body += d[page + 27 + s];
    return 27 + d[page + 26] + body;
}

// CRC-32 with polynomial 0x04c11db7, no reflection, initial value 0, over the
// page with its checksum field zeroed.
void fixChecksum (juce::MemoryBlock& b, size_t page)
{
    auto* d = static_cast<uint8_t*> (b.getData());
    std::memset (d + page + 22, 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0, n = pageLength (b, page); i < n; ++i)
    {
        crc ^= uint32_t (d[page + i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int k = 0; k < 4; ++k)
        d[page + 22 + k] = uint8_t (crc >> (8 * k));
}

void setGranule (juce::MemoryBlock& b, size_t page, int64_t granule)
{
    auto* d = static_cast<uint8_t*> (b.getData());
    for (int k = 0; k < 8; ++k)
        d[page + 6 + k] = uint8_t (uint64_t (granule) >> (8 * k));
    fixChecksum (b, page);
}

// A stream whose position can be made to refuse moving.
class BrittleStream : public juce::InputStream
{
public:
    explicit BrittleStream (const juce::MemoryBlock& b) : inner (b, true) {}
    juce::int64 getTotalLength() override { return inner.getTotalLength(); }
    bool isExhausted() override { return inner.isExhausted(); }
    int read (void* dest, int n) override { return inner.read (dest, n); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 p) override { return ! refuseSeeks && inner.setPosition (p); }

    bool refuseSeeks = false;

private:
    juce::MemoryInputStream inner;
};
} // namespace

TEST (AudioFormatManager, OneInstanceWithOpusFirstAndWavAsDefault)
{
    auto* formats = jAudioFormatManager::getInstance();
    ASSERT_NE (formats, nullptr);
    EXPECT_EQ (jAudioFormatManager::getInstance(), formats);

    juce::StringArray names;
    for (int i = 0; i < formats->getNumKnownFormats(); ++i)
        names.add (formats->getKnownFormat (i)->getFormatName());
    ASSERT_GE (names.size(), 4);
    EXPECT_EQ (names[0], "Ogg-Opus file");
    EXPECT_EQ (names[1], "WAV file");
    EXPECT_EQ (names[2], "AIFF file");
    EXPECT_GT (names.indexOf ("Ogg-Vorbis file"), 2);
    EXPECT_EQ (formats->getDefaultFormat()->getFormatName(), "WAV file");

    EXPECT_EQ (formats->findFormatForFileExtension (".OPUS"), formats->getKnownFormat (0));
    EXPECT_EQ (formats->findFormatForFileExtension ("wav"), formats->getKnownFormat (1));
}

TEST (OggOpusAudioFormat, DescribesAReadOnlyFormat)
{
    OggOpusAudioFormat format;
    EXPECT_EQ (format.getFormatName(), "Ogg-Opus file");
    EXPECT_EQ (format.getFileExtensions(), juce::StringArray (".opus"));
    EXPECT_TRUE (format.canHandleFile (juce::File ("/x/ir.Opus")));
    EXPECT_FALSE (format.canHandleFile (juce::File ("/x/ir.ogg")));
    EXPECT_EQ (format.getPossibleSampleRates(),
               juce::Array<int> ({ 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 }));
    EXPECT_EQ (format.getPossibleBitDepths(), juce::Array<int> (32));
    EXPECT_TRUE (format.canDoMono() && format.canDoStereo() && format.isCompressed());
    const auto quality = format.getQualityOptions();
    ASSERT_EQ (quality.size(), 11);
    EXPECT_EQ (quality[0], "64 kbps");
    EXPECT_EQ (quality[10], "500 kbps");

    juce::MemoryOutputStream sink;
    EXPECT_EQ (format.createWriterFor (&sink, 48000.0, 2, 16, {}, 0), nullptr);
    EXPECT_EQ (format.createWriterFor (&sink, 48000.0, juce::AudioChannelSet::stereo(), 16, {}, 0), nullptr);
}

TEST (OpusReader, StereoAndMonoStreamsRoundTripAtFullLengthAndLevel)
{
    struct Case
    {
        std::vector<float> amps;
        std::vector<double> hz;
    };
    // An odd length, not a multiple of any Opus frame size.
    const int frames = 48000 + 123;
    for (const Case& c : { Case { { 0.5f, 0.125f }, { 1000.0, 440.0 } }, Case { { 0.25f }, { 700.0 } } })
    {
        const int channels = int (c.amps.size());
        const auto source = sines (frames, c.amps, c.hz);
        const auto reader = openReader (encode (source, channels));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "Ogg-Opus file");
        EXPECT_EQ (reader->numChannels, unsigned (channels));
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->lengthInSamples, frames);

        juce::AudioBuffer<float> decoded (channels, frames);
        ASSERT_TRUE (reader->read (&decoded, 0, frames, 0, true, true));
        // Skip the edges, where the codec's look-ahead is still settling.
        const int from = 4800, n = frames - 2 * 4800;
        for (int ch = 0; ch < channels; ++ch)
        {
            const double expected = c.amps[size_t (ch)] / std::sqrt (2.0);
            EXPECT_NEAR (dB (rms (decoded.getReadPointer (ch, from), n) / expected), 0.0, 0.5) << "channel " << ch;
        }
    }
}

TEST (OpusReader, ReadsPastTheEndAsSilenceAndSeeksBackwards)
{
    const int frames = 40000;
    const auto source = sines (frames, { 0.5f, 0.5f }, { 1000.0, 1000.0 });
    const auto bytes = encode (source, 2);
    const auto reader = openReader (bytes);
    ASSERT_NE (reader, nullptr);

    // Across the end: the inside part is signal, the rest silence.
    juce::AudioBuffer<float> tail (2, 1000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (tail.getWritePointer (ch), 7.0f, 1000);
    ASSERT_TRUE (reader->read (&tail, 0, 1000, frames - 400, true, true));
    EXPECT_GT (rms (tail.getReadPointer (0, 0), 400), 0.2);
    EXPECT_EQ (tail.getMagnitude (400, 600), 0.0f);
    // Wholly after the end.
    ASSERT_TRUE (reader->read (&tail, 0, 1000, frames + 5000, true, true));
    EXPECT_EQ (tail.getMagnitude (0, 1000), 0.0f);

    // Backwards, well before what the reservoir held: the block must be the
    // one a fresh reader gives there, not what was buffered last.
    const int at = 1500, n = 3000;
    juce::AudioBuffer<float> later (2, n), back (2, n), fresh (2, n);
    ASSERT_TRUE (reader->read (&later, 0, n, 30000, true, true));
    ASSERT_TRUE (reader->read (&back, 0, n, at, true, true));
    const auto other = openReader (bytes);
    ASSERT_TRUE (other->read (&fresh, 0, n, at, true, true));
    for (int ch = 0; ch < 2; ++ch)
    {
        double diff = 0.0;
        for (int i = 0; i < n; ++i)
            diff += std::pow (double (back.getSample (ch, i)) - double (fresh.getSample (ch, i)), 2.0);
        EXPECT_LT (dB (std::sqrt (diff / n) / rms (fresh.getReadPointer (ch), n)), -40.0);
        // And it lines up with the source there (phase, not just level).
        double dot = 0.0;
        for (int i = 0; i < n; ++i)
            dot += double (back.getSample (ch, i)) * source[size_t (at + i) * 2 + size_t (ch)];
        EXPECT_GT (dot / (n * 0.125), 0.9);
    }
}

TEST (OpusReader, StreamsOfOtherShapes)
{
    // Three channels come out as libopusfile's stereo down-mix.
    {
        const auto reader = openReader (encode (sines (9600, { 0.5f, 0.5f, 0.5f }, { 500.0, 500.0, 500.0 }), 3));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (static_cast<OpusReader&> (*reader).getStreamChannels(), 3);
        juce::AudioBuffer<float> out (2, 9600);
        ASSERT_TRUE (reader->read (&out, 0, 9600, 0, true, true));
        EXPECT_GT (rms (out.getReadPointer (0, 2000), 5000), 0.1);
        EXPECT_GT (rms (out.getReadPointer (1, 2000), 5000), 0.1);
    }
    // A chained stream, a mono link and then a stereo one: the length covers
    // both, and the stereo link reaches the mono reader as its average.
    {
        auto bytes = encode (sines (9600, { 0.5f }, { 500.0 }), 1, 1);
        const auto second = encode (sines (9600, { 0.5f, 0.0f }, { 500.0, 500.0 }), 2, 2);
        bytes.append (second.getData(), second.getSize());
        const auto reader = openReader (bytes);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->lengthInSamples, 19200);
        juce::AudioBuffer<float> out (1, 19200);
        ASSERT_TRUE (reader->read (&out, 0, 19200, 0, true, true));
        EXPECT_NEAR (dB (rms (out.getReadPointer (0, 2000), 5000) / (0.5 / std::sqrt (2.0))), 0.0, 0.5);
        EXPECT_NEAR (dB (rms (out.getReadPointer (0, 12000), 5000) / (0.25 / std::sqrt (2.0))), 0.0, 0.5);
    }
}

TEST (OpusReader, RefusesWhatIsNotAnOpusStreamAndLeavesTheStreamToTheCaller)
{
    OggOpusAudioFormat format;
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat w;
        auto* out = new juce::MemoryOutputStream (wav, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (w.createWriterFor (out, 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (1, 480);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 480);
    }
    auto stream = std::make_unique<juce::MemoryInputStream> (wav, false);
    EXPECT_EQ (format.createReaderFor (stream.get(), false), nullptr);
    // Still ours and usable: the caller can hand it to the next format.
    EXPECT_TRUE (stream->setPosition (0));
    EXPECT_EQ (stream->readInt(), juce::ByteOrder::littleEndianInt ("RIFF"));
    EXPECT_EQ (format.createReaderFor (nullptr, true), nullptr);
}

TEST (OpusReader, DamagedStreamsFailCleanly)
{
    const int frames = 24000;
    const auto good = encode (sines (frames, { 0.5f }, { 1000.0 }), 1);
    const auto pages = pageOffsets (good);
    ASSERT_GE (pages.size(), 4u);

    // Reading a stream that opened to its end either succeeds or reports a
    // failure; it never hangs, and yields finite samples.
    const auto readToEnd = [] (juce::AudioFormatReader& r, bool& allOk) {
        juce::AudioBuffer<float> block (int (r.numChannels), 4096);
        allOk = true;
        for (juce::int64 at = 0; at < r.lengthInSamples; at += 4096)
        {
            allOk = r.read (&block, 0, 4096, at, true, true) && allOk;
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < 4096; ++i)
                    if (! std::isfinite (block.getSample (ch, i)))
                        return false;
        }
        return true;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool opens;
    };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {}, false });
    cases.push_back ({ "capture pattern only", juce::MemoryBlock ("OggS", 4), false });
    cases.push_back ({ "headers only", juce::MemoryBlock (good.getData(), pages[2]), false });
    {
        juce::MemoryBlock b (good);
        static_cast<uint8_t*> (b.getData())[pages[0] + 30] ^= 0x55; // inside "OpusHead", checksum now wrong
        cases.push_back ({ "damaged identification header", b, false });
    }
    {
        // The last page claims an end far beyond any impulse response.
        juce::MemoryBlock b (good);
        setGranule (b, pages.back(), int64_t (1) << 40);
        cases.push_back ({ "absurd length", b, false });
    }
    cases.push_back ({ "cut in the middle of a page", juce::MemoryBlock (good.getData(), pages[pages.size() / 2] + 40), true });
    {
        juce::MemoryBlock b (good);
        auto* d = static_cast<uint8_t*> (b.getData());
        for (size_t i = pages[3]; i < pages[pages.size() - 2]; i += 97)
            d[i] ^= 0xA5;
        cases.push_back ({ "scrambled middle", b, true });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reader = openReader (c.bytes);
        EXPECT_EQ (reader != nullptr, c.opens);
        if (reader == nullptr)
            continue;
        EXPECT_LE (reader->lengthInSamples, frames);
        bool allOk = false;
        EXPECT_TRUE (readToEnd (*reader, allOk));
    }
}

TEST (OpusReader, FailedSeeksAndBadPacketsAreReported)
{
    const int frames = 24000;
    const auto good = encode (sines (frames, { 0.5f }, { 1000.0 }), 1);

    // The stream stops moving after opening: a read that must seek back
    // fails, leaves silence and keeps the error.
    {
        auto* stream = new BrittleStream (good);
        OggOpusAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> block (1, 512);
        ASSERT_TRUE (reader->read (&block, 0, 512, 12000, true, true));
        stream->refuseSeeks = true;
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 7.0f, 512);
        EXPECT_FALSE (reader->read (&block, 0, 512, 1000, true, true));
        EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.0f);
        EXPECT_LT (static_cast<OpusReader&> (*reader).getLastError(), 0);
        // Once the stream moves again, so does the reader.
        stream->refuseSeeks = false;
        EXPECT_TRUE (reader->read (&block, 0, 512, 1000, true, true));
        EXPECT_GT (block.getMagnitude (0, 0, 512), 0.1f);
    }

    // An audio packet whose table of contents is sound (one 20 ms frame, so
    // the page's timing holds) but whose padding runs past its end: the
    // decoder refuses it. The page's checksum is mended so that only the
    // packet is wrong.
    {
        juce::MemoryBlock b (good);
        const auto pages = pageOffsets (b);
        const size_t page = pages[pages.size() / 2];
        auto* d = static_cast<uint8_t*> (b.getData());
        ASSERT_GE (d[page + 27], 16); // the first packet's first lacing value
        const size_t body = page + 27 + d[page + 26];
        d[body] = (31 << 3) | 3; // CELT full band 20 ms, mono, code 3
        d[body + 1] = 0x41;      // padding follows, one frame
        for (int k = 2; k < 16; ++k)
            d[body + size_t (k)] = 0xFF;
        fixChecksum (b, page);

        const auto reader = openReader (b);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> all (1, frames);
        const bool ok = reader->read (&all, 0, frames, 0, true, true);
        const int error = static_cast<OpusReader&> (*reader).getLastError();
        EXPECT_FALSE (ok);
        EXPECT_LT (error, 0);
    }
}
} // namespace
} // namespace audioformats_tests
