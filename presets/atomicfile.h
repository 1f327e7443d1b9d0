#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace qv
{
// Writes the bytes into a temporary file beside target, then moves it over
// target, creating target's folder first. A reader never sees a half-written
// file, and on any failure the previous target is left as it was. problem
// tells what failed (empty on success).
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size, juce::String& problem);
} // namespace qv
