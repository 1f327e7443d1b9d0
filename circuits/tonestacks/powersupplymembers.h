#pragma once

#include "circuits/tonestacks/powersupply.h"

// The nine supplies of the catalogue. Everything that runs is
// standard_powersupply's; a member adds its definition (decks, rows, kind,
// pins) and its catalogue text, shared by its float and double class.
#define QV_POWERSUPPLY_MEMBER(type, rails, choke)                                                              \
    template <typename T>                                                                                     \
    class type : public standard_powersupply<T, rails, choke>                                                 \
    {                                                                                                         \
    public:                                                                                                   \
        using standard_powersupply<T, rails, choke>::standard_powersupply;                                    \
                                                                                                              \
        void loadNetlist() override;                                                                          \
                                                                                                              \
        /* Fills a fresh definition (empty lists); the circuit is unused, a supply has no switches. */        \
        static void defineNetlist(spicedefinition& definition, II_circuit* circuit);                          \
        static void describe(juce::String& keywords, juce::String& categories, juce::String& description,     \
                             juce::String& date);                                                             \
        static jcCircuit<float>* createFloat(const juce::String& typeName, int suid,                          \
                                             juce::ValueTree properties, jSimpleArchive* archive,             \
                                             jcModuleServices* module);                                       \
        static jcCircuit<double>* createDouble(const juce::String& typeName, int suid,                        \
                                               juce::ValueTree properties, jSimpleArchive* archive,           \
                                               jcModuleServices* module);                                     \
    };                                                                                                        \
    extern template class type<float>;                                                                        \
    extern template class type<double>;

QV_POWERSUPPLY_MEMBER(powersupply_orangead30tc, 4, 0)
QV_POWERSUPPLY_MEMBER(powersupply_7410, 5, 0)
QV_POWERSUPPLY_MEMBER(powersupply_ostrel_k20, 5, 0)
QV_POWERSUPPLY_MEMBER(powersupply_s100, 4, 1)
QV_POWERSUPPLY_MEMBER(powersupply_flathill_dual, 5, 1)
QV_POWERSUPPLY_MEMBER(powersupply_moodsmith, 4, 1)
QV_POWERSUPPLY_MEMBER(powersupply_tessel30, 4, 0)
QV_POWERSUPPLY_MEMBER(powersupply_f, 3, 1)
QV_POWERSUPPLY_MEMBER(powersupply_bkrg, 6, 0)

// Enters the nine supplies into the circuit registry in catalogue order
// (category "Powersupplies"). Call once per process, from the registry fill.
void registerPowerSupplyCircuits();
