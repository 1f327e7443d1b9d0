// Writes a synthetic guitar DI recording: an open E major chord picked string
// by string and left ringing, made with plucked-string (Karplus-Strong)
// synthesis. The bundled example data/examples/guitar_di.wav is its output:
//     qv-pluckgen data/examples/guitar_di.wav
#include "tools/qv-pluckgen/pluckedstring.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 2.5;

// Open E major, low to high, picked 0.12 s apart: frequency (Hz), onset (s),
// velocity, pick position; the plain string model.
struct Note
{
    double frequency, onset, velocity, position;
};
constexpr Note plucks[] = {
    { 82.41, 0.00, 1.00, 0.18 },  { 123.47, 0.12, 0.80, 0.16 }, { 164.81, 0.24, 0.75, 0.15 },
    { 207.65, 0.36, 0.70, 0.14 }, { 246.94, 0.48, 0.65, 0.13 }, { 329.63, 0.60, 0.70, 0.12 },
};
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: qv-pluckgen OUT.wav" << std::endl;
        return 2;
    }

    std::vector<double> mix (static_cast<size_t> (seconds * sampleRate), 0.0);
    juce::Random random (20241211);
    for (const auto& note : plucks)
    {
        qvpluck::Pluck pluck;
        pluck.frequency = note.frequency;
        pluck.onset = note.onset;
        pluck.velocity = note.velocity;
        pluck.position = note.position;
        qvpluck::addString (mix, sampleRate, pluck, random);
    }

    // A DI level: peaks at -6 dBFS, a short fade at the end.
    double peak = 0.0;
    for (double x : mix)
        peak = std::max (peak, std::abs (x));
    const double scale = peak > 0.0 ? 0.5 / peak : 0.0;
    const size_t fade = static_cast<size_t> (0.05 * sampleRate);
    juce::AudioBuffer<float> buffer (1, static_cast<int> (mix.size()));
    for (size_t n = 0; n < mix.size(); ++n)
    {
        const size_t left = mix.size() - n;
        const double ramp = left < fade ? static_cast<double> (left) / static_cast<double> (fade) : 1.0;
        buffer.setSample (0, static_cast<int> (n), static_cast<float> (mix[n] * scale * ramp));
    }

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, 1, 16, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::cerr << "qv-pluckgen: cannot write " << file.getFullPathName() << std::endl;
        return 1;
    }
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return 0;
}
