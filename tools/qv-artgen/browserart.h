#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The preset and bank browser's art.
//
// Into the product folder (gui/Q5), beside the title bar:
//   - "presetmanager_panel.xml": the browser dialog's panel (its width; the
//     dialog adds the search field and the list's viewport itself);
//   - the strips' descriptions "bankstrip.xml", "bankstrip_loadonly.xml",
//     "bankstrip_searchfilter.xml", "presetstrip.xml",
//     "presetstrip_loadonly.xml" and "presetstrip_salibrary.xml";
//   - the filmstrips of the strips' buttons under "Browser/" (normal, hover
//     and pressed or on).
// Into the shared folder (gui/shared), where the look-and-feel and the
// browser's own buttons look:
//   - the icons "SVG/CreateIcon.svg", "SVG/ImportIcon.svg" and
//     "SVG/SaveIcon.svg", drawn in black for their buttons to recolour;
//   - the check-box images "SVG/ToggleButtonGreenOn.png" and
//     "SVG/ToggleButtonGreenOff.png".
void makeBrowserArt (Folder& product, Folder& shared);

// Layout of the browser at scale 1. The list is the panel's width less 12
// and every strip is 10 narrower than the list; the strips' controls stay
// clear of the last 22 pixels so that they fit at GUI scales from 0.5 up,
// where those margins do not grow with the strips.
constexpr int browserPanelWidth = 640;
constexpr int browserStripWidth = browserPanelWidth - 12 - 10;
constexpr int browserStripHeight = 30;
} // namespace artgen
