/*
 * Turns mono sample vectors, XML trees and magnitude curves into files. WAV and Vorbis share one
 * path: a JUCE writer encodes into a memory block, which save() then puts on disk. Opus reaches a
 * memory block through libopusenc's callbacks and ends in the same save(). Because encoding
 * finishes before the disk is touched, a failed encode leaves no partial file. Stream serial
 * numbers come from the caller, and serialFor() derives one from a path, so repeated runs agree.
 */
#include "tools/qv-irgen/irwrite.h"

#include "tools/qv-irgen/irdesign.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <opus/opusenc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace irgen
{
namespace
{
juce::AudioBuffer<float> toBuffer (const std::vector<double>& samples)
{
    juce::AudioBuffer<float> buffer (1, static_cast<int> (samples.size()));
    for (size_t i = 0; i < samples.size(); ++i)
        buffer.setSample (0, static_cast<int> (i), static_cast<float> (samples[i]));
    return buffer;
}

// Encodes the samples into memory.
bool encode (juce::AudioFormat& format, const std::vector<double>& samples, int bits,
             const juce::StringPairArray& metadata, int quality, juce::MemoryBlock& bytes, juce::String& problem)
{
    // With false the block's old content is replaced rather than appended to.
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), kRate, 1, bits, metadata, quality));
    // On failure the stream was not taken over, so the unique_ptr still frees it.
    if (writer == nullptr)
    {
        problem = "the " + format.getFormatName() + " writer refused the response";
        return false;
    }
    stream.release(); // the writer owns it now
    const auto buffer = toBuffer (samples);
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        problem = "the " + format.getFormatName() + " writer failed";
        return false;
    }
    // This has to happen before bytes is read: the last encoded data and the block's final size
    // are only settled when the writer and its stream are destroyed.
    writer.reset(); // flushes and closes the stream
    return true;
}

bool save (const juce::File& file, const juce::MemoryBlock& bytes, juce::String& problem)
{
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        problem = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

// CRC-32 of Ogg pages: polynomial 0x04c11db7, MSB first, no reflection,
// initial value and final xor 0.
juce::uint32 oggCrc (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        // Each byte enters at the top of the register because bits are taken MSB first. The single
        // byte 0x01 starts as 0x01000000, reaches 0x80000000 after seven shifts, and the eighth
        // drops that bit and leaves 0x04c11db7.
        crc ^= static_cast<juce::uint32> (data[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Gives every page of an Ogg stream the serial number and fixes the
// checksums.
bool restampOgg (juce::MemoryBlock& bytes, juce::uint32 serial)
{
    // Pages are patched in place, so a false return can leave earlier pages already changed; the
    // caller must then discard the block.
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const size_t size = bytes.getSize();
    size_t at = 0;
    while (at < size)
    {
        // The fixed page header is 27 bytes, its last one the segment count. Since at < size, the
        // subtraction cannot wrap around.
        if (size - at < 27 || std::memcmp (data + at, "OggS", 4) != 0)
            return false;
        juce::uint8* page = data + at;
        const size_t segments = page[26];
        if (size - at < 27 + segments)
            return false;
        // A page is its header, the segment table and the sum of the table's entries: two segments
        // of 255 and 10 bytes give 27 + 2 + 265 = 294.
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += page[27 + i];
        if (size - at < length)
            return false;
        // Both fields are little-endian: serial 0x01020304 is stored as 04 03 02 01. The checksum
        // field must be zero while the CRC is computed, and the CRC covers the serial, so it comes
        // last.
        for (int i = 0; i < 4; ++i)
        {
            page[14 + i] = static_cast<juce::uint8> (serial >> (8 * i));
            page[22 + i] = 0;
        }
        const auto crc = oggCrc (page, length);
        for (int i = 0; i < 4; ++i)
            page[22 + i] = static_cast<juce::uint8> (crc >> (8 * i));
        at += length;
    }
    return true;
}
} // namespace

bool writeWav (const juce::File& file, const std::vector<double>& samples, juce::String& problem)
{
    juce::WavAudioFormat wav;
    juce::MemoryBlock bytes;
    return encode (wav, samples, 32, {}, 0, bytes, problem) && save (file, bytes, problem);
}

bool writeVorbis (const juce::File& file, const std::vector<double>& samples, int serial, juce::String& problem)
{
    juce::OggVorbisAudioFormat vorbis;
    juce::StringPairArray metadata;
    metadata.set (juce::OggVorbisAudioFormat::encoderName, "qv-irgen");
    // JUCE takes the quality as an index into this list, which runs from lowest to highest.
    const int best = vorbis.getQualityOptions().size() - 1;
    juce::MemoryBlock bytes;
    if (! encode (vorbis, samples, 32, metadata, best, bytes, problem))
        return false;
    // JUCE's writer draws the stream's serial number at random.
    if (! restampOgg (bytes, static_cast<juce::uint32> (serial)))
    {
        problem = "the Ogg Vorbis writer's output has a malformed page";
        return false;
    }
    return save (file, bytes, problem);
}

namespace
{
// libopusenc's page sink: the stream goes to memory, then to the file.
int appendPage (void* user, const unsigned char* data, opus_int32 size)
{
    // The user pointer is the memory block that writeOpus() hands to the encoder; returning 0
    // reports success to libopusenc.
    static_cast<juce::MemoryBlock*> (user)->append (data, static_cast<size_t> (size));
    return 0;
}

// Nothing to close, since writeOpus() owns the block.
int closeStream (void*) { return 0; }
} // namespace

bool writeOpus (const juce::File& file, const std::vector<double>& samples, int serial, juce::String& problem,
                const OpusOptions& options)
{
    std::unique_ptr<OggOpusComments, decltype (&ope_comments_destroy)> comments (ope_comments_create(),
                                                                                  &ope_comments_destroy);
    if (comments == nullptr || ope_comments_add (comments.get(), "ENCODER", options.encoder) != OPE_OK)
    {
        problem = "libopusenc cannot make the comment header";
        return false;
    }
    // Declared before the encoder so that the block and the callbacks outlive it on every return
    // path.
    juce::MemoryBlock bytes;
    const OpusEncCallbacks callbacks { &appendPage, &closeStream };
    int error = OPE_OK;
    std::unique_ptr<OggOpusEnc, decltype (&ope_encoder_destroy)> encoder (
        ope_encoder_create_callbacks (&callbacks, &bytes, comments.get(), static_cast<opus_int32> (kRate), 1, 0, &error),
        &ope_encoder_destroy);
    if (encoder == nullptr)
    {
        problem = juce::String ("libopusenc cannot start a stream: ") + ope_strerror (error);
        return false;
    }

    // Full band (at a high rate for an impulse response: it is one
    // transient, and every band of it matters).
    const int settings[] = {
        ope_encoder_ctl (encoder.get(), OPE_SET_SERIALNO (serial)),
        ope_encoder_ctl (encoder.get(), OPUS_SET_BITRATE (options.bitrate)),
        ope_encoder_ctl (encoder.get(), OPUS_SET_COMPLEXITY (10)),
        ope_encoder_ctl (encoder.get(), OPUS_SET_SIGNAL (options.voice ? OPUS_SIGNAL_VOICE : OPUS_SIGNAL_MUSIC)),
        ope_encoder_ctl (encoder.get(), OPUS_SET_BANDWIDTH (OPUS_BANDWIDTH_FULLBAND)),
        ope_encoder_ctl (encoder.get(), OPUS_SET_LSB_DEPTH (24)),
    };
    // The initialiser has already applied every setting in order, before any audio is written;
    // this reports the first one refused.
    for (int result : settings)
        if (result != OPE_OK)
        {
            problem = juce::String ("libopusenc refused a setting: ") + ope_strerror (result);
            return false;
        }

    std::vector<float> pcm (samples.begin(), samples.end());
    error = ope_encoder_write_float (encoder.get(), pcm.data(), static_cast<int> (pcm.size()));
    // Draining encodes what is still buffered and ends the stream; without it the tail would be
    // missing from bytes.
    if (error == OPE_OK)
        error = ope_encoder_drain (encoder.get());
    encoder.reset();
    if (error != OPE_OK)
    {
        problem = "encoding " + file.getFullPathName() + " failed: " + ope_strerror (error);
        return false;
    }
    return save (file, bytes, problem);
}

bool writeXml (const juce::File& file, const juce::XmlElement& root, juce::String& problem)
{
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    format.lineWrapLength = 100000; // one attribute line, however long the impedance curve
    if (! file.getParentDirectory().createDirectory() || ! root.writeTo (file, format))
    {
        problem = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

bool writeTarget (const juce::File& file, const std::function<double (double)>& curve, double scale,
                  juce::String& problem)
{
    juce::String text;
    for (int k = 0;; ++k)
    {
        // Computed from k each time, so rounding does not build up. k = 48 gives 20 Hz, and at a
        // 48 kHz rate the last line is k = 538, about 23.66 kHz.
        const double hz = 10.0 * std::pow (2.0, k / 48.0);
        if (hz > kRate / 2.0)
            break;
        char line[64];
        // A curve value of 1 with scale 0.5 prints -6.0206. The product must be positive for a
        // finite level, which main.cpp ensures for the curve by clamping it to the design's floor.
        std::snprintf (line, sizeof (line), "%.4f %.4f\n", hz, 20.0 * std::log10 (curve (hz) * scale));
        text += line;
    }
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithText (text, false, false, "\n"))
    {
        problem = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

int serialFor (const juce::String& relativePath)
{
    // FNV-1a over the UTF-8 bytes.
    juce::uint32 h = 2166136261u;
    // The cast keeps bytes above 0x7f from being sign-extended before the xor.
    for (const char* p = relativePath.toRawUTF8(); *p != 0; ++p)
        h = (h ^ static_cast<juce::uint8> (*p)) * 16777619u;
    // Dropping the top bit keeps the result non-negative as an int; an empty path gives 18652613.
    return static_cast<int> (h & 0x7fffffff);
}
} // namespace irgen
