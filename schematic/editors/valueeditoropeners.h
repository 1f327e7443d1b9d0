#pragma once

#include "schematic/editordispatch.h"

#include <map>

namespace schematic
{
// The openers of the value kinds of a drawing: the four exposed values
// (exposed value editor of type 0 to 3), the parameter transformation and
// the first- and second-order filters. Each builds its editor for the
// element's name over the panel's host, with the panel as listener; the
// filters' global name buttons take the panel's exposed-value icon.
void addValueEditorOpeners (std::map<int, EditorOpener>& table);
} // namespace schematic
