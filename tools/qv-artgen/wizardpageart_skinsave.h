#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The page pictures of the wizards' Skin and Save pages, in the cloning
// program's folder (gui/TG), as SVG drawn over the pages' own widgets (the
// page draws its picture 20 px below its top, centred):
//   - "wiz_skin.svg" and "wiz_sc_assembler_skin.svg": the step, a title and
//     a hint above a well that frames the skin grid's scrolling area;
//   - "wiz_save.svg": the step, a title and a hint, a panel behind the name
//     and capture fields and a clone file's emblem beside it.
// Lettering is laid out as outlines, so the pictures need no typeface.
void makeSkinSavePageArt (Folder& product);
} // namespace artgen
