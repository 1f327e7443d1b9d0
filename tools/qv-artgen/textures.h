#pragma once

// Surfaces of the panel faces, evaluated point by point at logical
// coordinates (so scale 1 and 2 show the same texture), and a few parts
// drawn onto them.

#include "tools/qv-artgen/artkit.h"

namespace artgen
{
// Signed distance to a rounded rectangle (negative inside).
float roundedRectDistance (float x, float y, float rx, float ry, float rw, float rh, float corner);

// The dimples of a hammer finish, as a tilt to add to a surface normal.
Vec3 hammerNormal (float x, float y, float cell, uint32_t seed);
// Brightness added by metal flakes in a paint.
float flake (float x, float y, float cell, uint32_t seed);

// Black levant tolex: fine pebbles with a few wrinkles.
RGBA tolexSurface (float x, float y, RGBA colour, uint32_t seed);
// Basket-woven grille cloth with some lighter threads.
RGBA grilleCloth (float x, float y, RGBA cloth, RGBA thread);
// An amplifier's brushed control plate (gold or silver), local coordinates
// of a plate w x h with bevelled edges.
RGBA brushedPlate (float x, float y, float w, float h, bool gold, uint32_t seed);
// The same plate in any finish: painted black, cream, anodised ...
RGBA brushedPlate (float x, float y, float w, float h, RGBA albedo, RGBA tint, uint32_t seed);
// A rack panel's brushed aluminium, silver or black anodised.
RGBA brushedMetal (float x, float y, float w, float h, bool silver, uint32_t seed);

// Piping cord round a rectangle.
void drawPiping (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);
// A chrome jack socket rendered into the image at logical (cx, cy).
void renderJack (juce::Image& image, float scale, float cx, float cy);
// The splash picture, w x h logical pixels at the scale.
void drawSplash (juce::Image& image, float scale, float w, float h, const juce::String& wordMark,
                 const juce::String& tagline);
} // namespace artgen
