#include "circuits/digital/irdenoiser.h"

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/dbgain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
const char* const kChunk = "iFFTchunk";
const char* const kThresholdDb = "fDenoiseThresholdDb";
const char* const kLimitDb = "fDenoiseLimitDb";
const char* const kRecover = "iRecoverSpectrum";
const char* const kRealTime = "iRealTime";

constexpr double kDefaultThresholdDb = -64.0;
constexpr double kDefaultLimitDb = 32.0;

// A floor above 1 amplifies every bin; beyond about +120 dB that is no longer
// denoising but a way to overflow the kernel.
constexpr double kMaxGainFloor = 1.0e6;
} // namespace

template <typename T>
ir_denoiser<T>::ir_denoiser (const juce::String& typeName, int suid, juce::ValueTree properties,
                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
ir_denoiser<T>::~ir_denoiser() = default;

template <typename T>
int ir_denoiser<T>::roundChunkLength (double requested) noexcept
{
    if (std::isnan (requested))
        return kDefaultChunk;
    if (requested <= kMinChunk)
        return kMinChunk;
    if (requested >= kMaxChunk)
        return kMaxChunk;

    int lower = kMinChunk;
    while (lower * 2 <= requested)
        lower *= 2;
    if (lower == requested)
        return lower;
    const int upper = lower * 2;
    return (requested - lower < upper - requested) ? lower : upper;
}

template <typename T>
void ir_denoiser<T>::declareParameters()
{
    this->addParameter (kChunk, kDefaultChunk, false);
    this->addParameter (kThresholdDb, kDefaultThresholdDb, false);
    this->addParameter (kLimitDb, kDefaultLimitDb, false);
    this->addParameter (kRecover, 1, false);
    this->addParameter (kRealTime, 1, false);
}

template <typename T>
bool ir_denoiser<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name != kChunk && name != kThresholdDb && name != kLimitDb && name != kRecover && name != kRealTime)
        return standard_digital<T>::setParameter (name, value);

    configureAnalysis();
    return false;
}

template <typename T>
void ir_denoiser<T>::reset()
{
    configureAnalysis();
}

template <typename T>
typename ir_denoiser<T>::Configuration ir_denoiser<T>::buildConfiguration()
{
    Configuration c;

    const juce::var chunkValue = this->getParameterValue (kChunk);
    const int n = chunkValue.isVoid() ? kDefaultChunk : roundChunkLength (static_cast<double> (chunkValue));
    const int h = n / 2;
    c.n = n;
    c.half = h;

    if constexpr (std::is_same_v<T, float>)
        c.inverseLength = 1.0f / static_cast<float> (n);
    else
        c.inverseLength = 1.0 / static_cast<double> (n);

    c.chunk.allocate (n);
    c.transform = std::make_unique<ffft::FFTReal<T>> (n);

    // The window is computed in single precision in both twins, so float
    // and double circuits analyse the same frame.
    c.window.allocate (n);
    const float inverseN = 1.0f / static_cast<float> (n);
    for (int i = 0; i < n; ++i)
    {
        const float phase = static_cast<float> (i) * 6.283185f * inverseN;
        c.window[i] = static_cast<T> (0.5f - 0.5f * std::cos (phase));
    }

    c.frame.allocate (n);
    c.spectrum.allocate (n);
    c.magnitudes.allocate (h);
    c.gains.allocate (h);
    c.logSpectrum.allocate (n);
    c.rebuiltSpectrum.allocate (n);
    c.work.allocate (n);
    c.previousKernel.allocate (n);
    c.currentKernel.allocate (n);
    c.delayLine.allocate (n);

    c.crossfadeStep = static_cast<T> (-1.0 / static_cast<double> (n));

    // An undefined threshold subtracts nothing.
    c.threshold = static_cast<T> (qv::dbToGain (static_cast<double> (this->getParameterValue (kThresholdDb))));

    // The floor must stay positive (its logarithm shapes the kernel) and
    // finite; an undefined depth takes the usual one.
    const double limitDb = static_cast<double> (this->getParameterValue (kLimitDb));
    const double floor = qv::dbToGain (-(std::isnan (limitDb) ? kDefaultLimitDb : limitDb));
    c.gainFloor = static_cast<T> (std::min (kMaxGainFloor, floor));
    if (! (c.gainFloor >= std::numeric_limits<T>::min()))
        c.gainFloor = std::numeric_limits<T>::min();

    c.recover = static_cast<int> (this->getParameterValue (kRecover)) == 1;
    c.realTime = static_cast<int> (this->getParameterValue (kRealTime)) == 1;
    return c;
}

template <typename T>
void ir_denoiser<T>::configureAnalysis()
{
    // Allocation happens here, away from the lock; the audio thread only ever
    // waits for the swap. The old configuration is freed after the lock.
    const std::uint64_t build = buildsStarted.fetch_add (1) + 1;
    Configuration fresh = buildConfiguration();
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        if (build < installedBuild)
            return; // a newer configuration is already in place
        installedBuild = build;
        std::swap (config, fresh);
        chunkPosition = 0;
        delayPosition = 0;
        crossfade = T (1);
    }
}

template <typename T>
void ir_denoiser<T>::sampleRateChanged()
{
    for (auto* buffer : { &config.chunk, &config.frame, &config.spectrum, &config.magnitudes, &config.gains,
                          &config.logSpectrum, &config.rebuiltSpectrum, &config.previousKernel,
                          &config.currentKernel, &config.delayLine })
        buffer->fill (T (0));
    chunkPosition = 0;
    delayPosition = 0;
}

template <typename T>
void ir_denoiser<T>::analyseChunk() noexcept
{
    Configuration& c = config;
    const int n = c.n;
    const int h = c.half;
    auto& fft = *c.transform;

    c.frame.copyFrom (c.chunk.getData(), n);
    c.frame.multiplyBy (c.window.getData(), n);
    fft.do_fft (c.spectrum.getData(), c.frame.getData());

    for (int k = 0; k < h; ++k)
    {
        const T re = c.spectrum[k];
        const T im = k == 0 ? T (0) : c.spectrum[h + k];
        const T magnitude = std::sqrt (re * re + im * im);
        c.magnitudes[k] = static_cast<T> (static_cast<float> (magnitude));
    }

    // A bin one octave above a strong one keeps part of its level: the
    // harmonics of a decaying partial fall below the threshold first.
    if (c.recover)
        for (int k = h - 1; k >= 1; --k)
            c.magnitudes[k] += T (0.5) * c.magnitudes[k / 2];

    for (int k = 0; k < h; ++k)
    {
        const T magnitude = c.magnitudes[k];
        const T d = std::max (magnitude - c.threshold, T (0));
        const T g = magnitude != T (0) ? d / magnitude : T (0);
        c.gains[k] = (g < c.gainFloor || std::isnan (g)) ? c.gainFloor : std::min (g, T (1));
    }

    c.previousKernel.copyFrom (c.currentKernel.getData(), n);
    crossfade = T (1);

    // Minimum phase from the real cepstrum: keep the log magnitude's odd
    // cepstral part, whose transform is the phase, and take the magnitude
    // from the gains themselves.
    for (int k = 0; k < h; ++k)
        c.logSpectrum[k] = std::log (c.gains[k]);
    c.logSpectrum.fill (T (0), h, n);

    fft.do_ifft (c.logSpectrum.getData(), c.work.getData());
    const T length = static_cast<T> (n);
    for (int i = 0; i < h; ++i)
        c.work[i] = c.work[i] / length;
    for (int i = h; i < n; ++i)
        c.work[i] = c.work[i] / -length;

    fft.do_fft (c.logSpectrum.getData(), c.work.getData());

    for (int k = 1; k < h; ++k)
    {
        const double phase = static_cast<double> (c.logSpectrum[h + k]);
        const double gain = static_cast<double> (c.gains[k]);
        c.rebuiltSpectrum[k] = static_cast<T> (gain * std::cos (phase));
        c.rebuiltSpectrum[h + k] = static_cast<T> (gain * std::sin (phase));
    }
    c.rebuiltSpectrum[0] = c.gains[0];
    c.rebuiltSpectrum[h] = T (0);

    fft.do_ifft (c.rebuiltSpectrum.getData(), c.work.getData());
    for (int i = 0; i < n; ++i)
        c.currentKernel[n - 1 - i] = c.work[i] * c.inverseLength;
}

template <typename T>
void ir_denoiser<T>::processMono()
{
    Configuration& c = config;
    const int n = c.n;
    if (n == 0)
    {
        // Not configured yet (no reset): nothing to filter with.
        this->outputs[0].value[0] = this->outputs[0].value[1] = 0.0f;
        return;
    }

    const T x = static_cast<T> (this->inputs[0].value[0]);
    c.chunk[chunkPosition] = x;
    if (++chunkPosition == n)
    {
        chunkPosition = 0;
        analyseChunk();
    }

    const T a = c.realTime ? x : c.chunk[chunkPosition];
    c.delayLine[delayPosition] = a;

    // Tap j of the reversed kernels meets the sample N-1-j back, which sits
    // at (p + 1 + j) mod N: two straight runs instead of a modulo per tap.
    const T e = crossfade;
    const T* prev = c.previousKernel.getData();
    const T* cur = c.currentKernel.getData();
    const T* line = c.delayLine.getData();
    const int start = delayPosition + 1 == n ? 0 : delayPosition + 1;
    const int firstRun = n - start;
    T y = 0;
    for (int j = 0; j < firstRun; ++j)
        y += (e * prev[j] + (T (1) - e) * cur[j]) * line[start + j];
    for (int j = firstRun; j < n; ++j)
        y += (e * prev[j] + (T (1) - e) * cur[j]) * line[j - firstRun];

    crossfade = e + c.crossfadeStep;
    if (++delayPosition == n)
        delayPosition = 0;

    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void ir_denoiser<T>::processStereo()
{
    this->outputs[0].value[0] = this->inputs[0].value[0];
    this->outputs[0].value[1] = this->inputs[0].value[1];
}

template class ir_denoiser<float>;
template class ir_denoiser<double>;
