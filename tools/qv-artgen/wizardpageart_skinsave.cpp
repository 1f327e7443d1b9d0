/*
 * Builds three full page pictures as SVG text and appends them to the folder. header opens the
 * document and draws the step, title and subtitle; the page functions add their boxes and captions
 * and end the markup with the closing tag. lettering and roundedBox take page coordinates and
 * subtract top themselves, while the emblem's paths on the save page are written directly in
 * picture coordinates.
 */
#include "tools/qv-artgen/wizardpageart_skinsave.h"

#include <cmath>

namespace artgen
{
namespace
{
// Page pictures are 750 wide and start 20 px below the page's top: every
// position below is in page coordinates and shifted by this.
constexpr float pageW = 750.0f, pictureH = 560.0f, top = 20.0f;

// The widgets' palette (tonegraft/wizard/wizardwidgets.h).
constexpr const char* teal = "#08D8B0";
constexpr const char* panel = "#222226";
constexpr const char* rim = "#4E4D5F";
constexpr const char* hint = "#9A9CA3";

// A line of lettering centred on (x, page y).
juce::String lettering (const juce::String& text, const juce::Typeface::Ptr& face, float height, float x, float y,
                        const char* colour, float tracking = 0.0f)
{
    // The shift happens here, so callers pass a page y: the step line at 36 lands at 16 in the
    // picture.
    const auto outline = textPath (text, font (face, height, tracking), { x, y - top });
    return "  <path d=\"" + svgPathData (outline) + "\" fill=\"" + colour + "\"/>\n";
}

// opacity thins the fill alone; the 1 unit rim stays solid.
juce::String roundedBox (float x, float y, float w, float h, float r, const char* fill, const char* stroke,
                         float opacity = 1.0f)
{
    return "  <rect x=\"" + svgNumber (x) + "\" y=\"" + svgNumber (y - top) + "\" width=\"" + svgNumber (w) + "\" height=\""
           + svgNumber (h) + "\" rx=\"" + svgNumber (r) + "\" fill=\"" + fill + "\" fill-opacity=\"" + svgNumber (opacity)
           + "\" stroke=\"" + stroke + "\" stroke-width=\"1\"/>\n";
}

// Returns an unfinished document: the svg element is still open, and the caller has to close it
// after adding its own parts.
juce::String header (const juce::String& step, const juce::String& title, const juce::String& subtitle)
{
    const auto& faces = typefaces();
    juce::String svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << svgNumber (pageW) << "\" height=\""
        << svgNumber (pictureH) << "\" viewBox=\"0 0 " << svgNumber (pageW) << " " << svgNumber (pictureH) << "\">\n"
        // Keeps the picture's bounds at the whole box, so that the page
        // centres it as laid out.
        << "  <rect x=\"0\" y=\"0\" width=\"" << svgNumber (pageW) << "\" height=\"" << svgNumber (pictureH)
        << "\" fill=\"#000000\" fill-opacity=\"0\"/>\n"
        << lettering (step.toUpperCase(), faces.semibold, 11.0f, pageW * 0.5f, 36.0f, teal, 0.12f)
        << lettering (title, faces.bold, 26.0f, pageW * 0.5f, 66.0f, "#FFFFFF")
        << lettering (subtitle, faces.regular, 14.0f, pageW * 0.5f, 94.0f, hint);
    return svg;
}

juce::String skinPageSvg (const juce::String& step)
{
    // The well below runs from 19.5 to 730.5 and from 113.5 to 486.5, which clears the viewport by
    // 5.5 at the sides and 6.5 above and below. The half units put the edges of the 1 wide rim on
    // whole units.
    auto svg = header (step, "Choose a skin", "Pick the face your clone wears in the player");
    // The well the thumbnails scroll in (the viewport is 25, 120, 700, 360).
    svg << roundedBox (19.5f, 113.5f, 711.0f, 373.0f, 6.0f, panel, rim, 0.85f)
        << lettering ("Click a skin to choose it", typefaces().regular, 12.0f, pageW * 0.5f, 505.0f, hint)
        << "</svg>\n";
    return svg;
}

juce::String savePageSvg()
{
    auto svg = header ("Step 8 of 8", "Name and save your clone",
                       "The name appears in your clone list; the other fields are notes for you");
    // Behind the fields (x 240 to 510, y 138 to 536 at most).
    svg << roundedBox (220.5f, 128.5f, 309.0f, 403.0f, 6.0f, panel, rim, 0.85f);

    // A clone file's emblem: a sheet with a folded corner carrying a wave.
    const float x = 95.0f, y = 250.0f - top, w = 80.0f, h = 100.0f, fold = 22.0f;
    juce::Path wave;
    // Forty-nine points make one sine cycle over x 109 to 161. The minus lifts the first half, as
    // y grows downwards, and the last factor shrinks the wave along its way: the crest at i = 12
    // rises 16 * 0.875 = 14, the trough at i = 36 drops 16 * 0.625 = 10.
    for (int i = 0; i <= 48; ++i)
    {
        const float u = (float) i / 48.0f;
        const float px = x + 14.0f + u * (w - 28.0f);
        const float py = y + 62.0f - 16.0f * std::sin (u * 2.0f * pi) * (1.0f - 0.5f * u);
        if (i == 0)
            wave.startNewSubPath (px, py);
        else
            wave.lineTo (px, py);
    }
    // These paths need no shift because y already had top taken off, 250 - 20 = 230. lettering
    // takes it off again, so its call adds top back first: 230 + 20 + 88 goes in and is drawn at
    // 318, 12 above the sheet's bottom edge.
    svg << "  <path d=\"M" << svgNumber (x) << " " << svgNumber (y) << "L" << svgNumber (x + w - fold) << " " << svgNumber (y)
        << "L" << svgNumber (x + w) << " " << svgNumber (y + fold) << "L" << svgNumber (x + w) << " " << svgNumber (y + h) << "L"
        << svgNumber (x) << " " << svgNumber (y + h) << "Z\" fill=\"" << panel << "\" stroke=\"" << teal
        << "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>\n"
        << "  <path d=\"M" << svgNumber (x + w - fold) << " " << svgNumber (y) << "L" << svgNumber (x + w - fold) << " "
        << svgNumber (y + fold) << "L" << svgNumber (x + w) << " " << svgNumber (y + fold) << "\" fill=\"none\" stroke=\""
        << teal << "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>\n"
        << "  <path d=\"" << svgPathData (wave) << "\" fill=\"none\" stroke=\"" << teal
        << "\" stroke-width=\"3\" stroke-linecap=\"round\"/>\n"
        << lettering (".tg", typefaces().bold, 13.0f, x + w * 0.5f, y + top + 88.0f, "#FFFFFF")
        << "</svg>\n";
    return svg;
}
} // namespace

void makeSkinSavePageArt (Folder& product)
{
    // Two wizards share the skin page's drawing, which differs in the step line alone.
    product.texts.push_back ({ "wiz_skin.svg", skinPageSvg ("Step 7 of 8") });
    product.texts.push_back ({ "wiz_save.svg", savePageSvg() });
    product.texts.push_back ({ "wiz_sc_assembler_skin.svg", skinPageSvg ("Step 4 of 5") });
}
} // namespace artgen
