#pragma once

#include "circuits/convolution/fftreal.h"
#include "circuits/framework/standarddigital.h"
#include "circuits/framework/jbuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Removes a noise floor from a mono signal by spectral subtraction, the way
// impulse responses are cleaned. The input is cut into consecutive chunks of
// iFFTchunk samples; each completed chunk yields a gain per bin (magnitude
// minus threshold, relative to the magnitude, held between a floor and 1),
// which becomes a minimum-phase impulse response as long as the chunk. The
// signal runs through that FIR, fading from the previous response to the new
// one over one chunk. Stereo operation passes both channels unchanged.
//
// Pins: In -> Out. Parameters: iFFTchunk 1024 (int; rounded to the nearest
// power of two within kMinChunk..kMaxChunk), fDenoiseThresholdDb -64,
// fDenoiseLimitDb 32 (depth of the gain floor), iRecoverSpectrum 1,
// iRealTime 1 (other values filter the input delayed by N - 1 samples).
template <typename T>
class ir_denoiser final : public standard_digital<T>
{
public:
    static constexpr int kMinChunk = 64;
    static constexpr int kMaxChunk = 16384;
    static constexpr int kDefaultChunk = 1024;

    ir_denoiser (const juce::String& typeName, int suid, juce::ValueTree properties,
                 jSimpleArchive* archive, jcModuleServices* module);
    ~ir_denoiser() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<ir_denoiser> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The chunk length a requested iFFTchunk value gives: the nearest power of
    // two (the larger one on a tie) within kMinChunk..kMaxChunk; a value that
    // is not a number gives kDefaultChunk.
    static int roundChunkLength (double requested) noexcept;

    // Inspection: the configuration in use.
    int getChunkLength() const noexcept { return config.n; }
    T getGainFloor() const noexcept { return config.gainFloor; }
    T getThreshold() const noexcept { return config.threshold; }
    // The newest impulse response in time order (h[0] first), and the gains
    // of bins 0 .. N/2 - 1 it was built from.
    T getCurrentKernelTap (int m) const noexcept { return config.currentKernel[config.n - 1 - m]; }
    T getGain (int k) const noexcept { return config.gains[k]; }

private:
    // Everything a chunk length and the parameters determine. A new one is
    // built away from the processing lock and swapped in under it, so the
    // audio thread never sees a half-built set and never waits for an
    // allocation. Members are destroyed transform first, then the buffers
    // from the last to the first.
    struct Configuration
    {
        int n = 0;
        int half = 0;
        jbuffer<T> window;
        jbuffer<T> chunk;
        jbuffer<T> frame;
        jbuffer<T> spectrum;
        jbuffer<T> magnitudes;
        jbuffer<T> gains;
        jbuffer<T> logSpectrum;
        jbuffer<T> rebuiltSpectrum;
        jbuffer<T> work;
        jbuffer<T> previousKernel; // time-reversed
        jbuffer<T> currentKernel;  // time-reversed
        jbuffer<T> delayLine;      // circular
        T inverseLength = 0;
        T crossfadeStep = 0;
        T threshold = 0;
        T gainFloor = 1;
        bool recover = false;
        bool realTime = true;
        std::unique_ptr<ffft::FFTReal<T>> transform;
    };

    Configuration buildConfiguration();
    void configureAnalysis();
    void analyseChunk() noexcept;

    Configuration config;
    // Two threads may configure at once (an editor change during a
    // prepare): the build that started last read the newest parameters and
    // wins, whichever finishes first.
    std::atomic<std::uint64_t> buildsStarted { 0 };
    std::uint64_t installedBuild = 0; // under the processing lock
    int chunkPosition = 0;
    int delayPosition = 0;
    T crossfade = 1;
};

extern template class ir_denoiser<float>;
extern template class ir_denoiser<double>;
