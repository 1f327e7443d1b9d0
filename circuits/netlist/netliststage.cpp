/*
 * Turns a member type's constant table into the definition its circuit is built from. The texts
 * come from the table or the netlist library; one helper per group copies rows, switches, pins,
 * pairs and flags, and the table's fill order picks which of two call sequences runs. List helpers
 * append and clear nothing, so the definition must arrive with empty lists: a second run over it
 * would hold each row twice. Switch parameters go to the circuit instead.
 */
#include "circuits/netlist/netliststage.h"

#include "circuits/framework/showalert.h"
#include "circuits/netlist/netlistlibrary.h"

namespace qv
{
namespace
{
juce::String textOf(const char* text)
{
    return text != nullptr ? juce::String(text) : juce::String();
}

// Splits at blanks and drops empty words, so "InA  InB" adds two entries in spite of the double
// blank. A null or empty text adds none.
void appendWords(juce::StringArray& list, const char* text)
{
    juce::StringArray words;
    words.addTokens(textOf(text), " ", "");
    words.removeEmptyStrings();
    list.addArray(words);
}

// The library's three texts in the family's order of assignment.
void copyLibraryTexts(const netliststagetable& t, spicedefinition& d)
{
    // The table's own texts win; the library is asked only when the table carries none.
    const netlisttexts* texts = t.texts != nullptr ? t.texts : netlistlibrary::get().find(t.typeName);
    if (texts == nullptr)
    {
        // Only the texts are given up here: the caller still fills in rows, pins and flags.
        showAlert("The netlist library holds no texts for the circuit type " + textOf(t.typeName)
                  + "; it will stay silent.");
        return;
    }
    d.netlistText[spicedefinition::acNetlist] = texts->full;
    if (t.order == stagefillorder::switchesBeforePins)
    {
        d.netlistText[spicedefinition::dcNetlist] = texts->dc;
        d.netlistText[spicedefinition::opNetlist] = texts->capacitorFree;
    }
    else
    {
        d.netlistText[spicedefinition::opNetlist] = texts->capacitorFree;
        d.netlistText[spicedefinition::dcNetlist] = texts->dc;
    }
}

void appendRows(const netliststagetable& t, spicedefinition& d)
{
    for (const auto& r : t.rows)
    {
        spicecomponent c;
        c.name = r.name;
        c.value = r.value;
        c.text = textOf(r.text);
        c.taper = r.taper;
        d.components.push_back(c);
    }
}

// Each switch row is followed by its parameter's declaration, so that a value
// restored from a preset survives (no overwrite).
void appendSwitches(const netliststagetable& t, spicedefinition& d, II_circuit* circuit)
{
    jassert(circuit != nullptr || t.switches.empty());
    for (const auto& s : t.switches)
    {
        spiceswitch row = spiceswitch::make(s.name, textOf(s.positions[0]), textOf(s.positions[1]),
                                            textOf(s.positions[2]), textOf(s.positions[3]));
        // -1 lies outside the positions 0 to 3, so the new row does not claim any of them.
        row.currentPosition = -1;
        d.switches.push_back(row);
        if (circuit != nullptr)
            circuit->addParameter(s.name, s.defaultPosition, false);
    }
}

// Reduces a masked bit to 1 or 0. The comparison is needed because the masked value may not fit
// the result: kernelFlag1 is 256, which as a std::uint8_t would become 0.
std::uint8_t flag(const netliststagetable& t, unsigned bit)
{
    return (t.flags & bit) != 0 ? 1 : 0;
}

void setTopologyFlags(const netliststagetable& t, spicedefinition& d)
{
    d.bInputA = flag(t, stageflag::InA);
    d.bInputB = flag(t, stageflag::InB);
    d.bOutputA = flag(t, stageflag::OutA);
    d.bOutputB = flag(t, stageflag::OutB);
    d.bOutputC = flag(t, stageflag::OutC);
    d.bOutputD = flag(t, stageflag::OutD);
    d.bOutputE = flag(t, stageflag::OutE);
    d.bKernelFlag1 = flag(t, stageflag::kernelFlag1);
    d.bKernelFlag2 = flag(t, stageflag::kernelFlag2);
}

void setAnalysisFlags(const netliststagetable& t, spicedefinition& d)
{
    d.bVaryComponents = flag(t, stageflag::varyComponents);
    d.bOutzFollowsParameters = flag(t, stageflag::outzFollowsParameters);
}

void appendPins(const netliststagetable& t, spicedefinition& d)
{
    appendWords(d.outputPins, t.outputPins);
    appendWords(d.inputPins, t.inputPins);
}

void appendPairs(spicenamepairs& list, const spicenamepairs& pairs)
{
    list.insert(list.end(), pairs.begin(), pairs.end());
}
} // namespace

// Both branches call the same helpers on the same data. A new table field has to be copied in
// both, or one group of families loses it.
void writeStageDefinition(const netliststagetable& t, spicedefinition& d, II_circuit* circuit)
{
    copyLibraryTexts(t, d);
    appendRows(t, d);

    if (t.order == stagefillorder::switchesBeforePins)
    {
        appendSwitches(t, d, circuit);
        appendPairs(d.parameterPins, t.parameterPins);
        appendPairs(d.nodeAliases, t.nodePairs);
        setTopologyFlags(t, d);
        setAnalysisFlags(t, d);
        d.kind = t.kind;
        appendPins(t, d);
        appendWords(d.analysisOptions, t.analysisOptions);
    }
    else
    {
        setTopologyFlags(t, d);
        appendWords(d.analysisOptions, t.analysisOptions);
        d.kind = t.kind;
        appendPins(t, d);
        appendPairs(d.nodeAliases, t.nodePairs);
        appendSwitches(t, d, circuit);
        setAnalysisFlags(t, d);
        appendPairs(d.parameterPins, t.parameterPins);
    }
}
} // namespace qv
