#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
// Paints the background over which a kernel draws its curve (an area of
// width x height from the origin of g). The framework has a plain built-in
// panel; the GUI installs the product's display-panel painter at start-up
// so that previews match the rest of the editor.
using KernelBackgroundPainter = void (*)(juce::Graphics& g, int width, int height);

// Installs the painter; null restores the built-in one. Safe to call from any
// thread, though it is meant to be called once while the GUI starts.
void setKernelBackgroundPainter(KernelBackgroundPainter painter) noexcept;

void paintKernelBackground(juce::Graphics& g, int width, int height);
} // namespace qv
