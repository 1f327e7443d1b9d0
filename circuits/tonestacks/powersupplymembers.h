#pragma once

#include "circuits/tonestacks/powersupply.h"

// The supply of the Vantry 7410: five rails (VHT, VHT2, A, B, C), all of them
// RC sections. Everything that runs is standard_powersupply's; the member adds
// its definition and its catalogue text.
template <typename T>
class powersupply_7410 : public standard_powersupply<T, 5, 0>
{
public:
    using standard_powersupply<T, 5, 0>::standard_powersupply;

    void loadNetlist() override;

    // Fills a fresh definition (empty lists) with the decks, rows, kind and
    // pins; the circuit argument is unused (the supply has no switches).
    static void defineNetlist(spicedefinition& definition, II_circuit* circuit);
    static void describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date);
    static jcCircuit<float>* createFloat(const juce::String& typeName, int suid, juce::ValueTree properties,
                                         jSimpleArchive* archive, jcModuleServices* module);
    static jcCircuit<double>* createDouble(const juce::String& typeName, int suid, juce::ValueTree properties,
                                           jSimpleArchive* archive, jcModuleServices* module);
};

extern template class powersupply_7410<float>;
extern template class powersupply_7410<double>;

// Enters the power supplies into the circuit registry (category
// "Powersupplies"). Call once per process, from the registry fill.
void registerPowerSupplyCircuits();
