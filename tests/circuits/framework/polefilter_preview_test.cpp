#include "circuits/framework/polefilter.h"
#include "tests/support/buildpaths.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

namespace polefilter_preview_tests
{
namespace
{

namespace
{
bool dark(juce::Colour c)
{
    return c.getBrightness() < 0.5f && c.getAlpha() == 0xFF;
}

// Whether any pixel within r of (x, y) is dark.
bool darkNear(const juce::Image& image, int x, int y, int r)
{
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dark(image.getPixelAt(x + dx, y + dy)))
                return true;
    return false;
}
} // namespace

TEST(PoleFilterPreview, DrawsTheUnitCircleAndTheRootsIntoAPng)
{
    const double fs = 48000.0;
    polefilter<double, 24> f;
    polezeroset analysis;
    analysis.poles = { { -3000.0, 30000.0 } }; // mapped to about 0.94 at 0.2 pi
    f.setFromAnalysis(fs, analysis, {}, {}, 0);
    ASSERT_TRUE(f.designValid);
    ASSERT_EQ(f.designRoots.pairedZeros, (qv::rootlist{ { 0.0, 0.0 }, { 0.0, 0.0 } }));

    std::vector<kernelpreview> previews;
    f.renderPreview(previews, 220, 220);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_TRUE(previews[0].title.isEmpty());
    EXPECT_TRUE(previews[0].text.isEmpty());

    const juce::File png = qvtest::binaryDir().getChildFile("test-output").getChildFile("polefilter_preview.png");
    ASSERT_TRUE(png.getParentDirectory().createDirectory());
    png.deleteFile();
    {
        juce::FileOutputStream out(png);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat format;
        ASSERT_TRUE(format.writeImageToStream(previews[0].image, out));
    }
    const juce::Image image = juce::ImageFileFormat::loadFrom(png);
    ASSERT_TRUE(image.isValid());
    ASSERT_EQ(image.getWidth(), 220);
    ASSERT_EQ(image.getHeight(), 220);

    // The unit circle spans the frame (10 .. 210): centre 110, radius 100.
    // Its outline is black, the centre region white apart from the two zeros
    // at the origin, the corners white.
    EXPECT_TRUE(darkNear(image, 10, 110, 1));
    EXPECT_TRUE(darkNear(image, 210, 110, 1));
    EXPECT_TRUE(darkNear(image, 110, 10, 1));
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xFFFFFFFFu));
    EXPECT_EQ(image.getPixelAt(60, 110), juce::Colour(0xFFFFFFFFu));
    EXPECT_TRUE(darkNear(image, 110, 110, 3)); // the zeros' small circle

    // Each pole is a small square at (110 + 100 Re z, 110 + 100 Im z).
    for (const auto& p : f.designRoots.pairedPoles)
    {
        const int x = static_cast<int>(std::lround(110.0 + 100.0 * p.real()));
        const int y = static_cast<int>(std::lround(110.0 + 100.0 * p.imag()));
        EXPECT_TRUE(darkNear(image, x, y, 3)) << p;
    }

    // A pole filter has no curve.
    double from = 1.0, to = 2.0;
    std::vector<double> values = { 1.0 };
    f.sampleCurve(from, to, values);
    EXPECT_EQ(from, 0.0);
    EXPECT_EQ(to, 0.0);
    EXPECT_TRUE(values.empty());

    // Images too small for the margin come out blank, an empty size gives a
    // null image; both still add their record.
    f.renderPreview(previews, 15, 40);
    f.renderPreview(previews, 0, 40);
    ASSERT_EQ(previews.size(), 3u);
    EXPECT_EQ(previews[1].image.getPixelAt(7, 20), juce::Colour(0xFFFFFFFFu));
    EXPECT_FALSE(previews[2].image.isValid());
}
} // namespace
} // namespace polefilter_preview_tests
