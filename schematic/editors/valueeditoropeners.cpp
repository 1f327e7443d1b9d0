#include "schematic/editors/valueeditoropeners.h"

#include "schematic/circuitpanel.h"
#include "schematic/editors/exposedvalueeditor.h"
#include "schematic/editors/filtereditor.h"
#include "schematic/editors/transformationeditors.h"

namespace schematic
{
namespace
{
// The dialogs belong to their overlays from construction on.
EditorOpener exposedValue (int valueType, const char* caption)
{
    return [valueType, caption] (circuitpanel& panel, const SchematicElement& element) {
        if (auto* circuit = panel.getCircuit())
            new exposedvalue_popup_expanded (circuit, element.name, panel.getHostComponent(), &panel, valueType,
                                             caption);
    };
}

EditorOpener filter (int variant, const char* caption)
{
    return [variant, caption] (circuitpanel& panel, const SchematicElement& element) {
        if (auto* circuit = panel.getCircuit())
            new tweak_genfilter (circuit, element.name, panel.getHostComponent(), &panel, variant,
                                 panel.getExposedValueIcon(), caption);
    };
}
} // namespace

void addValueEditorOpeners (std::map<int, EditorOpener>& table)
{
    table[SchematicElement::exposedMemoryBlock] = exposedValue (exposedvalue_popup_expanded::memoryBlockValue,
                                                                "Tweak MemoryBlock map");
    table[SchematicElement::exposedInteger] = exposedValue (exposedvalue_popup_expanded::integerValue,
                                                            "Tweak integer value");
    table[SchematicElement::exposedFloat] = exposedValue (exposedvalue_popup_expanded::floatValue,
                                                          "Tweak decimal value");
    table[SchematicElement::exposedString] = exposedValue (exposedvalue_popup_expanded::textValue,
                                                           "Tweak text value");
    table[SchematicElement::tweakParameterTransform] = [] (circuitpanel& panel, const SchematicElement& element) {
        if (auto* circuit = panel.getCircuit())
            new tweak_parameter_transformation (circuit, element.name, panel.getHostComponent(), &panel,
                                                "Define an internal parameter transform");
    };
    table[SchematicElement::tweakGenfilter2nd] = filter (2, "Tweak 2nd order filter");
    table[SchematicElement::tweakGenfilter1st] = filter (1, "Tweak 1st order filter");
}
} // namespace schematic
