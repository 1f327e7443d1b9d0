#pragma once

#include <cstddef>

namespace qv
{
// Far more properties than any tree of the program holds (a module's state
// or the global settings: a few dozen in one node, a few hundred in all),
// few enough that reading them stays linear in practice.
constexpr int kMaxValueTreeProperties = 1024;
constexpr int kMaxValueTreeTotalProperties = 16384;

// True when the bytes can be handed to juce::ValueTree::readFromData without
// it allocating for counts the data cannot hold, looping over them,
// recursing deeper than maxDepth, or reading more than kMaxValueTreeProperties
// properties into one node or kMaxValueTreeTotalProperties into all of them. Value trees arrive in presets and banks from
// other machines, so their counts are not taken on trust.
bool isSafeValueTreeData (const void* data, size_t size, int maxDepth = 256);

// The properties the tree holds in all its nodes; -1 when isSafeValueTreeData
// refuses it. Their names stay in JUCE's string pool while the trees live,
// and that pool grows by insertion into one sorted list, so what a whole
// preset holds is bounded too (kMaxPresetProperties).
int countValueTreeProperties (const void* data, size_t size);
constexpr int kMaxPresetProperties = 65536;
}
