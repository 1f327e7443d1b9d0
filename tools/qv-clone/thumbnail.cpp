/*
 * Paints an amplifier front, 128 x 96 pixels, from the five colours it is handed. The shapes go
 * down from back to front, so the order of the fills decides what stays visible.
 */
#include "thumbnail.h"

#include <cmath>

namespace qvclone
{
juce::Image drawCloneThumbnail (const CloneFace& d)
{
    // The last argument clears the image to transparent, so the area outside the cabinet's rounded
    // corners stays see-through.
    juce::Image image (juce::Image::ARGB, 128, 96, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> cabinet (4.0f, 8.0f, 120.0f, 84.0f);
    g.setColour (d.body);
    g.fillRoundedRectangle (cabinet, 8.0f);
    g.setColour (d.body.darker (0.6f));
    g.drawRoundedRectangle (cabinet.reduced (0.5f), 8.0f, 1.0f);
    // The handle on top.
    g.setColour (d.body.darker (0.4f));
    g.fillRoundedRectangle (44.0f, 2.0f, 40.0f, 8.0f, 3.0f);

    // Control panel with its knobs, the logo bar between.
    const juce::Rectangle<float> panel (10.0f, 14.0f, 108.0f, 22.0f);
    g.setColour (d.panel);
    g.fillRoundedRectangle (panel, 3.0f);
    for (int k = 0; k < 6; ++k)
    {
        // The centres run from 20 to 108; with a radius of 6 the knobs cover 14 to 114, inside the
        // panel's 10 to 118.
        const float cx = 20.0f + 17.6f * static_cast<float> (k), cy = 25.0f;
        g.setColour (d.knob);
        g.fillEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f);
        g.setColour (d.knob.contrasting (0.8f));
        const float a = -2.3f + 0.9f * static_cast<float> (k);
        g.drawLine (cx, cy, cx + 5.0f * std::sin (a), cy - 5.0f * std::cos (a), 1.4f);
    }

    // Speaker grille cloth with its weave.
    const juce::Rectangle<float> grille (10.0f, 40.0f, 108.0f, 46.0f);
    g.setColour (d.grille);
    g.fillRoundedRectangle (grille, 4.0f);
    g.saveState();
    g.reduceClipRegion (grille.toNearestInt());
    g.setColour (d.grille.darker (0.35f));
    // Starting at -50 the first strokes end at -4, left of the cloth, so the weave has no bare
    // corner; the clip cuts off the overrun.
    for (float x = -50.0f; x < 130.0f; x += 5.0f)
    {
        g.drawLine (x, 86.0f, x + 46.0f, 40.0f, 0.8f);
        g.drawLine (x, 40.0f, x + 46.0f, 86.0f, 0.8f);
    }
    g.restoreState();
    // The logo plate.
    g.setColour (d.trim);
    g.fillRoundedRectangle (46.0f, 44.0f, 36.0f, 8.0f, 2.0f);
    g.setColour (d.trim.darker (0.5f));
    g.drawRoundedRectangle (46.0f, 44.0f, 36.0f, 8.0f, 2.0f, 0.8f);
    return image;
}
} // namespace qvclone
