#pragma once

#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/netlistlibrary.h"

#include "tests/circuits/netlist/fakenetlisthost.h"

#include <gtest/gtest.h>

// A netlist model filled the way a family fills its definition, with the
// component rows stored in the host as the circuit declares them: resistors
// as 64-bit codes with their taper, capacitors as 32-bit codes, instance rows
// as their model name, everything else as a number.
struct deckfixture
{
    fakenetlisthost host;
    qv::spicemodelbase model;

    void useLibraryTexts(const juce::String& type)
    {
        const qv::netlisttexts* t = qv::netlistlibrary::get().find(type);
        ASSERT_NE(t, nullptr) << type;
        useTexts(t->full, t->dc, t->capacitorFree);
        host.name = type;
    }

    void useTexts(const juce::String& full, const juce::String& dc = {}, const juce::String& op = {})
    {
        model.definition.netlistText[0] = full;
        model.definition.netlistText[1] = dc;
        model.definition.netlistText[2] = op;
        model.definition.splitNetlistTexts();
    }

    void addRow(const juce::String& name, double value, double taper = 0.0, const juce::String& text = {})
    {
        spicecomponent row;
        row.name = name;
        row.value = value;
        row.taper = taper;
        row.text = text;
        model.definition.components.push_back(row);

        if (name.contains("<") || name.contains(">"))
            return;
        if (text.isNotEmpty())
            host.set(name, text);
        else if (name.startsWithIgnoreCase("R"))
        {
            componentcode c = componentcode::fromResistance(value);
            c.taper = (int) taper;
            host.set(name, c.toResistorVar());
        }
        else if (name.startsWithIgnoreCase("C") && !name.startsWithIgnoreCase("CPOT_"))
            host.set(name, componentcode::fromCapacitance(value).toCapacitorVar());
        else
            host.set(name, value);
    }

    void addInstance(const juce::String& reference, const juce::String& model)
    {
        addRow(reference, 0.0, 0.0, model);
    }

    // Builds a deck and returns its text; 'changed' receives the answer.
    juce::String build(int flags, std::uint64_t previous = 0, double supplyFactor = 1.0, bool* changed = nullptr)
    {
        const bool c = qv::buildDeck(host, model, model, flags, previous, supplyFactor);
        if (changed != nullptr)
            *changed = c;
        const qv::spicedeck* slot = qv::selectDeckSlot(model, flags);
        return slot != nullptr ? slot->text : juce::String();
    }

    const qv::spicedeck& deck(int flags) { return *qv::selectDeckSlot(model, flags); }
};

// Joins expected deck lines the way decks are stored (no final line feed).
inline juce::String deckLines(std::initializer_list<const char*> lines)
{
    juce::StringArray a;
    for (auto* l : lines)
        a.add(l);
    return a.joinIntoString("\n");
}
