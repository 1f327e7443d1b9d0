#include "circuits/convolution/audiofileloading.h"

#include "circuits/convolution/audioformats.h"
#include "circuits/framework/showalert.h"
#include "circuits/framework/jsimpleresample.h"
#include "presets/namecompare.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace
{
// A FIFO or a device file would block or never end; only plain files (or
// links to them) are read.
bool isRegularFile (const juce::String& path, juce::int64& size)
{
    std::error_code error;
    const std::filesystem::path p (path.toStdString());
    if (! std::filesystem::is_regular_file (p, error) || error)
        return false;
    const auto bytes = std::filesystem::file_size (p, error);
    if (error)
        return false;
    size = static_cast<juce::int64> (bytes);
    return true;
}

bool existsAtAll (const juce::String& path)
{
    std::error_code error;
    return std::filesystem::exists (std::filesystem::path (path.toStdString()), error) && ! error;
}

thread_local const qv::AudioLoadReportSink* currentReportSink = nullptr;

void report (const juce::String& text)
{
    static const juce::String title ("Notification message");
    if (currentReportSink != nullptr && *currentReportSink)
    {
        (*currentReportSink) (text, title);
        return;
    }

    // Loaders run on worker threads too, possibly under a lock of theirs:
    // the alert is then handed to the message thread rather than shown here.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && ! mm->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([text] { showAlert (text); });
        return;
    }
    showAlert (text);
}

float cleanSample (float x)
{
    // A non-finite sample would poison everything convolved with it.
    return std::isfinite (x) ? x : 0.0f;
}

float asFloat (int bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

// The bytes of one frame as the header declares it. Its channel count and
// sample width are claims too (an AIFF file's negative ones read as
// 4294967040 and up), so each is held where their product cannot overflow.
juce::int64 bytesPerFrame (const juce::AudioFormatReader& reader)
{
    constexpr juce::int64 most = juce::int64 (1) << 30;
    return std::min (juce::int64 (reader.numChannels), most) * std::min (juce::int64 (reader.bitsPerSample), most) / 8;
}

// A header's length is only a claim: a WAV or AIFF file stores every frame
// in the same number of bytes after its header, so it holds no more frames
// than the bytes from its first sample to its end, whatever its data chunk
// says. (Frames past the end would read as silence, or as full-scale DC for
// unsigned 8-bit samples.) The other formats decode; their length is bounded
// by the frame cap and the caller's maxMs.
juce::int64 framesTheStreamHolds (juce::AudioFormatReader& reader, juce::int64 streamBytes)
{
    const auto& name = reader.getFormatName();
    if (streamBytes < 0 || reader.input == nullptr || ! (name == "WAV file" || name == "AIFF file"))
        return reader.lengthInSamples;
    const juce::int64 frameBytes = bytesPerFrame (reader);
    if (frameBytes <= 0 || reader.lengthInSamples <= 0)
        return 0;
    // Both readers seek to their first sample and read it straight from the
    // stream, which then stands one frame past where the samples begin.
    int first[1] {};
    int* const destination[1] { first };
    if (! reader.read (destination, 1, 0, 1, false))
        return 0;
    const juce::int64 samplesStart = reader.input->getPosition() - frameBytes;
    if (samplesStart < 0)
        return 0;
    return std::min (reader.lengthInSamples, (streamBytes - samplesStart) / frameBytes);
}

// JUCE's WAV and AIFF readers copy whole frames through a block of 5760
// bytes: a frame wider than that (over 1440 channels of 32 bits) never fits,
// and reading would never advance.
bool framesFitTheReadersBlock (const juce::AudioFormatReader& reader)
{
    constexpr juce::int64 readersBlockBytes = 480 * 3 * 4;
    const auto& name = reader.getFormatName();
    if (! (name == "WAV file" || name == "AIFF file"))
        return true;
    return bytesPerFrame (reader) <= readersBlockBytes;
}
} // namespace

// archiveinputstream -------------------------------------------------------------------

archiveinputstream::archiveinputstream() = default;

archiveinputstream::~archiveinputstream()
{
    close();
}

void archiveinputstream::close()
{
    if (ownsStream)
        delete stream;
    stream = nullptr;
    archive.reset();
}

bool archiveinputstream::open (const juce::String& path, bool owns)
{
    close();
    ownsStream = owns;
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    juce::int64 size = 0;
    if (isRegularFile (path, size))
    {
        if (size > maxBytes)
            return false;
        auto in = std::make_unique<juce::FileInputStream> (juce::File (path));
        if (! in->openedOk())
            return false;
        stream = in.release();
        return true;
    }
    // Something that exists but is no plain file (a folder, a FIFO) is not
    // read, and does not stand for an archive entry either.
    if (existsAtAll (path))
        return false;

    const int separator = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    if (separator <= 0)
        return false;
    const auto parent = path.substring (0, separator);
    const auto entryName = path.substring (separator + 1);
    if (entryName.isEmpty())
        return false;

    juce::int64 archiveSize = 0;
    juce::String archivePath;
    if (isRegularFile (parent + ".sa", archiveSize))
        archivePath = parent + ".sa";
    else if (isRegularFile (parent, archiveSize))
        archivePath = parent;
    else
        return false;

    auto opened = std::make_unique<jSimpleArchive> (archivePath);
    if (! opened->isValid())
        return false;

    // The entry's size comes from the archive's directory; a huge one is
    // refused before it is read into memory.
    const archiveEntry* entry = nullptr;
    for (const auto& e : opened->getEntries())
        if (qv::namesEqualIgnoringCase (e.name, entryName))
        {
            entry = &e;
            break;
        }
    if (entry == nullptr || entry->size > maxBytes)
        return false;

    auto in = opened->createInputStream (entryName);
    if (in == nullptr)
        return false;
    stream = in.release();
    archive = std::move (opened);
    return true;
}

// loadAudioFileToBuffers ---------------------------------------------------------------

int loadAudioFileToBuffers (const juce::String& path, jbuffer<float>& left, jbuffer<float>& right, double sampleRate,
                            bool monoMix, int maxMs, juce::Component* parent, bool reportMissing, bool antiAlias)
{
    // showAlert has no owner window; the parent is accepted for the callers
    // that name their editor.
    juce::ignoreUnused (parent);

    left.fill (0.0f);
    right.fill (0.0f);

    archiveinputstream opener;
    if (! opener.open (path, false))
    {
        if (reportMissing)
            report ("Could not load file " + path + "\n\nPlease check file permissions or path.");
        return 0;
    }

    const juce::int64 streamBytes = opener.getStream()->getTotalLength();
    auto* formats = jAudioFormatManager::getInstance();
    std::unique_ptr<juce::AudioFormatReader> reader;
    const int dot = path.lastIndexOfChar ('.');
    auto* format = dot >= 0 ? formats->findFormatForFileExtension (path.substring (dot)) : nullptr;
    if (format != nullptr)
        reader.reset (format->createReaderFor (opener.getStream(), true));
    else
        reader.reset (formats->createReaderFor (std::unique_ptr<juce::InputStream> (opener.getStream())));

    const bool usable = reader != nullptr && std::isfinite (reader->sampleRate) && reader->sampleRate > 0.0
                        && reader->numChannels > 0 && reader->lengthInSamples >= 0;
    if (! usable)
    {
        report ("Unknown file format " + path);
        return 0;
    }
    if (! framesFitTheReadersBlock (*reader))
    {
        report ("Too many channels (" + juce::String (reader->numChannels) + ") in " + path);
        return 0;
    }

    const double fileRate = reader->sampleRate;
    const double targetRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : fileRate;
    juce::int64 frames = framesTheStreamHolds (*reader, streamBytes);
    if (maxMs > 0)
        frames = std::min (frames, static_cast<juce::int64> (maxMs * 0.001 * fileRate));
    // Neither the file's frames nor the resampled ones may pass the cap.
    const double growth = std::max (1.0, targetRate / fileRate);
    frames = std::min (frames, static_cast<juce::int64> (qv::maxAudioFileFrames / growth));
    if (frames <= 0)
        return 0;

    const int count = static_cast<int> (frames);
    const int channelsRead = reader->numChannels == 2 ? 2 : 1;
    const bool fillRight = channelsRead == 2 && ! monoMix;
    left.allocate (count);
    if (fillRight)
        right.allocate (count);

    constexpr int kBlock = 1024;
    constexpr double kIntScale = 1.0 / 2147483648.0; // 2^-31
    const bool isFloat = reader->usesFloatingPointData;
    std::vector<int> work0 (kBlock), work1 (kBlock);
    int* const work[2] { work0.data(), work1.data() };
    for (int start = 0; start < count; start += kBlock)
    {
        const int n = std::min (kBlock, count - start);
        if (! reader->read (work, channelsRead, start, n, false))
        {
            report ("Read error: " + path);
            return 0;
        }
        float* l = left.getData() + start;
        float* r = fillRight ? right.getData() + start : nullptr;
        for (int i = 0; i < n; ++i)
        {
            const double a = isFloat ? double (asFloat (work0[i])) : double (work0[i]) * kIntScale;
            if (channelsRead == 1)
            {
                l[i] = cleanSample (static_cast<float> (a));
                continue;
            }
            const double b = isFloat ? double (asFloat (work1[i])) : double (work1[i]) * kIntScale;
            if (monoMix)
            {
                l[i] = cleanSample (static_cast<float> ((a + b) * 0.5));
            }
            else
            {
                l[i] = cleanSample (static_cast<float> (a));
                r[i] = cleanSample (static_cast<float> (b));
            }
        }
    }

    const jsimpleresample<float> resampler (static_cast<float> (fileRate), static_cast<float> (targetRate));
    for (auto* buffer : { &left, &right })
    {
        if (buffer->getSize() == 0 || (buffer == &right && ! fillRight))
            continue;
        if (antiAlias)
            resampler.antiAlias (*buffer, true, 20000.0);
        int newFrames = 0;
        std::unique_ptr<float[]> resampled (resampler.resample (buffer->getData(), buffer->getSize(), 1, newFrames, false));
        buffer->allocate (newFrames);
        if (newFrames > 0 && resampled != nullptr)
            buffer->copyFrom (resampled.get(), newFrames);
        if (antiAlias)
            resampler.antiAlias (*buffer, false, 20000.0);
    }
    return left.getSize();
}

// Shared data names ---------------------------------------------------------------------

namespace qv
{
juce::File resolveSharedDataPath (const juce::String& relative)
{
    return resolveSharedDataPath (relative, {});
}

juce::File resolveSharedDataPath (const juce::String& relative, const juce::String& folder)
{
    const juce::String base = folder.isNotEmpty() ? folder : sharedFolderPath;
    if (base.isEmpty() || ! juce::File::isAbsolutePath (base))
        return {};
    if (relative.isEmpty() || relative.startsWithChar ('~'))
        return {};
    for (const auto c : relative)
        if (c < 0x20 || c == 0x7f)
            return {};

    const auto name = relative.replaceCharacter ('\\', '/');
    if (name.contains ("/~"))
        return {};

    const juce::File root (base);
    // Refuses absolute names and ".." components; what is left is joined as
    // text, so the result can still be checked against the folder.
    const auto file = resolveChildIgnoringCase (root, name);
    if (file == juce::File() || ! file.isAChildOf (root))
        return {};
    return file;
}

AudioLoadReportScope::AudioLoadReportScope (AudioLoadReportSink s) : sink (std::move (s)), previous (currentReportSink)
{
    currentReportSink = &sink;
}

AudioLoadReportScope::~AudioLoadReportScope()
{
    currentReportSink = previous;
}
} // namespace qv
