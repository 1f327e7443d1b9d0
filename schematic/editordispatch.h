#pragma once

#include "schematic/schematicelement.h"

#include <functional>

class circuitpanel;

namespace schematic
{
// What a click on a component of a kind opens. The opener builds the
// kind's editor for (circuit, element name, the panel's host component, the
// panel as listener); the editor shows itself over the host and reports to
// the panel when it closes. A kind without an opener opens nothing.
using EditorOpener = std::function<void (circuitpanel& panel, const SchematicElement& element)>;

// The opener of a kind, from the built-in table unless replaced.
EditorOpener getEditorOpener (int kind);
// Replaces (or, with an empty opener, removes) the opener of a kind; for the
// tests, which watch the dispatch without the editors' dialogs.
void setEditorOpener (int kind, EditorOpener opener);
// Puts the built-in table back.
void restoreEditorOpeners();
} // namespace schematic
