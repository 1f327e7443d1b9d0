// The stimulus oscillator against closed forms: tone waveform and fade,
// bin-exact tone bank, sweep frequency, noise statistics and spectra, the
// post filter, and that nothing on the sample path allocates.

#include "tonegraft/engine/oscillators/oscillator.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <vector>

namespace osc_stimulus_test
{
using Osc = kvtTG::Oscillator<float>;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> run (Osc& osc, int n)
{
    std::vector<float> out (static_cast<size_t> (n));
    for (auto& v : out)
        v = osc.processSample();
    return out;
}

// Amplitude of a sinusoid at `hz` in x (rectangular window), by direct
// correlation in double: exact for a whole number of cycles.
double amplitudeAt (const std::vector<float>& x, size_t from, size_t n, double hz, double rate)
{
    std::complex<double> acc;
    for (size_t i = 0; i < n; ++i)
        acc += double (x[from + i]) * std::polar (1.0, -2.0 * kPi * hz * double (i) / rate);
    return 2.0 * std::abs (acc) / double (n);
}

// Averaged power spectrum (Hann, 4096 points) from JUCE's FFT.
std::vector<double> powerSpectrum (const std::vector<float>& x)
{
    constexpr int order = 12, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<double> power (n / 2, 0.0);
    std::vector<float> work (2 * n);
    int frames = 0;
    for (size_t start = 0; start + n <= x.size(); start += n / 2, ++frames)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        for (int i = 0; i < n; ++i)
            work[static_cast<size_t> (i)] = x[start + static_cast<size_t> (i)] * float (0.5 - 0.5 * std::cos (2.0 * kPi * i / n));
        fft.performFrequencyOnlyForwardTransform (work.data());
        for (int k = 0; k < n / 2; ++k)
            power[static_cast<size_t> (k)] += double (work[static_cast<size_t> (k)]) * work[static_cast<size_t> (k)];
    }
    for (auto& p : power)
        p /= frames;
    return power;
}

double bandPower (const std::vector<double>& power, double rate, double lo, double hi)
{
    const double width = rate / 4096.0;
    double sum = 0.0;
    for (size_t k = 1; k < power.size(); ++k)
        if (k * width >= lo && k * width < hi)
            sum += power[k];
    return sum;
}

struct ToneCase
{
    float rate, hz, levelDb;
};

// After a restart the tone is -sin(w (n + 1)) times a gain that rises
// linearly from 0 to the level over 2205 samples and then holds.
TEST (StimulusOscillator, RestartedToneFadesInAndMatchesTheClosedForm)
{
    for (const ToneCase c : { ToneCase { 48000.0f, 1000.0f, -3.0f }, ToneCase { 44100.0f, 997.0f, -20.0f },
                              ToneCase { 96000.0f, 440.0f, 0.0f }, ToneCase { 192000.0f, 5000.0f, -6.0f },
                              ToneCase { 48000.0f, 48000.0f / 4096.0f, -3.0f }, ToneCase { 44100.0f, 3.0f * 44100.0f / 4096.0f, -6.0f } })
    {
        SCOPED_TRACE (c.rate);
        Osc osc;
        osc.prepare (c.rate);
        osc.mode = 0;
        osc.frequency = c.hz;
        osc.levelDb = c.levelDb;
        osc.restart();
        const auto y = run (osc, 8192);
        const double level = std::pow (10.0, c.levelDb / 20.0);
        const double w = 2.0 * kPi * c.hz / c.rate;
        double worst = 0.0;
        for (size_t n = 0; n < y.size(); ++n)
        {
            const double gain = level * std::min (1.0, double (n + 1) / 2205.0);
            worst = std::max (worst, std::abs (y[n] + gain * std::sin (w * double (n + 1))));
        }
        // The recurrence keeps a low tone on its frequency: in single
        // precision bin 1 of a 4096-point window came out 0.6 % off.
        EXPECT_LT (worst, 1e-4 * level);
        EXPECT_LT (y[0], 0.0f) << "a restarted tone starts going negative";
        // The fade is over well inside the 0.2 s settle of every test.
        EXPECT_LT (2205.0, 0.2 * c.rate);
        // A window of a whole number of cycles reads the level exactly, and
        // a tone on a bin leaks nothing into the next bin up.
        const double cycles = double (c.hz) * 4096.0 / double (c.rate);
        const bool onBin = std::abs (cycles - std::round (cycles)) < 1e-9;
        EXPECT_NEAR (amplitudeAt (y, 4096, 4096, c.hz, c.rate), level, (onBin ? 1e-5 : 5e-3) * level);
        if (onBin)
        {
            EXPECT_LT (amplitudeAt (y, 4096, 4096, c.hz + c.rate / 4096.0f, c.rate), 1e-6 * level);
        }
    }
}

// The fault this guards against: settings written, then the oscillator
// reset, left every tone at gain 0. Prepare must leave a sounding tone too.
TEST (StimulusOscillator, ResetSilencesUntilTheSettingsComeAfterIt)
{
    Osc osc;
    osc.prepare (48000.0f);
    osc.frequency = 1000.0f;
    osc.levelDb = -6.0f;
    osc.applySettings();
    osc.reset(); // the wrong order
    for (float v : run (osc, 4800))
        ASSERT_EQ (v, 0.0f);
    osc.applySettings();
    EXPECT_NEAR (amplitudeAt (run (osc, 9600), 4800, 4800, 1000.0, 48000.0), std::pow (10.0, -6.0 / 20.0), 2e-3);

    Osc fresh;
    fresh.prepare (44100.0f);
    EXPECT_NEAR (amplitudeAt (run (fresh, 8820), 4410, 4410, 1000.0, 44100.0), 1.0, 3e-3);

    // The sweep restarts at its start frequency.
    osc.tone.sweeping = true;
    osc.tone.sweepStart = 80.0f;
    osc.tone.frequency = 3000.0f;
    osc.frequency = 80.0f;
    osc.mode = 5;
    osc.restart();
    EXPECT_EQ (osc.tone.frequency, 80.0f);
    EXPECT_LT (osc.processSample(), 0.0f);
}

// The latency tones are timed from their first sample: no fade.
TEST (StimulusOscillator, ImmediateRestartStartsAtTheLevel)
{
    Osc osc;
    osc.prepare (48000.0f);
    osc.frequency = 3000.0f;
    osc.levelDb = -10.0f;
    osc.restart (Osc::LevelChange::immediate);
    const auto y = run (osc, 64);
    const double level = std::pow (10.0, -0.5);
    const double w = 2.0 * kPi * 3000.0 / 48000.0;
    for (size_t n = 0; n < y.size(); ++n)
        EXPECT_NEAR (y[n], -level * std::sin (w * double (n + 1)), 1e-5);
}

TEST (StimulusOscillator, LevelChangeFadesLinearlyOverExactly2205Samples)
{
    Osc osc;
    osc.prepare (48000.0f);
    osc.restart (Osc::LevelChange::immediate);
    run (osc, 100);
    osc.levelDb = -20.0f;
    osc.applySettings();
    for (int k = 1; k <= 2205; ++k)
    {
        osc.processSample();
        if (k < 2205)
        {
            ASSERT_TRUE (osc.tone.gainRamping) << k;
            ASSERT_NEAR (osc.tone.currentGain, 1.0 - 0.9 * k / 2205.0, 2e-5) << k;
        }
    }
    EXPECT_FALSE (osc.tone.gainRamping);
    EXPECT_FLOAT_EQ (osc.tone.levelNow(), 0.1f);

    // Below -9999.9 dB is exact silence once the fade is done.
    osc.levelDb = -10000.0f;
    osc.applySettings();
    run (osc, 2300);
    for (float v : run (osc, 1000))
        ASSERT_EQ (v, 0.0f);
}

TEST (StimulusOscillator, FrequencyChangeKeepsTheWaveformContinuous)
{
    Osc osc;
    osc.prepare (48000.0f);
    osc.restart (Osc::LevelChange::immediate);
    for (int split : { 37, 50, 61, 1000 }) // rising, falling, near the peaks
    {
        osc.frequency = 1000.0f;
        osc.applySettings();
        auto before = run (osc, split);
        osc.frequency = 1500.0f;
        osc.applySettings();
        const auto after = run (osc, 200);
        const double w2 = 2.0 * kPi * 1500.0 / 48000.0;
        // No step bigger than a 1500 Hz sine can make, no amplitude change.
        EXPECT_LE (std::abs (after[0] - before.back()), 2.0 * std::sin (w2 / 2.0) + 1e-4) << split;
        float peak = 0.0f;
        for (float v : after)
            peak = std::max (peak, std::abs (v));
        EXPECT_NEAR (peak, 1.0f, 0.01f) << split;
        EXPECT_NEAR (amplitudeAt (after, 0, 192, 1500.0, 48000.0), 1.0, 0.01) << split;
    }
}

TEST (StimulusOscillator, ToneBankSitsOnExact4096PointBins)
{
    Osc osc;
    osc.prepare (48000.0f);
    osc.mode = 6;
    osc.restart();
    const double expected[] = { 46.875, 105.46875, 199.21875, 304.6875, 503.90625,
                                750.0, 996.09375, 2496.09375, 5003.90625, 9996.09375 };
    for (size_t k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ (osc.toneBank[k].frequency, float (expected[k]));

    const auto y = run (osc, 8192);
    for (double hz : expected)
        EXPECT_NEAR (amplitudeAt (y, 4096, 4096, hz, 48000.0), 0.1, 1e-3) << hz;
    // Nothing between the tones: on-bin tones leak nothing into other bins.
    EXPECT_LT (amplitudeAt (y, 4096, 4096, 48000.0 * 60 / 4096.0, 48000.0), 1e-4);
    EXPECT_LT (amplitudeAt (y, 4096, 4096, 48000.0 * 300 / 4096.0, 48000.0), 1e-4);
}

// The sweep's instantaneous frequency 80 + n * step Hz, measured by zero
// crossings, and the jump back after passing 20480 Hz.
TEST (StimulusOscillator, LinearSweepRepeatsOncePerSecond)
{
    const float rate = 48000.0f;
    Osc osc;
    osc.prepare (rate);
    osc.mode = 5;
    osc.tone.sweeping = true;
    osc.tone.sweepStart = 80.0f;
    osc.tone.sweepEnd = 20480.0f;
    osc.tone.sweepStep = (20480.0f - 80.0f) / rate;
    osc.frequency = 80.0f;
    osc.restart();
    std::vector<float> f (96000);
    std::vector<float> y (96000);
    for (size_t n = 0; n < y.size(); ++n)
    {
        f[n] = osc.tone.frequency;
        y[n] = osc.processSample();
    }
    size_t wrap = 0;
    for (size_t n = 1; n < f.size() && wrap == 0; ++n)
        if (f[n] < f[n - 1])
            wrap = n;
    // The frequency accumulates in single precision: a few samples early.
    EXPECT_NEAR (double (wrap), 48000.0, 12.0);
    EXPECT_EQ (f[wrap], 80.0f);
    EXPECT_GT (f[wrap - 1], 20470.0f);

    for (size_t start : { size_t (2400), size_t (12000), size_t (30000) })
    {
        const size_t len = 2400;
        int crossings = 0;
        for (size_t n = start + 1; n < start + len; ++n)
            crossings += (y[n - 1] < 0.0f) != (y[n] < 0.0f);
        const double mean = 80.0 + (double (start) + len / 2.0) * (20400.0 / 48000.0);
        EXPECT_NEAR (crossings / 2.0 / (len / 48000.0), mean, 0.02 * mean + 25.0) << start;
    }
}

TEST (StimulusOscillator, NoiseLevelsAndSpectra)
{
    const float rate = 48000.0f;
    const int n = 1 << 19;
    auto stats = [] (const std::vector<float>& x) {
        double s = 0.0, s2 = 0.0;
        for (float v : x)
        {
            s += v;
            s2 += double (v) * v;
        }
        return std::pair<double, double> { s / x.size(), std::sqrt (s2 / x.size()) };
    };
    Osc osc;
    osc.prepare (rate);
    osc.levelDb = -6.0f;
    const double level = std::pow (10.0, -6.0 / 20.0);

    osc.mode = 1;
    osc.restart();
    const auto white = run (osc, n);
    EXPECT_NEAR (stats (white).first, 0.0, 3e-3);
    EXPECT_NEAR (stats (white).second, level / std::sqrt (3.0), 2e-3);
    // Flat: every octave-wide band holds power in proportion to its width.
    const auto pw = powerSpectrum (white);
    const double density = bandPower (pw, rate, 100.0, 20000.0) / 19900.0;
    for (double lo : { 200.0, 800.0, 3200.0, 12000.0 })
        EXPECT_NEAR (10.0 * std::log10 (bandPower (pw, rate, lo, 2.0 * lo) / lo / density), 0.0, 0.5) << lo;

    osc.mode = 2;
    osc.restart();
    const auto gauss = run (osc, n);
    EXPECT_NEAR (stats (gauss).first, 0.0, 5e-3);
    EXPECT_NEAR (stats (gauss).second, level, 3e-3);
    double fourth = 0.0;
    for (float v : gauss)
        fourth += std::pow (v / level, 4.0);
    EXPECT_NEAR (fourth / n, 3.0, 0.1) << "kurtosis of a normal deviate";

    // Pink: equal power per octave, so 3 dB less per octave in density (the
    // economy filter keeps to about half a dB of it).
    osc.mode = 3;
    osc.restart();
    const auto pink = powerSpectrum (run (osc, n));
    const double ref = bandPower (pink, rate, 250.0, 500.0);
    for (double lo : { 125.0, 1000.0, 4000.0, 8000.0 })
        EXPECT_NEAR (10.0 * std::log10 (bandPower (pink, rate, lo, 2.0 * lo) / ref), 0.0, 0.8) << lo;

    // The wavetable's noise is Gaussian with the wavetable amplitude.
    osc.mode = 7;
    osc.wavetableAmplitude = 0.5f;
    osc.restart();
    EXPECT_NEAR (stats (run (osc, n)).second, 0.5, 3e-3);
}

TEST (StimulusOscillator, MultitoneAndItsNoiseVariant)
{
    Osc a, b;
    for (Osc* o : { &a, &b })
    {
        o->prepare (44100.0f);
        o->levelDb = -3.0f;
        o->restart();
    }
    a.mode = 4;
    b.mode = 9; // default noise level -120 dB: no noise at all
    const auto ya = run (a, 44100);
    const auto yb = run (b, 44100);
    EXPECT_EQ (ya, yb);
    const double level = std::pow (10.0, -3.0 / 20.0);
    double s2 = 0.0;
    for (float v : ya)
    {
        ASSERT_LE (std::abs (v), level + 1e-6);
        s2 += double (v) * v;
    }
    // Sixteen unit partials: RMS sqrt(16 / 2) of them, scaled by 1/16.
    EXPECT_NEAR (std::sqrt (s2 / ya.size()), level * std::sqrt (8.0) / 16.0, 0.02 * level);

    b.noiseLevelDb = -20.0f;
    b.applySettings();
    const auto withNoise = run (b, 44100);
    const auto plain = run (a, 44100);
    double d2 = 0.0;
    for (size_t i = 0; i < plain.size(); ++i)
        d2 += std::pow (double (withNoise[i]) - plain[i], 2.0);
    EXPECT_NEAR (std::sqrt (d2 / plain.size()), 0.1 / std::sqrt (3.0), 2e-3);
}

TEST (StimulusOscillator, PostFilterFiltersAtAndBelow20kHzOnly)
{
    auto tone = [] (double cutoff, float hz) {
        Osc osc;
        osc.prepare (48000.0f);
        osc.frequency = hz;
        osc.postFilterSettings.frequency = cutoff;
        osc.postFilterSettings.order = 4;
        osc.restart (Osc::LevelChange::immediate);
        return run (osc, 9600);
    };
    EXPECT_EQ (tone (20000.001, 1000.0f), tone (21000.0, 1000.0f));
    EXPECT_NE (tone (20000.0, 1000.0f), tone (21000.0, 1000.0f));

    // A fourth-order bilinear Butterworth low-pass at 500 Hz.
    const double fc = 500.0, rate = 48000.0;
    for (float hz : { 250.0f, 500.0f, 2000.0f })
    {
        const double r = std::tan (kPi * hz / rate) / std::tan (kPi * fc / rate);
        const double expected = 1.0 / std::sqrt (1.0 + std::pow (r, 8.0));
        const auto y = tone (fc, hz);
        EXPECT_NEAR (20.0 * std::log10 (amplitudeAt (y, 4800, 4800, hz, rate)), 20.0 * std::log10 (expected), 0.2) << hz;
    }
}

TEST (StimulusOscillator, MixOfSeveralIsClamped)
{
    Osc tones[3];
    Osc* list[3];
    for (int i = 0; i < 3; ++i)
    {
        tones[i].prepare (48000.0f);
        tones[i].frequency = 375.0f;
        tones[i].restart (Osc::LevelChange::immediate);
        list[i] = &tones[i];
    }
    float peak = 0.0f;
    for (int n = 0; n < 480; ++n)
        peak = std::max (peak, std::abs (Osc::mix (list, 3)));
    EXPECT_EQ (peak, 1.0f);
}

// Everything the capture tests do on the audio thread: settings, restarts,
// a new post filter and every mode, one sample at a time and in blocks.
TEST (StimulusOscillator, SamplePathDoesNotAllocate)
{
    Osc osc;
    osc.prepare (48000.0f);
    std::vector<float> block (512);
    {
        const qvtest::AllocationCount counting;
        for (int mode = 0; mode <= 10; ++mode)
        {
            osc.mode = mode;
            osc.frequency = 200.0f + 100.0f * mode;
            osc.levelDb = -float (mode);
            osc.postFilterSettings.frequency = mode % 2 ? 8000.0 : 21000.0;
            osc.restart (mode == 3 ? Osc::LevelChange::immediate : Osc::LevelChange::fade);
            for (int i = 0; i < 512; ++i)
                block[static_cast<size_t> (i)] = osc.processSample();
            osc.process (block.data(), 512);
        }
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
    EXPECT_EQ (qvtest::AllocationCount::frees(), 0);
}
} // namespace osc_stimulus_test
