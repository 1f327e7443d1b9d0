#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>

namespace qv
{
// Reads an audio file (WAV, AIFF, FLAC, Ogg) into at most two channels.
// Answers false with a reason when the file cannot be read.
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate, juce::String& problem);

// Mixes two channels down to one (each at half) or doubles one into two;
// nothing when the buffer already has that many.
void convertChannelCount (juce::AudioBuffer<float>& audio, int channels);

// Every channel resampled with a windowed-sinc interpolator, its latency
// compensated so that the result lines up with the input.
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double fromRate, double toRate);

// A tool's input: the file read, brought to the channel count (0: as it
// is) and resampled to the rate (0: the file's own); rate answers the rate
// the audio now has.
bool readInputAudio (const juce::File& file, int channels, double& rate, juce::AudioBuffer<float>& audio,
                     juce::String& problem);

// Writes a WAV file (bits 16, 24, or 32 for float) beside the target and
// moves it over the target only once complete; creates the target's folder.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits,
               juce::String& problem);

// Replaces the file's content by bytes, written beside it and moved over it
// only once complete.
bool replaceFileAtomically (const juce::File& file, const juce::MemoryBlock& bytes, juce::String& problem);

// "-6.02 dBFS"; "-inf dBFS" for silence.
juce::String formatDb (double level);

// Peak and RMS of any run of samples, printed as one line
// ("what: peak X dBFS, RMS Y dBFS").
struct levelsum
{
    double peak = 0.0, sum = 0.0, count = 0.0;

    template <typename S>
    void add (const S* data, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            const double x = static_cast<double> (data[i]);
            peak = std::max (peak, std::abs (x));
            sum += x * x;
        }
        count += static_cast<double> (n);
    }

    void print (std::ostream& out, const char* what) const;
};

// The level line of every channel of a buffer together.
void printLevel (std::ostream& out, const char* what, const juce::AudioBuffer<float>& buffer);
} // namespace qv
