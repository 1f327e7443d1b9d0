#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The spoken and the cabinet clips of the profilers' templates.
namespace profilegen
{
// Speaks the text with Debian's espeak-ng and makes it a 48 kHz mono clip
// with sox (band-limited, trimmed, levelled, padded). Both programs are run
// by name with an argument list, never through a shell. False with the
// reason when either is missing or fails.
bool speak (const juce::String& text, std::vector<double>& samples, juce::String& problem);

// The generic cabinet the profilers play before a profile exists: a closed
// 12-inch guitar cabinet miked close, minimum phase, 80 Hz to 5 kHz, with the
// low resonance, a box dip and the cone's break-up peaks.
std::vector<double> genericCabinet();
} // namespace profilegen
