/*
 * Draws the editor's pictures and writes its SVG icons and XML panel descriptions into a Folder.
 * Most pictures go through drawn, which runs one drawing routine at both scales, so the routines
 * work in logical coordinates and hold per-pixel surfaces or vector shapes. The XML builders name
 * these pictures and icons as strings, so a file name has to agree in the list that makes it and
 * the description that shows it. makeThumbnails shrinks finished module panels into the catalogue.
 * previewEditor composes a filled Folder into sample views, so makeEditorArt has to run before it.
 */
#include "tools/qv-artgen/editorart.h"
#include "tools/qv-artgen/controls.h"
#include "tools/qv-artgen/faces.h"
#include "tools/qv-artgen/textures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace artgen
{
namespace
{
// The accent of the editor's hover and pressed states.
const juce::Colour accent (0xffe8a33d);

// Makes both scale variants of a picture by calling body once per scale on a fresh image. The body
// runs before drawn returns and is not kept, so callers may capture loop variables by reference.
Picture drawn (const juce::String& name, float w, float h, const std::function<void (juce::Image&, float)>& body)
{
    Picture p;
    p.name = name;
    for (int s = 0; s < 2; ++s)
    {
        // Rounding to the nearest pixel keeps a product that lands just under a whole number from
        // losing a pixel row or column.
        p.images[s] = makeImage ((int) std::lround (w * scales[s]), (int) std::lround (h * scales[s]));
        body (p.images[s], scales[s]);
    }
    return p;
}

// Pedal view ------------------------------------------------------------------------------------
//
// The board is as tall as the caps (tile + lip), so the editor centres it on
// the floor and stands the pedals on it from 105 below its top edge. The top
// is tall enough that a 360-high pedal there still ends 17 above the front
// rail, and board and shadow (530 + 30) stay inside the 630-high floor.

constexpr float floorW = 760, floorH = 630;
// boardH comes to 530, the height of the end caps, which cover the top and the lip in one picture.
constexpr float tileW = 110, tileH = 500, lipH = 30, boardH = tileH + lipH;
constexpr float railH = 18, capW = 56;
// The shadow pictures run 30 below the board, 560 in all. The repeating middle piece stores just
// the lowest 60 of that, from y 500 down, because what lies higher is covered by the board.
constexpr float boardShadowW = 70, boardShadowH = boardH + 30, boardShadowTileH = 60;

// The sample coordinates are scaled per noise layer: a small factor such as 0.012 gives blotches
// many pixels wide, 0.9 gives grain about a pixel in size. The differing seeds keep the layers
// from lining up.
RGBA floorColour (float x, float y)
{
    // Dark stage carpet: fine fibre loops, a slow mottling, darker edges.
    const float fibre = valueNoise (x * 0.9f, y * 0.9f, 91u);
    const float loops = valueNoise (x * 0.31f, y * 0.45f, 92u);
    const float mottle = fbm (x * 0.012f, y * 0.012f, 3, 93u);
    const float dx = (x - floorW * 0.5f) / (floorW * 0.5f), dy = (y - floorH * 0.5f) / (floorH * 0.5f);
    // dx and dy run from -1 to 1 across the floor, so the term is 0 in the middle, 0.5 halfway
    // along an edge and 1 in a corner. That leaves brightness factors of 1, 0.81 and 0.62.
    const float vignette = 1.0f - 0.38f * clamp01 (0.5f * (dx * dx + dy * dy));
    const float v = (0.70f + 0.22f * fibre + 0.14f * loops) * (0.82f + 0.36f * mottle) * vignette;
    return { 0.062f * v, 0.060f * v, 0.066f * v, 1.0f };
}

// An aluminium rail of the board, y from its top edge.
RGBA railColour (float x, float y)
{
    // Expects y within the rail, 0 to railH; boardTile subtracts the front rail's offset before
    // calling. The bright band peaks at t = 0.30, which is 5.4 below the rail's top edge.
    const float t = y / railH;
    float v = 0.30f + 0.24f * std::exp (-std::pow ((t - 0.30f) / 0.17f, 2.0f)) - 0.14f * smoothstep (0.55f, 1.0f, t);
    v += 0.14f * smoothstep (0.14f, 0.0f, t);
    v *= 1.0f - 0.55f * smoothstep (0.82f, 1.0f, t);
    // Brushing along the rail: depends on y only, so the tile repeats.
    v += 0.035f * (valueNoise (3.7f, y * 7.0f, 5u) - 0.5f);
    // A countersunk bolt in the middle of every tile.
    const float d = std::hypot (x - tileW * 0.5f, y - railH * 0.5f);
    // Inside this radius the bolt replaces the rail colour. It blends back between 2.8 and 3.6
    // from the centre, so there is no step where the test stops applying.
    if (d < 3.6f)
    {
        // Positive towards the upper left, negative towards the lower right. At x 53, y 7 the sum
        // is 2 + 2, so lit is 1.11 and the bolt's brightness 0.33 against 0.20 at its centre.
        const float lit = ((tileW * 0.5f - x) + (railH * 0.5f - y)) / 3.6f;
        const float bolt = 0.20f + 0.12f * lit;
        v = mix (bolt, v, smoothstep (2.8f, 3.6f, d));
    }
    return { v * 0.95f, v * 0.97f, v, 1.0f };
}

// The board's top: two rails with rows of rubber tiles between.
RGBA boardTile (float x, float y)
{
    // Both rails use the same profile with the light from above, so the front rail is shifted and
    // not mirrored. The rows of rubber fill y 18 to 482.
    if (y < railH)
        return railColour (x, y);
    if (y >= tileH - railH)
        return railColour (x, y - (tileH - railH));
    // Four rows share the 464 between the rails, so a row is 116 high. The picture's width is one
    // rubber tile, so repeating it sideways gives the columns.
    const float rowH = (tileH - 2.0f * railH) / 4.0f;
    const float ry = std::fmod (y - railH, rowH);
    // Distances to the nearest vertical and horizontal seam. Seams lie on the picture's own left
    // and right edges, so half of a vertical groove comes from one copy and half from its
    // neighbour.
    const float gx = std::min (x, tileW - x), gy = std::min (ry, rowH - ry);
    const float g = std::min (gx, gy);
    auto c = tolexSurface (x, y, { 0.085f, 0.086f, 0.092f, 1.0f }, 77u);
    // The faces next to a seam that look up and left catch the light.
    const bool litSide = (gy <= gx && ry < rowH * 0.5f) || (gx < gy && x < tileW * 0.5f);
    // A narrow ring next to the seam: it rises between 1.3 and 2.0 and is gone by 3.4. Within it a
    // lit side is brightened by up to 45 percent and a shaded one darkened by up to 25 percent.
    const float lip = smoothstep (1.3f, 2.0f, g) - smoothstep (2.2f, 3.4f, g);
    const float lift = 1.0f + (litSide ? 0.45f : -0.25f) * lip;
    c = c * lift;
    // Nearer than 0.7 to a seam the groove colour covers the surface completely. This also hides
    // the join between repeated pictures, since the grain on the left and right edges need not
    // match there.
    const float groove = smoothstep (1.6f, 0.7f, g);
    c = mix (c, RGBA { 0.016f, 0.016f, 0.018f, 1.0f }, groove);
    // The rails shade the rubber next to them.
    const float shadeTop = 1.0f - 0.55f * smoothstep (9.0f, 0.0f, y - railH);
    // Weaker and shorter than the shade under the back rail: the rubber drops to 0.75 over 4 units
    // here, against 0.45 over 9 units there.
    const float shadeBottom = 1.0f - 0.25f * smoothstep (4.0f, 0.0f, (tileH - railH) - y);
    return c * (shadeTop * shadeBottom);
}

// The board's front lip below the top.
RGBA boardLip (float, float y)
{
    // The unnamed x is unused, so all columns are alike and the lip repeats sideways at any width
    // without a join.
    const float t = y / lipH;
    float v = mix (0.24f, 0.07f, t);
    v += 0.20f * smoothstep (1.5f, 0.0f, y);
    // A groove along the extrusion.
    const float gd = std::abs (y - 11.0f);
    // The mix replaces the gradient with the dark groove within 0.6 of y 11. The bright line just
    // below it is added afterwards, as this step would otherwise wipe out part of it.
    v = mix (0.035f, v, smoothstep (0.6f, 1.3f, gd));
    v += 0.06f * (smoothstep (12.0f, 12.6f, y) - smoothstep (13.0f, 14.2f, y));
    v += 0.025f * (valueNoise (1.3f, y * 6.0f, 8u) - 0.5f);
    v *= 1.0f - 0.5f * smoothstep (lipH - 3.0f, lipH, y);
    return { v * 0.95f, v * 0.97f, v, 1.0f };
}

// An end cap of black anodised aluminium; mirrored for the right end.
RGBA boardCap (float x, float y, bool right)
{
    // Measures from the outer end for both caps, so one shape serves both: x 0 on the left cap and
    // x 56 on the right cap both become 0. Only the lighting and the noise seed depend on the
    // side.
    const float cx = right ? capW - x : x;
    // Rounded on the outer corners only.
    const float d = roundedRectDistance (cx, y, 0.0f, 0.0f, capW + 30.0f, boardH, 10.0f);
    // The distance is negative inside the outline. The cutoff equals the point where the alpha at
    // the end of the function reaches 0, so leaving early does not clip the soft edge.
    if (d > 0.8f)
        return {};
    // Falls from 1 on the outline to 0 at a depth of 6. The rectangle is 30 wider than the cap, so
    // its inner side lies beyond the picture and the joint gets no such rim.
    const float outer = 1.0f - smoothstep (0.0f, 6.0f, -d);
    const float top = 1.0f - smoothstep (0.0f, 5.0f, y), bottom = 1.0f - smoothstep (0.0f, 7.0f, boardH - y);
    float v = 0.115f + 0.03f * fbm (cx * 0.05f, y * 0.05f, 2, right ? 31u : 30u);
    // Light from the upper left: the left cap's outer edge is lit, the
    // right cap's in shade.
    v += (right ? -0.05f : 0.13f) * outer + 0.10f * top - 0.08f * bottom;
    if (y > tileH)
        v *= 0.8f;
    // The joint with the board.
    v *= 1.0f - 0.45f * smoothstep (capW - 4.0f, capW, cx);
    // Alpha falls over 1.6 units centred on the outline: 1 at d = -0.8, 0.5 at 0 and 0 at 0.8.
    return { v, v * 1.01f, v * 1.04f, clamp01 (0.5f - d / 1.6f) };
}

// How dark the floor is under the board's lower edge, y from the board's top.
float boardShadow (float y)
{
    // Above 490 the board hides the floor, so nothing is drawn. From there to 522 the strength is
    // the full 0.72, and it fades to 0 at 558, just inside the 560-high pictures.
    if (y < boardH - 40.0f)
        return 0.0f;
    return 0.72f * (1.0f - smoothstep (boardH - 8.0f, boardH + 28.0f, y));
}

// The outline uses its own w and h, which have to equal the size makeEditorArt passes to drawn for
// this picture.
void renderCaution (juce::Image& image, float scale)
{
    const float w = 150, h = 18;
    render (image, scale, 3, [&] (float x, float y) -> RGBA {
        const float d = roundedRectDistance (x, y, 1.0f, 1.0f, w - 2.0f, h - 2.0f, 3.0f);
        if (d > 0.7f)
            return {};
        // Stripes follow x + y and so run at 45 degrees: 8 of yellow, then 8 of black. The added
        // 100 shifts the pattern by 4, since 100 mod 16 is 4, so the corner at sum 0 starts
        // halfway through a yellow stripe.
        const bool yellow = std::fmod (x + y + 100.0f, 16.0f) < 8.0f;
        RGBA c = yellow ? RGBA { 0.93f, 0.73f, 0.10f, 1.0f } : RGBA { 0.05f, 0.05f, 0.05f, 1.0f };
        // Scuffed by feet: worn to grey in places.
        const float wear = smoothstep (0.55f, 0.8f, fbm (x * 0.09f, y * 0.2f, 3, 55u));
        c = mix (c, RGBA { 0.35f, 0.33f, 0.3f, 1.0f }, 0.5f * wear);
        // Darkens the last 2 units inside the edge by up to 35 percent, applied after the wear so
        // worn patches get the same rim.
        c = c * (1.0f - 0.35f * smoothstep (-2.0f, 0.0f, d));
        return c.withAlpha (clamp01 (0.5f - d / 1.2f));
    });
}

// A glow along the insertion marker: a white core in a cyan halo, faded at
// both ends. across is the distance from the marker's line, along the
// position on it of length.
RGBA glow (float across, float along, float length)
{
    // Both falloffs are Gaussian: the core drops to 0.37 at 3 units from the line, the halo at 11.
    // On the line their weighted sum is 1.55, which the clamp below cuts to full opacity.
    const float core = std::exp (-std::pow (across / 3.0f, 2.0f));
    const float halo = std::exp (-std::pow (across / 11.0f, 2.0f));
    // The product of a rise over the first 30 units and a fall over the last 30. The length has to
    // be at least 60 for the middle to reach full strength; the two markers use 330 and 800.
    const float ends = smoothstep (0.0f, 30.0f, along) * smoothstep (length, length - 30.0f, along);
    const RGBA c = mix (RGBA { 0.45f, 0.85f, 1.0f, 1.0f }, RGBA { 1, 1, 1, 1 }, core);
    return c.withAlpha (clamp01 ((core + 0.55f * halo) * ends));
}

// Buttons ------------------------------------------------------------------------------------------

// The add-module button is laid out in a 90 square and stored at twice that:
// the editor shows it at half the image's size and fits its caption to it.
constexpr float addButtonSide = 90, addButtonStored = 2 * addButtonSide;

void drawRoundButton (juce::Image& image, float scale, juce::Colour ring, juce::Colour fill, juce::Colour plus,
                      bool shadow)
{
    // Doubles the scale so that the shapes below can use the 90 layout while filling the 180
    // image. The shadow call needs this doubled value too, to match the canvas.
    scale *= addButtonStored / addButtonSide;
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    juce::Path circle;
    circle.addEllipse (8.0f, 7.0f, 74.0f, 74.0f);
    // The circle's edge stays 7 or more from the sides of the 90 square, which leaves room for
    // half of the 5-wide ring and part of the shadow's blur.
    if (shadow)
        drawShadow (g, circle, scale, 4.0f, 0.0f, 2.0f, juce::Colour (0xa0000000));
    g.setColour (fill);
    g.fillPath (circle);
    g.setColour (ring);
    g.strokePath (circle, juce::PathStrokeType (5.0f));
    // Both bars are centred on (45, 44), the centre of the circle. They wind the same way, so the
    // path's default non-zero rule fills their overlap instead of punching a hole in it.
    juce::Path cross;
    cross.addRoundedRectangle (41.5f, 24.0f, 7.0f, 40.0f, 3.5f);
    cross.addRoundedRectangle (25.0f, 40.5f, 40.0f, 7.0f, 3.5f);
    g.setColour (plus);
    g.fillPath (cross);
}

// Laid out for a 32 square: the disc and the cross are both centred on (16, 16). The cross is one
// path with two sub-paths, so a single stroke paints both arms without a darker crossing if the
// colour is translucent.
void drawCancel (juce::Image& image, float scale, juce::Colour fill, juce::Colour cross)
{
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    g.setColour (fill);
    g.fillEllipse (3.0f, 3.0f, 26.0f, 26.0f);
    juce::Path x;
    x.startNewSubPath (11.0f, 11.0f);
    x.lineTo (21.0f, 21.0f);
    x.startNewSubPath (21.0f, 11.0f);
    x.lineTo (11.0f, 21.0f);
    g.setColour (cross);
    g.strokePath (x, juce::PathStrokeType (2.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The handle begins 6.9 from the lens centre, inside the ring's stroke, which reaches 7.7. Its
// round cap is thereby buried in the ring and no gap shows.
const char* const searchIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">\n"
    "  <g fill=\"none\" stroke=\"#000000\" stroke-linecap=\"round\">\n"
    "    <circle cx=\"10\" cy=\"10\" r=\"6.5\" stroke-width=\"2.4\"/>\n"
    "    <line x1=\"14.9\" y1=\"14.9\" x2=\"21\" y2=\"21\" stroke-width=\"3\"/>\n"
    "  </g>\n"
    "</svg>\n";

// Title bar -------------------------------------------------------------------------------------------

enum class Look
{
    normal,
    hover,
    // The latched state of a toggle. Its pictures carry the suffix _On, which the title bar
    // description names as bgFocused.
    on
};

// A labelled pill: the view buttons and the gig-mode button.
void drawPill (juce::Image& image, float scale, float w, float h, const juce::String& label, Look look)
{
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    // The half-unit inset puts the 1-wide outline at 0 to 1 along each side. Without it half of
    // the line would fall outside the image and be cut off.
    const juce::Rectangle<float> r (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    if (look == Look::on)
    {
        juce::ColourGradient fill (accent.brighter (0.15f), 0.0f, 0.0f, accent.darker (0.25f), 0.0f, h, false);
        g.setGradientFill (fill);
    }
    else
    {
        // Picks the upper colour, and the lower one is derived from it, so hover and normal keep
        // the same contrast from top to bottom.
        const juce::Colour top (look == Look::hover ? 0xff30333c : 0xff24262d);
        juce::ColourGradient fill (top, 0.0f, 0.0f, top.darker (0.35f), 0.0f, h, false);
        g.setGradientFill (fill);
    }
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (look == Look::on ? accent.darker (0.5f) : juce::Colour (look == Look::hover ? 0xff5a5e69 : 0xff393c45));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
    g.setColour (juce::Colour (look == Look::on ? 0x50ffffff : 0x18ffffff));
    // A highlight just inside the outline. It stops 4 short of both ends, the corner radius, so it
    // does not run into the rounded corners.
    g.drawLine (4.0f, 1.5f, w - 4.0f, 1.5f, 1.0f);
    g.setColour (look == Look::on ? juce::Colour (0xff17181c)
                                  : juce::Colour (look == Look::hover ? 0xffffffff : 0xffb0b4bd));
    g.setFont (font (typefaces().bold, 10.0f, 0.08f));
    // The half-unit shift lowers the label slightly against the pill. The last argument turns off
    // ellipses, so a label that is too long is not shortened with dots; a new one has to be
    // checked against the pill's width.
    g.drawText (label, r.translated (0.0f, 0.5f), juce::Justification::centred, false);
}

// Works from the text's outline instead of drawing text, so the same path can take the shadow and
// the gradient. The point (60, 13) is the middle of the 120 x 26 picture that both callers ask
// for.
void drawWordmark (juce::Image& image, float scale, bool hover, const juce::String& word)
{
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    auto path = textPath (word, font (typefaces().displayBlack, 17.0f, 0.07f), { 60.0f, 13.0f });
    drawShadow (g, path, scale, 1.5f, 0.0f, 1.0f, juce::Colour (0xc0000000));
    // The gradient and the hover underline are placed from the real outline, so they follow the
    // letters when the word or its size changes.
    const auto b = path.getBounds();
    juce::ColourGradient chrome (juce::Colour (hover ? 0xffffffff : 0xffe9ecf0), 0.0f, b.getY(),
                                 juce::Colour (hover ? 0xffc9ced6 : 0xff8c919b), 0.0f, b.getBottom(), false);
    chrome.addColour (0.5, juce::Colour (hover ? 0xffe6e9ee : 0xffb9bec6));
    g.setGradientFill (chrome);
    g.fillPath (path);
    if (hover)
    {
        g.setColour (accent);
        g.fillRoundedRectangle (b.getX(), b.getBottom() + 3.0f, b.getWidth(), 1.5f, 0.75f);
    }
}

// Wraps the shapes of an icon in a 24-unit view box with shared stroke settings. The body is
// inserted as it is, so it has to be well-formed SVG whose lines end in a newline.
juce::String svgIcon (const juce::String& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">\n"
           "  <g fill=\"none\" stroke=\"#000000\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
           + body + "  </g>\n</svg>\n";
}

struct Icon
{
    // Becomes part of the file name: "save" is stored as TitleBar/icon_save.svg.
    // titleBarDescription passes the same string to its svg helper, so renaming one means renaming
    // the other.
    const char* name;
    // Strokes take the wrapper's black, and solid parts repeat #000000 on purpose: previewEditor
    // recolours an icon by replacing black, so another colour would be left unchanged.
    const char* body;
};

// The icons written by makeEditorArt. A new row produces a file, but the button appears only once
// titleBarDescription places it.
const Icon icons[] = {
    { "save", "    <path d=\"M5 4h11l3 3v13H5z\"/>\n    <path d=\"M8 4v5h7V4\"/>\n    <rect x=\"8\" y=\"13\" width=\"8\" height=\"7\"/>\n" },
    { "clear", "    <path d=\"M4 7h16\"/>\n    <path d=\"M9 7V4h6v3\"/>\n    <path d=\"M6 7l1 13h10l1-13\"/>\n"
               "    <path d=\"M10 11v6M14 11v6\"/>\n" },
    { "modulepicker", "    <rect x=\"3.5\" y=\"3.5\" width=\"17\" height=\"17\" rx=\"3\"/>\n    <path d=\"M12 8v8M8 12h8\"/>\n" },
    { "options", "    <path d=\"M4 7h16M4 12h16M4 17h16\"/>\n    <circle cx=\"9\" cy=\"7\" r=\"2.2\" fill=\"#000000\"/>\n"
                 "    <circle cx=\"15\" cy=\"12\" r=\"2.2\" fill=\"#000000\"/>\n"
                 "    <circle cx=\"7\" cy=\"17\" r=\"2.2\" fill=\"#000000\"/>\n" },
    { "userguide", "    <path d=\"M3.5 5.5c3-1.2 6-1 8.5 1v13c-2.5-2-5.5-2.2-8.5-1z\"/>\n"
                   "    <path d=\"M20.5 5.5c-3-1.2-6-1-8.5 1v13c2.5-2 5.5-2.2 8.5-1z\"/>\n" },
    { "mixer_in", "    <path d=\"M2.5 12h8M7.5 8.5l3.5 3.5-3.5 3.5\"/>\n    <path d=\"M15 4v16M20 4v16\"/>\n"
                  "    <rect x=\"13.5\" y=\"13\" width=\"3\" height=\"4\" fill=\"#000000\"/>\n"
                  "    <rect x=\"18.5\" y=\"7\" width=\"3\" height=\"4\" fill=\"#000000\"/>\n" },
    { "mixer_out", "    <path d=\"M4 4v16M9 4v16\"/>\n    <rect x=\"2.5\" y=\"7\" width=\"3\" height=\"4\" fill=\"#000000\"/>\n"
                   "    <rect x=\"7.5\" y=\"13\" width=\"3\" height=\"4\" fill=\"#000000\"/>\n"
                   "    <path d=\"M13 12h8M17.5 8.5l3.5 3.5-3.5 3.5\"/>\n" },
    { "mixer_modeler", "    <path d=\"M2.5 12c1.6-5.5 3.2-5.5 4.8 0s3.2 5.5 4.8 0 3.2-5.5 4.8 0 3.2 5.5 4.6 0\"/>\n" },
    { "preset_previous", "    <path d=\"M15 6l-6 6 6 6\"/>\n" },
    { "preset_next", "    <path d=\"M9 6l6 6-6 6\"/>\n" },
};

// The title bar's controls, at scale 1. Row 1 (y 3 .. 33) leaves x 140 ..
// 219 to the tap-tempo controller and 240 .. 520 to the preset-manager
// button, which the title bar places there itself.
juce::String titleBarDescription()
{
    juce::String x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- The editor's title bar, drawn by tools/qv-artgen. Row 1: the word mark (about), room for the\n"
      << "     tempo controller (x 140..219) and the preset-manager button (x 240..520), the preset, picker,\n"
      << "     options and guide buttons and gig mode. Row 2: the chain A and B view buttons, the preset\n"
      << "     name with its step buttons, the mixers. -->\n"
      << "<jControlPanel cx=\"" << titleBarWidth << "\" cy=\"" << titleBarHeight
      << "\" background=\"TitleBar/titlebar.png\">\n";
    // Writes no cx or cy, so the description gives these buttons a position alone. A toggle refers
    // to an _On picture and a plain button to its _Hover picture a second time, so turning toggle
    // on for "about" would name a picture that is not made. extra follows directly after a closing
    // quote and therefore has to start with a space.
    auto image = [&] (int px, int py, const char* map, const juce::String& art, bool toggle, const char* extra = "") {
        x << "  <jControlImageButton x=\"" << px << "\" y=\"" << py << "\" MapName=\"" << map << "\" bg=\"TitleBar/"
          << art << ".png\" bgHover=\"TitleBar/" << art << "_Hover.png\" bgFocused=\"TitleBar/" << art
          << (toggle ? "_On" : "_Hover") << ".png\"" << (toggle ? " bToggle=\"1\"" : "") << extra << "/>\n";
    };
    // Vector buttons do carry a size and take their three states from colours instead of separate
    // pictures. The focus colour repeats the value of accent as text, so a change of accent has to
    // be made here as well.
    auto svg = [&] (int px, int py, int w, int h, const char* map, const char* icon, const char* extra = "") {
        x << "  <jControlImageButton x=\"" << px << "\" y=\"" << py << "\" cx=\"" << w << "\" cy=\"" << h
          << "\" MapName=\"" << map << "\" bg=\"TitleBar/icon_" << icon
          << ".svg\" svgNormalColour=\"0xffaeb2bb\" svgHoverColour=\"0xffffffff\" svgFocusColour=\"0xffe8a33d\"" << extra
          << "/>\n";
    };
    image (8, 5, "about", "about", false);
    svg (530, 6, 24, 24, "savecurrentpreset", "save");
    svg (558, 6, 24, 24, "clearcurrentpreset", "clear");
    svg (586, 6, 24, 24, "modulepicker", "modulepicker");
    svg (614, 6, 24, 24, "options", "options");
    svg (642, 6, 24, 24, "open_user_guide", "userguide");
    image (676, 6, "gigmode", "gigmode", true);

    const char* views[] = { "stomps", "amps", "effects" };
    // The chains are 206 apart and the buttons 60, which gives x 28, 88, 148 and 234, 294, 354. At
    // 58 wide the last one ends at 412, short of the preset name at 420. The map names differ by
    // chain, as in amps_a and amps_b, while both chains share the same pictures. The temporary
    // strings live until the call returns, by which time image has copied their text.
    for (int chain = 0; chain < 2; ++chain)
        for (int v = 0; v < 3; ++v)
            image (28 + 206 * chain + 60 * v, 46, (juce::String (views[v]) + (chain == 0 ? "_a" : "_b")).toRawUTF8(),
                   juce::String ("view_") + views[v], true);
    x << "  <jControlTextDisplay x=\"420\" y=\"46\" cx=\"176\" cy=\"24\" MapName=\"current_preset_name\" iTimer=\"250\""
      << " fLabelSize=\"12\" colLabel=\"0xffe6e8ec\" cTopLabel=\"0xff0b0c0f\" cBottomLabel=\"0xff3a3d45\""
      << " fAmount2=\"4\" bUseInfo1=\"0\"/>\n";
    // Shared by the two step buttons, which use one map name and differ in the momentary value, -1
    // or 1. The leading space separates it from the attribute before it.
    const char* stepEnable = " cEnablementMapName=\"PRESETSTEP_ENABLE\" iEnablementRequiredValue=\"1\"";
    svg (598, 46, 18, 24, "PRESETSTEP", "preset_previous",
         (juce::String (" iMomentaryButtonValue=\"-1\"") + stepEnable).toRawUTF8());
    svg (618, 46, 18, 24, "PRESETSTEP", "preset_next", (juce::String (" iMomentaryButtonValue=\"1\"") + stepEnable).toRawUTF8());
    svg (650, 46, 24, 24, "mixer_in", "mixer_in");
    svg (680, 46, 24, 24, "mixer_instrument_modeler", "mixer_modeler");
    svg (710, 46, 24, 24, "mixer_out", "mixer_out");
    x << "</jControlPanel>\n";
    return x;
}

// The gig panel's output EQ: low shelf, peak (frequency, gain, Q) and high
// shelf, one knob each in a row under the slots, and the lamp that is lit
// while a gig slot plays. The panel code lays out the slots and its button.
juce::String gigPanelDescription()
{
    struct Knob
    {
        // The name written as MapName, through which the panel ties the knob to its value.
        const char* map;
        // lo and hi are written twice, as the knob's range and as the range of its tip, so the two
        // agree. A log of 0 or less means that no fLog attribute is written; the gain rows use
        // -1.0 for this.
        double lo, hi, initial, log;
        // Copied into the XML as text. The % pattern is not expanded here, and characters special
        // to XML would need escaping.
        const char* tip;
    };
    // Row order is the order of the knobs from left to right: frequency before gain, and for the
    // peak also Q.
    const Knob knobs[] = {
        { "m_ls_freq", 20.0, 500.0, 60.0, 2.0, "Low shelf^%.0f Hz" },
        { "m_ls_db", -12.0, 12.0, 0.0, -1.0, "Low shelf gain^%+.1f dB" },
        { "m_eq0_freq", 100.0, 8000.0, 750.0, 2.0, "Mid frequency^%.0f Hz" },
        { "m_eq0_db", -12.0, 12.0, 0.0, -1.0, "Mid gain^%+.1f dB" },
        { "m_eq0_q", 0.2, 5.0, 0.7, 2.0, "Mid Q^%.2f" },
        { "m_hs_freq", 1000.0, 12000.0, 2500.0, 2.0, "High shelf^%.0f Hz" },
        { "m_hs_db", -12.0, 12.0, 0.0, -1.0, "High shelf gain^%+.1f dB" },
    };
    juce::String x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jControlPanel cx=\"760\" cy=\"560\">\n";
    // The bound is written out, so it has to change along with the number of rows in the table.
    // The knobs start at x 95 and are 84 apart, so the seventh is at 599.
    for (int i = 0; i < 7; ++i)
    {
        const auto& k = knobs[i];
        // The filmstrip is named by its base name, the form knobName gives for a large round knob.
        x << "  <jControlFilmstrip x=\"" << 95 + 84 * i << "\" y=\"470\" filmstrip_p=\"knob_round_l\" MapName=\"" << k.map
          << "\" fMin=\"" << k.lo << "\" fMax=\"" << k.hi << "\" fInitialValue=\"" << k.initial << "\" fTipMin=\"" << k.lo
          << "\" fTipMax=\"" << k.hi << "\"" << (k.log > 0.0 ? juce::String (" fLog=\"") + juce::String (k.log) + "\"" : juce::String())
          << " tipformat=\"" << k.tip << "\"/>\n";
    }
    x << "  <jControlLED x=\"56\" y=\"490\" bg=\"led_green.png\" MapName=\"m_bIsPlayingGigSlot\" iCondition1=\"1\"/>\n";
    x << "</jControlPanel>\n";
    return x;
}

// Paints the opaque metal first, then draws lines, lettering and badges over it. Things that are
// part of this picture do not appear as elements in the XML.
void drawTitleBackground (juce::Image& image, float scale)
{
    const float w = titleBarWidth, h = titleBarHeight;
    render (image, scale, 1, [&] (float x, float y) -> RGBA {
        // Two separate gradients, one per row, with a step from 0.105 to 0.085 at y 38. The dark
        // line drawn there and the faint light one below it turn the step into an edge.
        float v = y < 38.0f ? mix (0.135f, 0.105f, y / 38.0f) : mix (0.085f, 0.068f, (y - 38.0f) / (h - 38.0f));
        // The noise is stretched far along x and changes quickly along y, which reads as fine
        // horizontal brushing.
        v += 0.012f * (valueNoise (x * 0.02f, y * 3.0f, 61u) - 0.5f);
        return { v * 0.96f, v * 0.98f, v * 1.04f, 1.0f };
    });
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    g.setColour (juce::Colour (0xff050506));
    g.fillRect (0.0f, 38.0f, w, 1.0f);
    g.setColour (juce::Colour (0x14ffffff));
    g.fillRect (0.0f, 39.0f, w, 1.0f);
    g.fillRect (0.0f, 0.0f, w, 1.0f);
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0.0f, h - 1.0f, w, 1.0f);

    // What the preset-manager button opens, under its clickable part.
    const auto grey = juce::Colour (0xff7d828c);
    juce::Path folder;
    folder.startNewSubPath (252.0f, 12.0f);
    folder.lineTo (257.0f, 12.0f);
    folder.lineTo (259.0f, 14.0f);
    folder.lineTo (266.0f, 14.0f);
    folder.lineTo (266.0f, 24.0f);
    folder.lineTo (252.0f, 24.0f);
    folder.closeSubPath();
    g.setColour (grey);
    g.strokePath (folder, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setFont (font (typefaces().semibold, 10.0f, 0.14f));
    // The caption ends by x 444, left of the divider that the preview draws at 454 inside the same
    // button.
    g.drawText ("PRESET MANAGER", juce::Rectangle<float> (274.0f, 8.0f, 170.0f, 20.0f), juce::Justification::centredLeft, false);

    // The chain badges in front of each group of view buttons.
    for (int chain = 0; chain < 2; ++chain)
    {
        // Uses the same 206 step as the view buttons in titleBarDescription. A badge spans 17, so
        // the first ends at 25 and its buttons begin at 28; moving one group means changing both
        // places.
        const juce::Rectangle<float> badge (8.0f + 206.0f * (float) chain, 46.0f, 17.0f, 24.0f);
        g.setColour (juce::Colour (0xff2b2d34));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (juce::Colour (0xffc3c7cf));
        g.setFont (font (typefaces().black, 12.0f));
        g.drawText (chain == 0 ? "A" : "B", badge.translated (0.0f, 0.5f), juce::Justification::centred, false);
    }
}

// Reduces an image to w x h, halving first so every source pixel counts.
juce::Image reduced (juce::Image image, int w, int h)
{
    // Halving stops once either side is under twice its target, and the last step makes up the
    // rest. A 1000-wide image going to 200 passes through 500 and 250, provided its height allows
    // the same, and then becomes 200. Scaling works on new images, so the caller's picture keeps
    // its pixels.
    while (image.getWidth() >= 2 * w && image.getHeight() >= 2 * h)
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);
    return image.rescaled (std::max (1, w), std::max (1, h), juce::Graphics::highResamplingQuality);
}

// Returns the first picture with that exact name, at scale index s (0 or 1), or null if there is
// none. The pointer refers into the folder's list, so it must not be kept across a change to that
// list.
const juce::Image* findPicture (const Folder& folder, const juce::String& name, int s)
{
    for (const auto& p : folder.pictures)
        if (p.name == name)
            return &p.images[s];
    return nullptr;
}
} // namespace

// Appends to the pictures and texts that product already holds and does not look for duplicates,
// so calling it twice on one folder would list everything twice.
void makeEditorArt (Folder& product)
{
    auto& out = product.pictures;

    // The floor, opaque, as a photograph would be stored.
    auto floorPicture = drawn ("floor_760x630.jpg", floorW, floorH, [] (juce::Image& im, float s) {
        render (im, s, 1, floorColour);
    });
    // Has to be set before the picture is added, because push_back stores a copy.
    floorPicture.jpeg = true;
    out.push_back (floorPicture);

    // The top and the lip are made at the same width, 110, so they repeat in step along the board.
    out.push_back (drawn ("pedalboard_tile.png", tileW, tileH, [] (juce::Image& im, float s) { render (im, s, 2, boardTile); }));
    out.push_back (drawn ("pedalboard_b_tile.png", tileW, lipH, [] (juce::Image& im, float s) { render (im, s, 2, boardLip); }));
    for (bool right : { false, true })
        out.push_back (drawn (right ? "pedalboard_right.png" : "pedalboard_left.png", capW, boardH,
                              [right] (juce::Image& im, float s) {
                                  // The surface comes first and the bolts are rendered onto it; in
                                  // the other order the surface would cover them.
                                  render (im, s, 2, [right] (float x, float y) { return boardCap (x, y, right); });
                                  // Bolts holding the cap to the rails.
                                  const float bx = right ? capW * 0.5f - 2.0f : capW * 0.5f + 2.0f;
                                  for (float by : { railH * 0.5f + 4.0f, tileH - railH * 0.5f - 4.0f })
                                      renderScrew (im, s, bx, by, 4.5f, right ? 0.9f : 0.3f, false);
                              }));
    for (bool right : { false, true })
        out.push_back (drawn (right ? "pedalboard_shadow_right.png" : "pedalboard_shadow_left.png", boardShadowW,
                              boardShadowH, [right] (juce::Image& im, float s) {
                                  render (im, s, 1, [right] (float x, float y) -> RGBA {
                                      const float fromEnd = right ? boardShadowW - x : x;
                                      // The shadow is weakest at the board's outer end, at 0.45,
                                      // and reaches full strength 40 units in. From there to the
                                      // picture's inner edge at 70 it equals the repeating middle
                                      // piece, so the join does not show.
                                      const float a = boardShadow (y) * (0.45f + 0.55f * smoothstep (0.0f, 40.0f, fromEnd));
                                      return { 0, 0, 0, a };
                                  });
                              }));
    out.push_back (drawn ("pedalboard_shadow_tile.png", 8.0f, boardShadowTileH, [] (juce::Image& im, float s) {
        render (im, s, 1, [] (float, float y) -> RGBA {
            // Shifts y by 500, so this strip samples the same stretch of the shadow as the bottom
            // 60 of the end pieces. It does not depend on x, and its width of 8 is free to change.
            return { 0, 0, 0, boardShadow (y + boardShadowH - boardShadowTileH) };
        });
    }));

    // The vignette round the visible area: strips the editor tiles.
    out.push_back (drawn ("pedal_left_shadow.png", 48.0f, 8.0f, [] (juce::Image& im, float s) {
        // The square makes the darkness fall off quickly: full at the outer edge, a quarter
        // halfway and nothing at the inner edge, so the strip ends without a line. It varies in
        // one direction only and can repeat in the other.
        render (im, s, 1, [] (float x, float) -> RGBA { return { 0, 0, 0, std::pow (1.0f - x / 48.0f, 2.0f) }; });
    }));
    out.push_back (drawn ("pedal_right_shadow.png", 48.0f, 8.0f, [] (juce::Image& im, float s) {
        render (im, s, 1, [] (float x, float) -> RGBA { return { 0, 0, 0, std::pow (x / 48.0f, 2.0f) }; });
    }));
    out.push_back (drawn ("pedal_top_shadow.png", 8.0f, 80.0f, [] (juce::Image& im, float s) {
        render (im, s, 1, [] (float, float y) -> RGBA { return { 0, 0, 0, std::pow (1.0f - y / 80.0f, 2.0f) }; });
    }));
    out.push_back (drawn ("pedal_bottom_shadow.png", 8.0f, 80.0f, [] (juce::Image& im, float s) {
        render (im, s, 1, [] (float, float y) -> RGBA { return { 0, 0, 0, std::pow (y / 80.0f, 2.0f) }; });
    }));
    // A warm spot from above the middle of the view.
    out.push_back (drawn ("pedal_highlight.png", 760.0f, 420.0f, [] (juce::Image& im, float s) {
        render (im, s, 1, [] (float x, float y) -> RGBA {
            // The beam widens on its way down, from a spread of 130 at the top to 403 at the
            // bottom. The factor on the next line fades it to nothing by y 420, so the picture's
            // lower edge stays invisible.
            const float spread = 130.0f + 0.65f * y;
            const float a = 0.6f * std::exp (-std::pow ((x - 380.0f) / spread, 2.0f)) * (1.0f - smoothstep (180.0f, 420.0f, y));
            return { 1.0f, 0.95f, 0.86f, a };
        });
    }));
    // The light pool on the rubber where the pedals stand.
    out.push_back (drawn ("rug-highlight.png", 640.0f, 360.0f, [] (juce::Image& im, float s) {
        render (im, s, 1, [] (float x, float y) -> RGBA {
            // Scaling each axis by half the picture's size makes the pool an ellipse. Halfway
            // along an edge the sum is 1 and the opacity has fallen from 0.11 to about 0.008, too
            // faint to show a border.
            const float dx = (x - 320.0f) / 320.0f, dy = (y - 180.0f) / 180.0f;
            return { 1.0f, 0.96f, 0.88f, 0.11f * std::exp (-(dx * dx + dy * dy) * 2.6f) };
        });
    }));
    out.push_back (drawn ("caution-chock.png", 150.0f, 18.0f, renderCaution));

    out.push_back (drawn ("insertpedal_glow.png", 48.0f, 330.0f, [] (juce::Image& im, float s) {
        // The line runs down the middle of the 48-wide picture, so x - 24 is the distance across.
        // The rack marker below swaps the axes to turn the same glow on its side.
        render (im, s, 2, [] (float x, float y) { return glow (x - 24.0f, y, 330.0f); });
    }));
    out.push_back (drawn ("insertrack_glow.png", 800.0f, 48.0f, [] (juce::Image& im, float s) {
        render (im, s, 2, [] (float x, float y) { return glow (y - 24.0f, x, 800.0f); });
    }));

    // The add-module buttons (shown at half their size).
    struct RoundLook
    {
        const char* name;
        // ARGB values whose alpha matters: the light and hover looks have a translucent fill, so
        // the board shows through the button.
        juce::uint32 ring, fill, plus;
        bool shadow;
    };
    const RoundLook looks[] = {
        { "ImageButton/ImageButton_add_device.png", 0xff4a4d57, 0xff1b1c24, 0xff8a8e99, false },
        { "ImageButton/ImageButton_add_device_Light.png", 0xffd6d8de, 0x99000000, 0xfff2f3f5, true },
        { "ImageButton/ImageButton_add_device_Hover.png", accent.getARGB(), 0xcc1b1c24, 0xffffffff, true },
        { "ImageButton/ImageButton_add_device_Focused.png", accent.getARGB(), accent.getARGB(), 0xff15161a, true },
    };
    for (const auto& l : looks)
        out.push_back (drawn (l.name, addButtonStored, addButtonStored, [&l] (juce::Image& im, float s) {
            drawRoundButton (im, s, juce::Colour (l.ring), juce::Colour (l.fill), juce::Colour (l.plus), l.shadow);
        }));

    // The picker's search field.
    product.texts.push_back ({ "ImageButton/ImageButton_SearchIcon.svg", searchIcon });
    // Here the fill changes between states, while the cross keeps one colour for all three.
    const std::pair<const char*, juce::uint32> cancels[] = { { "ImageButton/ImageButton_Cancel.png", 0xff5a5d66 },
                                                             { "ImageButton/ImageButton_Cancel_Hover.png", 0xff8a8e99 },
                                                             { "ImageButton/ImageButton_Cancel_Focused.png", accent.getARGB() } };
    for (const auto& [name, fill] : cancels)
        out.push_back (drawn (name, 32.0f, 32.0f, [fill = fill] (juce::Image& im, float s) {
            drawCancel (im, s, juce::Colour (fill), juce::Colour (0xfff4f5f7));
        }));

    // The title bar.
    out.push_back (drawn ("TitleBar/titlebar.png", (float) titleBarWidth, (float) titleBarHeight, drawTitleBackground));
    // The first string has to match the art name titleBarDescription builds from "view_" and the
    // view; the second is the printed label. With three looks per pill this gives nine pictures,
    // used by both chains.
    const std::pair<const char*, const char*> pills[] = { { "view_stomps", "STOMPS" }, { "view_amps", "AMPS" },
                                                          { "view_effects", "EFFECTS" } };
    for (const auto& [art, label] : pills)
        for (auto [suffix, look] : { std::pair { "", Look::normal }, std::pair { "_Hover", Look::hover },
                                     std::pair { "_On", Look::on } })
            out.push_back (drawn (juce::String ("TitleBar/") + art + suffix + ".png", 58.0f, 24.0f,
                                  [label = label, look = look] (juce::Image& im, float s) {
                                      drawPill (im, s, 58.0f, 24.0f, label, look);
                                  }));
    for (auto [suffix, look] : { std::pair { "", Look::normal }, std::pair { "_Hover", Look::hover },
                                 std::pair { "_On", Look::on } })
        out.push_back (drawn (juce::String ("TitleBar/gigmode") + suffix + ".png", 66.0f, 24.0f,
                              [look = look] (juce::Image& im, float s) { drawPill (im, s, 66.0f, 24.0f, "GIG MODE", look); }));
    // A plain button without an _On picture, in line with its entry in the title bar description,
    // which is not a toggle.
    for (bool hover : { false, true })
        out.push_back (drawn (hover ? "TitleBar/about_Hover.png" : "TitleBar/about.png", 120.0f, 26.0f,
                              [hover] (juce::Image& im, float s) { drawWordmark (im, s, hover, "QUORVANE"); }));
    for (const auto& icon : icons)
        product.texts.push_back ({ juce::String ("TitleBar/icon_") + icon.name + ".svg", svgIcon (icon.body) });
    // previewEditor looks up this name, so it must stay the same in both places.
    product.texts.push_back ({ "titlegui.xml", titleBarDescription() });
    product.texts.push_back ({ "gigpanel.xml", gigPanelDescription() });
}

// Uses the same file names and size as the editor's word mark but another word. The two sets
// therefore belong in different folders; in one folder the names would clash and findPicture would
// return whichever was added first.
void makeCloningProgramArt (Folder& product)
{
    for (bool hover : { false, true })
        product.pictures.push_back (drawn (hover ? "TitleBar/about_Hover.png" : "TitleBar/about.png", 120.0f, 26.0f,
                                           [hover] (juce::Image& im, float s) {
                                               drawWordmark (im, s, hover, "TONEGRAFT");
                                           }));
}

// Takes the panel pictures from previewPanels and adds one thumbnail, at both scales, to the
// folder of the module each belongs to.
void makeThumbnails (Catalogue& catalogue, const juce::File& modulesFolder)
{
    for (const auto& [name, panel] : previewPanels (catalogue, modulesFolder))
    {
        // previewPanels draws at scale 2.
        const auto module = name.upToLastOccurrenceOf ("_", false, false);
        const bool pedal = name.endsWith ("_pedal");
        const float w = (float) panel.getWidth() * 0.5f, h = (float) panel.getHeight() * 0.5f;
        // Pedals by their height (the picker's pedal tiles are 100 high),
        // rack units by their width.
        const float k = pedal ? 96.0f / h : 200.0f / w;
        Picture thumb;
        thumb.name = pedal ? "pedal_thumb.png" : "rack_thumb.png";
        // Rounded in logical pixels first, so both scales derive from the same size and keep the
        // same proportions. Each is then reduced from the full panel and not from the other
        // thumbnail.
        const int tw = (int) std::lround (w * k), th = (int) std::lround (h * k);
        for (int s = 0; s < 2; ++s)
            thumb.images[s] = reduced (panel, (int) ((float) tw * scales[s]), (int) ((float) th * scales[s]));
        catalogue.folders["modules/" + module].pictures.push_back (thumb);
    }
}

// Returns two images per scale, the pedal view and then the title bar, with the scale's index plus
// one in the name. It reads product and changes nothing in it, but product must already hold
// titlegui.xml and the pictures named below.
std::vector<std::pair<juce::String, juce::Image>> previewEditor (const Folder& product)
{
    std::vector<std::pair<juce::String, juce::Image>> result;
    for (int s = 0; s < 2; ++s)
    {
        const float scale = scales[s];
        // Gives an invalid image for an unknown name; the loop over the pedal faces relies on this
        // to skip those that are not in the folder.
        auto pic = [&] (const char* name) {
            const auto* p = findPicture (product, name, s);
            return p != nullptr ? *p : juce::Image();
        };
        // The pedal view at V = 960 logical pixels, drawn as the editor
        // paints it, with a few faces on the board.
        {
            const float W = 960.0f, H = floorH;
            auto image = makeImage ((int) (W * scale), (int) (H * scale));
            // The context has no scaling set, so positions and sizes are multiplied by scale by
            // hand wherever something is drawn.
            juce::Graphics g (image);
            // T centres the board on the floor: 315 - 265 = 50. The tiled part starts at m = 50,
            // inside the 56-wide cap, so the cap overlaps it by 6 and no gap can open at the
            // joint.
            const float T = H / 2.0f - boardH / 2.0f, m = 50.0f;
            auto at = [&] (const juce::Image& im, float x, float y, float opacity = 1.0f) {
                // Opacity is part of the context's state and would carry over to later drawing, so
                // it is set back to 1 after the image.
                g.setOpacity (opacity);
                g.drawImageAt (im, (int) (x * scale), (int) (y * scale));
                g.setOpacity (1.0f);
            };
            // (ax, ay) fixes where the pattern begins and area says which part of it is painted;
            // the two are independent, so an area may start in the middle of a tile. Saving the
            // state confines the clip and the fill to this call.
            auto tiled = [&] (const juce::Image& im, float ax, float ay, juce::Rectangle<float> area, float opacity = 1.0f) {
                g.saveState();
                g.reduceClipRegion ((area * scale).toNearestInt());
                g.setTiledImageFill (im, (int) (ax * scale), (int) (ay * scale), opacity);
                g.fillRect (area * scale);
                g.restoreState();
            };
            // The 760-wide floor is stretched to the 960-wide view, while its height already
            // matches.
            g.drawImage (pic ("floor_760x630.jpg"), image.getBounds().toFloat());
            const auto shadowL = pic ("pedalboard_shadow_left.png"), shadowR = pic ("pedalboard_shadow_right.png");
            const auto shadowT = pic ("pedalboard_shadow_tile.png");
            // The shadows lie on the floor and go in before the board. The middle strip fills the
            // 820 between the two 70-wide ends and starts 500 below T, where its stored part of
            // the shadow begins.
            at (shadowL, 0, T);
            at (shadowR, W - boardShadowW, T);
            tiled (shadowT, boardShadowW, T + boardShadowH - boardShadowTileH,
                   { boardShadowW, T + boardShadowH - boardShadowTileH, W - 2 * boardShadowW, boardShadowTileH });
            tiled (pic ("pedalboard_tile.png"), 0, T, { m, T + 1, W - 2 * m, tileH - 1 });
            tiled (pic ("pedalboard_b_tile.png"), 0, T + tileH, { m, T + tileH, W - 2 * m, lipH });
            at (pic ("rug-highlight.png"), W / 2 - 320, T + 95);
            // Drawn after the tiles and the light pool so that the caps cover the cut ends of the
            // board.
            at (pic ("pedalboard_left.png"), 0, T);
            at (pic ("pedalboard_right.png"), W - capW, T);
            float x = 70.0f;
            for (const char* face : { "greenod_pedal.png", "britishamp_pedal.png", "thru_pedal.png" })
            {
                const auto im = pic (face);
                if (! im.isValid())
                    continue;
                // Pedals stand 105 below the board's top. The width is divided by scale to step x
                // in logical units, so they stand side by side without gaps.
                at (im, x, T + 105.0f);
                x += (float) im.getWidth() / scale;
            }
            const auto add = pic ("ImageButton/ImageButton_add_device_Light.png");
            // The picture's width in pixels over the scale is 180, and halving it gives the 90 at
            // which the button is shown. Subtracting half of that centres it on 0.6 of the board's
            // depth.
            const float bw = (float) add.getWidth() / scale / 2.0f;
            g.drawImage (add, juce::Rectangle<float> (x + 150.0f, T + 0.6f * tileH - bw / 2, bw, bw) * scale);
            // The vignette, the light and the caution sign go over the board and pedals at reduced
            // opacity; drawn earlier they would be covered.
            tiled (pic ("pedal_left_shadow.png"), 0, 0, { 0, 0, 48, H }, 0.25f);
            tiled (pic ("pedal_right_shadow.png"), W - 48, 0, { W - 47, 0, 48, H }, 0.25f);
            tiled (pic ("pedal_top_shadow.png"), 0, -10, { 0, -10, W, 80 }, 0.75f);
            tiled (pic ("pedal_bottom_shadow.png"), 0, H - 80 + 10, { 0, H - 80 + 11, W, 80 }, 0.35f);
            at (pic ("pedal_highlight.png"), W / 2 - 380, 0, 0.33f);
            at (pic ("caution-chock.png"), 72, T + 22, 0.66f);
            // The insertion marker between the first two pedals.
            const auto glowImage = pic ("insertpedal_glow.png");
            // Subtracting 24 and 165, half the glow's size, centres it on x 280 and 249 below T.
            // That x is where a first pedal 210 wide ends.
            at (glowImage, 70.0f + 210.0f - 24.0f, T + 105.0f + 144.0f - 165.0f, 0.8f);
            result.push_back ({ juce::String ("editor_pedalboard_x") + juce::String (s + 1), image });
        }
        // The title bar as the panel lays it out.
        {
            auto image = makeImage ((int) (titleBarWidth * scale), (int) (titleBarHeight * scale));
            juce::Graphics g (image);
            g.drawImageAt (pic ("TitleBar/titlebar.png"), 0, 0);
            juce::String description;
            for (const auto& t : product.texts)
                if (t.name == "titlegui.xml")
                    description = t.text;
            // Parses the same text that is stored for the editor, so the preview follows the
            // description when buttons move.
            auto xml = juce::parseXML (description);
            for (auto* e : xml->getChildIterator())
            {
                // Picture buttons have no cx or cy, and a missing attribute reads as 0. Their
                // rectangle is then empty and only its corner is used, with the size coming from
                // the picture.
                const juce::Rectangle<float> r ((float) e->getIntAttribute ("x"), (float) e->getIntAttribute ("y"),
                                                (float) e->getIntAttribute ("cx"), (float) e->getIntAttribute ("cy"));
                const auto bg = e->getStringAttribute ("bg");
                // The kind of element is told from its background: an SVG is an icon button,
                // another file a picture button, and no background at all the preset name display.
                if (bg.endsWith (".svg"))
                {
                    for (const auto& t : product.texts)
                        if (t.name == bg)
                            if (auto svg = juce::Drawable::createFromSVG (*juce::parseXML (t.text)))
                            {
                                // The same grey as svgNormalColour in the description, so icons
                                // appear in their resting state.
                                svg->replaceColour (juce::Colours::black, juce::Colour (0xffaeb2bb));
                                svg->drawWithin (g, r * scale, juce::RectanglePlacement::centred, 1.0f);
                            }
                }
                else if (bg.isNotEmpty())
                {
                    // The first view button of each chain shown on.
                    const auto map = e->getStringAttribute ("MapName");
                    const auto name = map == "amps_a" ? e->getStringAttribute ("bgFocused") : bg;
                    g.drawImageAt (pic (name.toRawUTF8()), (int) (r.getX() * scale), (int) (r.getY() * scale));
                }
                else
                {
                    // These colours and the 12-unit text repeat values from the display's entry in
                    // titleBarDescription. They are not read from the XML, so a change there has
                    // to be made here too.
                    g.setColour (juce::Colour (0xff0b0c0f));
                    g.fillRoundedRectangle (r * scale, 4.0f * scale);
                    g.setColour (juce::Colour (0xff3a3d45));
                    g.drawRoundedRectangle (r * scale, 4.0f * scale, scale);
                    g.setColour (juce::Colour (0xffe6e8ec));
                    g.setFont (font (typefaces().medium, 12.0f * scale));
                    g.drawText ("Green into Crunch *", (r * scale).reduced (6.0f * scale, 0), juce::Justification::centredLeft);
                }
            }
            // Where the title bar puts its own components.
            g.setColour (juce::Colour (0xff4d4d4d));
            // Outlines stand in for the two components that the description leaves room for: this
            // one spans x 242 to 518 within the 240 to 520 gap, and the tempo box below spans 140
            // to 219.
            g.drawRoundedRectangle (juce::Rectangle<float> (242, 5, 276, 26) * scale, 4.0f * scale, 2.0f * scale);
            g.drawLine (454 * scale, 9 * scale, 454 * scale, 27 * scale, scale);
            g.setColour (juce::Colour (0x40ffffff));
            g.drawRect (juce::Rectangle<float> (140, 8, 79, 20) * scale, scale);
            result.push_back ({ juce::String ("editor_titlebar_x") + juce::String (s + 1), image });
        }
    }
    return result;
}
} // namespace artgen
