#include "circuits/framework/alut.h"
#include "tests/support/buildpaths.h"
#include "circuits/framework/pottaper.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace alut_render_tests
{
namespace
{

namespace
{
float brightness(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getBrightness();
}

// The brightest row of a pixel column, counted from the top.
int brightestRow(const juce::Image& image, int x)
{
    int best = 0;
    for (int y = 1; y < image.getHeight(); ++y)
        if (brightness(image, x, y) > brightness(image, x, best))
            best = y;
    return best;
}

std::unique_ptr<alut<double, 256>> straightLine(double x0, double x1, double y0, double y1)
{
    auto t = std::make_unique<alut<double, 256>>();
    t->reset();
    t->addPoint(x0, y0, true);
    t->addPoint(x1, y1, true);
    t->build(qv::lutLinear, 0.0f);
    return t;
}
} // namespace

TEST(AlutRender, ARisingCurveRisesFromLowerLeftToUpperRight)
{
    const auto& taper = getPotTaper(4); // "Audio HV = 30%"
    const int w = 120, h = 80;
    const juce::Image image = taper.renderCurve(w, h, 0.0f, 1.0f, false, juce::Colours::black);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), w);
    EXPECT_EQ(image.getHeight(), h);

    const auto file = qvtest::binaryDir().getChildFile("alut_render_taper4.png");
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(image, out));
    }
    const juce::Image reloaded = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(reloaded.isValid());
    EXPECT_EQ(reloaded.getWidth(), w);

    // White on black: the curve starts at the bottom of the 3-pixel margin
    // and ends at its top, and never enters the margin.
    EXPECT_NEAR(brightestRow(reloaded, 4), h - 4, 1);
    EXPECT_NEAR(brightestRow(reloaded, w - 4), 3, 1);
    const int mid = brightestRow(reloaded, w / 2);
    EXPECT_NEAR(mid, 3 + (h - 6) * (1.0 - 0.3), 2); // the taper is 0.3 at half travel
    EXPECT_GT(brightness(reloaded, w / 2, mid), 0.4f);
    for (int x = 0; x < w; ++x)
    {
        EXPECT_LT(brightness(reloaded, x, 0), 0.1f);
        EXPECT_LT(brightness(reloaded, x, h - 1), 0.1f);
    }
    EXPECT_LT(brightness(reloaded, 5, 5), 0.25f); // background (the panel lightens towards the bottom)
    EXPECT_LT(brightness(reloaded, w - 6, h - 6), 0.25f);
}

TEST(AlutRender, ProportionsContrastAndFlatCurves)
{
    // A line of slope 1/4: stretched it spans the frame's height, kept in
    // proportion only a quarter of its width.
    auto shallow = straightLine(0.0, 1.0, 0.0, 0.25);
    const juce::Image stretched = shallow->renderCurve(100, 100, 0.0f, 1.0f, false, juce::Colours::black);
    const juce::Image proportional = shallow->renderCurve(100, 100, 0.0f, 1.0f, true, juce::Colours::black);
    const int riseStretched = brightestRow(stretched, 4) - brightestRow(stretched, 95);
    const int riseProportional = brightestRow(proportional, 4) - brightestRow(proportional, 95);
    EXPECT_NEAR(riseStretched, 91, 2);
    EXPECT_NEAR(riseProportional, 91 / 4, 2);

    // On a white background the curve is black.
    const juce::Image onWhite = shallow->renderCurve(60, 40, 0.0f, 1.0f, false, juce::Colours::white);
    const int row = brightestRow(onWhite, 30); // brightest = background
    EXPECT_GT(brightness(onWhite, 30, row), 0.6f);
    float darkest = 1.0f;
    for (int y = 0; y < 40; ++y)
        darkest = std::min(darkest, brightness(onWhite, 30, y));
    EXPECT_LT(darkest, 0.3f);

    // A flat curve is drawn across the middle instead of off the picture.
    auto flat = straightLine(0.0, 1.0, 0.5, 0.5);
    const juce::Image level = flat->renderCurve(64, 41, 0.0f, 1.0f, false, juce::Colours::black);
    EXPECT_NEAR(brightestRow(level, 32), 20, 1);
    EXPECT_GT(brightness(level, 32, brightestRow(level, 32)), 0.4f);

    EXPECT_FALSE(flat->renderCurve(0, 10, 0.0f, 1.0f, false, juce::Colours::black).isValid());
}

TEST(AlutRender, PreviewsCollectInOrder)
{
    auto a = straightLine(-2.0, 2.0, -1.0, 1.0);
    auto b = std::make_unique<alut<float, 512>>();
    b->reset();
    for (int i = 0; i <= 40; ++i)
        b->addPoint(i, i * i, false);
    b->build(qv::lutAkima, 0.0f);

    std::vector<kernelpreview> previews;
    mathkernel& ka = *a;
    mathkernel& kb = *b;
    ka.renderPreview(previews, 90, 50);
    kb.renderPreview(previews, 30, 20);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].image.getWidth(), 90);
    EXPECT_EQ(previews[1].image.getHeight(), 20);
    EXPECT_TRUE(previews[0].title.isEmpty());
    EXPECT_TRUE(previews[1].text.isEmpty());
    // Black background, so the curve is white.
    EXPECT_NEAR(brightestRow(previews[0].image, 45), 25, 2);
    EXPECT_GT(brightness(previews[0].image, 45, brightestRow(previews[0].image, 45)), 0.4f);

    double from = 0.0, to = 0.0;
    std::vector<double> values;
    kb.sampleCurve(from, to, values);
    EXPECT_EQ(values.size(), 15000u);
    EXPECT_DOUBLE_EQ(from, -10.0);
    EXPECT_DOUBLE_EQ(to, 50.0);
}
} // namespace
} // namespace alut_render_tests
