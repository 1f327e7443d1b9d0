#include "tools/qv-artgen/wizardpageart_clone.h"

#include <algorithm>
#include <cmath>

namespace artgen
{
namespace
{
constexpr int cloneW = 700, cloneH = 330;
constexpr int refineW = 700, refineH = 480;
// The pictures sit 25 page units in from the page's left edge (750 wide).
constexpr float pageLeft = 25.0f;

juce::String n (float v) { return juce::String (v, 1); }

juce::String open (int w, int h)
{
    juce::String s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
      << " " << h << "\">\n"
      // Keeps the picture's bounds at the whole box.
      << "  <rect x=\"0\" y=\"0\" width=\"" << w << "\" height=\"" << h << "\" fill=\"#000000\" fill-opacity=\"0\"/>\n";
    return s;
}

juce::String rect (float x, float y, float w, float h, float r, const char* fill, const char* stroke = nullptr,
                   float opacity = 1.0f)
{
    juce::String s;
    s << "  <rect x=\"" << n (x) << "\" y=\"" << n (y) << "\" width=\"" << n (w) << "\" height=\"" << n (h)
      << "\" rx=\"" << n (r) << "\" fill=\"" << fill << "\" fill-opacity=\"" << juce::String (opacity, 2) << "\"";
    if (stroke != nullptr)
        s << " stroke=\"" << stroke << "\" stroke-width=\"1.5\"";
    s << "/>\n";
    return s;
}

juce::String circle (float cx, float cy, float r, const char* fill, const char* stroke = nullptr, float width = 1.5f,
                     float opacity = 1.0f)
{
    juce::String s;
    s << "  <circle cx=\"" << n (cx) << "\" cy=\"" << n (cy) << "\" r=\"" << n (r) << "\" fill=\"" << fill
      << "\" fill-opacity=\"" << juce::String (opacity, 2) << "\"";
    if (stroke != nullptr)
        s << " stroke=\"" << stroke << "\" stroke-width=\"" << n (width) << "\"";
    s << "/>\n";
    return s;
}

juce::String knob (float cx, float cy, float r)
{
    juce::String s = circle (cx, cy, r, "#393B40", "#4E4D5F");
    s << "  <line x1=\"" << n (cx) << "\" y1=\"" << n (cy) << "\" x2=\"" << n (cx + r * 0.5f) << "\" y2=\""
      << n (cy - r * 0.8f) << "\" stroke=\"#FFFFFF\" stroke-width=\"1.5\" stroke-linecap=\"round\"/>\n";
    return s;
}

juce::String speaker (float cx, float cy, float r)
{
    juce::String s = circle (cx, cy, r, "#141419", "#393B40", 2.0f);
    s << circle (cx, cy, r * 0.72f, "none", "#2A2B31", 1.5f) << circle (cx, cy, r * 0.45f, "#1C1C22", "#393B40", 1.5f)
      << circle (cx, cy, r * 0.2f, "#30303E");
    return s;
}

// A meter's well: the page stands a 27 x 122 meter on the picture's bottom
// edge at page x.
juce::String well (float pageX)
{
    const float x = pageX - pageLeft;
    return rect (x - 5.0f, (float) cloneH - 130.0f, 37.0f, 130.0f, 6.0f, "#16161C", "#30303E");
}

// A cable from one point to another, sagging below both, with an arrowhead at
// its end.
juce::String cable (float x0, float y0, float x1, float y1)
{
    const float sag = std::max (y0, y1) + 45.0f;
    juce::String s;
    s << "  <path d=\"M " << n (x0) << " " << n (y0) << " C " << n (x0) << " " << n (sag) << " " << n (x1) << " "
      << n (sag) << " " << n (x1) << " " << n (y1) << "\" fill=\"none\" stroke=\"#08D8B0\" stroke-opacity=\"0.55\""
      << " stroke-width=\"3\" stroke-dasharray=\"8 6\" stroke-linecap=\"round\"/>\n";
    // The arrowhead points up into the end.
    s << "  <path d=\"M " << n (x1 - 6.0f) << " " << n (y1 + 9.0f) << " L " << n (x1) << " " << n (y1) << " L "
      << n (x1 + 6.0f) << " " << n (y1 + 9.0f) << "\" fill=\"none\" stroke=\"#08D8B0\" stroke-width=\"3\""
      << " stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
    return s;
}

// A glow on the floor under the device, kept inside the picture: the page
// stands its meters on the picture's bottom edge.
juce::String floorGlow (float cx, float rx)
{
    const float ry = rx * 0.22f, cy = (float) cloneH - ry - 1.0f;
    juce::String s;
    s << "  <defs><radialGradient id=\"glow\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\">"
      << "<stop offset=\"0\" stop-color=\"#08D8B0\" stop-opacity=\"0.22\"/>"
      << "<stop offset=\"1\" stop-color=\"#08D8B0\" stop-opacity=\"0\"/></radialGradient></defs>\n"
      << "  <ellipse cx=\"" << n (cx) << "\" cy=\"" << n (cy) << "\" rx=\"" << n (rx) << "\" ry=\"" << n (ry)
      << "\" fill=\"url(#glow)\"/>\n";
    return s;
}

// The wells and cables around a device whose input jack is on its right at
// (inX, jackY) and output jack on its left at (outX, jackY).
juce::String wiring (float returnPageX, float outputPageRight, float outX, float inX, float jackY)
{
    const float returnTop = (float) cloneH - 130.0f, returnMid = returnPageX - pageLeft + 13.5f;
    const float outputMid = outputPageRight - 27.0f - pageLeft + 13.5f;
    juce::String s = well (returnPageX) + well (outputPageRight - 27.0f);
    // Out of the interface into the device, and back from the device.
    s << cable (outputMid, returnTop - 4.0f, inX, jackY + 6.0f) << cable (outX, jackY + 6.0f, returnMid, returnTop - 4.0f);
    s << circle (inX, jackY, 5.0f, "#30303E", "#08D8B0") << circle (outX, jackY, 5.0f, "#30303E", "#08D8B0");
    return s;
}

juce::String stackSvg()
{
    juce::String s = open (cloneW, cloneH) + floorGlow (350.0f, 190.0f);
    // Head.
    s << rect (240.0f, 30.0f, 220.0f, 70.0f, 8.0f, "#2A2B31", "#4E4D5F")
      << rect (252.0f, 40.0f, 196.0f, 22.0f, 4.0f, "#1C1C22", "#393B40");
    for (int i = 0; i < 6; ++i)
        s << knob (272.0f + 27.0f * (float) i, 80.0f, 7.5f);
    s << circle (438.0f, 80.0f, 4.0f, "#08D8B0");
    // Cabinet with four speakers.
    s << rect (240.0f, 106.0f, 220.0f, 216.0f, 8.0f, "#1C1C22", "#4E4D5F");
    for (float y : { 162.0f, 266.0f })
        for (float x : { 298.0f, 402.0f })
            s << speaker (x, y, 44.0f);
    s << wiring (190.0f, 585.0f, 240.0f, 460.0f, 65.0f) << "</svg>\n";
    return s;
}

juce::String preSvg()
{
    juce::String s = open (cloneW, cloneH) + floorGlow (350.0f, 230.0f);
    // A rack unit with its ears, a valve window and a row of knobs.
    s << rect (180.0f, 170.0f, 340.0f, 96.0f, 6.0f, "#2A2B31", "#4E4D5F")
      << rect (166.0f, 170.0f, 20.0f, 96.0f, 3.0f, "#393B40") << rect (514.0f, 170.0f, 20.0f, 96.0f, 3.0f, "#393B40");
    for (float y : { 186.0f, 250.0f })
        s << circle (176.0f, y, 3.0f, "#16161C") << circle (524.0f, y, 3.0f, "#16161C");
    s << rect (200.0f, 188.0f, 70.0f, 60.0f, 6.0f, "#16161C", "#393B40");
    for (int i = 0; i < 2; ++i)
        s << rect (212.0f + 26.0f * (float) i, 196.0f, 18.0f, 44.0f, 9.0f, "#FF9E3D", nullptr, 0.35f)
          << rect (217.0f + 26.0f * (float) i, 204.0f, 8.0f, 28.0f, 4.0f, "#FFD27A", nullptr, 0.7f);
    for (int i = 0; i < 6; ++i)
        s << knob (300.0f + 34.0f * (float) i, 218.0f, 11.0f);
    s << circle (496.0f, 190.0f, 4.0f, "#08D8B0");
    s << wiring (140.0f, 590.0f, 180.0f, 520.0f, 218.0f) << "</svg>\n";
    return s;
}

juce::String stompSvg()
{
    juce::String s = open (cloneW, cloneH) + floorGlow (350.0f, 150.0f);
    s << rect (285.0f, 80.0f, 130.0f, 240.0f, 14.0f, "#2A2B31", "#4E4D5F")
      << rect (297.0f, 92.0f, 106.0f, 92.0f, 8.0f, "#1C1C22", "#393B40");
    for (int i = 0; i < 3; ++i)
        s << knob (318.0f + 32.0f * (float) i, 122.0f, 11.0f);
    s << circle (350.0f, 164.0f, 5.0f, "#08D8B0") << circle (350.0f, 164.0f, 10.0f, "#08D8B0", nullptr, 1.0f, 0.2f);
    // Footswitch.
    s << circle (350.0f, 262.0f, 26.0f, "#393B40", "#4E4D5F", 2.0f) << circle (350.0f, 262.0f, 17.0f, "#767B85");
    s << wiring (195.0f, 590.0f, 285.0f, 415.0f, 130.0f) << "</svg>\n";
    return s;
}

juce::String refineSvg()
{
    juce::String s = open (refineW, refineH);
    // The switch bar, with a swap mark between the two switches.
    s << rect (140.0f, 72.0f, 420.0f, 59.0f, 29.0f, "#16161C", "#30303E");
    s << "  <path d=\"M 336 96 L 364 96 M 358 90 L 364 96 L 358 102 M 364 108 L 336 108 M 342 102 L 336 108 L 342 114\""
      << " fill=\"none\" stroke=\"#767B85\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
    // Two columns of sliders.
    for (float x : { 124.0f, 363.0f })
        s << rect (x, 154.0f, 222.0f, 306.0f, 10.0f, "#1A1A20", "#30303E", 0.9f);
    // Two traces over the bar: the device in white and the clone in teal.
    juce::String device, clone;
    for (int i = 0; i <= 60; ++i)
    {
        const float x = 230.0f + 4.0f * (float) i;
        const float u = (float) i / 60.0f;
        const float y = 32.0f + 12.0f * std::sin (u * 6.0f * pi) * std::sin (u * pi);
        const float yc = 32.0f + 11.0f * std::sin (u * 6.0f * pi + 0.25f) * std::sin (u * pi);
        device << (i == 0 ? "M " : " L ") << n (x) << " " << n (y);
        clone << (i == 0 ? "M " : " L ") << n (x) << " " << n (yc);
    }
    s << "  <path d=\"" << device << "\" fill=\"none\" stroke=\"#FFFFFF\" stroke-opacity=\"0.5\" stroke-width=\"2\"/>\n"
      << "  <path d=\"" << clone << "\" fill=\"none\" stroke=\"#08D8B0\" stroke-width=\"2\"/>\n";
    s << "</svg>\n";
    return s;
}
} // namespace

void makeClonePageArt (Folder& product)
{
    product.texts.push_back ({ "wiz_clone_stack.svg", stackSvg() });
    product.texts.push_back ({ "wiz_clone_pre.svg", preSvg() });
    product.texts.push_back ({ "wiz_clone_stomp.svg", stompSvg() });
    product.texts.push_back ({ "wiz_refine.svg", refineSvg() });
}
} // namespace artgen
