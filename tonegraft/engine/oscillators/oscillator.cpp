/*
 * Generates test signals, one kind per value of mode: tones, noises, multitones, a wavetable sweep
 * or a wave file. prepare sets the sample rate and the fixed stimuli, then runs reset and
 * applySettings, which turns decibel settings into linear gains. processSample and process choose
 * the generator by the same mode values and advance the same phases, noise sources and filter
 * state.
 */
#include "tonegraft/engine/oscillators/oscillator.h"

#include <cmath>

namespace kvtTG
{
namespace
{

std::array<float, 1025> makeSineTable()
{
    std::array<float, 1025> t {};
    for (int k = 0; k < 1024; ++k)
        t[static_cast<size_t> (k)] = static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * k / 1024.0));
    // The extra point repeats entry 0, so interpolation from entry 1023 can read its neighbour
    // without wrapping. It is set to exactly 0, as sin would leave a tiny rounding residue.
    t[1024] = 0.0f;
    return t;
}

constexpr std::array<float, 16> kPartialHz { 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900 };
constexpr std::array<float, 10> kBankTargetHz { 50, 100, 200, 300, 500, 750, 1000, 2500, 5000, 10000 };

// The 4096-point bin (1 to 2047) nearest to the target, the lower on a tie,
// so the bank's tones fall exactly on the analyser's bins.
template <typename T>
T nearestBinFrequency (T target, T sampleRate)
{
    // At 48000 Hz a bin is 11.71875 Hz wide, so a 50 Hz target becomes bin 4, 46.875 Hz. Stopping
    // at bin 2047 keeps tones below half the sample rate: at 8000 Hz the 10000 Hz target becomes
    // about 3998 Hz.
    const double width = double (sampleRate) / 4096.0;
    double bestHz = width;
    double bestDistance = std::abs (double (target) - width);
    for (int i = 2; i <= 2047; ++i)
    {
        const double hz = width * i;
        const double d = std::abs (double (target) - hz);
        if (d < bestDistance)
        {
            bestDistance = d;
            bestHz = hz;
        }
    }
    return static_cast<T> (bestHz);
}
} // namespace

const std::array<float, 1025> sineTable = makeSineTable();

// Restarts the sine from its last two samples, y1 the latest and y2 the one before: 0 and sin(w)
// sit on a falling zero crossing. The sample rate must be set first, because w divides by it.
// Gains end at 0, so a gain must be set afterwards.
template <typename T>
void DFOscillator<T>::reset()
{
    y1 = 0.0;
    y2 = 0.0;
    if (sweeping)
        frequency = sweepStart;
    const double w = DFOscillator<T>::kTwoPi * double (frequency) / double (this->sampleRate);
    a1 = -2.0 * std::cos (w);
    a2 = 1.0;
    y2 = std::sin (w);
    gainRamping = false;
    currentGain = T (0);
    gain = T (0);
}

// While sweeping, only the coefficients change. Otherwise the sample before y1 is rebuilt for the
// new step, so the wave goes on from y1 without a jump.
template <typename T>
void DFOscillator<T>::setFrequency (T hz)
{
    frequency = hz;
    const double w = DFOscillator<T>::kTwoPi * double (hz) / double (this->sampleRate);
    a1 = -2.0 * std::cos (w);
    a2 = 1.0;
    if (! sweeping)
    {
        // asin only yields the rising half of the cycle. For a falling wave the true phase is pi -
        // theta, and sin(pi - theta - w) equals sin(theta + w), hence the second branch.
        const double theta = std::asin (y1);
        y2 = y1 > y2 ? std::sin (theta - w) : std::sin (theta + w);
    }
}

template <typename T>
bool Oscillator<T>::prepare (T newSampleRate)
{
    sampleRate = newSampleRate;
    tone.prepare (newSampleRate);
    waveFile.prepare (newSampleRate);
    postFilter.prepare (static_cast<double> (newSampleRate));

    postFilterSettings = ClassicalFilterSettings {};
    postFilterSettings.frequency = 21000.0;
    postFilterSettings.rippleDb = 0.1;
    postFilterSettings.stopbandDb = 80.0;
    postFilterSettings.gainDb = 0.0;
    postFilterSettings.bandwidth = 200.0;
    postFilterSettings.gamma = 0.0;
    postFilterSettings.order = 2;
    postFilterSettings.gainCorrection = 0;
    postFilterSettings.family = 0;
    postFilterSettings.responseType = 0;

    wavetable.prepare (newSampleRate);
    wavetable.baseFrequency = T (20);
    wavetable.sweeping = true;
    wavetable.noise = true;
    wavetable.sweepRate = T (1.23f);
    // Increments are in cycles per sample: 20 Hz at 48000 Hz is about 0.000417.
    wavetable.increment = T (20) / newSampleRate;
    wavetable.sweepLfoIncrement = T (1.23f) / newSampleRate;
    wavetable.sweepDepth = T (21000);
    wavetable.amplitude = T (0.8912509f);

    for (size_t k = 0; k < partials.size(); ++k)
    {
        auto& p = partials[k];
        p.prepare (newSampleRate);
        p.baseFrequency = T (kPartialHz[k]);
        p.increment = T (kPartialHz[k]) / newSampleRate;
        p.sweeping = true;
        p.noise = false;
        p.sweepRate = T (7.39f);
        p.sweepLfoIncrement = T (7.39f) / newSampleRate;
        p.sweepDepth = kPartialHz[k] <= 80.0f ? T (10) : T (100);
        // The first draw is thrown away and the second sets the start phase: a draw of 0.25 gives
        // |0.5 - 1| = 0.5.
        p.uniformSource.uniform();
        p.phase = std::abs (T (2) * p.uniformSource.uniform() - T (1));
    }

    for (size_t k = 0; k < toneBank.size(); ++k)
    {
        auto& b = toneBank[k];
        b.prepare (newSampleRate);
        b.setFrequency (nearestBinFrequency (T (kBankTargetHz[k]), newSampleRate));
        b.currentGain = b.gain;
        b.gain = T (1);
        b.gainRamping = false;
    }

    // The restart comes before the settings: a reset silences the tone, so
    // the other order would leave every tone stimulus at gain 0.
    reset();
    applySettings();
    return true;
}

// Restarts the tone, the wavetable and the wave file; partials, tone bank and noise states run on.
// The wavetable amplitude is taken from wavetableAmplitude, which replaces the value prepare sets
// earlier.
template <typename T>
void Oscillator<T>::reset()
{
    tone.reset();
    wavetable.phase = T (0);
    wavetable.sweepLfoPhase = T (0);
    waveFile.reset();
    wavetable.amplitude = wavetableAmplitude;
}

template <typename T>
uint64_t Oscillator<T>::loadWaveFile (const std::string& utf8Path, int loopMode)
{
    return waveFile.load (utf8Path, loopMode);
}

template <typename T>
void Oscillator<T>::applySettings (LevelChange change)
{
    postFilter.settings = postFilterSettings;
    postFilter.updateIfChanged();
    tone.setFrequency (frequency);
    // -6 dB gives about 0.501; levels under -9999.9 give exactly 0.
    level = levelDb >= T (-9999.9f) ? static_cast<T> (std::pow (10.0, double (levelDb) / 20.0)) : T (0);
    noiseLevel = static_cast<T> (std::pow (10.0, double (noiseLevelDb) / 20.0));
    // 0.0001 is -80 dB; quieter noise counts as silence.
    if (noiseLevel < T (0.0001f))
        noiseLevel = T (0);

    if (change == LevelChange::immediate)
    {
        tone.currentGain = level;
        tone.gain = level;
        tone.gainStep = T (0);
        tone.gainRamping = false;
    }
    else
    {
        // Fades the tone from its last target gain in equal steps: from 0.5 to 1 each step is 0.5
        // / kFadeSamples. An unchanged level gives step 0 and no ramp. Modes that multiply by
        // level directly switch at once.
        const T previous = tone.gain;
        tone.currentGain = previous;
        tone.gain = level;
        tone.gainStep = (level - previous) / kFadeSamples;
        tone.gainRamping = tone.gainStep != T (0);
    }

    for (auto& p : partials)
        p.amplitude = T (1);
    for (auto& b : toneBank)
    {
        b.currentGain = b.gain;
        b.gain = T (1);
        b.gainRamping = false;
    }
}

// Maps a uniform draw to the range -1 to 1, so 0.75 gives 0.5. The unscaled form serves mode 9,
// where noiseLevel replaces level.
template <typename T>
T Oscillator<T>::whiteNoiseSample (bool scaled)
{
    const T v = T (2) * uniformSource.uniform() - T (1);
    return scaled ? v * level : v;
}

template <typename T>
T Oscillator<T>::pinkNoiseSample (bool scaled)
{
    // Paul Kellet's economy filter: three one-pole sections whose sum falls
    // at 3 dB per octave over the audio band.
    const double white = 2.0 * double (uniformSource.uniform()) - 1.0;
    // The states carry over between calls, so blocks join without a break. The coefficients are
    // fixed, so the pink band moves with the sample rate.
    pinkState[0] = static_cast<float> (0.99765 * pinkState[0] + 0.099046 * white);
    pinkState[1] = static_cast<float> (0.963 * pinkState[1] + 0.2965164 * white);
    pinkState[2] = static_cast<float> (0.57 * pinkState[2] + 1.0526913 * white);
    const T v = static_cast<T> (pinkState[0] + pinkState[1] + pinkState[2] + 0.1848 * white);
    return scaled ? v * level : v;
}

template <typename T>
T Oscillator<T>::multitoneSample()
{
    T sum = T (0);
    for (auto& p : partials)
        sum += p.nextSample();
    // 0.0625 is 1/16, one share per entry of kPartialHz, so the sum peaks no higher than a single
    // partial; change both together.
    return sum * T (0.0625f) * level;
}

template <typename T>
T Oscillator<T>::toneBankSample()
{
    T sum = T (0);
    for (auto& b : toneBank)
        sum += b.nextSample();
    // 0.1 is likewise one share per entry of kBankTargetHz.
    return sum * T (0.1f) * level;
}

template <typename T>
T Oscillator<T>::processSample()
{
    T v = T (0);
    switch (mode)
    {
        case 0:
        case 5: v = tone.nextSample(); break;
        case 1: v = whiteNoiseSample (true); break;
        case 2: v = level * gaussianSource.gaussian(); break;
        case 3: v = pinkNoiseSample (true); break;
        case 4: v = multitoneSample(); break;
        case 6: v = toneBankSample(); break;
        case 7: v = wavetable.nextSample(); break;
        case 8: waveFile.process (&v, 1); break;
        case 9: v = multitoneSample() + noiseLevel * whiteNoiseSample (false); break;
        default: break;
    }
    // Every mode passes through the filter here, including one without a case, which feeds it 0.
    return postFiltered (v);
}

template <typename T>
bool Oscillator<T>::processWhiteNoise (T* buffer, int count)
{
    for (int i = 0; i < count; ++i)
        buffer[i] = whiteNoiseSample (true);
    return false;
}

template <typename T>
bool Oscillator<T>::processGaussianNoise (T* buffer, int count)
{
    for (int i = 0; i < count; ++i)
        buffer[i] = level * gaussianSource.gaussian();
    return false;
}

template <typename T>
bool Oscillator<T>::processPinkNoise (T* buffer, int count)
{
    for (int i = 0; i < count; ++i)
        buffer[i] = pinkNoiseSample (true);
    return false;
}

template <typename T>
bool Oscillator<T>::processSilence (T* buffer, int count)
{
    for (int i = 0; i < count; ++i)
        buffer[i] = T (0);
    return false;
}

template <typename T>
bool Oscillator<T>::processToneBank (T* buffer, int count)
{
    for (int i = 0; i < count; ++i)
        buffer[i] = toneBankSample();
    return false;
}

template <typename T>
bool Oscillator<T>::processMultitone (T* buffer, int count)
{
    for (int i = 0; i < count; ++i)
        buffer[i] = multitoneSample();
    return false;
}

template <typename T>
bool Oscillator<T>::process (T* buffer, int count)
{
    if (buffer == nullptr || count <= 0)
        return false;
    switch (mode)
    {
        case 0:
        case 5: return tone.process (buffer, count);
        case 7: return wavetable.process (buffer, count);
        case 8: return waveFile.process (buffer, count);
        case 1: return processWhiteNoise (buffer, count);
        case 2: return processGaussianNoise (buffer, count);
        case 3: return processPinkNoise (buffer, count);
        case 4: return processMultitone (buffer, count);
        case 6: return processToneBank (buffer, count);
        // This case breaks instead of returning, so its samples reach the filter loop below. For a
        // mode without a case that loop filters whatever the buffer already holds.
        case 9:
            for (int i = 0; i < count; ++i)
                buffer[i] = multitoneSample() + noiseLevel * whiteNoiseSample (false);
            break;
        default: break;
    }
    for (int i = 0; i < count; ++i)
        buffer[i] = postFiltered (buffer[i]);
    return false;
}

// DFOscillator and Oscillator have bodies here, so a sample type other than float needs lines of
// its own.
template class DFOscillator<float>;
template class WavetableOscillator<float>;
template class Oscillator<float>;
} // namespace kvtTG
