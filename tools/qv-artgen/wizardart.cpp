#include "tools/qv-artgen/wizardart.h"
#include "tools/qv-artgen/wizardpageart_titlebar.h"

#include "tools/qv-artgen/wizardpageart_superclone.h"
#include "tools/qv-artgen/wizardpageart_skinsave.h"
#include "tools/qv-artgen/wizardpageart_clone.h"
#include "tools/qv-artgen/wizardpageart_start.h"
#include "tools/qv-artgen/wizardpageart_connect.h"

#include <cmath>

namespace artgen
{
namespace
{
constexpr float backgroundW = 1200.0f, backgroundH = 800.0f;

// The widgets' palette (tonegraft/wizard/wizardwidgets.h).
const juce::Colour floorTop (0xFF16161F), floorBottom (0xFF0A0A0E);
const juce::Colour teal (0xFF08D8B0);

// One trace across the picture: a sum of sines whose amplitude swells towards
// the middle, as a stimulus sweep looks on a scope.
juce::Path trace (float baseline, float amplitude, float cycles, float phase, float drift)
{
    juce::Path p;
    const int steps = 600;
    for (int i = 0; i <= steps; ++i)
    {
        const float u = (float) i / (float) steps;
        const float x = u * backgroundW;
        const float envelope = std::sin (u * pi) * (0.35f + 0.65f * std::sin (u * pi * 0.5f + drift));
        const float y = baseline
                        + amplitude * envelope
                              * (std::sin (u * cycles * 2.0f * pi + phase)
                                 + 0.3f * std::sin (u * cycles * 5.1f * pi + phase * 1.7f));
        if (i == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    return p;
}

void drawBackground (juce::Image& image, float scale)
{
    Canvas canvas (image, scale);
    auto& g = canvas.g;
    g.setGradientFill (juce::ColourGradient (floorTop, 0.0f, 0.0f, floorBottom, 0.0f, backgroundH, false));
    g.fillRect (0.0f, 0.0f, backgroundW, backgroundH);

    // A wide glow behind the page area and a smaller one low on the right.
    {
        juce::ColourGradient glow (teal.withAlpha (0.16f), backgroundW * 0.5f, backgroundH * 0.28f,
                                   teal.withAlpha (0.0f), backgroundW * 0.5f + 520.0f, backgroundH * 0.28f, true);
        g.setGradientFill (glow);
        g.fillRect (0.0f, 0.0f, backgroundW, backgroundH);
        juce::ColourGradient low (teal.withAlpha (0.07f), backgroundW * 0.82f, backgroundH * 0.9f,
                                  teal.withAlpha (0.0f), backgroundW * 0.82f + 300.0f, backgroundH * 0.9f, true);
        g.setGradientFill (low);
        g.fillRect (0.0f, 0.0f, backgroundW, backgroundH);
    }

    // A faint measurement grid.
    g.setColour (juce::Colours::white.withAlpha (0.025f));
    for (float x = 0.0f; x <= backgroundW; x += 40.0f)
        g.drawLine (x, 0.0f, x, backgroundH, 1.0f);
    for (float y = 0.0f; y <= backgroundH; y += 40.0f)
        g.drawLine (0.0f, y, backgroundW, y, 1.0f);

    // Traces: many faint ones and a brighter lead with a soft halo.
    for (int i = 0; i < 9; ++i)
    {
        const float k = (float) i / 8.0f;
        const auto path = trace (backgroundH * (0.62f + 0.05f * k), 40.0f + 55.0f * k, 2.5f + 1.2f * k,
                                 0.7f * (float) i, 0.4f * (float) i);
        g.setColour (teal.withAlpha (0.05f + 0.04f * (1.0f - k)));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
    const auto lead = trace (backgroundH * 0.66f, 70.0f, 3.0f, 0.3f, 0.2f);
    g.setColour (teal.withAlpha (0.05f));
    g.strokePath (lead, juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (teal.withAlpha (0.10f));
    g.strokePath (lead, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (teal.withAlpha (0.45f));
    g.strokePath (lead, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // A vignette keeps the edges quiet.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, backgroundW * 0.5f, backgroundH * 0.45f,
                                   juce::Colours::black.withAlpha (0.55f), 0.0f, 0.0f, true);
    g.setGradientFill (vignette);
    g.fillRect (0.0f, 0.0f, backgroundW, backgroundH);
}
} // namespace

juce::String loadingRingSvg()
{
    // A dim track and a three-quarter teal arc that brightens towards its
    // head; the reader spins the picture.
    const float c = 185.0f, r = 150.0f;
    auto point = [&] (float degrees) {
        const float a = degrees * pi / 180.0f;
        return juce::String (c + r * std::sin (a), 2) + " " + juce::String (c - r * std::cos (a), 2);
    };
    juce::String svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"370\" height=\"370\" viewBox=\"0 0 370 370\">\n"
        // An invisible square keeps the picture's bounds at the whole box, so
        // that it turns about the ring's centre.
        << "  <rect x=\"0\" y=\"0\" width=\"370\" height=\"370\" fill=\"#000000\" fill-opacity=\"0\"/>\n"
        << "  <circle cx=\"185\" cy=\"185\" r=\"150\" fill=\"none\" stroke=\"#393B40\" stroke-width=\"22\"/>\n";
    // The arc in four pieces of rising opacity, the last with a round head.
    const float starts[] = { 0.0f, 70.0f, 140.0f, 210.0f };
    const float opacities[] = { 0.25f, 0.5f, 0.75f, 1.0f };
    for (int i = 0; i < 4; ++i)
    {
        const float a0 = starts[i], a1 = (i < 3 ? starts[i + 1] : 270.0f);
        svg << "  <path d=\"M " << point (a0) << " A 150 150 0 0 1 " << point (a1)
            << "\" fill=\"none\" stroke=\"#08D8B0\" stroke-opacity=\"" << juce::String (opacities[i], 2)
            << "\" stroke-width=\"22\" stroke-linecap=\"" << (i == 3 ? "round" : "butt") << "\"/>\n";
    }
    svg << "  <circle cx=\"" << point (270.0f).upToFirstOccurrenceOf (" ", false, false) << "\" cy=\""
        << point (270.0f).fromFirstOccurrenceOf (" ", false, false)
        << "\" r=\"6\" fill=\"#FFFFFF\" fill-opacity=\"0.85\"/>\n"
        << "</svg>\n";
    return svg;
}

void makeWizardArt (Folder& product)
{
    Picture background;
    background.name = "TonegraftWizardBackground.png";
    for (int s = 0; s < 2; ++s)
    {
        background.images[s] = makeImage ((int) (backgroundW * scales[s]), (int) (backgroundH * scales[s]));
        drawBackground (background.images[s], scales[s]);
    }
    product.pictures.push_back (background);
    product.texts.push_back ({ "loading-ring.svg", loadingRingSvg() });
    makeSuperCloneWizardPageArt (product);
    makeSkinSavePageArt (product);
    makeClonePageArt (product);
    makeStartPagesArt (product);
    makeCloningTitleBarArt (product);
    makeConnectPageArt (product);
}
} // namespace artgen
