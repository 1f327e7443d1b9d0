#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The generator's file writers. Each writes one mono 48 kHz file and returns
// false with a reason on failure. All of them produce the same bytes for the
// same samples: no time stamps, fixed stream serial numbers.
namespace irgen
{
// 32-bit float WAV.
bool writeWav (const juce::File& file, const std::vector<double>& samples, juce::String& problem);

// How an Opus stream is encoded: the impulse responses' defaults, or a
// modest rate for longer clips (tools/qv-profilegen).
struct OpusOptions
{
    int bitrate = 256000;
    bool voice = false; // tuned for speech rather than music
    const char* encoder = "qv-irgen";
};

// Ogg Opus, full band; `serial` is the Ogg stream's serial number.
bool writeOpus (const juce::File& file, const std::vector<double>& samples, int serial, juce::String& problem,
                const OpusOptions& options = {});

// Ogg Vorbis at the encoder's highest quality; `serial` as for Opus.
bool writeVorbis (const juce::File& file, const std::vector<double>& samples, int serial, juce::String& problem);

// An XML document with "\n" line ends.
bool writeXml (const juce::File& file, const juce::XmlElement& root, juce::String& problem);

// A design target as text, one "frequency dB" line 1/48 octave apart from
// 10 Hz to half the rate: the curve times `scale`, in dB.
bool writeTarget (const juce::File& file, const std::function<double (double)>& curve, double scale,
                  juce::String& problem);

// A serial number for a file, from its path below the output folder.
int serialFor (const juce::String& relativePath);
} // namespace irgen
