#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The cloning wizard's art in the cloning program's folder (gui/TG):
//   - "TonegraftWizardBackground.png", the full-width picture behind the
//     wizard pages: a dark floor with a teal glow and the traces of a test
//     signal passing through a device, quiet enough for pages over it;
//   - "loading-ring.svg", the busy ring the Clone page spins (370 x 370, read
//     at half size and drawn at 0.4 of that, centred on a 70 px disc).
void makeWizardArt (Folder& product);

// The busy ring's SVG text.
juce::String loadingRingSvg();
} // namespace artgen
