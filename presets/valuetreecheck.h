#pragma once

#include <cstddef>

namespace qv
{
// True when the bytes can be handed to juce::ValueTree::readFromData without
// it allocating for counts the data cannot hold, looping over them, or
// recursing deeper than maxDepth. Value trees arrive in presets and banks
// from other machines, so their counts are not taken on trust.
bool isSafeValueTreeData (const void* data, size_t size, int maxDepth = 256);
}
