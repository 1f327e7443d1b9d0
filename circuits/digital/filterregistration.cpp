/*
 * Fills the circuit registry with the IIR filter circuits. The chains register themselves through
 * two calls; each crossover is added as a type name bound to a float factory, a double factory and
 * a function that describes it. The templates are numbered by crossover points N, while the type
 * names and descriptions count outputs, N + 1.
 */
#include "circuits/digital/digitalregistration.h"

#include "circuits/digital/crossovers.h"
#include "circuits/digital/crossovers2.h"
#include "circuits/digital/iirchains.h"
#include "circuits/framework/circuitregistry.h"

namespace
{
// Both crossover generations share keywords, categories and the form of the
// description; K is the number of outputs.
template <int K, int order>
void describeCrossover (juce::String& keywords, juce::String& category, juce::String& description,
                        juce::String& date)
{
    keywords = "iir filter order crossover split";
    category = "IIR filters\nFilters";
    // Order 1 reads "1st" and any other order "2nd": K = 3 with order 2 gives "2nd order crossover
    // splitter with 3 outputs."
    description = juce::String (order == 1 ? "1st" : "2nd") + " order crossover splitter with " + juce::String (K)
                  + " outputs.";
    date = "140618";
}

template <int K>
void describeCrossoverV2 (juce::String& keywords, juce::String& category, juce::String& description,
                          juce::String& date)
{
    describeCrossover<K, 2> (keywords, category, description, date);
    // This has to follow the shared call, which writes its own date into the same string.
    date = "140903";
}

template <int N, int order>
void addCrossover (const char* typeName)
{
    // One type name covers both precisions. N points cut the signal into N + 1 bands, hence the N
    // + 1 passed to the description.
    circuitRegistry::add (circuitregistryentry (typeName, &qv::createCircuit<crossover<float, N, order>>,
                                                &qv::createCircuit<crossover<double, N, order>>,
                                                &describeCrossover<N + 1, order>));
}

template <int N>
void addCrossoverV2 (const char* typeName)
{
    // The order is fixed at 2 because crossover_v2 refuses any other at compile time.
    circuitRegistry::add (circuitregistryentry (typeName, &qv::createCircuit<crossover_v2<float, N, 2>>,
                                                &qv::createCircuit<crossover_v2<double, N, 2>>,
                                                &describeCrossoverV2<N + 1>));
}
} // namespace

// The IIR filter circuits in their fixed order: the second-order chains, the
// first-order chains, the first-generation crossovers (first order, then
// second order), then the second generation.
void registerFilterCircuits()
{
    qv::digital::registerSecondOrderChains();
    qv::digital::registerFirstOrderChains();

    // The number in the name is typed by hand and has to stay one above N: addCrossover<1, 1> has
    // one point and two outputs.
    addCrossover<1, 1> ("crossover_2");
    addCrossover<2, 1> ("crossover_3");
    addCrossover<3, 1> ("crossover_4");
    addCrossover<4, 1> ("crossover_5");
    addCrossover<5, 1> ("crossover_6");
    addCrossover<6, 1> ("crossover_7");
    addCrossover<7, 1> ("crossover_8");

    addCrossover<1, 2> ("crossover_2_2nd");
    addCrossover<2, 2> ("crossover_3_2nd");
    addCrossover<3, 2> ("crossover_4_2nd");
    addCrossover<4, 2> ("crossover_5_2nd");
    addCrossover<5, 2> ("crossover_6_2nd");
    addCrossover<6, 2> ("crossover_7_2nd");
    addCrossover<7, 2> ("crossover_8_2nd");

    // The second generation has its own type names, so both generations of the same size can be
    // registered side by side.
    addCrossoverV2<1> ("crossover_v2_2_2nd");
    addCrossoverV2<2> ("crossover_v2_3_2nd");
    addCrossoverV2<3> ("crossover_v2_4_2nd");
    addCrossoverV2<4> ("crossover_v2_5_2nd");
    addCrossoverV2<5> ("crossover_v2_6_2nd");
    addCrossoverV2<6> ("crossover_v2_7_2nd");
    addCrossoverV2<7> ("crossover_v2_8_2nd");
}
