#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The editor's own art, into gui/Q5:
//   - the pedal view's floor, pedalboard (end caps, top tile, front lip, its
//     drop shadow), the vignette round the visible area, the light pool and
//     the caution chock;
//   - the insertion glows "insertpedal_glow.png" (tall) and
//     "insertrack_glow.png" (wide);
//   - the add-module button in four states, the picker's search icon (SVG)
//     and its cancel button in three states, under "ImageButton/";
//   - the title bar: "titlegui.xml" with its background and button images.
void makeEditorArt (Folder& product);

// The cloning program's own title-bar word mark (into gui/TG, read before
// the simulator's product art).
void makeCloningProgramArt (Folder& product);

// "pedal_thumb.png" and "rack_thumb.png" of every bundled module (into
// modules/<module>/): its panels as previewPanels composes them, reduced.
// Needs the faces (makeFaces) and the shared controls.
void makeThumbnails (Catalogue& catalogue, const juce::File& modulesFolder);

// For people: the pedal view with a few pedals on the board and the title
// bar as it is laid out, at scale 1 and 2.
std::vector<std::pair<juce::String, juce::Image>> previewEditor (const Folder& product);

// Layout of the title bar at scale 1 (the panel is this size).
constexpr int titleBarWidth = 750;
constexpr int titleBarHeight = 80;
} // namespace artgen
