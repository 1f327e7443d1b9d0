#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The cloning wizard's first pages' pictures, as SVG in the cloning
// program's folder (gui/TG). The page pictures are 750 wide, the page's own
// width, and are drawn 20 px below the page's top, so a picture's y is the
// page's y less 20:
//   - "wiz_welcome.svg": the title, what a run does, the chain from guitar
//     to clone and the steps of the wizard, above the start button;
//   - "wiz_type_main.svg": the Type page's question and its two section
//     titles;
//   - "wiz_type_stack.svg", "wiz_type_pre.svg", "wiz_type_stomp.svg",
//     "wiz_type_guitar.svg", "wiz_type_bass.svg": the Type page's 130 x 130
//     picture buttons, an icon over a caption on a clear ground (the button
//     draws its own fill and outline);
//   - "wiz_match.svg": the Match page's title, instruction and the panel
//     behind its sliders.
// Text is laid out here as outlines, so the pictures need no typefaces.
void makeStartPagesArt (Folder& product);
} // namespace artgen
