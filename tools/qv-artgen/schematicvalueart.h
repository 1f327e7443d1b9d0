#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The pictures of the schematic's value editors, into the product folder
// (gui/Q5), where module archives find them through their fallback:
//   - "typethumbnail_int.png", "typethumbnail_float.png",
//     "typethumbnail_text.png", "typethumbnail_memoryblock.png": 48 x 48
//     tiles that show a parameter's value type beside its description;
//   - "parametertransformation.png": the 24 x 24 f(x) mark of a "Value
//     transformation:" row (drawn faded by its button).
void makeSchematicValueArt (Folder& product);

constexpr int typeThumbnailSize = 48;
constexpr int transformationIconSize = 24;
} // namespace artgen
