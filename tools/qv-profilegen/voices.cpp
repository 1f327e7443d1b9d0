#include "tools/qv-profilegen/voices.h"

#include "tools/qv-irgen/irdesign.h"
#include "tools/qv-profilegen/performances.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace profilegen
{
namespace
{
// Runs a program found on the PATH with its arguments as they stand.
bool run (const juce::StringArray& args, juce::String& problem)
{
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        problem = args[0] + " cannot be started: install it (tools/setup-deps.sh)";
        return false;
    }
    const auto printed = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (60000))
    {
        child.kill();
        problem = args[0] + " did not finish";
        return false;
    }
    if (child.getExitCode() != 0)
    {
        problem = args[0] + " failed (" + juce::String (child.getExitCode()) + "): " + printed.trim();
        return false;
    }
    return true;
}

// A deleted-at-the-end temporary file.
struct Scratch
{
    juce::File file;
    explicit Scratch (const char* suffix) : file (juce::File::createTempFile (suffix)) {}
    ~Scratch() { file.deleteFile(); }
};
} // namespace

bool speak (const juce::String& text, std::vector<double>& samples, juce::String& problem)
{
    Scratch spoken (".wav"), shaped (".wav");
    // A calm American voice, a little slower and lower than espeak-ng's own.
    if (! run ({ "espeak-ng", "-v", "en-us", "-s", "150", "-p", "40", "-a", "120", "-w",
                 spoken.file.getFullPathName(), "--", text },
               problem))
        return false;
    // To 48 kHz in float (no dither: the same text gives the same samples),
    // the rumble and the synthesiser's hiss taken off, its leading and
    // trailing silence cut (and the cut faded, so that nothing clicks where
    // the clip is placed), levelled to -3 dBFS and padded.
    if (! run ({ "sox", "-D", spoken.file.getFullPathName(), "-e", "floating-point", "-b", "32",
                 shaped.file.getFullPathName(), "rate", "-v", "48000", "sinc", "100-7500",
                 "silence", "1", "0.01", "-45d", "reverse", "silence", "1", "0.01", "-45d", "fade", "h", "0.03",
                 "reverse", "fade", "h", "0.01", "gain", "-n", "-3", "pad", "0.05", "0.15" },
               problem))
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (shaped.file.createInputStream().release(), true));
    if (reader == nullptr || reader->sampleRate != kRate || reader->numChannels != 1 || reader->lengthInSamples <= 0)
    {
        problem = "sox made no 48 kHz mono speech of \"" + text + "\"";
        return false;
    }
    juce::AudioBuffer<float> buffer (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    return true;
}

std::vector<double> genericCabinet()
{
    using irgen::Section;
    using Kind = Section::Kind;
    auto section = [] (Kind kind, double hz, double q, double db = 0.0) {
        Section s;
        s.kind = kind;
        s.frequency = hz;
        s.q = q;
        s.gainDb = db;
        return s;
    };
    const irgen::Sections sections = {
        // The closed box's low corner, 24 dB an octave below the speaker's
        // resonance, which stands on it.
        section (Kind::highpass, 80.0, 1.0),
        section (Kind::highpass, 70.0, 0.6),
        section (Kind::peak, 112.0, 1.6, 3.0),
        // The box's dip in the low mids.
        section (Kind::peak, 420.0, 1.2, -3.0),
        // The cone's break-up: the presence peaks and the dip between them.
        section (Kind::peak, 2400.0, 2.2, 6.0),
        section (Kind::peak, 3600.0, 3.0, 3.0),
        section (Kind::peak, 4700.0, 4.0, -5.0),
        // And nothing much above 5 kHz.
        section (Kind::lowpass, 5000.0, 0.8),
        section (Kind::lowpass, 5600.0, 0.6),
        section (Kind::lowpass, 7000.0, 0.7),
    };
    auto design = irgen::minimumPhase ([&] (double hz) { return irgen::curveMagnitude (sections, hz); }, 2048);
    double peak = 0.0;
    for (double x : design.samples)
        peak = std::max (peak, std::abs (x));
    for (auto& x : design.samples)
        x *= 0.5 / peak;
    return design.samples;
}
} // namespace profilegen
