#include "profiling/profilerclips.h"

#include "circuits/convolution/fftreal.h"
#include "presets/atomicfile.h"
#include "profiling/sequencemarkers.h"
#include "profiling/vexilprofiler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vexil
{
double amplitudeToDb (double x) noexcept
{
    return x > 0.0 ? 4.328 * std::log (x) * 2.0 : -3.4028234663852886e38;
}

bool writeWavFile (const juce::File& target, const jbuffer<float>& samples, double sampleRate, int bitsPerSample,
                   juce::String& problem)
{
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, sampleRate, 1, bitsPerSample, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            problem = "No WAV writer for " + juce::String (bitsPerSample) + " bits at " + juce::String (sampleRate)
                      + " Hz.";
            return false;
        }
        const float* channel = samples.getData();
        if (samples.getSize() > 0 && ! writer->writeFromFloatArrays (&channel, 1, samples.getSize()))
        {
            problem = "The samples could not be encoded.";
            return false;
        }
    }
    return qv::replaceFileAtomically (target, bytes.getData(), bytes.getSize(), problem);
}

bool findTestToneMarkers (const jbuffer<float>& recording, double fs, int positions[5])
{
    const int t = static_cast<int> (fs * 0.08333333333333333);
    if (t < 1)
        return false;
    int n = 1;
    while (n < t)
        n *= 2;
    const int frames = static_cast<int> (std::floor (static_cast<float> (recording.getSize()) / static_cast<float> (n)));
    if (frames <= 0)
        return false;

    jbuffer<float> window (n), frame (n), transform (n);
    for (int k = 0; k < n; ++k)
        window[k] = 0.5f - 0.5f * std::cos (6.283185f * static_cast<float> (k) * (1.0f / static_cast<float> (n - 1)));
    ffft::FFTReal<float> fft (n);
    std::vector<float> magnitudes (size_t (n / 2));

    const auto bin = [n, fs] (double f) { return static_cast<int> ((n * f) * (1.0 / fs)); };
    const int floorEnd = bin (1100.0) - 3;
    int bins[5];
    for (int m = 0; m < 5; ++m)
        bins[m] = bin (::markerFrequencies[m]);

    float best[5];
    int bestFrame[5];
    for (int m = 0; m < 5; ++m)
    {
        best[m] = -1.0f;
        bestFrame[m] = 0;
    }

    for (int c = 0; c < frames; ++c)
    {
        frame.copyFrom (recording.getData(), n, c * n, 0);
        frame.multiplyBy (window.getData(), n);
        fft.do_fft (transform.getData(), frame.getData());
        for (int k = 0; k < n / 2; ++k)
        {
            const float re = transform[k];
            const float im = k == 0 ? 0.0f : transform[n / 2 + k];
            magnitudes[size_t (k)] = std::sqrt (re * re + im * im);
        }
        float floorLevel = 0.0f;
        for (int k = 2; k < floorEnd && k < n / 2; ++k)
            floorLevel = std::max (floorLevel, magnitudes[size_t (k)]);
        for (int m = 0; m < 5; ++m)
        {
            float peak = 0.0f;
            for (int k = bins[m] - 2; k <= bins[m] + 1; ++k)
                if (k >= 0 && k < n / 2)
                    peak = std::max (peak, magnitudes[size_t (k)]);
            const float level = std::max (0.0f, peak - floorLevel);
            if (level > best[m])
            {
                best[m] = level;
                bestFrame[m] = c;
            }
        }
    }

    for (int m = 0; m < 5; ++m)
        positions[m] = bestFrame[m] * n + n / 2;
    for (int m = 1; m < 5; ++m)
        if (! (positions[m - 1] < positions[m]))
            return false;
    return true;
}

void makeToneBurst (jbuffer<float>& buffer, double frequency, double sampleRate)
{
    const int n = static_cast<int> (sampleRate);
    buffer.ensureSize (2 * n);
    buffer.fill (0.0f);
    if (n <= 0)
        return;
    const int start = buffer.getSize() / 2 - n / 2;
    const double step = 6.283185307179586 * frequency / sampleRate;
    double phase = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double envelope = 0.015625 - 0.015625 * std::cos (6.283185307179586 * k * (1.0 / (n - 1)));
        buffer[start + k] = static_cast<float> (envelope * std::sin (phase));
        phase += step;
    }
}

void normalizeRms (jbuffer<float>& buffer, double dB, int start, int end)
{
    if (end == -1 || end > buffer.getSize())
        end = buffer.getSize();
    start = std::max (start, 0);
    if (end <= start)
        return;
    float sum = 0.0f;
    for (int i = start; i < end; ++i)
        sum += buffer[i] * buffer[i];
    const float rms = std::sqrt (sum / static_cast<float> (end - start));
    if (! (rms > 0.0f) || ! std::isfinite (rms))
        return;
    const double gain = dB > -3.4028235e38 ? std::exp (dB * 0.1155268) : 0.0;
    const float scale = static_cast<float> (gain / rms);
    for (int i = start; i < end; ++i)
        buffer[i] *= scale;
}
} // namespace vexil
