#pragma once

#include "circuits/convolution/fftreal.h"
#include "circuits/convolution/ratereducer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace pitchtest
{
// A circuit outside any module: parameters declared (then the given ones
// stored over them), input pin 0 reading `in`, rate set, reset as the
// module's prepare does.
template <class C>
struct rig
{
    explicit rig (double rate, std::initializer_list<std::pair<const char*, juce::var>> stored = {})
        : circuit (std::make_unique<C> ("test", 1, juce::ValueTree ("circuit"), nullptr, nullptr))
    {
        circuit->declareParameters();
        for (const auto& [name, value] : stored)
            circuit->addParameter (name, value, true);
        circuit->getInputPin (0)->value = in;
        circuit->getInputPin (1)->value = side;
        circuit->sampleRate = rate;
        circuit->reset();
    }
    rig (const rig&) = delete;
    rig& operator= (const rig&) = delete;

    void set (const char* name, const juce::var& v) { circuit->storeAndApplyParameter (name, v, false, true); }

    std::pair<float, float> step (bool mono, float l, float r)
    {
        in[0] = l;
        in[1] = r;
        circuit->getKernel (mono)();
        const float* out = circuit->getOutputValuePtr (0);
        return { out[0], out[1] };
    }

    // A mono run; the right input holds a value no routine may read, and
    // both outputs must carry the one result (checked by the caller through
    // `split`, the count of samples where they differ).
    std::vector<float> run (const std::vector<float>& x, bool mono = true)
    {
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto [l, r] = step (mono, x[i], 12345.0f);
            split += l != r ? 1 : 0;
            y[i] = l;
        }
        return y;
    }

    std::unique_ptr<C> circuit;
    float in[2] {};
    float side[2] {};
    int split = 0;
};

inline std::vector<float> sine (double hz, double rate, size_t count, double amplitude = 0.5, size_t from = 0)
{
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * hz * static_cast<double> (i + from) / rate));
    return x;
}

// Hann-windowed power spectrum of y[from .. from + n), n a power of two.
inline std::vector<double> powerSpectrum (const std::vector<float>& y, size_t from, int n)
{
    std::vector<double> frame (static_cast<size_t> (n)), f (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        frame[static_cast<size_t> (i)] = y[from + static_cast<size_t> (i)] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n));
    ffft::FFTReal<double> fft (n);
    fft.do_fft (f.data(), frame.data());
    std::vector<double> p (static_cast<size_t> (n / 2));
    p[0] = f[0] * f[0];
    for (int k = 1; k < n / 2; ++k)
        p[static_cast<size_t> (k)] = f[static_cast<size_t> (k)] * f[static_cast<size_t> (k)]
                                     + f[static_cast<size_t> (n / 2 + k)] * f[static_cast<size_t> (n / 2 + k)];
    return p;
}

struct spectralPeak
{
    double hz = 0.0;
    double purity = 0.0; // share of the power within 4 bins of the peak
};

// The strongest component above 20 Hz (parabolic interpolation of the log
// power around the peak bin) and how much of the power lies near it.
inline spectralPeak peakOf (const std::vector<float>& y, size_t from, int n, double rate)
{
    const auto p = powerSpectrum (y, from, n);
    const int lowest = static_cast<int> (std::ceil (20.0 * n / rate));
    int best = lowest;
    double total = 0.0;
    for (int k = lowest; k < n / 2; ++k)
    {
        total += p[static_cast<size_t> (k)];
        if (p[static_cast<size_t> (k)] > p[static_cast<size_t> (best)])
            best = k;
    }
    double offset = 0.0;
    if (best > lowest && best + 1 < n / 2)
    {
        const double a = std::log (p[static_cast<size_t> (best - 1)] + 1e-300);
        const double b = std::log (p[static_cast<size_t> (best)] + 1e-300);
        const double c = std::log (p[static_cast<size_t> (best + 1)] + 1e-300);
        offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    double near = 0.0;
    for (int k = std::max (lowest, best - 4); k <= std::min (n / 2 - 1, best + 4); ++k)
        near += p[static_cast<size_t> (k)];
    return { (best + offset) * rate / n, total > 0.0 ? near / total : 0.0 };
}

inline double rms (const std::vector<float>& y, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double (y[i]) * double (y[i]);
    return std::sqrt (s / double (to - from));
}

// Three tones well inside the internal band at every reduction.
inline std::vector<float> tones (double rate, size_t count)
{
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
    {
        const double t = double (i) / rate;
        x[i] = float (0.2 * std::sin (2 * M_PI * 300.0 * t) + 0.15 * std::sin (2 * M_PI * 1100.0 * t + 0.3)
                      + 0.1 * std::sin (2 * M_PI * 2500.0 * t + 1.1));
    }
    return x;
}

// What the circuit must give at pitch 1 without matching: the input
// delayed by N R circuit samples and tripled, through the same reduction.
template <typename T, int R>
std::vector<double> reference (const std::vector<float>& x, int delay)
{
    ratereducer<T, R> reducer;
    reducer.reset();
    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const T in = i >= size_t (delay) ? T (x[i - size_t (delay)]) : T (0);
        y[i] = double (reducer.processSample (in, [] (T u) { return T (3) * u; }));
    }
    return y;
}

template <typename T>
std::vector<double> referenceFor (int r, const std::vector<float>& x, int delay)
{
    switch (r)
    {
        case 2: return reference<T, 2> (x, delay);
        case 3: return reference<T, 3> (x, delay);
        case 4: return reference<T, 4> (x, delay);
        case 5: return reference<T, 5> (x, delay);
        case 6: return reference<T, 6> (x, delay);
        default:
        {
            std::vector<double> y (x.size(), 0.0);
            for (size_t i = size_t (delay); i < x.size(); ++i)
                y[i] = 3.0 * x[i - size_t (delay)];
            return y;
        }
    }
}
} // namespace pitchtest
