#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One small picture of a numeric kernel for the schematic editor, with a title
// and a line of text to show beside it. Copied by value into the caller's list.
struct kernelpreview
{
    juce::Image image;
    juce::String title;
    juce::String text;
};

// Base of the numeric kernels (lookup tables, pole filters, the output
// transformer) that can draw a preview of themselves and hand out a sampled
// copy of their curve. A kernel that has nothing to show implements
// renderPreview as an empty body.
//
// Kernels are plain members of their owners and die with them, so there is no
// virtual destructor; it is protected so that nobody deletes a kernel through
// this base.
class mathkernel
{
public:
    // Appends one preview of the kernel to previews. Several kernels can be
    // given the same vector to collect their previews in order.
    virtual void renderPreview(std::vector<kernelpreview>& previews, int width, int height) = 0;

    // Writes the x range [from, to] and the curve sampled over it into values
    // (which is emptied first).
    virtual void sampleCurve(double& from, double& to, std::vector<double>& values) = 0;

protected:
    mathkernel() = default;
    mathkernel(const mathkernel&) = default;
    mathkernel& operator=(const mathkernel&) = default;
    ~mathkernel() = default;
};
