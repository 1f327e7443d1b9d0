#include "presets/imageeffects.h"

#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imageeffects_tests
{
namespace
{

namespace
{
using juce::Image;
// Stored bytes in memory order: blue, green, red, alpha (premultiplied).
using Px = std::array<int, 4>;

Image makeImage (int w, int h, const std::vector<Px>& pixels)
{
    Image image = createSoftwareImage (w, h, true);
    Image::BitmapData data (image, Image::BitmapData::writeOnly);
    for (int i = 0; i < w * h && i < (int) pixels.size(); ++i)
    {
        auto* p = data.getPixelPointer (i % w, i / w);
        for (int b = 0; b < 4; ++b)
            p[b] = (juce::uint8) pixels[(size_t) i][(size_t) b];
    }
    return image;
}

Image solid (int w, int h, Px px)
{
    return makeImage (w, h, std::vector<Px> ((size_t) (w * h), px));
}

Px at (const Image& image, int x, int y)
{
    const Image::BitmapData data (image, Image::BitmapData::readOnly);
    const auto* p = data.getPixelPointer (x, y);
    return { p[0], p[1], p[2], p[3] };
}

// Column x of a row image carries x + 1 in every byte, so a pixel tells
// where it came from.
Image numberedRow (int w)
{
    std::vector<Px> pixels;
    for (int x = 0; x < w; ++x)
        pixels.push_back ({ x + 1, x + 1, x + 1, 255 });
    return makeImage (w, 1, pixels);
}

std::vector<int> rowTags (const Image& image)
{
    std::vector<int> tags;
    for (int x = 0; x < image.getWidth(); ++x)
        tags.push_back (at (image, x, 0)[3] == 0 ? 0 : at (image, x, 0)[0]);
    return tags;
}

juce::File tempFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("qv-imagefx-" + juce::String (getpid()) + "-" + name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

//==============================================================================
// The byte-level blends against the formulas worked by hand, destination
// (40, 60, 80, 100) and source (10, 20, 30, 128); 1 - 128/255 = 0.498039.
TEST (ImageEffectsBlend, StoredByteFormulas)
{
    const Px dst { 40, 60, 80, 100 };
    const Px src { 10, 20, 30, 128 };
    struct Case
    {
        const char* name;
        std::function<void (Image&, const Image&)> op;
        Px expected;
    };
    const Case cases[] = {
        // D * 0.498 + S: 29.92, 49.88, 69.84, 177.80
        { "over", [] (Image& d, const Image& s) { blendImageOverAt (d, s, 0, 0); }, { 29, 49, 69, 177 } },
        // S * 0.5 + D * 0.498: 24.92, 39.88, 54.84, 113.80
        { "opacity", [] (Image& d, const Image& s) { blendImageWithOpacity (d, s, 0, 0, -1, -1, 0, 0, 0.5f); },
          { 24, 39, 54, 113 } },
        // F = 1 - (64 + 50)/255 = 0.55294; colour 0.5 S + 1.05294 D; alpha 255 - 155 F = 169.29
        { "mixed half", [] (Image& d, const Image& s) { blendImageMixed (d, s, 0.5f, 0, 0, -1, -1, 0, 0); },
          { 47, 73, 99, 169 } },
        // At 1 the mixed blend is source-over.
        { "mixed full", [] (Image& d, const Image& s) { blendImageMixed (d, s, 1.0f, 0, 0, -1, -1, 0, 0); },
          { 29, 49, 69, 177 } },
        // M = 0.25 P + 0.75 (50, 50, 50, 200) = (40, 42.5, 45, 182); D (1 - 182/255) + M
        { "crossfade",
          [] (Image& d, const Image& s) { crossfadeImagesOver (d, s, solid (1, 1, { 50, 50, 50, 200 }), 0.25f, 0, 0, -1, -1, 0, 0, 0, 0); },
          { 51, 59, 67, 210 } },
    };
    for (const auto& c : cases)
    {
        Image d = solid (1, 1, dst);
        c.op (d, solid (1, 1, src));
        EXPECT_EQ (at (d, 0, 0), c.expected) << c.name;
    }

    // ((S - 127) * 2 + D) * 128/255 with S = (100, 60, 127): -7.03 and -37.1 clamp to 0, then 40.16.
    Image d = solid (1, 1, dst);
    overlayLightImage (d, solid (1, 1, { 100, 60, 127, 128 }), 0);
    EXPECT_EQ (at (d, 0, 0), (Px { 0, 0, 40, 128 }));
}

TEST (ImageEffectsBlend, OpaqueAndTransparentSources)
{
    Image d = solid (2, 1, { 40, 60, 80, 100 });
    blendImageOverAt (d, makeImage (2, 1, { { 1, 2, 3, 255 }, { 0, 0, 0, 0 } }), 0, 0);
    EXPECT_EQ (at (d, 0, 0), (Px { 1, 2, 3, 255 }));
    EXPECT_EQ (at (d, 1, 0), (Px { 40, 60, 80, 100 }));

    // Opacity 0 keeps nothing of an opaque source and nothing of what lay under it.
    Image e = solid (1, 1, { 40, 60, 80, 100 });
    blendImageWithOpacity (e, solid (1, 1, { 9, 9, 9, 255 }), 0, 0, 1, 1, 0, 0, 0.0f);
    EXPECT_EQ (at (e, 0, 0), (Px { 0, 0, 0, 0 }));
}

TEST (ImageEffectsBlend, ThroughColours)
{
    // Opaque pixels, so colours equal stored bytes. Add: d + s * 0.5.
    Image d = solid (1, 1, { 0, 50, 100, 255 });
    blendImageAdd (d, solid (1, 1, { 200, 100, 0, 255 }), 0.5f, 0, 0);
    EXPECT_EQ (at (d, 0, 0), (Px { 100, 100, 100, 255 }));

    // Multiply-add at 1 doubles each channel against white: 200 -> 255 (clamped), 100 -> 200.
    Image m = solid (1, 1, { 0, 100, 200, 255 });
    blendImageMultiplyAdd (m, solid (1, 1, { 255, 255, 255, 255 }), 1.0f, 0, 0);
    EXPECT_EQ (at (m, 0, 0), (Px { 0, 200, 255, 255 }));

    // A transparent destination takes the source's weighted alpha.
    Image t = solid (1, 1, { 0, 0, 0, 0 });
    blendImageAdd (t, solid (1, 1, { 255, 255, 255, 255 }), 0.5f, 0, 0);
    EXPECT_EQ (at (t, 0, 0)[3], 128);
}

TEST (ImageEffectsBlend, ClippingMovesTheOtherStart)
{
    struct Case
    {
        const char* name;
        int destX, width, sourceX;
        std::vector<int> expected;   // tags of the 5 destination columns (0: untouched)
    };
    const Case cases[] = {
        { "plain", 1, 3, 0, { 0, 1, 2, 3, 0 } },
        { "negative destination skips source columns", -2, -1, 0, { 3, 4, 0, 0, 0 } },
        { "negative source moves the destination", 0, 4, -2, { 0, 0, 1, 2, 0 } },
        { "cut at the right edge", 3, -1, 0, { 0, 0, 0, 1, 2 } },
        { "source offset", 0, -1, 2, { 3, 4, 0, 0, 0 } },
        { "nothing left", 5, -1, 0, { 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        Image d = createSoftwareImage (5, 1, true);
        blendImageOver (d, numberedRow (4), c.destX, 0, c.width, 1, c.sourceX, 0);
        EXPECT_EQ (rowTags (d), c.expected) << c.name;
    }
    // Two sources cut to the shorter one.
    Image d = createSoftwareImage (5, 1, true);
    crossfadeImagesOver (d, numberedRow (4), numberedRow (2), 1.0f, 0, 0, -1, 1, 0, 0, 0, 0);
    EXPECT_EQ (rowTags (d), (std::vector<int> { 1, 2, 0, 0, 0 }));
}

//==============================================================================
TEST (ImageEffectsCopy, CopiesAndRegions)
{
    Image d = createSoftwareImage (4, 1, true);
    copyImageAt (d, numberedRow (3), -1, 0);
    EXPECT_EQ (rowTags (d), (std::vector<int> { 2, 3, 0, 0 }));

    // Every byte, alpha too, times 0.5 and truncated; the destination replaced.
    Image o = solid (1, 1, { 90, 90, 90, 255 });
    copyImageWithOpacity (o, solid (1, 1, { 11, 21, 31, 201 }), 0.5f, 0, 0);
    EXPECT_EQ (at (o, 0, 0), (Px { 5, 10, 15, 100 }));

    Image r = createSoftwareImage (3, 1, true);
    copyImageRegion (r, numberedRow (4), 2, 0);
    EXPECT_EQ (rowTags (r), (std::vector<int> { 3, 4, 0 }));
    Image shifted = createSoftwareImage (3, 1, true);
    copyImageRegion (shifted, numberedRow (4), -1, 0);
    EXPECT_EQ (rowTags (shifted), (std::vector<int> { 0, 1, 2 }));

    Image same = createSoftwareImage (4, 1, true);
    copyImagePixels (same, numberedRow (4));
    EXPECT_EQ (rowTags (same), (std::vector<int> { 1, 2, 3, 4 }));
    copyImagePixels (same, numberedRow (3));   // other size: nothing
    EXPECT_EQ (rowTags (same), (std::vector<int> { 1, 2, 3, 4 }));

    clearImageRect (same, 1, 0, 2, -1);
    EXPECT_EQ (rowTags (same), (std::vector<int> { 1, 0, 0, 4 }));

    Image dup = duplicateImage (same);
    clearImageRect (same, 0, 0, -1, -1);
    EXPECT_EQ (rowTags (dup), (std::vector<int> { 1, 0, 0, 4 }));
    EXPECT_FALSE (duplicateImage (Image()).isValid());

    // Null sources change nothing and do not crash.
    blendImageOverAt (dup, Image(), 0, 0);
    copyImageAt (dup, Image(), 0, 0);
    EXPECT_EQ (rowTags (dup), (std::vector<int> { 1, 0, 0, 4 }));
}

TEST (ImageEffectsCopy, CropToContent)
{
    Image image = createSoftwareImage (40, 30, true);
    {
        Image block = solid (11, 6, { 0, 0, 200, 200 });   // columns 10..20, rows 5..10
        copyImageAt (image, block, 10, 5);
    }
    EXPECT_FLOAT_EQ (columnMaxAlpha (image, 10), 200.0f / 255.0f);
    EXPECT_FLOAT_EQ (columnMaxAlpha (image, 9), 0.0f);
    EXPECT_FLOAT_EQ (rowMaxAlpha (image, -1), 0.0f);
    EXPECT_FLOAT_EQ (columnMaxAlpha (image, 40), 0.0f);

    const Image cropped = cropImageToContent (image, 0.5f);
    ASSERT_TRUE (cropped.isValid());
    EXPECT_EQ (cropped.getWidth(), 10);   // the last column found is not included
    EXPECT_EQ (cropped.getHeight(), 5);
    EXPECT_EQ (at (cropped, 0, 0), (Px { 0, 0, 200, 200 }));

    EXPECT_FALSE (cropImageToContent (image, 0.9f).isValid());   // nothing reaches it
    Image line = createSoftwareImage (8, 8, true);
    copyImageAt (line, solid (1, 8, { 0, 0, 0, 255 }), 3, 0);
    EXPECT_FALSE (cropImageToContent (line, 0.5f).isValid());   // a single column
}

TEST (ImageEffectsOrientation, MapsEveryPixel)
{
    // W = 3, H = 2; pixel (x, y) tagged 10y + x + 1.
    std::vector<Px> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            pixels.push_back ({ 10 * y + x + 1, 0, 0, 255 });
    const Image source = makeImage (3, 2, pixels);

    struct Case
    {
        const char* name;
        Image (*op) (const Image&);
        bool swapsSize;
        std::function<juce::Point<int> (int, int)> to;
    };
    const int W = 3, H = 2;
    const Case cases[] = {
        { "rotate 90 cw", rotateImage90Clockwise, true, [=] (int x, int y) { return juce::Point<int> (H - 1 - y, x); } },
        { "rotate 180", rotateImage180, false, [=] (int x, int y) { return juce::Point<int> (W - 1 - x, H - 1 - y); } },
        { "rotate 90 acw", rotateImage90Anticlockwise, true, [=] (int x, int y) { return juce::Point<int> (y, W - 1 - x); } },
        { "mirror h", mirrorImageHorizontally, false, [=] (int x, int y) { return juce::Point<int> (W - 1 - x, y); } },
        { "mirror v", mirrorImageVertically, false, [=] (int x, int y) { return juce::Point<int> (x, H - 1 - y); } },
        { "diagonal A", mirrorImageDiagonalA, true, [=] (int x, int y) { return juce::Point<int> (H - 1 - y, W - 1 - x); } },
        { "diagonal B", mirrorImageDiagonalB, true, [=] (int x, int y) { return juce::Point<int> (H - 1 - y, W - 1 - x); } },
    };
    for (const auto& c : cases)
    {
        const Image result = c.op (source);
        ASSERT_EQ (result.getWidth(), c.swapsSize ? H : W) << c.name;
        ASSERT_EQ (result.getHeight(), c.swapsSize ? W : H) << c.name;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                const auto p = c.to (x, y);
                EXPECT_EQ (at (result, p.x, p.y)[0], 10 * y + x + 1) << c.name << " from " << x << "," << y;
            }
        EXPECT_FALSE (c.op (Image()).isValid()) << c.name;
    }
}

//==============================================================================
TEST (ImageEffectsColour, StoredByteFills)
{
    // (200, 100, 50) at alpha 128: 200 * 128/255 = 100.39, 50.2, 25.1.
    const auto colour = juce::Colour ((juce::uint8) 200, (juce::uint8) 100, (juce::uint8) 50, (juce::uint8) 128);
    Image p = solid (2, 1, { 0, 0, 0, 0 });
    fillImagePremultiplied (p, colour);
    EXPECT_EQ (at (p, 1, 0), (Px { 25, 50, 100, 128 }));

    Image raw = solid (1, 1, { 0, 0, 0, 0 });
    fillImage (raw, colour);
    EXPECT_EQ (at (raw, 0, 0), (Px { 50, 100, 200, 128 }));

    // A silhouette in the tint; the pixels' own alphas stay.
    Image t = makeImage (2, 1, { { 9, 9, 9, 128 }, { 0, 0, 0, 0 } });
    tintImageKeepingAlpha (t, juce::Colour ((juce::uint8) 200, (juce::uint8) 100, (juce::uint8) 50));
    EXPECT_EQ (at (t, 0, 0), (Px { 25, 50, 100, 128 }));
    EXPECT_EQ (at (t, 1, 0), (Px { 0, 0, 0, 0 }));
}

TEST (ImageEffectsColour, PerPixelAdjustments)
{
    auto near = [] (Px a, Px b) {
        for (size_t i = 0; i < 4; ++i)
            if (std::abs (a[i] - b[i]) > 1)
                return false;
        return true;
    };
    // Opaque (r 200, g 100, b 50): brightness 200/255.
    const Px orange { 50, 100, 200, 255 };
    struct Case
    {
        const char* name;
        std::function<void (Image&)> op;
        Px expected;
    };
    const Case cases[] = {
        { "brightness x 0.5", [] (Image& i) { multiplyImageBrightness (i, 0.5f); }, { 25, 50, 100, 255 } },
        { "brightness capped", [] (Image& i) { multiplyImageBrightness (i, 4.0f); }, { 64, 128, 255, 255 } },
        { "saturation x 0", [] (Image& i) { multiplyImageSaturation (i, 0.0f); }, { 200, 200, 200, 255 } },
        // x (1 + 0.784 * 0.5) = x 1.392
        { "brighten by value", [] (Image& i) { brightenImageByValue (i, 0.5f); }, { 70, 139, 255, 255 } },
        { "scale colour", [] (Image& i) { scaleImageColour (i, 0.5f); }, { 25, 50, 100, 255 } },
        { "hue of blue", [] (Image& i) { setImageHue (i, juce::Colours::blue); }, { 200, 50, 50, 255 } },
        // c * 0.5 + 0.5
        { "fade half", [] (Image& i) { fadeImageToWhite (i, 0.5f); }, { 153, 178, 228, 255 } },
        { "fade clamped", [] (Image& i) { fadeImageToWhite (i, 7.0f); }, { 255, 255, 255, 255 } },
    };
    for (const auto& c : cases)
    {
        Image image = solid (1, 1, orange);
        c.op (image);
        EXPECT_TRUE (near (at (image, 0, 0), c.expected)) << c.name;
    }

    // Faded fully, transparent pixels become opaque white too.
    Image clear = createSoftwareImage (2, 2, true);
    fadeImageToWhite (clear, 1.0f);
    EXPECT_EQ (at (clear, 1, 1), (Px { 255, 255, 255, 255 }));
}

TEST (ImageEffectsColour, ShiftTowardColourInsideTheRectangle)
{
    Image image = solid (3, 1, { 50, 100, 200, 255 });
    shiftImageTowardColour (image, 1, 0, 5, -1, juce::Colour (0xFF0000FFu), 1.0f, 1.0f, 1.0f);
    EXPECT_EQ (at (image, 0, 0), (Px { 50, 100, 200, 255 }));   // outside
    EXPECT_EQ (at (image, 1, 0), (Px { 255, 0, 0, 255 }));      // became the target
    EXPECT_EQ (at (image, 2, 0), (Px { 255, 0, 0, 255 }));

    Image none = solid (1, 1, { 50, 100, 200, 255 });
    shiftImageTowardColour (none, 0, 0, -1, -1, juce::Colours::blue, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (at (none, 0, 0), (Px { 50, 100, 200, 255 }));
}

TEST (ImageEffectsColour, ColouriseGammaAndGain)
{
    // Grey at alpha 64: saturation 0 keeps the colour bytes; gamma 2 maps the
    // alpha to 255 * sqrt (64/255) = 127.75 -> 127.
    Image grey = makeImage (2, 1, { { 32, 32, 32, 64 }, { 0, 0, 0, 0 } });
    colouriseImage (grey, 0, 0, -1, -1, juce::Colours::red, 0.0f, 1.0f, 1.0f, 1.0f, 2.0f);
    EXPECT_EQ (at (grey, 0, 0), (Px { 32, 32, 32, 127 }));
    EXPECT_EQ (at (grey, 1, 0), (Px { 0, 0, 0, 0 }));   // transparent pixels are skipped

    // (r 200, g 100, b 100): s = 0.5; factor (1 + 0.5 (2 - 1)) x 1 = 1.5.
    Image pink = solid (1, 1, { 100, 100, 200, 255 });
    colouriseImage (pink, 0, 0, -1, -1, juce::Colours::red, 0.0f, 1.0f, 2.0f, 1.0f, 1.0f);
    EXPECT_EQ (at (pink, 0, 0), (Px { 150, 150, 255, 255 }));

    // Gamma 1 leaves alphas; the gain never lifts colour above alpha.
    Image half = solid (1, 1, { 60, 60, 60, 128 });
    colouriseImage (half, 0, 0, -1, -1, juce::Colours::red, 0.0f, 1.0f, 1.0f, 4.0f, 1.0f);
    EXPECT_EQ (at (half, 0, 0), (Px { 128, 128, 128, 128 }));

    // A full hue blend toward green on a red pixel.
    Image red = solid (1, 1, { 0, 0, 200, 255 });
    colouriseImage (red, 0, 0, -1, -1, juce::Colours::lime, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ (at (red, 0, 0), (Px { 0, 200, 0, 255 }));
}

TEST (ImageEffectsColour, MaskGlow)
{
    // Top half: colour pixels; bottom half: masks (red byte at index 2).
    const Image stacked = makeImage (3, 2, {
                                               { 100, 100, 100, 255 }, { 50, 50, 50, 128 }, { 100, 100, 100, 255 },
                                               { 0, 0, 248, 255 }, { 0, 0, 248, 255 }, { 0, 0, 120, 255 },
                                           });
    const Image lit = maskGlowImage (stacked, juce::Colour (0xFFFFFFFFu));
    ASSERT_EQ (lit.getWidth(), 3);
    ASSERT_EQ (lit.getHeight(), 1);
    // m = 128: 100 + (100 * 128 * 255 >> 15) = 100 + 99.
    EXPECT_EQ (at (lit, 0, 0), (Px { 199, 199, 199, 255 }));
    // 50 at alpha 128 is 99 unpremultiplied; 99 + 98 = 197; (197 * 128 + 127) >> 8 = 98.
    EXPECT_EQ (at (lit, 1, 0), (Px { 98, 98, 98, 128 }));
    // A mask of 120 or less leaves the colour.
    EXPECT_EQ (at (lit, 2, 0), (Px { 100, 100, 100, 255 }));

    // A zero tint channel adds nothing to that channel.
    const Image blueOnly = maskGlowImage (stacked, juce::Colour (0xFF0000FFu));
    EXPECT_EQ (at (blueOnly, 0, 0), (Px { 199, 100, 100, 255 }));
    EXPECT_FALSE (maskGlowImage (createSoftwareImage (4, 1, true), juce::Colours::white).isValid());
}

//==============================================================================
TEST (ImageEffectsResample, SizesAndNullImages)
{
    const Image src = solid (100, 40, { 10, 20, 30, 255 });
    const Image half = rescaleImage (src, 0.5f, false);
    EXPECT_EQ (half.getBounds(), juce::Rectangle<int> (0, 0, 50, 20));
    EXPECT_EQ (at (half, 25, 10), (Px { 10, 20, 30, 255 }));
    EXPECT_EQ (rescaleImage (src, 1.5f, false).getBounds(), juce::Rectangle<int> (0, 0, 150, 60));
    EXPECT_FALSE (rescaleImage (Image(), 0.5f, true).isValid());
    EXPECT_EQ (rescaleImage (Image(), 0.5f, false).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));

    // 3 -> 2: the first pixel is (256 p0 + 128 p1) / 384.
    const Image three = makeImage (3, 1, { { 30, 30, 30, 255 }, { 90, 90, 90, 255 }, { 0, 0, 0, 255 } });
    EXPECT_EQ (at (resizeImageAreaAverage (three, 2, 1), 0, 0), (Px { 50, 50, 50, 255 }));

    EXPECT_EQ (scaleImageToFit (src, 50, 50).getBounds(), juce::Rectangle<int> (0, 0, 50, 20));
    EXPECT_EQ (scaleImageToFit (src, 500, 20).getBounds(), juce::Rectangle<int> (0, 0, 50, 20));
    EXPECT_EQ (scaleImageToFit (Image(), 50, 50).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
}

//==============================================================================
TEST (ImageEffectsFiles, SaveAndLoadRoundTrip)
{
    const auto folder = tempFolder ("files");
    const Image image = makeImage (2, 1, { { 0, 0, 255, 255 }, { 0, 64, 0, 128 } });

    const auto png = folder.getChildFile ("sub/picture.PNG");
    ASSERT_TRUE (saveImageFile (image, png.getFullPathName()));
    const Image back = loadImageFileAsARGB (png.getFullPathName());
    ASSERT_EQ (back.getFormat(), Image::ARGB);
    EXPECT_EQ (at (back, 0, 0), (Px { 0, 0, 255, 255 }));
    EXPECT_NEAR (at (back, 1, 0)[1], 64, 1);
    EXPECT_EQ (at (back, 1, 0)[3], 128);

    // JPEG decodes as RGB and comes back as opaque ARGB.
    const auto jpg = folder.getChildFile ("picture.jpg");
    ASSERT_TRUE (saveImageFile (solid (8, 8, { 0, 0, 255, 255 }), jpg.getFullPathName()));
    const Image jpeg = loadImageFileAsARGB (jpg.getFullPathName());
    EXPECT_EQ (jpeg.getFormat(), Image::ARGB);
    EXPECT_EQ (jpeg.getBounds(), juce::Rectangle<int> (0, 0, 8, 8));
    EXPECT_EQ (at (jpeg, 4, 4)[3], 255);
    EXPECT_GT (at (jpeg, 4, 4)[2], 240);

    // Another ending leaves an empty file.
    const auto other = folder.getChildFile ("picture.bmp");
    EXPECT_TRUE (saveImageFile (image, other.getFullPathName()));
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_EQ (other.getSize(), 0);

    EXPECT_FALSE (saveImageFile (Image(), png.getFullPathName()));
    EXPECT_FALSE (saveImageFile (image, ""));

    // Missing and undecodable files give a 1 x 1 transparent image.
    const auto garbage = folder.getChildFile ("garbage.png");
    garbage.replaceWithText ("not an image");
    for (const auto& path : { folder.getChildFile ("missing.png").getFullPathName(), garbage.getFullPathName(),
                              juce::String() })
    {
        const Image missing = loadImageFileAsARGB (path);
        EXPECT_EQ (missing.getBounds(), juce::Rectangle<int> (0, 0, 1, 1)) << path;
        EXPECT_EQ (at (missing, 0, 0), (Px { 0, 0, 0, 0 }));
    }
    folder.deleteRecursively();
}

// A folder nobody may write into: without write permission for a user,
// immutable for root (whom permissions do not bind). False when the system
// offers neither.
bool makeUnwritable (const juce::File& folder, bool unwritable)
{
    const auto path = folder.getFullPathName();
    if (geteuid() != 0)
        return chmod (path.toRawUTF8(), unwritable ? 0555 : 0755) == 0;
    if (qvtest::runProgram (juce::File ("/usr/bin/chattr"), { unwritable ? "+i" : "-i", path }, 10000).code != 0)
        return false;
    return ! unwritable || ! folder.getChildFile ("probe").create().wasOk();
}

TEST (ImageEffectsFiles, FailedSaveKeepsTheOldFile)
{
    const auto folder = tempFolder ("readonly");
    const auto target = folder.getChildFile ("keep.png");
    ASSERT_TRUE (saveImageFile (solid (3, 3, { 0, 255, 0, 255 }), target.getFullPathName()));
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    if (! makeUnwritable (folder, true))
    {
        makeUnwritable (folder, false);
        folder.deleteRecursively();
        GTEST_SKIP() << "no way to make a folder unwritable here";
    }
    const bool saved = saveImageFile (solid (5, 5, { 255, 0, 0, 255 }), target.getFullPathName());
    makeUnwritable (folder, false);
    EXPECT_FALSE (saved);

    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (before, after);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);   // no temporary left behind
    folder.deleteRecursively();
}

//==============================================================================
// The display panel takes its colours from the default look-and-feel, which
// brings JUCE's desktop up; that must not happen before the display exists.
class ImageEffectsPainters : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (qvtest::ensureGui()); }
};

TEST_F (ImageEffectsPainters, DisplayPanel)
{
    // Width 0 draws nothing.
    Image none = createSoftwareImage (20, 20, true);
    {
        juce::Graphics g (none);
        paintDisplayPanel (g, nullptr, 0, 0, 20);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (at (none, x, y), (Px { 0, 0, 0, 0 }));

    // Without reflection: transparent in the upper half, a white gradient in
    // the lower half toward 0x33 alpha, and an opaque black rim at strength 1.
    Image plain = createSoftwareImage (100, 100, true);
    {
        juce::Graphics g (plain);
        paintDisplayPanel (g, nullptr, 0, 100, 100, true);
    }
    EXPECT_EQ (at (plain, 50, 25)[3], 0);
    EXPECT_NEAR (at (plain, 50, 96)[3], 0x33 * 46 / 50, 3);
    EXPECT_NEAR (at (plain, 50, 96)[0], at (plain, 50, 96)[3], 1);   // white, premultiplied
    EXPECT_EQ (at (plain, 0, 50), (Px { 0, 0, 0, 255 }));
    EXPECT_EQ (at (plain, 99, 10), (Px { 0, 0, 0, 255 }));

    // With the reflection the upper middle is lit.
    Image lit = createSoftwareImage (100, 100, true);
    {
        juce::Graphics g (lit);
        paintDisplayPanel (g, nullptr, 0, 100, 100);
    }
    EXPECT_GT (at (lit, 50, 10)[3], 20);
    EXPECT_GT (at (lit, 50, 10)[0], 20);
    EXPECT_EQ (at (lit, 50, 80)[3], at (plain, 50, 80)[3]);   // below the reflection
}

TEST_F (ImageEffectsPainters, CachedDisplayPanel)
{
    Image slot;
    Image destination = solid (60, 40, { 0, 0, 0, 255 });
    drawDisplayPanelCached (destination, nullptr, slot);
    ASSERT_TRUE (slot.isValid());
    EXPECT_EQ (slot.getBounds(), destination.getBounds());
    const auto* pixels = slot.getPixelData();

    // Reused while the size fits, rebuilt when it changes.
    drawDisplayPanelCached (destination, nullptr, slot);
    EXPECT_EQ (slot.getPixelData(), pixels);
    Image small = createSoftwareImage (30, 20, true);
    drawDisplayPanelCached (small, nullptr, slot, 5, 5, 10, 10);
    EXPECT_EQ (slot.getBounds(), juce::Rectangle<int> (0, 0, 10, 10));
    EXPECT_EQ (at (small, 5, 5)[3], 255);   // the rim, composited at (5, 5)
    EXPECT_EQ (at (small, 4, 4)[3], 0);

    // The lower half of the opaque destination was lightened by the gradient.
    EXPECT_GT (at (destination, 30, 36)[0], 0);
    EXPECT_EQ (at (destination, 30, 36)[3], 255);

    Image cachedOnly;
    renderDisplayPanelImage (nullptr, cachedOnly, 0, 10);
    EXPECT_FALSE (cachedOnly.isValid());
}

TEST_F (ImageEffectsPainters, PanelBackground)
{
    const auto colour = juce::Colour (0xFF303030u);
    Image slot;
    renderPanelBackground (slot, colour, 64, 30, -1, 0.5f, 1.0f);
    ASSERT_EQ (slot.getBounds(), juce::Rectangle<int> (0, 0, 64, 30));
    EXPECT_EQ (at (slot, 32, 12)[3], 255);
    // Scan-line rows stand out from their neighbours; the outline darkens the edge.
    auto blue = [&slot] (int x, int y) { return at (slot, x, y)[0]; };
    EXPECT_GT (std::abs (blue (32, 12) - blue (32, 13)), std::abs (blue (32, 13) - blue (32, 14)) + 2);
    EXPECT_LT (at (slot, 0, 13)[2], at (slot, 1, 13)[2]);
    // Lit from the top: the upper middle is brighter than the bottom.
    EXPECT_GT (at (slot, 32, 4)[2], at (slot, 32, 28)[2]);

    // Same size: kept; another size: replaced.
    const auto* pixels = slot.getPixelData();
    renderPanelBackground (slot, colour, 64, 30);
    EXPECT_EQ (slot.getPixelData(), pixels);
    renderPanelBackground (slot, colour, 16, 8, 4, 0.5f, 1.0f);
    EXPECT_EQ (slot.getBounds(), juce::Rectangle<int> (0, 0, 16, 8));

    // Without scan lines, only rows 0, 3, 6 and the outline change.
    Image plain;
    renderPanelBackground (plain, colour, 16, 8, 4, 0.0f, 1.0f);
    EXPECT_EQ (at (plain, 8, 1), at (slot, 8, 1));
    EXPECT_EQ (at (plain, 8, 2), at (slot, 8, 2));
    EXPECT_NE (at (plain, 8, 3), at (slot, 8, 3));
    EXPECT_NE (at (plain, 0, 1), at (slot, 0, 1));
    renderPanelBackground (slot, colour, 0, 8);
    EXPECT_FALSE (slot.isValid());
}
} // namespace
} // namespace imageeffects_tests
