#pragma once

#include "circuits/netlist/spicedefinition.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace qv
{
// Flag bits of a deck request (they combine).
enum deckflag : int
{
    deckSideB = 0x02,              // the B input drives, B output nodes, B deck slot
    deckAC = 0x04,                 // ".ac lin 3 250 750", derived values, op-amp slew rates
    deckPoleZero = 0x08,           // ".pz 0 0 0 0 vol pz"
    deckDCSweep = 0x10,            // the DC netlist, slot dcDeck
    deckOutputImpedance = 0x20,    // the output probe, slot outzDeck
    deckOperatingPoint = 0x40      // the capacitor-free netlist and ".op", slot opDeck
};

// One built simulator deck: its text (lines joined by line feeds, no final
// line feed), its lines, and whether a simulator may run it. A deck built
// from a faulty netlist (a missing subcircuit or diode model, unbalanced
// braces, an expression that does not parse, a card the builder does not
// pass on) keeps what could be built but is marked invalid with the reasons.
struct spicedeck
{
    juce::String text;
    juce::StringArray lines;
    bool valid = true;
    juce::StringArray problems;

    void clear()
    {
        text.clear();
        lines.clear();
        valid = true;
        problems.clear();
    }

    void invalidate(const juce::String& reason)
    {
        valid = false;
        problems.addIfNotAlreadyThere(reason);
    }
};

// The part of a netlist model that does not depend on the sample type: the
// definition, the decks built from it and the run state that compares them
// with the decks analysed last. spicemodel<T> adds the filters, slew stages
// and tables of the analysed model.
struct spicemodelbase
{
    spicedefinition definition;

    std::uint64_t dcDeckHash = 0;
    double sampleRate = -1.0;
    std::uint64_t lastDeckHash = 0;
    double outzValue[8] = {};
    std::uint64_t outzDeckHash[8] = {};
    spicenamedvalues opValues;
    spicenamedvalues smallSignalValues;
    std::uint64_t opDeckHash = 0;

    spicedeck acDeck[2]; // side A, side B
    spicedeck dcDeck;
    spicedeck opDeck;
    spicedeck outzDeck;

    // Step 1 of resetRunState: on a new sample rate every deck hash and
    // cached impedance is forgotten.
    void resetDeckState(double rate)
    {
        if (rate == sampleRate)
            return;
        lastDeckHash = 0;
        definition.acDeckHash[0] = definition.acDeckHash[1] = 0;
        dcDeckHash = 0;
        opDeckHash = 0;
        for (int i = 0; i < 8; ++i)
        {
            outzDeckHash[i] = 0;
            outzValue[i] = 0.0;
        }
        sampleRate = rate;
    }
};

// The 64-bit hash of a deck text: h = h x 101 + c over its code points.
inline std::uint64_t deckHash(const juce::String& text)
{
    return (std::uint64_t) text.hashCode64();
}
} // namespace qv
