#pragma once

#include <juce_core/juce_core.h>

// One row of the built-in diode table: what a person sees, the model name a
// diode component holds (the lookup key and the token written on the diode's
// deck line) and the complete ".model" card that defines it.
struct diodemodel
{
    const char* displayName;
    const char* modelName;
    const char* modelCard;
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
