#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace qv
{
// The three netlist texts of one circuit type: the full text (AC, pole-zero
// and output-impedance analyses), the DC text (DC sweep) and the
// capacitor-free text (operating point), in the order a family copies them
// into its definition.
struct netlisttexts
{
    juce::String typeName;
    juce::String full;
    juce::String dc;
    juce::String capacitorFree;
    bool dcFromFile = false;            // "<type>.dc.cir" rather than the catalogue's rule
    bool capacitorFreeFromFile = false; // "<type>.nocap.cir" rather than the rule
};

// How the DC text of a type follows from its full text. Every rule drops the
// input sources VA and VB and closes the text with "VDCINPUT <sweep> 0 0" and
// ".dc VDCINPUT 0 1 0.1".
struct dcrule
{
    bool dropCapacitors = true;         // "dc.capacitors = drop" (default) or "keep"
    juce::StringArray keepCapacitors;   // "dc.keep": capacitors kept although dropCapacitors
    juce::StringArray dropElements;     // "dc.drop": further elements left out
    bool dropFixedSources = false;      // "dc.fixed-sources = drop": V lines with a plain number
    juce::StringPairArray renameNodes;  // "dc.rename = N002:N003 ...": shorted nodes
    juce::String sweepNode = "dcinput"; // "dc.sweep"
};

// One block of the library's catalogue: "[type]" followed by "key = value"
// lines (dc.* rules, the nodes the texts must hold, the element inventory).
using netlistcatalogueentry = std::map<juce::String, juce::String>;

// The process-wide netlist library, built once from the embedded library
// folder: every "<type>.cir" is a full text; "<type>.dc.cir" and
// "<type>.nocap.cir" give a DC or capacitor-free text where the rules cannot
// produce it; "catalogue.txt" holds each type's DC rule and the facts the
// validator checks.
class netlistlibrary
{
public:
    static const netlistlibrary& get();

    // The texts of a registered type name (exact), null when the library has
    // no such type.
    const netlisttexts* find(const juce::String& typeName) const;

    juce::StringArray getTypeNames() const;

    // The catalogue block of a type, null when the catalogue has none.
    const netlistcatalogueentry* getCatalogueEntry(const juce::String& typeName) const;

    // Files that could not be turned into a type's texts (a full text without
    // catalogue block, a DC text without rule, a stray file, a catalogue
    // syntax error). Empty for a sound library.
    const juce::StringArray& getProblems() const { return problems; }

    // Builds a library from (file name, content) pairs; get() does this once
    // with the embedded files.
    static netlistlibrary fromFiles(const std::vector<std::pair<juce::String, juce::String>>& files);

private:
    std::map<juce::String, netlisttexts> texts;
    std::map<juce::String, netlistcatalogueentry> catalogue;
    juce::StringArray problems;
};

// The DC rule of a catalogue block; false with a message for a malformed rule.
bool parseDcRule(const netlistcatalogueentry& entry, dcrule& rule, juce::String& error);

// Applies a DC rule to a full text.
juce::String deriveDcText(const juce::String& full, const dcrule& rule);

// The full text without every line whose element name begins with "C".
juce::String deriveCapacitorFreeText(const juce::String& full);

// The lines of a text (split at line feeds, the empty piece after the final
// line feed dropped).
juce::StringArray splitNetlistLines(const juce::String& text);

// The element name of a netlist line: the text before its first blank.
juce::String elementNameOf(const juce::String& line);
} // namespace qv
