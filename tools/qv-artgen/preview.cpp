/*
 * Lays out sample frames and pictures of a folder on labelled sheets and writes them as PNG files
 * for viewing. writeContactSheets gathers tiles for each of the two sizes, and sheet arranges and
 * paints them. The larger size also yields an enlarged sheet built from the same tiles.
 */
#include "tools/qv-artgen/preview.h"

#include <algorithm>

namespace artgen
{
namespace
{
struct Tile
{
    juce::String label;
    std::vector<juce::Image> images;
};

// Works in two passes: all tiles are placed first, because the image can only be created once its
// width and height are known. Placed entries point into the tiles vector, which must stay
// unchanged until the painting is done.
juce::Image sheet (const std::vector<Tile>& tiles, float scale)
{
    // Spacing follows the scale, but the row limit stops growing at scale 2, which gives 2800
    // pixels.
    const int margin = (int) (12 * scale), labelHeight = (int) (16 * scale), maxWidth = (int) (1400 * std::min (scale, 2.0f));
    // Shelf packing, row by row.
    struct Placed
    {
        const Tile* tile;
        int x, y, w, h;
    };
    std::vector<Placed> placed;
    int x = margin, y = margin, rowHeight = 0, width = 0;
    for (const auto& t : tiles)
    {
        int w = 0, h = 0;
        for (const auto& im : t.images)
        {
            w += im.getWidth() + margin / 2;
            h = std::max (h, im.getHeight());
        }
        w = std::max (w, (int) (120 * scale));
        // A tile wraps only if something already stands in the row. One wider than the limit
        // therefore gets a row to itself and widens the sheet.
        if (x + w > maxWidth && x > margin)
        {
            x = margin;
            y += rowHeight + labelHeight + margin;
            rowHeight = 0;
        }
        placed.push_back ({ &t, x, y, w, h });
        x += w + margin;
        // x already includes the gap after the tile, so the widest row brings its right margin
        // with it.
        width = std::max (width, x);
        rowHeight = std::max (rowHeight, h);
    }
    const int height = y + rowHeight + labelHeight + margin;
    auto out = makeImage (width, height);
    juce::Graphics g (out);
    g.fillAll (juce::Colour (0xff5d6066));
    // A checker behind the tiles shows transparency.
    for (const auto& p : placed)
    {
        g.setColour (juce::Colour (0xff74777d));
        g.fillRect (p.x, p.y, p.w, p.h);
        int ix = p.x;
        for (const auto& im : p.tile->images)
        {
            g.drawImageAt (im, ix, p.y);
            ix += im.getWidth() + margin / 2;
        }
        g.setColour (juce::Colours::white);
        g.setFont (font (typefaces().medium, 11.0f * scale));
        g.drawText (p.tile->label, p.x, p.y + p.h + 2, std::max (p.w, 400), labelHeight, juce::Justification::topLeft);
    }
    return out;
}
} // namespace

void writeContactSheets (const Folder& folder, const juce::String& name, const juce::File& previewFolder)
{
    for (int s = 0; s < 2; ++s)
    {
        std::vector<Tile> tiles;
        for (const auto& strip : folder.strips)
        {
            Tile t;
            const auto& frames = strip.frames[s];
            t.label = strip.name + " (" + juce::String ((int) frames.size()) + ")";
            const int n = (int) frames.size();
            std::vector<int> picks;
            if (n <= 6)
                for (int i = 0; i < n; ++i)
                    picks.push_back (i);
            else
                picks = { 0, n / 4, n / 2, (3 * n) / 4, n - 1 };
            for (int i : picks)
                t.images.push_back (frames[(size_t) i]);
            tiles.push_back (t);
        }
        for (const auto& p : folder.pictures)
            tiles.push_back ({ p.name, { p.images[s] } });
        // Singles carry art in slot 0 only and variantsOnly is read from slot 1, so each appears
        // on one sheet, while pictures appear on both.
        if (s == 0)
            for (const auto& p : folder.singles)
                tiles.push_back ({ p.name, { p.images[0] } });
        if (s == 1)
            for (const auto& p : folder.variantsOnly)
                tiles.push_back ({ p.name, { p.images[1] } });
        if (tiles.empty())
            continue;
        writeFile (previewFolder.getChildFile (name + (s == 0 ? "_x1.png" : "_x2.png")), pngBytes (sheet (tiles, scales[s])));
        if (s == 1)
        {
            // The double-size art enlarged once more, to judge details.
            std::vector<Tile> zoomed;
            for (const auto& t : tiles)
            {
                Tile z { t.label, {} };
                // Images over 400 pixels on either side are left out, which limits enlarged ones
                // to 800. The low quality setting keeps the original pixels visible instead of
                // smoothing them.
                for (const auto& im : t.images)
                    if (im.getWidth() <= 400 && im.getHeight() <= 400)
                        z.images.push_back (im.rescaled (im.getWidth() * 2, im.getHeight() * 2, juce::Graphics::lowResamplingQuality));
                if (! z.images.empty())
                    zoomed.push_back (z);
            }
            writeFile (previewFolder.getChildFile (name + "_zoom.png"), pngBytes (sheet (zoomed, 2.0f)));
        }
    }
}
} // namespace artgen
