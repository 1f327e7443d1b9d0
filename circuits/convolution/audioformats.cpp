/*
 * Adds Ogg Opus decoding to the shared JUCE format manager, using libopusfile. The manager is
 * built on first request and reached through a weak reference, under a lock. Its Opus format wraps
 * an input stream in an OpusReader, which decodes through callbacks onto that stream and signals a
 * successful opening by a sample rate above zero. Reads are then served from a reservoir of
 * decoded floats, refilled at whatever position is wanted next. The format reads but never writes.
 */
#include "circuits/convolution/audioformats.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

namespace
{
const char* const kOpusFormatName = "Ogg-Opus file";

// Holds the manager weakly, so it doesn't keep it alive: once the manager is destroyed, get()
// answers null and getInstance builds another. The function-local static is constructed on first
// use, whatever the order of static initialisation elsewhere.
juce::WeakReference<jAudioFormatManager>& sharedManager()
{
    static juce::WeakReference<jAudioFormatManager> manager;
    return manager;
}

std::mutex& sharedManagerLock()
{
    static std::mutex lock;
    return lock;
}

// The stream callbacks hand libopusfile the reader's input stream, which the
// reader keeps owning: closing does nothing.
int readStream (void* stream, unsigned char* ptr, int nbytes)
{
    // The library takes 0 as the end of the stream and a negative answer as a read error, so the
    // two must stay distinct.
    if (nbytes <= 0)
        return 0;
    const int got = static_cast<juce::InputStream*> (stream)->read (ptr, nbytes);
    return got < 0 ? -1 : got;
}

// Answers 0 on success and -1 on refusal, as the library expects. In a 1000-byte stream, SEEK_END
// with offset -10 goes to 990 and with -1001 is refused. A stream of unknown length reports a
// negative total and is refused too.
int seekStream (void* stream, opus_int64 offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*> (stream);
    juce::int64 base = 0;
    if (whence == SEEK_CUR)
        base = in.getPosition();
    else if (whence == SEEK_END)
        base = in.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    // Offsets come from the file's own structure: refuse what would
    // overflow or lands before the start instead of clamping it.
    if (base < 0 || (offset > 0 && base > std::numeric_limits<juce::int64>::max() - offset))
        return -1;
    const juce::int64 target = base + offset;
    if (target < 0)
        return -1;
    return in.setPosition (target) ? 0 : -1;
}

opus_int64 tellStream (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

int closeStream (void*)
{
    return 0;
}

// The initialiser is positional: read, seek, tell, close, in the order libopusfile declares them.
const OpusFileCallbacks kStreamCallbacks { readStream, seekStream, tellStream, closeStream };
} // namespace

// jAudioFormatManager ---------------------------------------------------------------

juce::AudioFormatManager* jAudioFormatManager::getInstance()
{
    // Loaders on worker threads may ask at the same time as the message
    // thread; only one of them builds the instance.
    const std::lock_guard<std::mutex> guard (sharedManagerLock());
    if (auto* live = sharedManager().get())
        return live;

    auto* manager = new jAudioFormatManager();
    // Published before its formats are registered; the lock, held until return, keeps other
    // callers of getInstance from seeing it half filled.
    sharedManager() = manager;
    // The manager owns the format from here on. Formats are tried in order of registration, so
    // Opus comes before the basic ones when a stream is probed; false keeps it from becoming the
    // default format.
    manager->registerFormat (new OggOpusAudioFormat(), false);
    manager->registerBasicFormats();
    return manager;
}

jAudioFormatManager::~jAudioFormatManager()
{
    // Nulls the weak references before the object goes, so a later getInstance doesn't hand out a
    // dead pointer.
    masterReference.clear();
}

// OggOpusAudioFormat ----------------------------------------------------------------

OggOpusAudioFormat::OggOpusAudioFormat() : juce::AudioFormat (kOpusFormatName, ".opus")
{
}

OggOpusAudioFormat::~OggOpusAudioFormat() = default;

juce::Array<int> OggOpusAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> OggOpusAudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::StringArray OggOpusAudioFormat::getQualityOptions()
{
    return { "64 kbps",  "80 kbps",  "96 kbps",  "112 kbps", "128 kbps", "160 kbps",
             "192 kbps", "224 kbps", "256 kbps", "320 kbps", "500 kbps" };
}

juce::AudioFormatReader* OggOpusAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // The reader owns the stream from construction, as JUCE's base class deletes its input when
    // destroyed.
    auto reader = std::make_unique<OpusReader> (sourceStream);
    if (reader->sampleRate > 0.0)
        return reader.release();

    // Detaching the input keeps the failed reader's destructor from deleting a stream the caller
    // still owns, for instance one the manager goes on to offer to other formats.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

// Mapping isn't supported, but the stream passed in is ours to delete even when no reader results.
juce::MemoryMappedAudioFormatReader* OggOpusAudioFormat::createMemoryMappedReader (juce::FileInputStream* fin)
{
    delete fin;
    return nullptr;
}

// A null answer means no writer; the output stream is left untouched and stays with the caller.
juce::AudioFormatWriter* OggOpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

// OpusReader ------------------------------------------------------------------------

OpusReader::OpusReader (juce::InputStream* stream) : juce::AudioFormatReader (stream, kOpusFormatName)
{
    // Stays 0 until everything has succeeded: createReaderFor judges the opening by this value, so
    // each early return below counts as failure.
    sampleRate = 0.0;
    // Samples are delivered as float bit patterns inside the int buffers; the caller must
    // reinterpret them, not scale them as integers.
    usesFloatingPointData = true;
    reservoir.setSize (2, 4096);

    if (stream == nullptr)
    {
        lastError = OP_EFAULT;
        return;
    }

    int error = 0;
    file = op_open_callbacks (stream, &kStreamCallbacks, nullptr, 0, &error);
    if (file == nullptr)
    {
        lastError = error < 0 ? error : OP_ENOTFORMAT;
        return;
    }

    // The length is what callers allocate by: a stream that cannot tell it
    // (unseekable) or claims more than an impulse response could need is
    // refused here.
    const int channels = op_channel_count (file, -1);
    // Link -1 asks for the total over all chained links; a negative result is an error code.
    const ogg_int64_t total = op_pcm_total (file, -1);
    if (channels < 1 || total < 0 || total > maxLengthInSamples)
    {
        lastError = total < 0 ? static_cast<int> (total) : OP_EINVAL;
        op_free (file);
        // Cleared so that the destructor doesn't free the handle a second time.
        file = nullptr;
        return;
    }

    streamChannels = channels;
    // Links of a chained file may differ in channel count. The widest one sizes the decode buffer
    // when the reader is mono.
    for (int link = 0, links = op_link_count (file); link < links; ++link)
        maxLinkChannels = std::max (maxLinkChannels, op_channel_count (file, link));

    // A file whose first link has six channels is presented as stereo, and the library mixes it
    // down while decoding.
    numChannels = static_cast<unsigned int> (std::min (channels, 2));
    lengthInSamples = static_cast<juce::int64> (total);
    bitsPerSample = 16;
    // Opus always decodes at 48 kHz, whatever rate the header names.
    sampleRate = 48000.0;
    // A short file gets a reservoir of its own length: 1000 frames need 1000, not 4096.
    reservoir.setSize (static_cast<int> (numChannels),
                       static_cast<int> (std::min<juce::int64> (4096, lengthInSamples)));
    reservoir.clear();
}

OpusReader::~OpusReader()
{
    // Must happen before the base destructor deletes the input stream, which the library handle
    // still refers to.
    if (file != nullptr)
        op_free (file);
}

// Integer zero has the same bits as 0.0f, so this is silence for float readers too. Null channel
// pointers are skipped.
void OpusReader::clearDestination (int* const* destSamples, int numDestChannels, int destOffset, int count)
{
    if (count <= 0)
        return;
    for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr)
            std::fill (destSamples[c] + destOffset, destSamples[c] + destOffset + count, 0);
}

// The caller must keep the range inside the reservoir. Destination channels beyond the reservoir's
// own are left untouched.
void OpusReader::copyFromReservoir (int* const* destSamples, int numDestChannels, int destOffset,
                                    int reservoirOffset, int count)
{
    const int channels = std::min (numDestChannels, reservoir.getNumChannels());
    for (int c = 0; c < channels; ++c)
        if (destSamples[c] != nullptr)
            std::copy_n (reservoir.getReadPointer (c, reservoirOffset), count,
                         reinterpret_cast<float*> (destSamples[c]) + destOffset);
}

// Splits the request into silence before the stream, decoded samples and silence after it. For 300
// samples from -100 in a 50-sample stream, the first 100 are cleared, the last 150 are cleared,
// and the 50 between are decoded. On failure the rest of the destination is cleared, so no stale
// data remains.
bool OpusReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0)
        return true;
    if (file == nullptr)
    {
        clearDestination (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        return false;
    }

    // Outside the stream there is only silence: no decoding, no seeking.
    if (startSampleInFile < 0)
    {
        const int lead = static_cast<int> (std::min<juce::int64> (-startSampleInFile, numSamples));
        clearDestination (destSamples, numDestChannels, startOffsetInDestBuffer, lead);
        startOffsetInDestBuffer += lead;
        numSamples -= lead;
        startSampleInFile += lead;
    }
    const juce::int64 available = std::max<juce::int64> (0, lengthInSamples - startSampleInFile);
    if (available < numSamples)
    {
        const int inside = static_cast<int> (available);
        clearDestination (destSamples, numDestChannels, startOffsetInDestBuffer + inside, numSamples - inside);
        numSamples = inside;
    }

    while (numSamples > 0)
    {
        if (samplesInReservoir > 0 && startSampleInFile >= reservoirStart
            && startSampleInFile < reservoirStart + samplesInReservoir)
        {
            // With a reservoir of 4096 samples starting at 4096, a read at 6000 begins at offset
            // 1904 and can take up to 2192 samples before a refill.
            const int offset = static_cast<int> (startSampleInFile - reservoirStart);
            const int count = std::min (numSamples, samplesInReservoir - offset);
            copyFromReservoir (destSamples, numDestChannels, startOffsetInDestBuffer, offset, count);
            startSampleInFile += count;
            startOffsetInDestBuffer += count;
            numSamples -= count;
            continue;
        }

        // Every refill holds at least the wanted sample, so this loop ends.
        if (! refill (startSampleInFile))
        {
            clearDestination (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
            return false;
        }
    }
    return true;
}

// Fills the reservoir from start, padding with silence if the stream ends early. Needs an open
// file; readSamples checks that and passes a start inside the stream.
bool OpusReader::refill (juce::int64 start)
{
    const int size = reservoir.getNumSamples();
    const int channels = reservoir.getNumChannels();
    // Emptied first, so a refill that fails halfway leaves nothing that readSamples could take for
    // valid samples.
    samplesInReservoir = 0;
    reservoirStart = start;
    if (size <= 0)
        return false;

    // Sequential reading needs no seek: after a fill from 0 to 4096 the decoder already stands at
    // 4096.
    if (op_pcm_tell (file) != start)
    {
        const int result = op_pcm_seek (file, start);
        if (result < 0)
        {
            lastError = result;
            return false;
        }
    }

    int filled = 0;
    int holes = 0;
    while (filled < size)
    {
        const int missing = size - filled;
        int got = 0;
        int linkChannels = channels;
        if (channels == 2)
        {
            const int values = missing * 2;
            if (static_cast<int> (decodeBuffer.size()) < values)
                decodeBuffer.resize (static_cast<size_t> (values));
            got = op_read_float_stereo (file, decodeBuffer.data(), values);
        }
        else
        {
            // Room for a whole frame of the widest link, so a wide link never
            // reads as the end of the stream.
            const int values = missing * maxLinkChannels;
            if (static_cast<int> (decodeBuffer.size()) < values)
                decodeBuffer.resize (static_cast<size_t> (values));
            int link = -1;
            got = op_read_float (file, decodeBuffer.data(), values, &link);
            if (got > 0)
                linkChannels = std::max (1, op_channel_count (file, link));
        }

        // A hole is a gap in the stream's data; decoding goes on after it. The count covers the
        // whole fill, and once it passes the limit the hole is treated as an error below.
        if (got == OP_HOLE && ++holes <= maxHolesPerFill)
            continue;
        if (got < 0)
        {
            lastError = got;
            reservoirIsSilent = false;
            return false;
        }
        if (got == 0)
            break; // end of the stream

        // A narrower link than the widest may hand more frames than asked.
        got = std::min (got, missing);
        const float* in = decodeBuffer.data();
        if (channels == 2)
        {
            float* left = reservoir.getWritePointer (0, filled);
            float* right = reservoir.getWritePointer (1, filled);
            for (int i = 0; i < got; ++i)
            {
                left[i] = in[2 * i];
                right[i] = in[2 * i + 1];
            }
        }
        else if (linkChannels == 1)
        {
            std::copy_n (in, got, reservoir.getWritePointer (0, filled));
        }
        else
        {
            float* out = reservoir.getWritePointer (0, filled);
            // Averages the link's channels, so the mix can't exceed the loudest channel: three at
            // 0.9 sum to 2.7 and give 0.9.
            const float scale = 1.0f / static_cast<float> (linkChannels);
            for (int i = 0; i < got; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < linkChannels; ++c)
                    sum += in[i * linkChannels + c];
                out[i] = sum * scale;
            }
        }
        filled += got;
        reservoirIsSilent = false;
    }

    if (filled < size)
    {
        // Clearing is skipped when nothing was decoded and the reservoir already holds silence
        // from the previous fill.
        if (! (reservoirIsSilent && filled == 0))
            for (int c = 0; c < channels; ++c)
                reservoir.clear (c, filled, size - filled);
        reservoirIsSilent = filled == 0;
    }
    // The padding counts as valid samples, so a stream that ends before its stated length still
    // lets readSamples advance.
    samplesInReservoir = size;
    return true;
}
