/*
 * Computes panel surfaces point by point and draws the parts that sit on them. Most surface
 * functions build a height or streak from seeded noise, turn it into a normal and a material, and
 * pass both to shade; the cloth works out its brightness directly. The same coordinates and seed
 * give the same texture, so neighbouring pixels agree without shared state. renderJack marches a
 * small scene into part of an image, and drawSplash combines tolex, piping and lettering in back
 * to front order.
 */
#include "tools/qv-artgen/textures.h"
#include "tools/qv-artgen/raymarch.h"

#include <algorithm>

namespace artgen
{
// Folds the point into one quadrant about the centre and measures to the rectangle shrunk by the
// corner radius, then takes the radius off. The corner must not exceed half the shorter side. For
// a 10 x 10 rectangle at the origin with corner 2, the point (12, 5) gives qx 4, qy -3 and a
// distance of 2.
float roundedRectDistance (float x, float y, float rx, float ry, float rw, float rh, float corner)
{
    const float cx = rx + rw * 0.5f, cy = ry + rh * 0.5f;
    const float qx = std::abs (x - cx) - (rw * 0.5f - corner);
    const float qy = std::abs (y - cy) - (rh * 0.5f - corner);
    return std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f)) + std::min (std::max (qx, qy), 0.0f) - corner;
}

Vec3 hammerNormal (float x, float y, float cell, uint32_t seed)
{
    auto f = [&] (float px, float py) {
        float f1, f2;
        worley (px / cell, py / cell, seed, f1, f2);
        // Squaring rounds the bottom of each dimple, where the plain distance would come to a
        // sharp point.
        return f1 * f1;
    };
    const float e = 0.2f;
    // Multiplying by the cell size keeps the tilt equally strong for small and large dimples. With
    // z at 0 this is only an offset, so the sum with a normal needs normalising.
    return { -(f (x + e, y) - f (x - e, y)) / (2 * e) * cell, -(f (x, y + e) - f (x, y - e)) / (2 * e) * cell, 0.0f };
}

float flake (float x, float y, float cell, uint32_t seed)
{
    const int ix = (int) std::floor (x / cell), iy = (int) std::floor (y / cell);
    const float h = hash2 (ix, iy, seed + 31u);
    if (h < 0.955f)
        return 0.0f;
    // Each flake a small bright point inside its cell.
    const float px = ((float) ix + 0.5f) * cell, py = ((float) iy + 0.5f) * cell;
    const float d = std::hypot (x - px, y - py) / cell;
    // The brightness has its own seed offset, because reusing h would make every flake nearly
    // equal, all being above 0.955. The falloff reaches zero at half a cell, so a flake never
    // crosses into a neighbouring cell and only one cell has to be looked at.
    return 0.30f * hash2 (ix, iy, seed + 77u) * smoothstep (0.5f, 0.1f, d);
}

RGBA tolexSurface (float x, float y, RGBA colour, uint32_t seed)
{
    auto height = [&] (float px, float py) {
        float f1, f2;
        worley (px / 1.6f, py / 1.6f, seed, f1, f2);
        // Highest at a cell's feature point and flat from 0.85 outwards, which leaves valleys
        // between the pebbles.
        const float pebble = 1.0f - smoothstep (0.0f, 0.85f, f1);
        return pebble * 0.6f + 0.8f * fbm (px * 0.08f, py * 0.08f, 2, seed + 3u);
    };
    const float e = 0.2f;
    const Vec3 n = Vec3 { -(height (x + e, y) - height (x - e, y)) / (2 * e) * 0.6f,
                          -(height (x, y + e) - height (x, y - e)) / (2 * e) * 0.6f, 1.0f }
                       .normalised();
    Material m;
    m.albedo = colour;
    m.ambient = 0.55f;
    m.diffuse = 0.55f;
    m.specular = 0.12f;
    m.shininess = 14.0f;
    m.reflection = 0.07f;
    return shade (m, n);
}

RGBA grilleCloth (float x, float y, RGBA cloth, RGBA thread)
{
    const float t = 1.1f; // thread pitch
    // floor, not a plain cast, keeps fx and fy within 0 to 1 for negative coordinates too.
    const int i = (int) std::floor (x / t), j = (int) std::floor (y / t);
    const float fx = x / t - (float) i, fy = y / t - (float) j;
    // Basket weave: blocks of two threads over, two under; the warp runs
    // light, the weft dark, each thread a little different.
    const bool horizontalOnTop = (((i >> 1) + (j >> 1)) & 1) == 0;
    const float profile = std::sin (pi * (horizontalOnTop ? fy : fx));
    // Only the index across the visible thread enters the hash, so a thread keeps its brightness
    // along its whole length.
    const float vary = 0.9f + 0.2f * hash2 (horizontalOnTop ? 0 : i, horizontalOnTop ? j : 0, 91u);
    const RGBA colour = horizontalOnTop ? mix (cloth, thread, 0.45f) : cloth;
    const float light = (0.40f + 0.70f * profile) * vary;
    const float mottle = 0.94f + 0.10f * valueNoise (x * 0.04f, y * 0.04f, 5u);
    const float k = light * mottle;
    return { clamp01 (colour.r * k), clamp01 (colour.g * k), clamp01 (colour.b * k), 1.0f };
}

RGBA brushedPlate (float x, float y, float w, float h, bool gold, uint32_t seed)
{
    return brushedPlate (x, y, w, h, gold ? RGBA { 0.78f, 0.60f, 0.30f, 1 } : RGBA { 0.74f, 0.75f, 0.76f, 1 },
                         gold ? RGBA { 1.0f, 0.85f, 0.55f, 1 } : RGBA { 1, 1, 1, 1 }, seed);
}

RGBA brushedPlate (float x, float y, float w, float h, RGBA albedo, RGBA tint, uint32_t seed)
{
    // The noise runs far faster in y than in x, which stretches it into long horizontal streaks.
    const float streak = valueNoise (x * 0.015f, y * 2.6f, seed) * 0.6f + valueNoise (x * 0.003f, y * 0.9f, seed + 1u) * 0.4f;
    Material m;
    m.albedo = albedo;
    const float k = 0.88f + 0.20f * streak;
    m.albedo = m.albedo * k;
    m.ambient = 0.62f;
    m.diffuse = 0.45f;
    m.specular = 0.18f;
    m.shininess = 10.0f;
    m.reflection = 0.20f;
    m.tint = tint;
    // The plate's edges are bent back.
    const float edge = std::min ({ x, y, w - x, h - y });
    Vec3 n { 0, 0, 1 };
    if (edge < 2.5f)
    {
        // The tilt grows from 0 at 2.5 units inside the plate to 0.9 at its rim; 1.25 units in
        // gives 0.45.
        const float tilt = (2.5f - edge) / 2.5f * 0.9f;
        // Exact comparison works here because edge is a copy of one of these four values. On a tie
        // at a corner the first match wins.
        if (edge == x)
            n = { -tilt, 0, 1 };
        else if (edge == y)
            n = { 0, -tilt, 1 };
        else if (edge == w - x)
            n = { tilt, 0, 1 };
        else
            n = { 0, tilt, 1 };
    }
    // The brushing spreads the highlight sideways.
    n = (n + Vec3 { 0.0f, (streak - 0.5f) * 0.08f, 0.0f }).normalised();
    auto c = shade (m, n);
    // Brightest, at 1.05, about 31 % across, falling to about 0.86 at the right edge.
    const float sweep = 0.95f + 0.10f * std::sin (x / w * pi * 1.2f + 0.4f);
    return { clamp01 (c.r * sweep), clamp01 (c.g * sweep), clamp01 (c.b * sweep), 1.0f };
}

RGBA brushedMetal (float x, float y, float w, float h, bool silver, uint32_t seed)
{
    const float fine = valueNoise (x * 0.02f, y * 3.1f, seed) * 0.55f + valueNoise (x * 0.004f, y * 1.1f, seed + 9u) * 0.45f;
    Material m;
    m.albedo = silver ? RGBA { 0.70f, 0.71f, 0.72f, 1 } : RGBA { 0.085f, 0.088f, 0.094f, 1 };
    m.albedo = m.albedo * (0.90f + 0.18f * fine);
    m.ambient = 0.65f;
    m.diffuse = 0.40f;
    m.specular = silver ? 0.15f : 0.08f;
    m.shininess = 8.0f;
    m.reflection = silver ? 0.18f : 0.10f;
    auto c = shade (m, Vec3 { 0.0f, (fine - 0.5f) * 0.1f, 1.0f });
    // A broad sheen across the panel.
    const float sheen = 0.96f + 0.08f * std::exp (-std::pow ((x / w - 0.32f) * 3.0f, 2.0f)) - 0.04f * (y / h);
    return { clamp01 (c.r * sheen), clamp01 (c.g * sheen), clamp01 (c.b * sheen), 1.0f };
}

// Layers strokes centred on the area's edge, each narrower than the last: shadow, dark body, then
// a lit core shifted up and left. The cord therefore reaches slightly outside the area.
void drawPiping (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    juce::Path cord;
    cord.addRoundedRectangle (area, 2.5f);
    g.setColour (juce::Colour (0xa0000000));
    g.strokePath (cord, juce::PathStrokeType (2.8f), juce::AffineTransform::translation (0.4f, 0.8f));
    g.setColour (colour.darker (0.45f));
    g.strokePath (cord, juce::PathStrokeType (2.2f));
    g.setColour (colour);
    g.strokePath (cord, juce::PathStrokeType (1.4f), juce::AffineTransform::translation (-0.2f, -0.3f));
    // The twist of the cord.
    juce::Path twist;
    const float dashes[] = { 0.7f, 1.3f };
    // The result is an outline of the dashes, so it is filled rather than stroked.
    juce::PathStrokeType (1.6f).createDashedStroke (twist, cord, dashes, 2);
    g.setColour (colour.darker (0.6f).withAlpha (0.5f));
    g.fillPath (twist, juce::AffineTransform::translation (0.25f, 0.25f));
}

void renderJack (juce::Image& image, float scale, float cx, float cy)
{
    MarchedScene scene;
    scene.distance = [=] (Vec3 p) {
        const Vec3 q = p - Vec3 { cx, cy, 0.0f };
        const float phi = std::atan2 (q.y, q.x);
        // The 28 ridges are a whole number, so they join where atan2 jumps from pi to -pi.
        // smoothstep fades them out towards the centre, which keeps the nut's inner face smooth.
        float nut = sdRoundedCylinder (q, 8.0f, 0.0f, 2.6f, 0.6f) + 0.10f * std::sin (phi * 28.0f) * smoothstep (6.5f, 8.0f, std::hypot (q.x, q.y));
        // Taking the maximum with a negated distance cuts that shape away, here a recess from z
        // 1.8 upwards.
        nut = std::max (nut, -sdCylinder (q, 5.2f, 1.8f, 4.0f));
        const float sleeve = std::max (sdCylinder (q, 5.0f, 0.0f, 3.6f) + 0.12f * std::sin (q.z * 8.0f), -sdCylinder (q, 3.3f, 0.5f, 5.0f));
        SceneHit metal { std::min (nut, sleeve), 1 };
        // A dark disc 0.8 below the sleeve's rim, slightly wider than the bore so that no gap
        // shows. Through its opening rays reach the nut's metal at z 1.8.
        SceneHit hole { std::max (sdCylinder (q, 3.4f, 0.0f, 2.8f), -sdCylinder (q, 1.4f, 0.0f, 3.0f)), 2 };
        return nearest (metal, hole);
    };
    scene.surface = [] (int material, Vec3, Vec3 n) {
        Material m;
        if (material == 2)
        {
            m.albedo = { 0.02f, 0.02f, 0.02f, 1 };
            m.ambient = 0.5f;
            m.reflection = 0.05f;
        }
        else
        {
            m.albedo = { 0.32f, 0.32f, 0.34f, 1 };
            m.ambient = 0.25f;
            m.diffuse = 0.25f;
            m.specular = 0.5f;
            m.shininess = 80.0f;
            m.reflection = 0.9f;
        }
        return shade (m, n);
    };
    // Must stay above the sleeve's rim at 3.6, since rays start here.
    scene.top = 8.0f;
    // Leaves 4 units round the nut's radius of 8 for the cast shadow.
    const float extent = 12.0f;
    const auto area = juce::Rectangle<float> (cx - extent, cy - extent, extent * 2.0f, extent * 2.0f);
    const auto pixels = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    auto sub = image.getClippedImage (pixels);
    // Taken from the clipped pixels, not from cx - extent: with cx 5 the area starts at -7 but the
    // sub-image at 0, and the jack would shift by 7.
    const float ox = (float) pixels.getX() / scale, oy = (float) pixels.getY() / scale;
    renderOver (sub, scale, 3, [&] (float x, float y) { return march (scene, x + ox, y + oy); });
}

void drawSplash (juce::Image& image, float scale, float w, float h, const juce::String& wordMark,
                 const juce::String& tagline)
{
    // A dark stage with a spot of warm light behind the word mark; below the
    // gold piping a band of plain tolex, where the about box prints its
    // lines.
    render (image, scale, 1, [&] (float x, float y) -> RGBA {
        const float dx = (x - w * 0.5f) / w, dy = (y - h * 0.36f) / h;
        const float spot = std::exp (-(dx * dx * 5.0f + dy * dy * 9.0f));
        RGBA c { 0.035f + 0.16f * spot, 0.032f + 0.10f * spot, 0.03f + 0.05f * spot, 1.0f };
        if (y > h * 0.70f)
            c = tolexSurface (x, y, { 0.06f, 0.056f, 0.052f, 1 }, 4242u) * 0.8f;
        return c;
    });
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    juce::ColourGradient lip (juce::Colour (0xa0000000), 0.0f, h * 0.70f, juce::Colour (0x00000000), 0.0f, h * 0.75f, false);
    g.setGradientFill (lip);
    g.fillRect (0.0f, h * 0.70f, w, h * 0.05f);
    // Only the top edge of this rectangle shows as a line across the picture; its sides and bottom
    // lie outside.
    drawPiping (g, { -5.0f, h * 0.695f, w + 10.0f, h + 10.0f }, juce::Colour (0xffd8c08a));

    auto f = font (typefaces().displayBlack, 86.0f, 0.06f);
    auto path = textPath (wordMark, f, { w * 0.5f, h * 0.33f });
    drawShadow (g, path, scale, 6.0f, 0.0f, 5.0f, juce::Colour (0xd0000000));
    const auto b = path.getBounds();
    juce::ColourGradient chrome (juce::Colour (0xfffdfdfd), 0.0f, b.getY(), juce::Colour (0xff8a8f98), 0.0f, b.getBottom(), false);
    chrome.addColour (0.45, juce::Colour (0xffd9dde3));
    // The steep drop from 0.45 to 0.52 makes the dark horizon line that reads as chrome.
    chrome.addColour (0.52, juce::Colour (0xff6d727b));
    chrome.addColour (0.70, juce::Colour (0xffb9bec6));
    g.setGradientFill (chrome);
    g.fillPath (path);
    g.setColour (juce::Colour (0x60ffffff));
    g.strokePath (path, juce::PathStrokeType (0.8f));

    g.setColour (juce::Colour (0xffd9c08c));
    g.setFont (font (typefaces().semibold, 15.0f, 0.35f));
    g.drawText (tagline, juce::Rectangle<float> (0, h * 0.47f, w, 20), juce::Justification::centred, false);
    g.setColour (juce::Colour (0x90ffffff));
    g.setFont (font (typefaces().bold, 9.0f, 0.5f));
    g.drawText ("BRIMWAVE", juce::Rectangle<float> (0, h * 0.56f, w, 14), juce::Justification::centred, false);
}
} // namespace artgen
