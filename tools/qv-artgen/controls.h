#pragma once

#include "tools/qv-artgen/artkit.h"

namespace artgen
{
enum class KnobStyle
{
    chicken,
    round
};

enum class KnobSize
{
    small,
    medium,
    large
};

constexpr int knobFrames = 65;

// Frame size in logical pixels and entry base name ("knob_round_m").
float knobFrameSize (KnobSize size);
juce::String knobName (KnobStyle style, KnobSize size);
// One frame of a knob at a position 0..1 of its travel.
juce::Image renderKnobFrame (KnobStyle style, KnobSize size, float scale, float position);

// The profiler wizard's target selector: its filmstrip's base name, frame
// size, and one frame with the pointer at an angle (radians clockwise from
// 12 o'clock).
constexpr const char* selectorStripName = "2870 2larger wider brighter";
constexpr float selectorFrameSize = 100.0f;
juce::Image renderSelectorFrame (float scale, float angle);

// A fader's slot cut into a panel, in logical coordinates.
void drawFaderTrack (juce::Graphics& g, juce::Rectangle<float> area, bool horizontal);

// A pan-head screw rendered into the image at logical (cx, cy).
void renderScrew (juce::Image& image, float scale, float cx, float cy, float radius, float slotAngle, bool phillips);
} // namespace artgen
