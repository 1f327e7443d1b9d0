#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The Routing page's pictures in the cloning program's folder (gui/TG), in
// the page's own coordinates less the 20 units the page draws them down:
//   - "wiz_connect_stack.svg", "wiz_connect_pre.svg", "wiz_connect_stomp.svg"
//     and "wiz_connect_software.svg" (750 x 500): the title, the device on
//     the left with its two cables, and the audio interface's panel with the
//     captions of the lists the page lays over it;
//   - "wiz_instrument_guitar.svg" and "wiz_instrument_bass.svg" (70 x 195),
//     the instrument the page draws beside its input.
void makeConnectPageArt (Folder& product);
} // namespace artgen
