#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

#include <cstddef>
#include <utility>

// Chains of N first-order (s_filter_1st) or second-order (s_filter_2nd)
// IIR sections in series, N = 1, 2, 4, 6 or 8. Filter ii (two digits, "00" to
// "07") is set by filter_<ii>-cType, -freq, -db, -q and -gaindb; ENABLE = 1
// runs the chain, any other value hands the module the bypass routine.
//
// Every coefficient comes from genfilter<T>::calculateCoefficients; the
// chains only run the recurrences on the fields it fills. That design keeps
// the biquad (and the first-order low and high pass) below 0.4995 fs and
// bounds the slope of the slope-driven shelves, so no setting of these
// parameters puts a pole on or outside the unit circle.

namespace qv::digital
{
// The older integer `filter_<ii>-config` selector: index -> type code, each
// family with its own table; values outside the table give "none".
struct ConfigTypeTable
{
    const char* const* codes;
    int count;
};

extern const ConfigTypeTable kFirstOrderConfigTypes;  // ls hp hs lp
extern const ConfigTypeTable kSecondOrderConfigTypes; // eq ls hp hs lp bp n

// What both chain families share: the filter array and the parameter
// handling around it. The circuit classes own one and forward to it.
template <typename T, int N>
struct iirchain
{
    static_assert (N >= 1 && N <= 8, "a chain holds one to eight filters");

    genfilter<T> filters[N];

    // filter_<ii>-* for ii < N, then ENABLE; values already stored stay.
    static void declareParameters (jcCircuit<T>& circuit);

    // One filter_<ii>-* value into its filter; false when the name is none
    // of this chain's (ENABLE included). Non-finite numbers are ignored, and
    // a value equal to the stored one designs nothing.
    bool applyParameter (const juce::String& name, const juce::var& value);

    // Converts every stored filter_<ii>-config ("00" to "07", whatever N),
    // then designs each filter from the stored parameters at rate. Histories
    // are kept.
    void updateModel (jcCircuit<T>& circuit, const ConfigTypeTable& table, double rate);

    // One index's older selector into filter_<ii>-cType (and removed).
    static void convertConfigToType (jcCircuit<T>& circuit, const juce::String& index, const ConfigTypeTable& table);

    // Zero histories and a fresh design at rate.
    void prepare (double rate);

    void clearHistories() noexcept;

    // Whether ENABLE (as stored) selects the running chain.
    static bool isEnabled (jcCircuit<T>& circuit);

    // One first-order section on channel c: y = gain*x + zero*x1 + pole*y1.
    static T firstOrder (genfilter<T>& f, T x, int c) noexcept
    {
        const T y = genfilter<T>::flushTiny (f.gain * x + f.zero * f.x1[c] + f.pole * f.y1[c]);
        f.x1[c] = x;
        f.y1[c] = y;
        return y;
    }

    // The whole chain, unrolled at compile time (filter 0 first).
    T runFirstOrder (T x, int c) noexcept { return runFirstOrder (x, c, std::make_index_sequence<N> {}); }
    T runSecondOrder (T x, int c) noexcept { return runSecondOrder (x, c, std::make_index_sequence<N> {}); }

private:
    template <std::size_t... I>
    T runFirstOrder (T x, int c, std::index_sequence<I...>) noexcept
    {
        ((x = firstOrder (filters[I], x, c)), ...);
        return x;
    }

    template <std::size_t... I>
    T runSecondOrder (T x, int c, std::index_sequence<I...>) noexcept
    {
        ((x = filters[I].processSample (x, c)), ...);
        return x;
    }
};

// Registry texts of the chains (shared by both precisions).
template <int N>
void describeFirstOrderChain (juce::String& keywords, juce::String& category, juce::String& description,
                              juce::String& date);
template <int N>
void describeSecondOrderChain (juce::String& keywords, juce::String& category, juce::String& description,
                               juce::String& date);

// The registry rows: s_filter_2nd_1, _2, _4, _6, _8, and the same of
// s_filter_1st, each family in that order.
void registerSecondOrderChains();
void registerFirstOrderChains();

// The circuit around a chain, common to both families. Derived supplies
//   static const ConfigTypeTable& configTypes() noexcept;
//   static T runChain (iirchain<T, N>& chain, T x, int c) noexcept;
// the first its family's older selector table, the second one sample through
// the whole chain; both are resolved at compile time, so the sample routines
// cost what a hand-written class would.
template <class Derived, typename T, int N>
class iirchainCircuit : public standard_digital<T>
{
public:
    iirchainCircuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                     jSimpleArchive* archive, jcModuleServices* module);
    ~iirchainCircuit() override = default;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;
    void processBypass() noexcept;

    void convertConfigToType (const juce::String& index);

    iirchain<T, N> chain;
};
} // namespace qv::digital

// N first-order sections in series.
template <typename T, int N>
class s_filter_1st : public qv::digital::iirchainCircuit<s_filter_1st<T, N>, T, N>
{
public:
    using qv::digital::iirchainCircuit<s_filter_1st<T, N>, T, N>::iirchainCircuit;
    ~s_filter_1st() override = default;

    static const qv::digital::ConfigTypeTable& configTypes() noexcept { return qv::digital::kFirstOrderConfigTypes; }
    static T runChain (qv::digital::iirchain<T, N>& chain, T x, int c) noexcept { return chain.runFirstOrder (x, c); }
};

// N biquads in series.
template <typename T, int N>
class s_filter_2nd : public qv::digital::iirchainCircuit<s_filter_2nd<T, N>, T, N>
{
public:
    using qv::digital::iirchainCircuit<s_filter_2nd<T, N>, T, N>::iirchainCircuit;
    ~s_filter_2nd() override = default;

    static const qv::digital::ConfigTypeTable& configTypes() noexcept { return qv::digital::kSecondOrderConfigTypes; }
    static T runChain (qv::digital::iirchain<T, N>& chain, T x, int c) noexcept { return chain.runSecondOrder (x, c); }
};

#define QV_IIRCHAIN_EXTERN(N)                                                                   \
    extern template struct qv::digital::iirchain<float, N>;                                     \
    extern template struct qv::digital::iirchain<double, N>;                                    \
    extern template class qv::digital::iirchainCircuit<s_filter_1st<float, N>, float, N>;       \
    extern template class qv::digital::iirchainCircuit<s_filter_1st<double, N>, double, N>;     \
    extern template class qv::digital::iirchainCircuit<s_filter_2nd<float, N>, float, N>;       \
    extern template class qv::digital::iirchainCircuit<s_filter_2nd<double, N>, double, N>;     \
    extern template class s_filter_1st<float, N>;                                               \
    extern template class s_filter_1st<double, N>;                                              \
    extern template class s_filter_2nd<float, N>;                                               \
    extern template class s_filter_2nd<double, N>;
QV_IIRCHAIN_EXTERN (1)
QV_IIRCHAIN_EXTERN (2)
QV_IIRCHAIN_EXTERN (4)
QV_IIRCHAIN_EXTERN (6)
QV_IIRCHAIN_EXTERN (8)
#undef QV_IIRCHAIN_EXTERN
