#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The Clone and Refine pages' pictures in the cloning program's folder:
//   - "wiz_clone_stack.svg", "wiz_clone_pre.svg", "wiz_clone_stomp.svg"
//     (700 x 330): the device under test between the two level meters, with
//     the send and return cables; the page stands its meters on the bottom
//     edge at the wells drawn here;
//   - "wiz_refine.svg" (700 x 480): the panels behind the two switches and
//     the two columns of sliders.
void makeClonePageArt (Folder& product);
} // namespace artgen
