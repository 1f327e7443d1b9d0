/*
 * Builds the four page pictures of a wizard as SVG text and adds them to the folder passed in.
 * Each page function starts from open(), which writes the root element and leaves it unclosed,
 * appends its shapes and lines of text, and ends with the closing tag itself. Heights are given in
 * page coordinates and reduced by 20 where they are written out. Later elements paint over earlier
 * ones, so the order of appending is the stacking order.
 */
#include "tools/qv-artgen/wizardpageart_superclone.h"

#include <cmath>

namespace artgen
{
namespace
{
constexpr float pageW = 750.0f, imageH = 580.0f;
// The pages' coordinates are 20 below the image's.
constexpr float top = 20.0f;

// One line of text centred on a point of the page.
juce::String text (const juce::String& line, const juce::Typeface::Ptr& face, float height, float cx, float pageY,
                   const char* colour, float opacity = 1.0f)
{
    // The height passed in is the page's: 270 becomes 250 in the picture. Callers must not take
    // off the offset themselves.
    const auto p = textPath (line, font (face, height), { cx, pageY - top });
    return "  <path fill=\"" + juce::String (colour) + "\" fill-opacity=\"" + svgNumber (opacity) + "\" d=\""
           + svgPathData (p) + "\"/>\n";
}

// The returned text is an unfinished document: the caller has to append the closing svg tag after
// its last element.
juce::String open()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svgNumber (pageW) + "\" height=\"" + svgNumber (imageH)
           + "\" viewBox=\"0 0 " + svgNumber (pageW) + " " + svgNumber (imageH) + "\">\n"
           // Keeps the picture's bounds at the whole box, so that it is
           // centred on the page as drawn.
           + "  <rect x=\"0\" y=\"0\" width=\"" + svgNumber (pageW) + "\" height=\"" + svgNumber (imageH)
           + "\" fill=\"#000000\" fill-opacity=\"0\"/>\n";
}

juce::String rect (float x, float pageY, float w, float h, float r, const char* fill, const char* stroke = nullptr)
{
    juce::String s;
    s << "  <rect x=\"" << svgNumber (x) << "\" y=\"" << svgNumber (pageY - top) << "\" width=\"" << svgNumber (w) << "\" height=\""
      << svgNumber (h) << "\" rx=\"" << svgNumber (r) << "\" fill=\"" << fill << "\"";
    // Without a stroke colour the attributes are left out altogether, so the box has no outline.
    if (stroke != nullptr)
        s << " stroke=\"" << stroke << "\" stroke-width=\"1\"";
    return s + "/>\n";
}

// Three clone traces that meet in one: the members morphing into the
// super clone.
juce::String morphEmblem (float cx, float pageY)
{
    // From here on y is already in picture coordinates, so nothing below subtracts the offset
    // again.
    const float y = pageY - top;
    juce::String s;
    const char* colours[] = { "#4E4D5F", "#767B85", "#08D8B0" };
    for (int k = 0; k < 3; ++k)
    {
        juce::String d;
        for (int i = 0; i <= 120; ++i)
        {
            const float u = (float) i / 120.0f;
            const float x = cx - 150.0f + 300.0f * u;
            // The traces start 26 apart, at y - 26, y and y + 26, and the factor 1 - u closes the
            // gap to nothing at the right end.
            const float spread = (1.0f - u) * (float) (k - 1) * 26.0f;
            // The swing is zero at both ends and widest, 16, in the middle, so the phase added
            // below cannot shift the starting points or the common end point.
            const float amp = 16.0f * std::sin (u * pi);
            // Trace k makes 4 + k half waves, that is 2, 2.5 and 3 full ones, which keeps the
            // three visibly different until they join.
            const float yy = y + spread + amp * std::sin (u * pi * (4.0f + (float) k) + (float) k);
            d << (i == 0 ? "M" : "L") << svgNumber (x) << " " << svgNumber (yy);
        }
        s << "  <path d=\"" << d << "\" fill=\"none\" stroke=\"" << colours[k] << "\" stroke-width=\""
          << (k == 2 ? "3" : "2") << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
    }
    // Drawn after the traces so that the dot covers their joined ends; for a centre of 375 it sits
    // at x 525.
    s << "  <circle cx=\"" << svgNumber (cx + 150.0f) << "\" cy=\"" << svgNumber (y) << "\" r=\"7\" fill=\"#08D8B0\"/>\n";
    return s;
}

juce::String welcome()
{
    const auto& f = typefaces();
    auto s = open();
    s << morphEmblem (pageW * 0.5f, 190.0f)
      << text ("SuperClone Assembler", f.bold, 34.0f, pageW * 0.5f, 270.0f, "#FFFFFF")
      << text ("Combine two or more of your clones into one SuperClone", f.regular, 16.0f, pageW * 0.5f, 318.0f,
               "#FFFFFF", 0.75f)
      << text ("that the clone player morphs between.", f.regular, 16.0f, pageW * 0.5f, 342.0f, "#FFFFFF", 0.75f)
      << "</svg>\n";
    return s;
}

juce::String assemble()
{
    const auto& f = typefaces();
    auto s = open();
    s << text ("Assemble your SuperClone", f.bold, 24.0f, pageW * 0.5f, 44.0f, "#FFFFFF")
      << text ("Pick clones on the left, add them and put them in the order to morph through.", f.regular, 13.0f,
               pageW * 0.5f, 66.0f, "#FFFFFF", 0.6f)
      << "</svg>\n";
    return s;
}

juce::String volume()
{
    const auto& f = typefaces();
    auto s = open();
    // A level line held flat across three differing members.
    const float y = 250.0f - top;
    const float bars[] = { 60.0f, 36.0f, 78.0f };
    for (int i = 0; i < 3; ++i)
    {
        // Bars are 48 wide at a step of 72, so they span 279 to 471, centred on 375.
        const float x = pageW * 0.5f - 96.0f + 72.0f * (float) i;
        // Subtracting the bar's height from y + 40 stands all three on one base line, 270 in the
        // picture.
        s << "  <rect x=\"" << svgNumber (x) << "\" y=\"" << svgNumber (y + 40.0f - bars[i]) << "\" width=\"48\" height=\""
          << svgNumber (bars[i]) << "\" rx=\"6\" fill=\"#393B40\"/>\n";
    }
    // The dashed line lies at 178, 14 above the tallest bar (270 - 78 = 192), and reaches 20 past
    // the bars on either side.
    s << "  <path d=\"M" << svgNumber (pageW * 0.5f - 116.0f) << " " << svgNumber (y - 52.0f) << "H" << svgNumber (pageW * 0.5f + 116.0f)
      << "\" stroke=\"#08D8B0\" stroke-width=\"3\" stroke-linecap=\"round\" stroke-dasharray=\"10 7\"/>\n";
    s << text ("Volume", f.bold, 30.0f, pageW * 0.5f, 140.0f, "#FFFFFF")
      << text ("Keep the volume steady while the SuperClone morphs?", f.medium, 18.0f, pageW * 0.5f, 350.0f, "#FFFFFF")
      << text ("Yes evens out the level differences between its clones.", f.regular, 14.0f, pageW * 0.5f, 380.0f,
               "#FFFFFF", 0.6f)
      << "</svg>\n";
    return s;
}

juce::String save()
{
    const auto& f = typefaces();
    auto s = open();
    s << text ("Name your SuperClone", f.bold, 26.0f, pageW * 0.5f, 96.0f, "#FFFFFF")
      << rect (216.0f, 132.0f, 318.0f, 312.0f, 10.0f, "#222226", "#4E4D5F")
      << "</svg>\n";
    return s;
}
} // namespace

void makeSuperCloneWizardPageArt (Folder& product)
{
    product.texts.push_back ({ "wiz_sc_assembler_welcome.svg", welcome() });
    product.texts.push_back ({ "wiz_sc_assembler_assemble.svg", assemble() });
    product.texts.push_back ({ "wiz_sc_assembler_volume.svg", volume() });
    product.texts.push_back ({ "wiz_sc_assembler_save.svg", save() });
}
} // namespace artgen
