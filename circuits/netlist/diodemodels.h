#pragma once

#include <juce_core/juce_core.h>

// One row of the built-in diode table: what a person sees, the model name a
// diode component holds (the lookup key and the token written on the diode's
// deck line), the ".model" card that defines it as the table lists it, and
// the card the deck builder gives the simulator. The listed cards carry
// part-catalogue fields (Iave, Vpk, mfg=OnSemi, type=silicon) that the
// simulator reads as undefined parameters and refuses the whole deck for;
// the simulator cards leave those out and complete the junction data (Cjo,
// Vj, M, BV) with datasheet values.
struct diodemodel
{
    const char* displayName;
    const char* modelName;
    const char* modelCard;
    const char* simulatorCard;
};

// The four built-in diode models, in index order.
struct DiodeModelTable
{
    static constexpr int size = 4;
    static const diodemodel rows[size];
};

// The row whose model name equals name exactly (case-sensitive), tried in
// index order. "1N4148", which stages name but the table has no row for,
// answers the 1N914 row ("1N914 / 1N4148"); its card defines 1N914, so deck
// lines write that row's model name. Null when no row matches.
const diodemodel* findDiodeModelByName(const juce::String& name);

// The row at index 0..3, null for any other index.
const diodemodel* getDiodeModelByIndex(int index);
