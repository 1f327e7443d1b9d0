#pragma once

#include "circuits/digital/crossovers.h"

// Second-generation crossover splitters: the band split of crossover<T,N,2>
// (same pins, same cascade, outputs adding up to the input), with a Q of its
// own for every band filter. Parameters, declared in this order for each point
// k: filter_<k>-freq (Hz, text default 200 * 1.75^k) and filter_<k>-q
// (default 0.7). A Q of 0.5 gives the first generation's filters.
template <typename T, int N, int order>
class crossover_v2 final : public qv::digital::crossoverCircuit<T, N, order>
{
    static_assert (order == 2, "the second generation exists with second-order band filters only");

public:
    using qv::digital::crossoverCircuit<T, N, order>::crossoverCircuit;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void declareParameters() override;

    static juce::String qName (int k) { return "filter_" + juce::String (k) + "-q"; }
};

#define QV_CROSSOVER_V2_EXTERN(N)                     \
    extern template class crossover_v2<float, N, 2>;  \
    extern template class crossover_v2<double, N, 2>;
QV_CROSSOVER_V2_EXTERN (1)
QV_CROSSOVER_V2_EXTERN (2)
QV_CROSSOVER_V2_EXTERN (3)
QV_CROSSOVER_V2_EXTERN (4)
QV_CROSSOVER_V2_EXTERN (5)
QV_CROSSOVER_V2_EXTERN (6)
QV_CROSSOVER_V2_EXTERN (7)
#undef QV_CROSSOVER_V2_EXTERN
