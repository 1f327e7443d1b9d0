/*
 * Draws the wizard's Welcome, Type and Match pages and the Type page's buttons as SVG strings and
 * appends them to the folder under their file names. The bottom layer writes single elements;
 * rect, circle and path take their look as an attribute string, made by fill or stroke. Icons are
 * built from those around a given centre, so the same guitar and stack serve both a button and a
 * Welcome card. A picture starts with open and ends with close, with its parts between them in
 * painting order. Lettering goes through text, which turns it into glyph outlines.
 */
#include "tools/qv-artgen/wizardpageart_start.h"

#include <cmath>

namespace artgen
{
namespace
{
// The wizard widgets' palette (tonegraft/wizard/wizardwidgets.h).
constexpr const char* accent = "#08D8B0";
constexpr const char* control = "#393B40";
constexpr const char* outline = "#4E4D5F";
constexpr const char* ink = "#FFFFFF";
constexpr const char* muted = "#AEB2BB";
constexpr const char* icon = "#E4E6EA";

// One line of text as filled outlines, centred on (x, y) (y at the middle of
// the capitals).
juce::String text (const juce::String& line, const juce::Typeface::Ptr& face, float height, float x, float y,
                   const char* colour, float opacity = 1.0f)
{
    const auto p = textPath (line, font (face, height), { x, y });
    juce::String e;
    e << "  <path d=\"" << svgPathData (p) << "\" fill=\"" << colour << "\"";
    // An opacity of 1 is the SVG default, so the attribute is left out.
    if (opacity < 1.0f)
        e << " fill-opacity=\"" << svgNumber (opacity) << "\"";
    e << "/>\n";
    return e;
}

// The picture's box, kept whole by a clear rectangle: the reader sizes the
// picture by what it draws.
juce::String open (int w, int h)
{
    juce::String s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
      << " " << h << "\">\n"
      << "  <rect x=\"0\" y=\"0\" width=\"" << w << "\" height=\"" << h << "\" fill=\"#000000\" fill-opacity=\"0\"/>\n";
    return s;
}

// Has to be the last thing appended to a string begun with open; elements added after it would lie
// outside the document's root.
juce::String close() { return "</svg>\n"; }

// Shapes in logical pixels, as the pages' own drawing would make them.
juce::String rect (float x, float y, float w, float h, float r, const juce::String& style)
{
    // style is pasted in as finished attributes. XML allows an attribute once per element, so
    // style must not repeat x, y or the others written here.
    juce::String s;
    s << "  <rect x=\"" << svgNumber (x) << "\" y=\"" << svgNumber (y) << "\" width=\"" << svgNumber (w) << "\" height=\"" << svgNumber (h)
      << "\" rx=\"" << svgNumber (r) << "\" ry=\"" << svgNumber (r) << "\" " << style << "/>\n";
    return s;
}

juce::String circle (float cx, float cy, float r, const juce::String& style)
{
    juce::String s;
    s << "  <circle cx=\"" << svgNumber (cx) << "\" cy=\"" << svgNumber (cy) << "\" r=\"" << svgNumber (r) << "\" " << style << "/>\n";
    return s;
}

// d may mix absolute and relative commands, which is how the icons write short strokes: an
// absolute "M" to the start, then for example "l2 -4" from there.
juce::String path (const juce::String& d, const juce::String& style)
{
    return "  <path d=\"" + d + "\" " + style + "/>\n";
}

// Sets fill to none, because SVG would otherwise fill the shape in black. That also means stroke
// and fill cannot be joined for one shape: the fill attribute would appear twice and the XML would
// be invalid. The cards therefore add their stroke attributes to fill by hand.
juce::String stroke (const char* colour, float width, float opacity = 1.0f)
{
    juce::String s;
    s << "fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << svgNumber (width)
      << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    if (opacity < 1.0f)
        s << " stroke-opacity=\"" << svgNumber (opacity) << "\"";
    return s;
}

// Sets no stroke, and SVG's default is none, so a shape with this style alone keeps its exact
// size.
juce::String fill (const char* colour, float opacity = 1.0f)
{
    juce::String s;
    s << "fill=\"" << colour << "\"";
    if (opacity < 1.0f)
        s << " fill-opacity=\"" << svgNumber (opacity) << "\"";
    return s;
}

// Icons, each drawn into a box centred on (cx, cy) about 80 px across --------

juce::String guitarIcon (float cx, float cy, bool bass)
{
    // Drawn upright with its middle at (cx, cy), then leant to the right and
    // shrunk to stay inside a button: a waisted body, a neck and a headstock
    // with its pegs; the bass has a longer neck and four pegs.
    const float neck = bass ? 40.0f : 32.0f;
    // The body's shoulder: the figure runs from top - neck - 12 to top + 42.
    const float top = cy - (30.0f - neck) * 0.5f;
    // The figure is neck + 54 tall, and top is offset to centre it on cy: the guitar with neck 32
    // gets top = cy + 1 and runs from cy - 43 to cy + 43, the bass from cy - 47 to cy + 47.
    juce::Path body;
    // Traced clockwise from the neck joint: three curves down the right side, then the same three
    // mirrored up the left. If a point moves on one side, its twin with the opposite x offset must
    // move too, or the body turns lopsided.
    body.startNewSubPath (cx, top);
    body.cubicTo (cx + 13.0f, top, cx + 15.0f, top + 6.0f, cx + 12.0f, top + 12.0f);
    body.cubicTo (cx + 10.0f, top + 16.0f, cx + 11.0f, top + 19.0f, cx + 15.0f, top + 24.0f);
    body.cubicTo (cx + 21.0f, top + 33.0f, cx + 14.0f, top + 42.0f, cx, top + 42.0f);
    body.cubicTo (cx - 14.0f, top + 42.0f, cx - 21.0f, top + 33.0f, cx - 15.0f, top + 24.0f);
    body.cubicTo (cx - 11.0f, top + 19.0f, cx - 10.0f, top + 16.0f, cx - 12.0f, top + 12.0f);
    body.cubicTo (cx - 15.0f, top + 6.0f, cx - 13.0f, top, cx, top);
    body.closeSubPath();

    juce::String s;
    // Transforms apply from right to left: the centre is moved to the origin, scaled, turned and
    // moved back, so the icon stays on (cx, cy). A positive angle turns clockwise, since y grows
    // downwards, and at 0.84 the bass's half height of 47 becomes about 39.5.
    s << "  <g transform=\"translate(" << svgNumber (cx) << " " << svgNumber (cy) << ") rotate(35) scale(0.84) translate("
      << svgNumber (-cx) << " " << svgNumber (-cy) << ")\">\n";
    s << path (svgPathData (body), stroke (icon, 2.2f));
    // The neck reaches 12 units into the body, and the headstock on the next line is 13 tall for a
    // 12 unit step, so neighbouring parts overlap and leave no gap.
    s << rect (cx - 2.5f, top - neck, 5.0f, neck + 12.0f, 1.0f, fill (icon));
    s << rect (cx - 4.5f, top - neck - 12.0f, 9.0f, 13.0f, 2.5f, fill (icon));
    // Counted per side: the loops draw six for the guitar and four for the bass.
    const int pegs = bass ? 2 : 3;
    for (int i = 0; i < pegs; ++i)
        for (float side : { -1.0f, 1.0f })
            s << circle (cx + side * 6.5f, top - neck - 9.5f + 4.0f * (float) i, 1.5f, fill (icon));
    // Pickups and the bridge in the accent.
    s << rect (cx - 7.0f, top + 14.0f, 14.0f, 4.0f, 1.0f, fill (accent));
    if (! bass)
        s << rect (cx - 7.0f, top + 22.0f, 14.0f, 4.0f, 1.0f, fill (accent, 0.7f));
    s << rect (cx - 6.0f, top + 31.0f, 12.0f, 3.0f, 1.0f, fill (icon));
    s << "  </g>\n";
    return s;
}

juce::String stackIcon (float cx, float cy)
{
    juce::String s;
    // Head.
    s << rect (cx - 34.0f, cy - 34.0f, 68.0f, 22.0f, 3.0f, stroke (icon, 2.2f));
    // Five knobs 11 apart, from cx - 22 to cx + 22, on the head's centre line at cy - 23; the
    // first is picked out in the accent.
    for (int i = 0; i < 5; ++i)
        s << circle (cx - 22.0f + 11.0f * (float) i, cy - 23.0f, 2.6f, fill (i == 0 ? accent : icon));
    // Cabinet with four speakers.
    s << rect (cx - 34.0f, cy - 8.0f, 68.0f, 44.0f, 3.0f, stroke (icon, 2.2f));
    // Speakers lie 15 either side of cx, at cy + 3 and cy + 24. With a radius of 8 they clear each
    // other and stay inside the cabinet, which runs from cy - 8 to cy + 36.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            s << circle (cx - 15.0f + 30.0f * (float) col, cy + 3.0f + 21.0f * (float) row, 8.0f, stroke (icon, 1.6f))
              << circle (cx - 15.0f + 30.0f * (float) col, cy + 3.0f + 21.0f * (float) row, 2.6f, fill (icon, 0.8f));
    return s;
}

juce::String preIcon (float cx, float cy)
{
    juce::String s;
    // A flat unit with its ears, a row of knobs and an input jack.
    s << rect (cx - 40.0f, cy - 14.0f, 80.0f, 30.0f, 3.0f, stroke (icon, 2.2f));
    // The ear is a bracket open towards the unit: out 5, down 20, back 5. With its twin it makes
    // the icon 90 wide, from cx - 45 to cx + 45, before stroke widths.
    s << path ("M" + svgNumber (cx - 40.0f) + " " + svgNumber (cy - 9.0f) + "h-5v20h5", stroke (icon, 1.6f));
    s << path ("M" + svgNumber (cx + 40.0f) + " " + svgNumber (cy - 9.0f) + "h5v20h-5", stroke (icon, 1.6f));
    for (int i = 0; i < 4; ++i)
    {
        // The knobs are 12 apart, from cx - 16 to cx + 20, and fit between the accent dot at cx -
        // 31 and the smaller one at cx + 31.
        const float kx = cx - 16.0f + 12.0f * (float) i;
        s << circle (kx, cy + 1.0f, 4.2f, stroke (icon, 1.6f));
        s << path ("M" + svgNumber (kx) + " " + svgNumber (cy + 1.0f) + "l-2 -3", stroke (icon, 1.4f));
    }
    s << circle (cx - 31.0f, cy + 1.0f, 3.2f, fill (accent));
    s << circle (cx + 31.0f, cy + 1.0f, 2.0f, fill (icon, 0.8f));
    return s;
}

juce::String stompIcon (float cx, float cy)
{
    juce::String s;
    s << rect (cx - 22.0f, cy - 34.0f, 44.0f, 68.0f, 6.0f, stroke (icon, 2.2f));
    for (int i = 0; i < 2; ++i)
    {
        const float kx = cx - 10.0f + 20.0f * (float) i;
        s << circle (kx, cy - 20.0f, 5.0f, stroke (icon, 1.6f));
        // The pointer runs from the knob's centre 2 right and 4 up, about 4.5 long against a
        // radius of 5.
        s << path ("M" + svgNumber (kx) + " " + svgNumber (cy - 20.0f) + "l2 -4", stroke (icon, 1.4f));
    }
    s << circle (cx, cy - 5.0f, 2.6f, fill (accent));
    s << circle (cx, cy + 18.0f, 8.0f, stroke (icon, 2.0f)) << circle (cx, cy + 18.0f, 4.0f, fill (icon, 0.8f));
    return s;
}

// iconSvg is finished markup, so it must already be placed for this 130 x 130 box. The callers
// centre it at (65, 46): the stack then ends at y 82, which leaves room for the caption centred at
// 100.
juce::String pictureButton (const juce::String& caption, const juce::String& detail, const juce::String& iconSvg)
{
    const auto& t = typefaces();
    juce::String s = open (130, 130);
    s << iconSvg;
    s << text (caption, t.semibold, 15.0f, 65.0f, 100.0f, ink);
    s << text (detail, t.regular, 10.5f, 65.0f, 116.0f, muted);
    s << close();
    return s;
}

// The Welcome page ------------------------------------------------------------

juce::String cardIcon (int which, float cx, float cy)
{
    juce::String s;
    // which is the card's place in welcomeSvg's captions, so the two orders must agree. Anything
    // other than 0, 1 and 2 draws the clone.
    switch (which)
    {
        case 0: s << guitarIcon (cx, cy, false); break;
        case 1:
            // The audio interface: a box with two inputs and a level ring.
            s << rect (cx - 34.0f, cy - 18.0f, 68.0f, 36.0f, 4.0f, stroke (icon, 2.2f));
            s << circle (cx - 18.0f, cy, 6.0f, stroke (icon, 1.6f)) << circle (cx - 18.0f, cy, 2.0f, fill (icon));
            s << circle (cx - 2.0f, cy, 6.0f, stroke (icon, 1.6f)) << circle (cx - 2.0f, cy, 2.0f, fill (icon));
            s << circle (cx + 20.0f, cy, 8.0f, stroke (accent, 2.4f));
            break;
        case 2: s << stackIcon (cx, cy + 2.0f); break;
        default:
        {
            // The clone: the device's outline with the captured trace in it.
            s << rect (cx - 34.0f, cy - 24.0f, 68.0f, 48.0f, 5.0f, stroke (accent, 2.2f));
            juce::Path wave;
            // Two sine cycles under a half sine envelope, which brings both ends to zero. At i = 6
            // the height is 12 * 0.38, about 4.6; at i = 30 it is 12 * 0.92, about 11.1. The swing
            // cannot exceed 12, half the distance from the centre to the box's edge.
            for (int i = 0; i <= 48; ++i)
            {
                const float u = (float) i / 48.0f;
                const float x = cx - 28.0f + 56.0f * u;
                const float y = cy - 12.0f * std::sin (u * 2.0f * pi * 2.0f) * std::sin (u * pi);
                if (i == 0)
                    wave.startNewSubPath (x, y);
                else
                    wave.lineTo (x, y);
            }
            s << path (svgPathData (wave), stroke (accent, 2.0f));
            break;
        }
    }
    return s;
}

juce::String welcomeSvg()
{
    const auto& t = typefaces();
    const int w = 750, h = 440;
    juce::String s = open (w, h);
    s << text ("Clone your sound", t.bold, 34.0f, 375.0f, 52.0f, ink);
    s << text ("Tonegraft plays test signals through your amp, preamp or pedal,", t.regular, 15.0f, 375.0f, 96.0f,
               muted);
    s << text ("listens to what comes back and learns how it sounds.", t.regular, 15.0f, 375.0f, 118.0f, muted);

    // The chain: four cards joined by the signal.
    const char* captions[] = { "Guitar", "Audio interface", "Your device", "Your clone" };
    const float cardW = 132.0f, cardH = 124.0f, gap = 40.0f, top = 160.0f;
    // Centres the row: four cards and three gaps are 648 wide, so it runs from 51 to 699 and the
    // cards start at 51, 223, 395 and 567. The counts are written out here, in the loop's bound
    // and in the tests on i, and have to change with the captions.
    const float left = (float) w * 0.5f - (4.0f * cardW + 3.0f * gap) * 0.5f;
    for (int i = 0; i < 4; ++i)
    {
        const float x = left + (float) i * (cardW + gap);
        const bool last = i == 3;
        s << rect (x, top, cardW, cardH, 8.0f, fill ("#222226", 0.92f) + " stroke=\"" + (last ? accent : outline)
                                                     + "\" stroke-width=\"" + (last ? "1.5" : "1") + "\"");
        s << cardIcon (i, x + cardW * 0.5f, top + 50.0f);
        s << text (captions[i], t.medium, 13.0f, x + cardW * 0.5f, top + cardH - 18.0f, last ? accent : ink);
        if (i < 3)
        {
            // The shaft starts 6 after the card and is 26 long, ending 8 before the next one. The
            // head's tip, at 21 + 5 = 26 from ax, meets the end of the shaft: after the first card
            // both are at x 215.
            const float ax = x + cardW + 6.0f, ay = top + cardH * 0.5f;
            s << path ("M" + svgNumber (ax) + " " + svgNumber (ay) + "h" + svgNumber (gap - 14.0f), stroke (accent, 2.0f, 0.85f));
            s << path ("M" + svgNumber (ax + gap - 19.0f) + " " + svgNumber (ay - 5.0f) + "l5 5l-5 5", stroke (accent, 2.0f, 0.85f));
        }
    }

    // The wizard's steps.
    const char* steps[] = { "Type", "Routing", "Match", "Clone", "Refine", "Skin", "Save" };
    const float pillW = 86.0f, pillGap = 8.0f, pillY = 330.0f, pillH = 30.0f;
    // Seven pills and six gaps are 650 wide, so the row runs from 50 to 700. Another step changes
    // both counts and the loop's bound.
    const float pillLeft = (float) w * 0.5f - (7.0f * pillW + 6.0f * pillGap) * 0.5f;
    for (int i = 0; i < 7; ++i)
    {
        const float x = pillLeft + (float) i * (pillW + pillGap);
        s << rect (x, pillY, pillW, pillH, pillH * 0.5f, fill (control, 0.9f));
        // x + 15 is the centre of the pill's rounded left end, since the corner radius is half of
        // 30; the disc therefore keeps an even margin of 6 around that end.
        s << circle (x + 15.0f, pillY + pillH * 0.5f, 9.0f, fill (accent));
        s << text (juce::String (i + 1), t.bold, 11.0f, x + 15.0f, pillY + pillH * 0.5f, "#000000");
        // Centred between the number's centre and the pill's right end, then moved 2 to the right,
        // as the disc takes up part of that space: the first label lands at 50 + 15 + 35.5 + 2 =
        // 102.5.
        s << text (steps[i], t.medium, 12.0f, x + 15.0f + (pillW - 15.0f) * 0.5f + 2.0f, pillY + pillH * 0.5f, ink);
    }
    s << text ("It takes a few minutes. Keep the device's volume at a comfortable level.", t.regular, 13.0f, 375.0f,
               392.0f, muted, 0.85f);
    s << close();
    return s;
}

// The Type page -----------------------------------------------------------------

// A section title between two faint rules.
juce::String sectionTitle (const juce::String& title, float y)
{
    const auto& t = typefaces();
    const auto f = font (t.semibold, 13.0f, 0.08f);
    const float half = f.getStringWidthFloat (title) * 0.5f + 14.0f;
    juce::String s;
    s << text (title.toUpperCase(), t.semibold, 13.0f, 375.0f, y, muted, 0.9f);
    // H takes an absolute x, so the outer ends of the two rules stay at 200 and 550 whatever the
    // title; only the inner ends move.
    s << path ("M" + svgNumber (200.0f) + " " + svgNumber (y) + "H" + svgNumber (375.0f - half), stroke (outline, 1.0f));
    s << path ("M" + svgNumber (375.0f + half) + " " + svgNumber (y) + "H" + svgNumber (550.0f), stroke (outline, 1.0f));
    return s;
}

juce::String typeMainSvg()
{
    const auto& t = typefaces();
    juce::String s = open (750, 560);
    // Page y less 20: the buttons sit at 116, 205 and 395 on the page.
    s << text ("What are you cloning?", t.bold, 28.0f, 375.0f, 32.0f, ink);
    s << text ("A device on your audio interface, or a plug-in?", t.regular, 14.0f, 375.0f, 66.0f, muted);
    // Section titles stand 22 above their buttons: 163 here is 183 on the page, with buttons at
    // 205, and 353 is 373, with buttons at 395.
    s << sectionTitle ("Device type", 163.0f);
    s << sectionTitle ("Instrument", 353.0f);
    s << close();
    return s;
}

// The Match page ----------------------------------------------------------------

juce::String matchSvg()
{
    const auto& t = typefaces();
    juce::String s = open (750, 560);
    s << text ("Match your settings", t.bold, 28.0f, 375.0f, 60.0f, ink);
    s << text ("Turn each control to where the knob on your device stands.", t.regular, 15.0f, 375.0f, 104.0f, muted);
    s << text ("Then press Start Clone to begin.", t.regular, 15.0f, 375.0f, 126.0f, muted);
    // The panel behind the sliders (page 135..615 x 236..440).
    s << rect (135.0f, 216.0f, 480.0f, 204.0f, 10.0f,
               fill ("#1B1B21", 0.92f) + " stroke=\"" + juce::String (outline) + "\" stroke-width=\"1\"");
    // A 3 unit bar on the panel's top edge, 20 in from either side, so it stays clear of the
    // corners, whose radius is 10. It comes after the panel because it would otherwise be painted
    // over.
    s << rect (155.0f, 216.0f, 440.0f, 3.0f, 1.5f, fill (accent, 0.8f));
    s << text ("TONE CONTROLS", t.semibold, 11.0f, 375.0f, 236.0f, muted, 0.8f);
    s << close();
    return s;
}
} // namespace

// Appends without looking for earlier entries, so a second call on the same folder would add the
// whole set again.
void makeStartPagesArt (Folder& product)
{
    product.texts.push_back ({ "wiz_welcome.svg", welcomeSvg() });
    product.texts.push_back ({ "wiz_type_main.svg", typeMainSvg() });
    product.texts.push_back ({ "wiz_type_stack.svg", pictureButton ("Stack", "Amp with power stage", stackIcon (65.0f, 46.0f)) });
    product.texts.push_back ({ "wiz_type_pre.svg", pictureButton ("Pre", "Preamp only", preIcon (65.0f, 46.0f)) });
    product.texts.push_back ({ "wiz_type_stomp.svg", pictureButton ("Stomp", "Pedal", stompIcon (65.0f, 46.0f)) });
    product.texts.push_back ({ "wiz_type_guitar.svg", pictureButton ("Guitar", "Six strings", guitarIcon (65.0f, 46.0f, false)) });
    product.texts.push_back ({ "wiz_type_bass.svg", pictureButton ("Bass", "Four strings or more", guitarIcon (65.0f, 46.0f, true)) });
    product.texts.push_back ({ "wiz_match.svg", matchSvg() });
}
} // namespace artgen
