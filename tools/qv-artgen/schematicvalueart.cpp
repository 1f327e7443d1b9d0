/*
 * Draws the value type tiles and the equation mark, each at two scales, and appends them to the
 * product folder's pictures. The tiles come from one table: its file name, glyphs and colour pass
 * through drawTypeTile, which paints the plate first and then either the text or the byte grid.
 * The drawing code works in logical units, and Canvas takes the scale.
 */
#include "tools/qv-artgen/schematicvalueart.h"

#include <cmath>

namespace artgen
{
namespace
{
// One tile per value type: a rounded plate in the type's colour with what
// such a value looks like written on it.
struct TypeTile
{
    const char* name;
    // Null selects the byte grid instead of text.
    const char* glyphs;
    juce::uint32 colour;
};

const TypeTile typeTiles[] = {
    { "typethumbnail_int.png", "123", 0xff3f8fd8 },
    { "typethumbnail_float.png", "1.5", 0xff42b07a },
    { "typethumbnail_text.png", "Abc", 0xffd89a3f },
    { "typethumbnail_memoryblock.png", nullptr, 0xff9a6fd0 },
};

void drawPlate (juce::Graphics& g, float size, juce::Colour colour)
{
    const juce::Rectangle<float> plate (2.0f, 2.0f, size - 4.0f, size - 4.0f);
    juce::ColourGradient fill (colour.brighter (0.35f), 0.0f, plate.getY(), colour.darker (0.45f), 0.0f,
                               plate.getBottom(), false);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (plate, 7.0f);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    // The rim is inset by 0.75, so its 1 unit stroke lies wholly inside the plate's edge.
    g.drawRoundedRectangle (plate.reduced (0.75f), 6.5f, 1.0f);
}

// A MemoryBlock: rows of bytes, some lit, as a hex dump reads.
void drawBytes (juce::Graphics& g, float size)
{
    const float cell = 6.0f, gap = 2.0f;
    // Centres the grid: four cells and three gaps take 30 units, which leaves 9 on each side of a
    // 48 unit tile.
    const float origin = (size - (4.0f * cell + 3.0f * gap)) * 0.5f;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // The dim cells are those where row equals column: row 1, column 1 gives 8 % 4 = 0,
            // while row 1, column 0 gives 1 and is lit.
            const bool lit = ((row * 5 + column * 3) % 4) != 0;
            g.setColour (juce::Colours::white.withAlpha (lit ? 0.92f : 0.35f));
            g.fillRoundedRectangle (origin + (float) column * (cell + gap), origin + (float) row * (cell + gap), cell,
                                    cell, 1.2f);
        }
}

void drawTypeTile (juce::Image& image, float scale, const TypeTile& tile)
{
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    const float size = (float) typeThumbnailSize;
    drawPlate (g, size, juce::Colour (tile.colour));
    if (tile.glyphs == nullptr)
    {
        drawBytes (g, size);
        return;
    }
    auto text = textPath (tile.glyphs, font (typefaces().bold, 19.0f), { size * 0.5f, size * 0.5f });
    drawShadow (g, text, scale, 1.2f, 0.0f, 1.0f, juce::Colour (0x90000000));
    g.setColour (juce::Colours::white);
    g.fillPath (text);
}

// "f(x)" in a ring: a value passes through an equation.
void drawTransformationMark (juce::Image& image, float scale)
{
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    const float size = (float) transformationIconSize;
    g.setColour (juce::Colour (0xffe8e8e8));
    // The ring is inset by 1 so that its stroke, 0.7 to either side of the line, is not cut at the
    // image's edge.
    g.drawEllipse (1.0f, 1.0f, size - 2.0f, size - 2.0f, 1.4f);
    auto text = textPath ("f(x)", font (typefaces().semibold, 10.5f), { size * 0.5f, size * 0.5f });
    g.fillPath (text);
}
} // namespace

void makeSchematicValueArt (Folder& product)
{
    for (const auto& tile : typeTiles)
    {
        Picture picture;
        picture.name = tile.name;
        for (int s = 0; s < 2; ++s)
        {
            // The pixel size follows the scale, so 48 units at scale 2 need 96 pixels.
            const int side = (int) std::lround ((float) typeThumbnailSize * scales[s]);
            picture.images[s] = makeImage (side, side);
            drawTypeTile (picture.images[s], scales[s], tile);
        }
        // Both images are filled before this, as push_back stores a copy of the picture.
        product.pictures.push_back (picture);
    }

    Picture mark;
    mark.name = "parametertransformation.png";
    for (int s = 0; s < 2; ++s)
    {
        const int side = (int) std::lround ((float) transformationIconSize * scales[s]);
        mark.images[s] = makeImage (side, side);
        drawTransformationMark (mark.images[s], scales[s]);
    }
    product.pictures.push_back (mark);
}
} // namespace artgen
