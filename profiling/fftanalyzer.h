#pragma once

#include "circuits/convolution/fftreal.h"
#include "circuits/framework/jbuffer.h"
#include "circuits/framework/standarddigital.h"

#include <atomic>
#include <memory>
#include <mutex>

// Measures the spectrum of what passes through it for a panel to draw: every
// N samples a Hann-windowed real FFT, each bin's level in dB smoothed over
// about a second, optionally averaged over every frame since accumulation
// began. Mono modules only; in stereo the signal passes untouched.
//
// Parameters: iFFTSIZE (raised to a power of two, 256 .. 65536), iDisplayMode
// (1 tilts the levels by frequency), iAccumulate (1 averages). "FETCH_FFT"
// answers the N/2 levels as float32 dB values.
//
// Threads. The audio thread writes the spectrum; the panel asks for it on the
// message thread without any engine lock. The audio thread hands each frame's
// answer over through two buffers: it writes the one not published and then
// publishes it by an atomic index; a reader claims the published buffer in the
// same atomic word while it copies, and a frame that would overwrite a claimed
// buffer is not published (the next one is). Rebuilds (reset) run under the
// processing lock and keep readers out while they resize.
template <typename T>
class fft_analyzer final : public standard_digital<T>
{
public:
    static constexpr int minimumSize = 256;
    static constexpr int maximumSize = 65536;

    fft_analyzer (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                  jcModuleServices* module);
    ~fft_analyzer() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<fft_analyzer> (mono); }
    juce::var getStoredValue (const juce::String& path) override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The transform size a wanted size gives: the next power of two, held to
    // minimumSize .. maximumSize (anything unreadable gives the default 4096).
    static int transformSizeFor (int wanted) noexcept;

    int getTransformSize() const noexcept { return fftSize; }
    float getSmoothingCoefficient() const noexcept { return smoothingCoefficient; }
    int getAccumulatedCount() const noexcept { return accumulatedCount; }

private:
    void analyseFrame() noexcept;
    // Writes what "FETCH_FFT" answers into the free buffer and publishes it.
    void publish() noexcept;

    int fftSize = 4096;
    std::unique_ptr<ffft::FFTReal<T>> transform;
    jbuffer<T> inputFrame;
    jbuffer<T> window;
    jbuffer<T> transformOutput;
    jbuffer<T> smoothedSpectrum;
    jbuffer<T> accumulatedSpectrum;
    int accumulatedCount = 0;
    int writePosition = 0;
    float smoothingCoefficient = 0.0f;
    int displayMode = 0;
    bool accumulate = false;

    // The two answer buffers. Bit 0 of exchange: the published buffer; bit 1:
    // a reader holds a buffer; bit 2: which one it holds.
    jbuffer<float> answers[2];
    std::atomic<int> exchange { 0 };
    // Readers among themselves and against the resize in reset.
    std::mutex readerLock;
};

extern template class fft_analyzer<float>;
extern template class fft_analyzer<double>;
