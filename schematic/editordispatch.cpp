/*
 * Keeps one table for the whole program that maps an element's kind number to the function that
 * opens its editor. The table starts out as the built-in set; a lookup hands out a copy of an
 * entry, while replacing, removing or restoring entries changes the table that later lookups see.
 */
#include "schematic/editordispatch.h"

#include "schematic/circuitpanel.h"
#include "schematic/editors/modelchoosers.h"
#include "schematic/editors/tweakcapacitor.h"
#include "schematic/editors/tweakresistor.h"
#include "schematic/editors/tweaksourcecode.h"
#include "schematic/editors/valueeditoropeners.h"

#include <map>

namespace schematic
{
namespace
{
// An editor built for (circuit, element name, host, the panel as listener);
// it shows itself over the host and owns itself until it closes.
template <class Editor>
EditorOpener openerOf()
{
    return [] (circuitpanel& panel, const SchematicElement& element) {
        new Editor (panel.getCircuit(), element.name, panel.getHostComponent(), &panel);
    };
}

std::map<int, EditorOpener> builtInOpeners()
{
    using Kind = SchematicElement::Kind;
    std::map<int, EditorOpener> table;
    table[Kind::res] = openerOf<tweak_resistor>();
    table[Kind::rAdjustable] = openerOf<tweak_resistor>();
    table[Kind::rPot] = openerOf<tweak_resistor>();
    table[Kind::cap] = openerOf<tweak_capacitor>();
    table[Kind::diode] = openerOf<tweak_diode>();
    table[Kind::triode] = openerOf<tweak_triode>();
    table[Kind::tetrode] = openerOf<tweak_tetrode>();
    table[Kind::opamp] = openerOf<tweak_opamp>();
    // The exposed values, the filters and the transformation.
    addValueEditorOpeners (table);
    // Takes no element name: this editor works on the circuit as a whole, so the element is
    // ignored.
    table[Kind::tweakSourceCode] = [] (circuitpanel& panel, const SchematicElement&) {
        new tweak_sourcecode (panel.getCircuit(), panel.getHostComponent(), &panel);
    };
    return table;
}

std::map<int, EditorOpener>& openers()
{
    // Built at the first call, so it does not depend on the order in which static objects of
    // different source files are initialised.
    static std::map<int, EditorOpener> table = builtInOpeners();
    return table;
}
} // namespace

EditorOpener getEditorOpener (int kind)
{
    const auto& table = openers();
    const auto found = table.find (kind);
    // The copy stays usable even if the entry is replaced afterwards. An unknown kind gives an
    // empty function, which the caller must test, since calling one throws.
    return found != table.end() ? found->second : EditorOpener {};
}

void setEditorOpener (int kind, EditorOpener opener)
{
    if (opener)
        openers()[kind] = std::move (opener);
    else
        openers().erase (kind);
}

void restoreEditorOpeners()
{
    // Assigns the whole map, so openers set for kinds outside the built-in table disappear too.
    openers() = builtInOpeners();
}
} // namespace schematic
