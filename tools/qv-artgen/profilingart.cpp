/*
 * Draws the profiler's logo at two sizes and adds it to the product's pictures. drawLogo builds it
 * from left to right, each part placed from the measured bounds of the one before, so moving the
 * ring moves everything.
 */
#include "tools/qv-artgen/profilingart.h"

namespace artgen
{
namespace
{
const juce::Colour signal (0xff3fa9e0);

// A stylised response curve in a ring beside the word mark: what the
// profiler measures and matches.
void drawLogo (juce::Image& image, float scale)
{
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    const float left = wizardLogoHiddenWidth + 10.0f;
    const juce::Rectangle<float> ring (left, 7.0f, 30.0f, 30.0f);

    g.setColour (signal.withAlpha (0.9f));
    g.drawEllipse (ring.reduced (1.0f), 1.6f);
    juce::Path curve;
    for (int i = 0; i <= 40; ++i)
    {
        const float t = (float) i / 40.0f;
        const float x = ring.getX() + 5.0f + 20.0f * t;
        // A low hump, a dip and a presence peak, as a guitar amp measures.
        const float y = ring.getCentreY() + 5.0f * std::sin (t * 2.0f * pi) * (1.0f - 0.4f * t)
                        - 4.0f * std::exp (-std::pow ((t - 0.78f) / 0.08f, 2.0f));
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    g.setColour (juce::Colours::white);
    g.strokePath (curve, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const float textX = ring.getRight() + 10.0f;
    auto word = textPath ("VEXIL", font (typefaces().displayBlack, 20.0f, 0.10f), { 0.0f, 0.0f });
    const auto wb = word.getBounds();
    // The text is laid out at the origin and then moved by its measured bounds, so its visible
    // edge sits at textX. The 22 is the ring's vertical centre, 7 + 15.
    word.applyTransform (juce::AffineTransform::translation (textX - wb.getX(), 22.0f - wb.getCentreY()));
    drawShadow (g, word, scale, 1.5f, 0.0f, 1.0f, juce::Colour (0xc0000000));
    const auto b = word.getBounds();
    juce::ColourGradient chrome (juce::Colour (0xffffffff), 0.0f, b.getY(), juce::Colour (0xffa9b0ba), 0.0f,
                                 b.getBottom(), false);
    g.setGradientFill (chrome);
    g.fillPath (word);

    auto sub = textPath ("AMP PROFILER", font (typefaces().semibold, 11.0f, 0.18f), { 0.0f, 0.0f });
    const auto sb = sub.getBounds();
    // Aligning the bottoms puts both texts on one baseline, as they are all capitals.
    sub.applyTransform (juce::AffineTransform::translation (b.getRight() + 9.0f - sb.getX(), b.getBottom() - sb.getBottom()));
    g.setColour (signal);
    g.fillPath (sub);
}
} // namespace

void makeProfilingArt (Folder& product)
{
    Picture logo;
    logo.name = "Wizard/vexil_profiler_logo.png";
    for (int s = 0; s < 2; ++s)
    {
        logo.images[s] = makeImage ((int) std::lround (wizardLogoWidth * scales[s]),
                                    (int) std::lround (wizardLogoHeight * scales[s]));
        drawLogo (logo.images[s], scales[s]);
    }
    // push_back stores a copy, so both images must be in place before it.
    product.pictures.push_back (logo);
}
} // namespace artgen
