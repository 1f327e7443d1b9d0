#pragma once

// The stimulus source of every capture test: one multi-mode generator that
// plays a faded sine, a repeating linear sweep, white, Gaussian or pink
// noise, a slowly swept multitone, a bank of ten tones on FFT bins, or a WAV
// file, optionally through a classical filter. Everything runs on the audio
// thread, one sample at a time, without allocating or locking; every random
// source is a Mersenne twister in its default state, so a capture plays the
// same stimulus every time.
//
// How a test drives it: prepare at the host rate; per test write the public
// settings, then restart() (reset, then applySettings), then processSample
// once per output sample. The order matters: reset silences the tone (its
// gain goes to 0), so settings applied before a reset are lost and the tone
// stays silent. restart() fades the tone in over 2205 samples, well inside
// the 0.2 s every test waits before it measures; a test that times the
// stimulus itself (the latency tones) restarts with LevelChange::immediate
// so the tone sounds at its level from the first sample.

#include "clones/clonefilters.h"
#include "tonegraft/engine/oscillators/signalgenerator.h"
#include "tonegraft/engine/oscillators/wavfileoscillator.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace kvtTG
{
// 1024 steps of one sine cycle and a guard entry 0 at 1024, so a phase of
// exactly 1.0 reads a valid value.
extern const std::array<float, 1025> sineTable;

// The random draws of the stimuli, from a 32-bit Mersenne twister.
struct StimulusRandom
{
    std::mt19937 engine; // default state: seed 5489

    float uniform() noexcept { return static_cast<float> (double (engine()) * (1.0 / 4294967296.0)); }

    // Polar method, a fresh pair per draw (the second deviate is not kept).
    float gaussian() noexcept
    {
        for (;;)
        {
            const float p = 2.0f * uniform() - 1.0f;
            const float q = 2.0f * uniform() - 1.0f;
            const float s = p * p + q * q;
            if (s < 1.0f && p != 0.0f && q != 0.0f)
                return p * std::sqrt (-2.0f * std::log (s) / s);
        }
    }
};

// A sine by the two-term recurrence y[n] = 2 cos(w) y[n-1] - y[n-2]: one
// multiply-add per sample, and a cosine only when the frequency changes.
template <typename T>
class DFOscillator : public TGSignalGenerator<T>
{
public:
    DFOscillator() { this->sampleRate = T (44100); }

    // Back to phase 0, going negative from the first sample, and silent
    // (gain 0) until the gain is set again.
    void reset() override;

    // Keeps the waveform continuous: the history is re-phased to the new
    // frequency unless a sweep owns the frequency.
    void setFrequency (T hz);

    bool process (T* buffer, int count) override
    {
        for (int i = 0; i < count; ++i)
            buffer[i] = nextSample();
        return true;
    }

    T nextSample() noexcept
    {
        double s = -a1 * y1 - a2 * y2;
        s = s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s);
        y2 = y1;
        y1 = s;
        const T v = T (s);
        T out;
        if (gainRamping)
        {
            currentGain += gainStep;
            if ((gainStep > T (0) && currentGain >= gain) || (gainStep <= T (0) && currentGain <= gain))
            {
                currentGain = gain;
                gainRamping = false;
            }
            out = v * currentGain;
        }
        else
            out = v * gain;
        if (sweeping)
        {
            T f = frequency + sweepStep;
            if (f > sweepEnd)
                f = sweepStart;
            frequency = f;
            a1 = -2.0 * std::cos (kTwoPi * double (f) / double (this->sampleRate));
            a2 = 1.0;
        }
        return out;
    }

    // The gain the tone is heading for or at: a test waiting for a fade to
    // silence watches this.
    T levelNow() const noexcept { return gainRamping ? currentGain : gain; }

    T gain = T (1);
    T currentGain = T (1);
    T gainStep = T (0);
    bool gainRamping = false;
    T frequency = T (1000);
    // The recurrence runs in double whatever T is: in float, 2 cos(w) near 2
    // keeps too few bits of a low tone's frequency (bin 1 of a 4096-point
    // window lands 0.6 % off its bin, leaks -42 dB into bin 2 and plays
    // 0.06 dB low), and the capture tests measure on exact bins.
    static constexpr double kTwoPi = 6.283185307179586476925286766559;
    double y1 = 0.0;
    double y2 = 0.0;
    double a1 = 0.0;
    double a2 = 1.0;
    bool sweeping = false;
    T sweepSeconds = T (1);
    T sweepStart = T (1);
    T sweepEnd = T (20480);
    T sweepStep = T (1);
};

// A table sine with linear interpolation, or Gaussian noise, with an
// optional triangle sweep of its frequency.
template <typename T>
class WavetableOscillator
{
public:
    virtual ~WavetableOscillator() = default;

    void prepare (T newSampleRate)
    {
        sampleRate = newSampleRate;
        phase = T (0);
        sweepLfoPhase = T (0);
        sweepLfoIncrement = sweepRate / newSampleRate;
    }

    virtual bool process (T* buffer, int count)
    {
        for (int i = 0; i < count; ++i)
            buffer[i] = nextSample();
        return true;
    }

    T nextSample() noexcept
    {
        T v;
        if (noise)
            v = gaussianSource.gaussian();
        else
        {
            const T x = phase * T (1024);
            const auto i = static_cast<unsigned> (x);
            const T f = x - T (i);
            v = sineTable[i] + (sineTable[(i + 1) & tableMask] - sineTable[i]) * f;
        }
        v *= amplitude;
        if (sweeping)
        {
            sweepLfoPhase += sweepLfoIncrement;
            if (sweepLfoPhase > T (1))
                sweepLfoPhase -= T (1);
            if (baseFrequency > T (0))
                increment = ((T (1) - std::abs (T (2) * sweepLfoPhase - T (1))) * sweepDepth + baseFrequency) / sampleRate;
        }
        phase += increment;
        if (phase > T (1))
            phase -= T (1);
        // Settings are taken as they are, but the table index is not: a
        // frequency above the rate, or a rate that is no rate, must not read
        // outside the table.
        if (! (phase >= T (0) && phase <= T (1)))
            phase = std::isfinite (phase) ? phase - std::floor (phase) : T (0);
        return v;
    }

    T increment = T (0);
    T phase = T (0);
    T sampleRate = T (44100);
    unsigned tableMask = 1023;
    T amplitude = T (1);
    bool sweeping = false;
    bool noise = false;
    T baseFrequency = T (0);
    T sweepLfoIncrement = T (0);
    T sweepLfoPhase = T (0);
    T sweepDepth = T (0);
    T sweepRate = T (0);
    StimulusRandom uniformSource;
    StimulusRandom gaussianSource;
};

template <typename T>
class Oscillator
{
public:
    static constexpr int kPartials = 16;
    static constexpr int kBankTones = 10;
    // Samples over which a level change fades, whatever the rate.
    static constexpr T kFadeSamples = T (2205);

    enum class LevelChange
    {
        fade,     // the tone moves to its new level over 2205 samples
        immediate // the tone is at its level from the next sample
    };

    Oscillator() = default;
    virtual ~Oscillator() = default;

    // Tunes the tone bank and the partials for the rate, takes the default
    // (bypassed) post filter and restarts; the tone then fades in.
    virtual bool prepare (T newSampleRate);

    // Restarts the tone (silent until applySettings), the wavetable and the
    // WAV file. The partials and the tone bank keep running.
    virtual void reset();

    // See WavFileOscillator::load: not on the audio thread.
    virtual uint64_t loadWaveFile (const std::string& utf8Path, int loopMode);
    virtual uint64_t getWaveFileChannels() const { return waveFile.channels; }
    virtual T getWaveFileLengthMs() const { return T (double (waveFile.sampleCount) / sampleRate * 1000.0); }

    virtual bool process (T* buffer, int count);
    virtual T processSample();

    virtual T whiteNoiseSample (bool scaled);
    virtual bool processWhiteNoise (T* buffer, int count);
    virtual bool processGaussianNoise (T* buffer, int count);
    virtual T pinkNoiseSample (bool scaled);
    virtual bool processPinkNoise (T* buffer, int count);
    virtual bool processSilence (T* buffer, int count);
    virtual T silenceSample() { return T (0); }
    virtual bool processToneBank (T* buffer, int count);
    virtual T toneBankSample();
    virtual T multitoneSample();
    virtual bool processMultitone (T* buffer, int count);

    // Takes the public settings: post filter, tone frequency (phase kept),
    // levels. A level change fades unless `change` is immediate. Safe
    // between any two samples; designs the post filter only when its
    // settings changed.
    virtual void applySettings (LevelChange change = LevelChange::fade);

    // The one right order for starting a stimulus: reset, then the settings.
    void restart (LevelChange change = LevelChange::fade)
    {
        reset();
        applySettings (change);
    }

    // The latency test sums its three tones this way.
    static T mix (Oscillator* const* oscillators, int count)
    {
        T sum = T (0);
        for (int i = 0; i < count; ++i)
            sum += oscillators[i]->processSample();
        return sum > T (1) ? T (1) : (sum < T (-1) ? T (-1) : sum);
    }

    T sampleRate = T (1);
    T level = T (1);
    T noiseLevel = T (1);
    T wavetableAmplitude = T (1);
    DFOscillator<T> tone;
    WavetableOscillator<T> wavetable;
    std::array<WavetableOscillator<T>, kPartials> partials;
    std::array<DFOscillator<T>, kBankTones> toneBank;
    WavFileOscillator<T> waveFile;
    T frequency = T (1000);
    T levelDb = T (0);
    T noiseLevelDb = T (-120);
    int mode = 0;
    ClassicalFilterSettings postFilterSettings;
    ClassicalFilter postFilter;
    StimulusRandom uniformSource;
    StimulusRandom gaussianSource;
    std::array<float, 3> pinkState {};

private:
    T postFiltered (T v)
    {
        if (postFilterSettings.frequency <= 20000.0)
            return static_cast<T> (postFilter.processSample (static_cast<double> (v)));
        return v;
    }
};

extern template class DFOscillator<float>;
extern template class WavetableOscillator<float>;
extern template class Oscillator<float>;
} // namespace kvtTG
