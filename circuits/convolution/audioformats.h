#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <vector>

// The audio formats through which impulse responses and the other sound files
// of the program are read: JUCE's own formats plus Ogg Opus (read only,
// decoded by libopusfile).

struct OggOpusFile;

// The one format manager of the process. Formats in order: Ogg-Opus, then
// what JUCE registers as its basic formats (WAV, the default, AIFF, FLAC when
// JUCE has it, Ogg Vorbis, ...).
class jAudioFormatManager : public juce::AudioFormatManager, public juce::DeletedAtShutdown
{
public:
    // The live instance, made and filled on first use; JUCE's shutdown sweep
    // deletes it, and a later call builds a fresh one.
    static juce::AudioFormatManager* getInstance();

    ~jAudioFormatManager() override;

private:
    jAudioFormatManager() = default;

    JUCE_DECLARE_WEAK_REFERENCEABLE (jAudioFormatManager)
    JUCE_DECLARE_NON_COPYABLE (jAudioFormatManager)
};

class OggOpusAudioFormat : public juce::AudioFormat
{
public:
    OggOpusAudioFormat();
    ~OggOpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    // Null when the stream is no Ogg Opus stream this reader accepts; the
    // stream then survives unless deleteStreamIfOpeningFails is set.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createMemoryMappedReader;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* fin) override;

    // Opus files are only read.
    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
};

// Reads an Ogg Opus stream at 48 kHz through a reservoir of up to 4096
// decoded samples per channel, so that consecutive reads neither seek nor
// decode twice.
//
// Streams with more than two channels are presented as two channels through
// libopusfile's stereo down-mix (every link of a chained stream comes out in
// the layout the first link set). A mono stream whose later links carry more
// channels gets their average.
//
// A stream is refused at opening when libopusfile cannot open it, cannot tell
// its length (an unseekable stream) or when it claims more than
// maxLengthInSamples samples: an impulse response never needs that much, and
// callers allocate by the length.
//
// Reading past the end gives silence. A failed seek or a decoder error makes
// readSamples answer false (the rest of the request is silence) and is kept
// as the reader's last error; a later read tries again.
class OpusReader : public juce::AudioFormatReader
{
public:
    // Twenty minutes at 48 kHz.
    static constexpr juce::int64 maxLengthInSamples = juce::int64 (20) * 60 * 48000;
    // Holes (lost pages) one refill steps over before it gives up.
    static constexpr int maxHolesPerFill = 32;

    explicit OpusReader (juce::InputStream* stream);
    ~OpusReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // The last libopusfile error (a negative OP_ code), 0 when none occurred.
    int getLastError() const noexcept { return lastError; }
    // Channels the stream's first header names (numChannels is at most 2).
    int getStreamChannels() const noexcept { return streamChannels; }

private:
    bool refill (juce::int64 start);
    void copyFromReservoir (int* const* destSamples, int numDestChannels, int destOffset, int reservoirOffset, int count);
    static void clearDestination (int* const* destSamples, int numDestChannels, int destOffset, int count);

    OggOpusFile* file = nullptr;
    juce::AudioBuffer<float> reservoir;
    juce::int64 reservoirStart = 0;
    int samplesInReservoir = 0;
    bool reservoirIsSilent = false;
    std::vector<float> decodeBuffer;
    int streamChannels = 0;
    int maxLinkChannels = 1;
    int lastError = 0;

    JUCE_DECLARE_NON_COPYABLE (OpusReader)
};
