#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// One record of the stock subcircuit library: a tube or op-amp model in its
// large-signal ("dc") or small-signal ("pz") variant. Instances name their
// nodes in the order of 'pins'; 'lines' use the pin names, "0" and internal
// node names.
struct stockmodel
{
    juce::String name;        // matched ignoring case
    juce::String kind;        // "triode", "tetrode", "misc" or "opamp"
    juce::String variant;     // "dc" or "pz"
    juce::String description; // shown by the tweak editors
    juce::String alias;       // display or type name
    juce::StringArray pins;
    juce::StringArray lines;
    std::vector<std::pair<juce::String, juce::String>> properties; // keys ignore case, order kept

    // The value of a property (key ignoring case), or fallback.
    juce::String getProperty(const juce::String& key, const juce::String& fallback = {}) const;
    bool hasProperty(const juce::String& key) const;
};

// Fills the process-wide table once; later calls do nothing.
void buildStockModels();

// The number of records (42).
int getStockModelCount();

// The record at index, null when index is outside the table.
const stockmodel* getStockModel(int index);

// The description of the first record whose name equals name (ignoring case)
// and whose description is not empty; "" when none.
juce::String getStockModelDescription(const juce::String& name);

// The first record whose alias equals name (ignoring case), or null.
const stockmodel* findStockModelByAlias(const juce::String& name);

// The tube type of a model name: the alias of the first record of that name
// whose alias differs from its name, else the alias of the first record of
// that name, else "".
juce::String getStockModelAlias(const juce::String& name);

namespace qv
{
// The first record whose name and variant equal the given ones (ignoring
// case), or null.
const stockmodel* findStockModel(const juce::String& name, const juce::String& variant);
} // namespace qv
