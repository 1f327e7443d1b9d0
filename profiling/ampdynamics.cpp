#include "profiling/ampdynamics.h"

#include "circuits/convolution/fftreal.h"

#include <algorithm>
#include <cmath>

namespace
{
// The level a silent bin gets: the lowest single-precision value, minus
// infinity on the program's decibel scale.
constexpr float silentLevel = -3.4028235e38f;

// Frames quieter than this, relative to the normalised recording, carry too
// little of the amplifier's answer to measure it.
constexpr float framePeakFloor = 0.25f;

bool usableGain (double gain) noexcept
{
    return std::isfinite (gain) && gain > 0.0;
}
} // namespace

spectrumstatistics::spectrumstatistics (int size, float upperHz, float sampleRate) : fftSize (std::max (size, 2))
{
    const float bins = sampleRate > 0.0f ? float (fftSize) * upperHz / sampleRate : 0.0f;
    const int half = fftSize / 2;
    binCount = bins >= 0.0f ? (bins < float (half) ? static_cast<int> (bins) : half) : 0;

    window.allocate (fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[i] = 0.5f - 0.5f * std::cos (6.283185f * float (i) / float (fftSize));
    frame.allocate (fftSize + 8);
    transformed.allocate (fftSize + 8);
    fft = std::make_unique<ffft::FFTReal<float>> (fftSize);
    average.allocate (binCount);
    dipDepth.allocate (binCount);
    levelSpread.allocate (binCount);
}

spectrumstatistics::~spectrumstatistics() = default;

int spectrumstatistics::fftSizeFor (double sampleRate) noexcept
{
    const double frames = std::floor (sampleRate * 0.07936507936507936) - 1.0;
    int n = 1;
    while (double (n) < frames && n < (1 << 24))
        n *= 2;
    return n;
}

template <typename T>
void spectrumstatistics::addFrame (const float* samples)
{
    const int n = fftSize;
    const int half = n / 2;
    for (int i = 0; i < n; ++i)
        frame[i] = samples[i] * window[i];
    fft->do_fft (transformed.getData(), frame.getData());

    jbuffer<float> magnitudes (binCount);
    for (int k = 0; k < binCount; ++k)
    {
        const T re = T (transformed[k]);
        const T im = k > 0 && k < half ? T (transformed[half + k]) : T (0);
        magnitudes[k] = static_cast<float> (std::sqrt (re * re + im * im));
    }
    addFrameSpectrum (magnitudes.getData());
}

template void spectrumstatistics::addFrame<float> (const float*);
template void spectrumstatistics::addFrame<double> (const float*);

void spectrumstatistics::addFrameSpectrum (const float* magnitudes)
{
    jbuffer<float> kept (binCount);
    kept.copyFrom (magnitudes, binCount);
    for (int k = 0; k < binCount; ++k)
        average[k] += kept[k];
    frames.push_back (std::move (kept));
}

void spectrumstatistics::finishStatistics()
{
    const int count = getFrameCount();
    dipDepth.fill (0.0f);
    levelSpread.fill (0.0f);
    if (count == 0)
    {
        // Nothing was measured: every spectrum stays 0, and so do the upper
        // means; the gains built on them refuse the ratio.
        average.fill (0.0f);
        return;
    }

    const float inverse = 1.0f / float (count);
    for (int k = 0; k < binCount; ++k)
        average[k] *= inverse;

    std::vector<float> levels (size_t (count), 0.0f);
    for (int k = 0; k < binCount; ++k)
    {
        float mean = 0.0f;
        for (int j = 0; j < count; ++j)
        {
            const float m = frames[size_t (j)][k];
            levels[size_t (j)] = m > 0.0f ? 2.0f * 4.328f * std::log (m) : silentLevel;
            mean += levels[size_t (j)];
        }
        mean /= float (count);

        float spread = 0.0f;
        for (int j = 0; j < count; ++j)
            spread += std::abs (mean - levels[size_t (j)]);
        levelSpread[k] = spread / float (count);

        // Only the frames below the mean, down to 20 dB under it, tell how
        // deep the amplifier lets the level fall.
        const float avg = average[k];
        float dips = 0.0f;
        int dipping = 0;
        for (int j = 0; j < count; ++j)
        {
            const float m = frames[size_t (j)][k];
            if (m != 0.0f && m <= avg && avg / m < 10.0f)
            {
                dips += avg / m;
                ++dipping;
            }
        }
        dipDepth[k] = dipping > 0 ? dips / float (dipping) : 0.0f;
    }

    const int width = getSmoothingWidth();
    dipDepth.movingAverage (width);
    levelSpread.movingAverage (width);
}

int spectrumstatistics::getSmoothingWidth() const noexcept
{
    return static_cast<int> (std::ceil (double (binCount) * 0.05));
}

float spectrumstatistics::upperMean (const jbuffer<float>& spectrum) noexcept
{
    const int bins = spectrum.getSize();
    const int first = static_cast<int> (double (bins) * 0.3);
    if (bins - first <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (int k = first; k < bins; ++k)
        sum += spectrum[k];
    return sum / float (bins - first);
}

float spectrumstatistics::meanUpperDipDepth() const noexcept
{
    return upperMean (dipDepth);
}

float spectrumstatistics::meanUpperLevelSpread() const noexcept
{
    return upperMean (levelSpread);
}

template <typename T>
std::unique_ptr<spectrumstatistics> buildSpectrumStatistics (jbuffer<float>& recording, double upperHz,
                                                             double sampleRate)
{
    const int n = spectrumstatistics::fftSizeFor (sampleRate);
    auto statistics = std::make_unique<spectrumstatistics> (n, float (upperHz), float (sampleRate));
    recording.normalize (1.0f);

    const float* samples = recording.getData();
    const int length = recording.getSize();
    // A frame that would reach the recording's last sample is left out.
    for (int start = 0; samples != nullptr && start < length - n; start += n)
    {
        const float* from = samples + start;
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (from[i]));
        if (peak < framePeakFloor)
            continue;
        statistics->addFrame<T> (from);
    }
    statistics->finishStatistics();
    return statistics;
}

template std::unique_ptr<spectrumstatistics> buildSpectrumStatistics<float> (jbuffer<float>&, double, double);
template std::unique_ptr<spectrumstatistics> buildSpectrumStatistics<double> (jbuffer<float>&, double, double);

template <typename T>
void ampdynamics<T>::restart()
{
    source.reset();
    simulated.reset();
    coarse = true;
    previousRatio = -1.0;
}

template <typename T>
double ampdynamics<T>::gainFromDipDepth (jbuffer<float>& sourceRecording, jbuffer<float>& simulatedRecording,
                                         double sampleRate)
{
    if (source == nullptr)
        source = buildSpectrumStatistics<T> (sourceRecording, 1000.0, sampleRate);
    simulated = buildSpectrumStatistics<T> (simulatedRecording, 1000.0, sampleRate);

    // A recording without a frame loud enough (or far too short) has upper
    // means of 0, and 0/0 is no gain. The measurement is then left out: the
    // answer is 1 (0 dB, which the sequence takes as matched) and the search
    // keeps its state, so one failed pass cannot send the knobs to a limit
    // or keep the sequence going.
    const float c = simulated->meanUpperDipDepth() / source->meanUpperDipDepth();
    if (!usableGain (double (c)))
        return 1.0;

    double r = std::pow (double (c), coarse ? 6.0 : 3.0);
    if (!usableGain (r))
        return 1.0;
    if (previousRatio < 0.0)
        previousRatio = r;
    else if (coarse)
    {
        const bool overshot = (r > 1.0 && previousRatio < 1.0) || (r < 1.0 && previousRatio > 1.0);
        if (overshot)
        {
            coarse = false;
            r = std::pow (double (c), 3.0);
        }
        previousRatio = r;
    }
    return r;
}

template <typename T>
double ampdynamics<T>::gainFromLevelSpread (jbuffer<float>& clip, jbuffer<float>& simulatedRecording,
                                            double sampleRate, int generation, int channel, int passCounter)
{
    if (generation >= 3)
    {
        if (isCleanChannel (channel))
            return 1.0;
        if ((channel == 2 || channel == 4 || channel == 5) && passCounter >= 15)
            return 1.0;
        if (channel == 1 && passCounter >= 4)
            return 1.0;
    }
    else if (channel == 0 || passCounter >= 3)
        return 1.0;

    if (source == nullptr)
        source = buildSpectrumStatistics<T> (clip, 6000.0, sampleRate);
    simulated = buildSpectrumStatistics<T> (simulatedRecording, 6000.0, sampleRate);

    // As for the dip depth: no measurable frames give 0/0, answered as 1.
    const double x = double (simulated->meanUpperLevelSpread() / source->meanUpperLevelSpread());
    if (!usableGain (x))
        return 1.0;
    return coarse ? x : std::sqrt (x);
}

template class ampdynamics<float>;
template class ampdynamics<double>;
