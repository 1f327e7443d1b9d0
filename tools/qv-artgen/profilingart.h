#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The profiling feature's art, into the product folder (gui/Q5):
//   - "Wizard/vexil_profiler_logo.png", the 301 x 44 logo the amp profiler's
//     wizard draws at the left of its step strip (from x -40, so the word
//     mark starts clear of the part that is cut off).
// The wizard's target selector is a filmstrip of the shared controls
// (makeControls).
void makeProfilingArt (Folder& product);

constexpr float wizardLogoWidth = 301.0f;
constexpr float wizardLogoHeight = 44.0f;
// The part of the logo the wizard's strip leaves outside the page.
constexpr float wizardLogoHiddenWidth = 40.0f;
} // namespace artgen
