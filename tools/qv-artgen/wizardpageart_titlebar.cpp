/*
 * Makes a title bar in two parts that refer to each other: an XML description of the bar and its
 * buttons, and the background picture that the description names. Both take their size from the
 * same two constants, and the background is painted once for each of two scales.
 */
#include "tools/qv-artgen/wizardpageart_titlebar.h"

#include "tools/qv-artgen/artkit.h"

namespace artgen
{
namespace
{
constexpr int barW = 750, barH = 36;

juce::String description()
{
    juce::String x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- The cloning program's title bar, drawn by tools/qv-artgen: the word mark (about), room for the\n"
      << "     five view buttons the editor places (x 166..600), options and the user guide. -->\n"
      << "<jControlPanel cx=\"" << barW << "\" cy=\"" << barH << "\" background=\"TitleBar/titlebar_tg.png\">\n"
      << "  <jControlImageButton x=\"8\" y=\"5\" MapName=\"about\" bg=\"TitleBar/about.png\""
      << " bgHover=\"TitleBar/about_Hover.png\" bgFocused=\"TitleBar/about_Hover.png\"/>\n";
    // The first name goes into MapName and the second into the icon's file name; they differ for
    // the guide, which loads icon_userguide.svg.
    const std::pair<const char*, const char*> icons[] = { { "options", "options" }, { "open_user_guide", "userguide" } };
    // The buttons land at x 680 and 710, and the last ends at 734, 16 short of the bar's right
    // edge.
    int px = 680;
    for (const auto& [map, icon] : icons)
    {
        x << "  <jControlImageButton x=\"" << px << "\" y=\"6\" cx=\"24\" cy=\"24\" MapName=\"" << map
          << "\" bg=\"TitleBar/icon_" << icon
          << ".svg\" svgNormalColour=\"0xffaeb2bb\" svgHoverColour=\"0xffffffff\" svgFocusColour=\"0xff08d8b0\"/>\n";
        px += 30;
    }
    x << "</jControlPanel>\n";
    return x;
}

// The simulator's top row, darker below, with a hairline on top and a black
// edge under the buttons so the lit one reads as a tab.
void drawBackground (juce::Image& image, float scale)
{
    render (image, scale, 1, [] (float x, float y) -> RGBA {
        float v = mix (0.125f, 0.092f, y / (float) barH);
        // The noise is sampled slowly along x and quickly along y, which stretches it into faint
        // horizontal streaks.
        v += 0.012f * (valueNoise (x * 0.02f, y * 3.0f, 67u) - 0.5f);
        return { v * 0.96f, v * 0.98f, v * 1.04f, 1.0f };
    });
    // The edge lines come after the shading, which is opaque and would otherwise cover them.
    Canvas canvas (image, scale);
    canvas.g.setColour (juce::Colour (0x14ffffff));
    canvas.g.fillRect (0.0f, 0.0f, (float) barW, 1.0f);
    canvas.g.setColour (juce::Colour (0xff000000));
    canvas.g.fillRect (0.0f, (float) barH - 2.0f, (float) barW, 2.0f);
}
} // namespace

void makeCloningTitleBarArt (Folder& product)
{
    Picture background;
    // Must stay equal to the background attribute written in description().
    background.name = "TitleBar/titlebar_tg.png";
    for (int s = 0; s < 2; ++s)
    {
        background.images[s] = makeImage ((int) ((float) barW * scales[s]), (int) ((float) barH * scales[s]));
        drawBackground (background.images[s], scales[s]);
    }
    product.pictures.push_back (background);
    product.texts.push_back ({ "titlegui.xml", description() });
}
} // namespace artgen
