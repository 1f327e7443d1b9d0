#include "circuits/framework/kernelpanel.h"

#include <atomic>

namespace qv
{
namespace
{
// A dark display: a faint light gradient over the lower half and a black rim,
// the look of the editor's display panels without their reflections.
void paintBuiltInBackground(juce::Graphics& g, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const auto w = (float) width;
    const auto h = (float) height;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x00000000u), 0.0f, h * 0.5f,
                                           juce::Colour(0x33ffffffu), 0.0f, h, false));
    g.fillRect(0.0f, 0.0f, w, h);
    g.setColour(juce::Colours::black);
    g.drawRect(0, 0, width, height, 1);
    g.setColour(juce::Colours::black.withAlpha(0.25f));
    if (width > 2 && height > 2)
        g.drawRect(1, 1, width - 2, height - 2, 1);
}

std::atomic<KernelBackgroundPainter> installedPainter { nullptr };
} // namespace

void setKernelBackgroundPainter(KernelBackgroundPainter painter) noexcept
{
    installedPainter.store(painter, std::memory_order_release);
}

void paintKernelBackground(juce::Graphics& g, int width, int height)
{
    if (auto painter = installedPainter.load(std::memory_order_acquire))
        painter(g, width, height);
    else
        paintBuiltInBackground(g, width, height);
}
} // namespace qv
