#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

// Crossover splitters: one input (In) divided into N + 1 adjacent bands on
// Out0 .. Out<N> by a cascade of complementary low-pass splits. Band k is what
// low-pass k passes of the remainder the bands below it left; the last output
// is the final remainder, so the outputs of a sample always add up to the
// input (whatever the frequencies, their order or the filters' state).
//
// crossover<T,N,1> uses the first-order low-pass section of genfilter ("lp",
// pole at exp(-2 pi f / fs), zero at -0.12, unity gain at DC);
// crossover<T,N,2> its second-order low-pass at Q 0.5 (-6 dB at f).
// Parameters filter_0-freq .. filter_<N-1>-freq (Hz); defaults 200 * 1.75^k,
// stored as text. A frequency at or above half the sample rate is held just
// below it by genfilter's design, so every band filter stays stable.
namespace qv::digital
{
// The default crossover frequency of point k: 200 * 1.75^k in single
// precision, and the six-significant-digit text it is stored as ("1071.88").
float crossoverDefaultFrequency (int k) noexcept;
juce::String crossoverDefaultText (int k);

// The point k of a parameter name "filter_<k><suffix>" (k one decimal digit,
// no leading zero form such as "filter_00"), or -1 when the name is not of
// that form or k is not below count. Exact and case-sensitive.
int crossoverPointIndex (const juce::String& name, const char* suffix, int count) noexcept;

// A number from a parameter value (a stored text reads as its number); NaN
// when the value holds no finite number, so callers can ignore it.
double crossoverNumber (const juce::var& value);

// The band split both crossover generations run, on their array of band
// filters. Filter k runs channel ch's histories of its first-order section
// (order 1) or its biquad (order 2), each step followed by the denormal guard.
template <typename T, int N, int order>
struct crossoverSplit
{
    static_assert (N >= 1 && N <= 7, "one to seven crossover points");
    static_assert (order == 1 || order == 2, "first- or second-order band filters");

    static T step (genfilter<T>& f, T r, int ch) noexcept
    {
        if constexpr (order == 1)
        {
            T y = f.gain * r + f.zero * f.x1[ch] + f.pole * f.y1[ch];
            y = genfilter<T>::flushTiny (y);
            f.x1[ch] = r;
            f.y1[ch] = y;
            return y;
        }
        else
        {
            return f.processSample (r, ch);
        }
    }

    static void mono (genfilter<T> (&filters)[N], const jcCircuitPin& in, jcCircuitOutput* out) noexcept
    {
        T r = static_cast<T> (in.value[0]);
        for (int k = 0; k < N; ++k)
        {
            const T y = step (filters[k], r, 0);
            out[k].value[0] = out[k].value[1] = static_cast<float> (y);
            r -= y;
        }
        out[N].value[0] = out[N].value[1] = static_cast<float> (r);
    }

    static void stereo (genfilter<T> (&filters)[N], const jcCircuitPin& in, jcCircuitOutput* out) noexcept
    {
        T l = static_cast<T> (in.value[0]);
        T r = static_cast<T> (in.value[1]);
        for (int k = 0; k < N; ++k)
        {
            const T yl = step (filters[k], l, 0);
            const T yr = step (filters[k], r, 1);
            out[k].value[0] = static_cast<float> (yl);
            out[k].value[1] = static_cast<float> (yr);
            l -= yl;
            r -= yr;
        }
        out[N].value[0] = static_cast<float> (l);
        out[N].value[1] = static_cast<float> (r);
    }

    static void clearHistories (genfilter<T> (&filters)[N]) noexcept
    {
        for (auto& f : filters)
            for (int ch = 0; ch < 2; ++ch)
                f.x1[ch] = f.x2[ch] = f.y1[ch] = f.y2[ch] = T (0);
    }

    // Takes the circuit's rate, redesigns with the other design values as
    // they are and starts from silence.
    static void reset (genfilter<T> (&filters)[N], double sampleRate) noexcept
    {
        for (auto& f : filters)
        {
            f.sampleRate = sampleRate;
            f.calculateCoefficients();
        }
        clearHistories (filters);
    }
};

// What both crossover generations share: the pins (In; Out0 .. Out<N>), the
// band filters and the routines that only run or restart the split. The
// generations differ in their parameters alone.
template <typename T, int N, int order>
class crossoverCircuit : public standard_digital<T>
{
public:
    crossoverCircuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                      jSimpleArchive* archive, jcModuleServices* module);

    void sampleRateChanged() override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<crossoverCircuit> (mono); }
    void processMono() override;
    void processStereo() override;

    static juce::String frequencyName (int k) { return "filter_" + juce::String (k) + "-freq"; }

    // Band filter k as designed (for panels and tests).
    const genfilter<T>& getBandFilter (int k) const noexcept { return m_filters[k]; }

protected:
    using split = crossoverSplit<T, N, order>;

    // The stored frequency of point k, or its default where the stored value
    // is no finite number.
    double storedFrequency (int k);

    // A live frequency for point k, under the audio lock: NaN and infinities
    // are ignored, and an unchanged value keeps the design and the histories.
    void applyFrequency (int k, double frequency);

    genfilter<T> m_filters[N];
};
} // namespace qv::digital

template <typename T, int N, int order>
class crossover final : public qv::digital::crossoverCircuit<T, N, order>
{
public:
    using qv::digital::crossoverCircuit<T, N, order>::crossoverCircuit;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void declareParameters() override;
};

#define QV_CROSSOVER_EXTERN(N)                                         \
    extern template class qv::digital::crossoverCircuit<float, N, 1>;  \
    extern template class qv::digital::crossoverCircuit<double, N, 1>; \
    extern template class qv::digital::crossoverCircuit<float, N, 2>;  \
    extern template class qv::digital::crossoverCircuit<double, N, 2>; \
    extern template class crossover<float, N, 1>;                      \
    extern template class crossover<double, N, 1>;                     \
    extern template class crossover<float, N, 2>;                      \
    extern template class crossover<double, N, 2>;
QV_CROSSOVER_EXTERN (1)
QV_CROSSOVER_EXTERN (2)
QV_CROSSOVER_EXTERN (3)
QV_CROSSOVER_EXTERN (4)
QV_CROSSOVER_EXTERN (5)
QV_CROSSOVER_EXTERN (6)
QV_CROSSOVER_EXTERN (7)
#undef QV_CROSSOVER_EXTERN
