/*
 * Reads audio files into float buffers, brings them to the wanted channel count and rate, writes
 * WAV files and prints levels. readInputAudio() chains the input steps: read, convert channels,
 * then resample if the rates differ. Output is encoded in memory and then handed to the atomic
 * file replacement. Failures come back as false with a problem text.
 */
#include "tools/common/toolaudio.h"

#include "presets/atomicfile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>
#include <vector>

namespace qv
{
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate, juce::String& problem)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // The buffer counts its samples in an int, so a longer file is refused before the cast below
    // could cut its length.
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        problem = "cannot read " + file.getFullPathName();
        return false;
    }
    // Channels beyond the second are dropped.
    const int channels = static_cast<int> (juce::jmin<unsigned int> (reader->numChannels, 2));
    const auto length = static_cast<int> (reader->lengthInSamples);
    audio.setSize (channels, length);
    if (! reader->read (&audio, 0, length, 0, true, channels > 1))
    {
        problem = "cannot read " + file.getFullPathName();
        return false;
    }
    rate = reader->sampleRate;
    return true;
}

void convertChannelCount (juce::AudioBuffer<float>& audio, int channels)
{
    const int have = audio.getNumChannels();
    // Requests other than 1 or 2, and an empty buffer, leave the audio as it is. Past this line, a
    // request for one channel means there are at least two to mix.
    if (channels == have || (channels != 1 && channels != 2) || have < 1)
        return;
    const int length = audio.getNumSamples();
    juce::AudioBuffer<float> converted (channels, length);
    if (channels == 1)
    {
        // Half of each keeps the mix in range: 0.8 in both channels stays 0.8, and 0.8 in only one
        // becomes 0.4.
        converted.copyFrom (0, 0, audio.getReadPointer (0), length, 0.5f);
        converted.addFrom (0, 0, audio.getReadPointer (1), length, 0.5f);
    }
    else
    {
        converted.copyFrom (0, 0, audio, 0, 0, length);
        converted.copyFrom (1, 0, audio, 0, 0, length);
    }
    audio = std::move (converted);
}

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double fromRate, double toRate)
{
    // Input samples used per output sample: from 96000 to 48000 Hz it is 2, and 96000 samples
    // become 48000. Both rates must be above zero.
    const double ratio = fromRate / toRate;
    const int outCount = static_cast<int> (std::llround (in.getNumSamples() / ratio));
    juce::WindowedSincInterpolator probe;
    // The interpolator states its delay in input samples, so it is divided down to output samples;
    // at ratio 2, a delay of 100 would be 50.
    const int latency = static_cast<int> (std::lround (probe.getBaseLatency() / ratio));

    juce::AudioBuffer<float> out (in.getNumChannels(), outCount);
    // The extra samples make room for the delay, which is skipped when copying out; without them
    // the end of the sound would be lost.
    std::vector<float> work (static_cast<size_t> (outCount + latency));
    for (int c = 0; c < in.getNumChannels(); ++c)
    {
        // An interpolator carries the samples it has seen, so each channel starts with a fresh
        // one.
        juce::WindowedSincInterpolator interpolator;
        // The last argument, 0, means no wrapping round: once the input is used up, silence is fed
        // in to push out the tail.
        interpolator.process (ratio, in.getReadPointer (c), work.data(), static_cast<int> (work.size()),
                              in.getNumSamples(), 0);
        out.copyFrom (c, 0, work.data() + latency, outCount);
    }
    return out;
}

bool readInputAudio (const juce::File& file, int channels, double& rate, juce::AudioBuffer<float>& audio,
                     juce::String& problem)
{
    double fileRate = 0.0;
    if (! readAudioFile (file, audio, fileRate, problem))
        return false;
    // A request for 0 channels keeps the file's own count.
    convertChannelCount (audio, channels != 0 ? channels : audio.getNumChannels());
    // rate works both ways: a positive value is the rate wanted, and 0 or less is replaced by the
    // file's rate.
    if (rate > 0.0 && rate != fileRate)
        audio = resample (audio, fileRate, rate);
    else
        rate = fileRate;
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits,
               juce::String& problem)
{
    // Written whole in memory first, so a failed write never leaves half a
    // file where the old one was.
    juce::MemoryBlock bytes;
    {
        // The inner block matters: leaving it destroys the writer, which completes the WAV header
        // and flushes the stream into bytes before they are used below.
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
        {
            problem = "cannot write a WAV file at this rate and format";
            return false;
        }
        // Only a successful createWriterFor() takes the stream over, so on the failure path above
        // the unique_ptr still deletes it.
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        {
            problem = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    return replaceFileAtomically (file, bytes, problem);
}

bool replaceFileAtomically (const juce::File& file, const juce::MemoryBlock& bytes, juce::String& problem)
{
    return replaceFileAtomically (file, bytes.getData(), bytes.getSize(), problem);
}

juce::String formatDb (double level)
{
    // Catches silence and NaN, for which the logarithm has no finite result. A level of 0.5 prints
    // as -6.02 dBFS.
    if (! (level > 0.0))
        return "-inf dBFS";
    return juce::String (20.0 * std::log10 (level), 2) + " dBFS";
}

void levelsum::print (std::ostream& out, const char* what) const
{
    // With nothing counted the RMS is 0, printed as "-inf dBFS", and the division by zero is
    // avoided.
    const double rms = count > 0.0 ? std::sqrt (sum / count) : 0.0;
    out << what << ": peak " << formatDb (peak) << ", RMS " << formatDb (rms) << std::endl;
}

void printLevel (std::ostream& out, const char* what, const juce::AudioBuffer<float>& buffer)
{
    // One sum takes in all channels, so a stereo buffer prints a single line and not one per
    // channel.
    levelsum level;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        level.add (buffer.getReadPointer (c), static_cast<std::size_t> (buffer.getNumSamples()));
    level.print (out, what);
}
} // namespace qv
