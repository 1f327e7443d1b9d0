/*
 * Turns a constant stage table into the definition the netlist engine works from, and declares the
 * stage's switches as circuit parameters. tubestage::loadNetlist runs it through defineNetlist and
 * calls finishDefinition straight afterwards, so the definition has to be complete on return.
 */
#include "circuits/tubes/tubestage.h"

#include "circuits/netlist/netlistlibrary.h"

namespace qv
{
// Rows, switches and pairs are appended and nothing is cleared first, so a second run on the same
// definition would duplicate them.
void writeTubeStageDefinition(const tubestagetable& table, spicedefinition& definition, II_circuit& circuit)
{
    // A type missing from the library keeps empty texts; the analyses then
    // report the empty decks instead of the stage failing to load.
    if (const netlisttexts* texts = netlistlibrary::get().find(table.typeName))
    {
        definition.netlistText[spicedefinition::acNetlist] = texts->full;
        // The operating point is a steady state in which capacitors carry no current, hence its
        // deck takes the text without them.
        definition.netlistText[spicedefinition::dcNetlist] = texts->dc;
        definition.netlistText[spicedefinition::opNetlist] = texts->capacitorFree;
    }

    for (const auto& r : table.rows)
    {
        spicecomponent row;
        row.name = r.name;
        row.value = r.value;
        row.text = r.text;
        row.taper = r.taper;
        definition.components.push_back(row);
    }

    definition.bInputA = table.hasInA ? 1 : 0;
    definition.bInputB = table.hasInB ? 1 : 0;
    definition.bOutputA = table.hasOutA ? 1 : 0;
    definition.bOutputB = table.hasOutB ? 1 : 0;
    definition.bOutputC = table.hasOutC ? 1 : 0;
    definition.bOutputD = table.hasOutD ? 1 : 0;
    definition.bOutputE = table.hasOutE ? 1 : 0;
    // The direct inputs travel under different names from here on: A becomes flag 1, B flag 2.
    definition.bKernelFlag1 = table.hasDirectInA ? 1 : 0;
    definition.bKernelFlag2 = table.hasDirectInB ? 1 : 0;
    for (const char* option : table.analysisOptions)
        definition.analysisOptions.add(option);

    definition.kind = table.kind;

    for (const char* pin : table.outputPins)
        definition.outputPins.add(pin);
    for (const char* pin : table.inputPins)
        definition.inputPins.add(pin);

    for (const auto& p : table.nodePairs)
        definition.nodeAliases.emplace_back(p.first, p.second);

    for (const auto& s : table.switches)
    {
        spiceswitch row = spiceswitch::make(s.name, s.positions[0], s.positions[1], s.positions[2], s.positions[3]);
        // -1 lies outside the positions 0 to 3, so the row starts with none selected.
        row.currentPosition = -1;
        definition.switches.push_back(row);
        // With a default of 2 and a stored 1, the parameter stays at 1.
        circuit.addParameter(s.name, s.defaultPosition, false);
    }

    definition.bVaryComponents = table.jitterAlways ? 1 : 0;
    definition.bOutzFollowsParameters = table.controlsChangeOutZ ? 1 : 0;

    // Parameter first, input pin second; both are plain strings, so a swapped pair would still
    // compile.
    for (const auto& p : table.parameterPins)
        definition.parameterPins.emplace_back(p.first, p.second);
}
} // namespace qv
