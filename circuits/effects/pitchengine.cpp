#include "circuits/effects/pitchengine.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kInversePi = 0.3183098861837907;
constexpr double kInverseTwoPi = 0.15915494309189535;

// The attack is held to 0.001 .. 1000 ms and the release to 0.1 .. 10000 ms;
// a value below the range or not a number takes the lower end.
double held (double ms, double low, double high) noexcept
{
    if (! (ms >= low))
        return low;
    return std::min (ms, high);
}

int roundedUpLength (int fftLength) noexcept
{
    const int clamped = std::clamp (fftLength, stft_pitchshift_engine<float>::kMinLength,
                                    stft_pitchshift_engine<float>::kMaxLength);
    int n = stft_pitchshift_engine<float>::kMinLength;
    while (n < clamped)
        n *= 2;
    return n;
}
} // namespace

template <typename T>
double envelopematch<T>::halvingCoefficient (double ms, double rate) noexcept
{
    if (! (rate > 0.0))
        return 0.0;
    return std::pow (0.5, 1.0 / (ms * 0.001 * rate));
}

template <typename T>
void envelopematch<T>::setup (int delaySamples, float attackMs, float releaseMs, float sampleRate)
{
    delayLine.allocate (std::max (1, delaySamples));
    writeIndex = 0;
    sourceEnvelope = 0;
    targetEnvelope = 0;
    attackCoefficient = static_cast<T> (halvingCoefficient (held (attackMs, 0.001, 1000.0), sampleRate));
    releaseCoefficient = static_cast<T> (halvingCoefficient (held (releaseMs, 0.1, 10000.0), sampleRate));
}

template <typename T>
stft_pitchshift_engine<T>::stft_pitchshift_engine() = default;

template <typename T>
stft_pitchshift_engine<T>::~stft_pitchshift_engine() = default;

template <typename T>
double stft_pitchshift_engine<T>::wrapPhase (double d) noexcept
{
    // An angle this far out has lost its fraction anyway; NaN stays out of
    // the integer conversion.
    if (! (std::abs (d) < 1e15))
        return 0.0;
    auto q = static_cast<long long> (d * kInversePi);
    if (q >= 0)
        q += q & 1;
    else
        q -= q & 1;
    return d - static_cast<double> (q) * kPi;
}

template <typename T>
void stft_pitchshift_engine<T>::setup (int fftLength, double sampleRate, double pitch, double oversampling,
                                       int matching, double attackMs, double releaseMs)
{
    length = roundedUpLength (fftLength);
    pitchFactor = static_cast<T> (pitch);
    const double g = oversampling >= 1.0 ? std::min (oversampling, 10.0) : 1.0;
    envelopeMatching = std::clamp (matching, 0, 1);
    transform = std::make_unique<ffft::FFTReal<T>> (length);

    // At most one hop per sample: a length below the oversampling factor
    // would truncate the hop to nothing.
    hop = std::max (1, static_cast<int> (static_cast<double> (length) / g));
    overlap = static_cast<T> (length) / static_cast<T> (hop);
    deviationFactor = overlap * static_cast<T> (kInverseTwoPi);

    // The bin spacing cancels out of the phase arithmetic, so a rate that is
    // not yet set only mislabels the frequencies.
    const double rate = sampleRate > 0.0 ? sampleRate : 1.0;
    binSpacing = static_cast<T> ((1.0 / length) * rate);
    inverseBinSpacing = T (1) / binSpacing;
    synthesisFactor = static_cast<T> (static_cast<double> (inverseBinSpacing) * kTwoPi / static_cast<double> (overlap));
    expectedAdvance = static_cast<T> (hop * kTwoPi * (1.0 / length));

    latency = length - hop;
    rover = latency;

    const int half = length / 2;
    window.allocate (length);
    const T scale = std::sqrt (T (2) / (static_cast<T> (half) * overlap));
    for (int t = 0; t < length; ++t)
        window[t] = static_cast<T> (0.5 - 0.5 * std::cos (kTwoPi * t / length)) * scale;

    for (auto* b : { &lastPhase, &synthesisPhase, &analysisFrequency, &analysisMagnitude, &synthesisFrequency,
                     &synthesisMagnitude })
        b->allocate (half);
    accumulator.allocate (2 * length);
    spectrum.allocate (length + 8);
    timeWork.allocate (length);
    inputFifo.allocate (length);
    outputFifo.allocate (length);

    envelope.setup (latency, static_cast<float> (attackMs), static_cast<float> (releaseMs),
                    static_cast<float> (rate));
}

template <typename T>
void stft_pitchshift_engine<T>::processFrame() noexcept
{
    const int n = length;
    const int half = n / 2;
    T* f = spectrum.getData();
    T* time = timeWork.getData();

    for (int k = 0; k < n; ++k)
        time[k] = inputFifo[k] * window[k];
    transform->do_fft (f, time);

    // Analysis: the true frequency of every bin below N/2 from its phase
    // advance over the hop.
    for (int k = 0; k < half; ++k)
    {
        const T re = f[k];
        const T im = k > 0 ? -f[half + k] : T (0);
        const T magnitude = T (2) * std::sqrt (re * re + im * im);
        const T phase = std::atan2 (im, re);
        T d = phase - lastPhase[k];
        lastPhase[k] = phase;
        d -= static_cast<T> (k) * expectedAdvance;
        d = static_cast<T> (wrapPhase (static_cast<double> (d)));
        analysisFrequency[k] = (d * deviationFactor + static_cast<T> (k)) * binSpacing;
        analysisMagnitude[k] = magnitude;
    }

    // Shifting: bin k lands on floor(k * factor). Several sources may meet
    // on one target (magnitudes add, the highest source's frequency wins);
    // targets outside 0 .. N/2 - 1, below zero for a negative factor, are
    // dropped, as is everything for a factor that is not a number.
    synthesisMagnitude.fill (T (0));
    synthesisFrequency.fill (T (0));
    const T top = static_cast<T> (half);
    for (int k = 0; k < half; ++k)
    {
        const T product = static_cast<T> (k) * pitchFactor;
        if (! (product >= T (0) && product < top))
            continue;
        const int target = static_cast<int> (product);
        synthesisMagnitude[target] += analysisMagnitude[k];
        synthesisFrequency[target] = analysisFrequency[k] * pitchFactor;
    }

    // Synthesis: every bin's phase runs on by its frequency. The running
    // phase is brought back into -pi .. pi each frame: left to grow, its
    // fraction would drown in the precision of the whole turns within
    // minutes of signal.
    for (int k = 0; k < half; ++k)
    {
        const T t = (synthesisFrequency[k] - static_cast<T> (k) * binSpacing) * synthesisFactor
                    + static_cast<T> (k) * expectedAdvance;
        const T phase =
            static_cast<T> (wrapPhase (static_cast<double> (synthesisPhase[k]) + static_cast<double> (t)));
        synthesisPhase[k] = phase;
        const T magnitude = synthesisMagnitude[k];
        f[k] = std::cos (phase) * magnitude;
        if (k > 0)
            f[half + k] = -(std::sin (phase) * magnitude);
    }
    f[half] = T (0);

    transform->do_ifft (f, time);
    T* acc = accumulator.getData();
    for (int k = 0; k < n; ++k)
        acc[k] += time[k] * window[k];

    std::memcpy (outputFifo.getData(), acc, sizeof (T) * static_cast<size_t> (hop));
    // The accumulator's upper half is never added to: zeros move in.
    std::memmove (acc, acc + hop, sizeof (T) * static_cast<size_t> (n));
    std::memmove (inputFifo.getData(), inputFifo.getData() + hop, sizeof (T) * static_cast<size_t> (latency));
}

template struct envelopematch<float>;
template struct envelopematch<double>;
template class stft_pitchshift_engine<float>;
template class stft_pitchshift_engine<double>;
