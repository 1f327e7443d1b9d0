#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The super-clone wizard's page images in the cloning program's folder
// (gui/TG), each 750 wide and drawn from the top of its page 20 px down:
// "wiz_sc_assembler_welcome.svg", "wiz_sc_assembler_assemble.svg",
// "wiz_sc_assembler_volume.svg" (which asks the page's question) and
// "wiz_sc_assembler_save.svg". Texts are outlines, so they need no font.
void makeSuperCloneWizardPageArt (Folder& product);
} // namespace artgen
