#pragma once

// References and inputs the convolution tests share.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>
#include <vector>

namespace convtest
{
// The linear convolution of a and b through JUCE's FFT (the reference for
// the direct convolutions of the layer mixer and the circuits).
inline std::vector<double> fftConvolution (const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t length = a.size() + b.size() - 1;
    int order = 1;
    while ((size_t (1) << order) < length)
        ++order;
    const size_t n = size_t (1) << order;
    juce::dsp::FFT fft (order);
    std::vector<std::complex<float>> ta (n), tb (n), fa (n), fb (n), product (n), result (n);
    for (size_t i = 0; i < a.size(); ++i)
        ta[i] = a[i];
    for (size_t i = 0; i < b.size(); ++i)
        tb[i] = b[i];
    fft.perform (ta.data(), fa.data(), false);
    fft.perform (tb.data(), fb.data(), false);
    for (size_t i = 0; i < n; ++i)
        product[i] = fa[i] * fb[i];
    fft.perform (product.data(), result.data(), true);
    std::vector<double> out (length);
    for (size_t i = 0; i < length; ++i)
        out[i] = result[i].real();
    return out;
}

// A mono 32-bit float WAV file's bytes.
inline juce::MemoryBlock wavBytes (const std::vector<float>& samples, double rate)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), rate, 1, 32, {}, 0));
        const float* channels[] = { samples.data() };
        writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    }
    return block;
}
} // namespace convtest
