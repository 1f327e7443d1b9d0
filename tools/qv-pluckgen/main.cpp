// Writes a synthetic guitar DI recording: an open E major chord picked string
// by string and left ringing, made with plucked-string (Karplus-Strong)
// synthesis. The bundled example data/examples/guitar_di.wav is its output:
//     qv-pluckgen data/examples/guitar_di.wav
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 2.5;

struct Pluck
{
    double frequency;  // Hz
    double onset;      // s
    double velocity;   // 0..1
    double position;   // pick position as a fraction of the string
};

// Open E major, low to high, picked 0.12 s apart.
constexpr Pluck plucks[] = {
    { 82.41, 0.00, 1.00, 0.18 },  { 123.47, 0.12, 0.80, 0.16 }, { 164.81, 0.24, 0.75, 0.15 },
    { 207.65, 0.36, 0.70, 0.14 }, { 246.94, 0.48, 0.65, 0.13 }, { 329.63, 0.60, 0.70, 0.12 },
};

// One string: a delay line of one period with a two-point loss filter in its
// loop; the excitation is a noise burst combed at the pick position.
void addString (std::vector<double>& out, const Pluck& pluck, juce::Random& random)
{
    const double period = sampleRate / pluck.frequency - 0.5; // the loss filter adds half a sample
    const int length = static_cast<int> (period);
    const double fraction = period - length; // read one sample further by this much
    const double loss = std::pow (0.001, 1.0 / (pluck.frequency * 6.0)); // -60 dB in about 6 s

    std::vector<double> line (static_cast<size_t> (length + 2), 0.0);
    const int pickDelay = juce::jmax (1, static_cast<int> (pluck.position * length));
    std::vector<double> burst (static_cast<size_t> (length), 0.0);
    double smooth = 0.0;
    for (auto& b : burst)
    {
        smooth += 0.5 * (random.nextDouble() * 2.0 - 1.0 - smooth); // a softer pick than white noise
        b = smooth;
    }
    for (int i = 0; i < length; ++i)
        line[static_cast<size_t> (i)] = pluck.velocity * (burst[static_cast<size_t> (i)]
                                                          - (i >= pickDelay ? burst[static_cast<size_t> (i - pickDelay)] : 0.0));

    const auto start = static_cast<size_t> (pluck.onset * sampleRate);
    const size_t size = line.size();
    size_t write = static_cast<size_t> (length);
    double previous = 0.0;
    for (size_t n = start; n < out.size(); ++n)
    {
        const size_t read = (write + size - static_cast<size_t> (length)) % size;
        const size_t readNext = (read + size - 1) % size;
        const double delayed = (1.0 - fraction) * line[read] + fraction * line[readNext];
        const double filtered = loss * 0.5 * (delayed + previous);
        previous = delayed;
        line[write] = filtered;
        write = (write + 1) % size;
        out[n] += delayed;
    }
}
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
    for (const auto& pluck : plucks)
        addString (mix, pluck, random);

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
