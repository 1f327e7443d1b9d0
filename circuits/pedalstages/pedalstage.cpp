/*
 * Turns the constant data of a pedal stage into the definition the netlist engine works on. Texts
 * are looked up by type name; rows, switches, pairs, flags and pins are copied from the data.
 */
#include "circuits/pedalstages/pedalstage.h"

#include "circuits/framework/showalert.h"
#include "circuits/netlist/netlistlibrary.h"

namespace qv
{
namespace
{
// Splits a blank-separated list, reading null as an empty one. Dropping empty pieces keeps a
// doubled blank from becoming a nameless pin.
juce::StringArray words(const char* text)
{
    juce::StringArray a;
    a.addTokens(juce::String(text != nullptr ? text : ""), " ", "");
    a.removeEmptyStrings();
    return a;
}
} // namespace

// Expects a fresh definition: texts, flags and kind are assigned, but rows, switches, pairs and
// pins are appended, so a second call would double them.
void definePedalStage(const pedalstagedata& data, spicedefinition& d, II_circuit& circuit)
{
    if (const netlisttexts* texts = netlistlibrary::get().find(data.typeName))
    {
        d.netlistText[spicedefinition::acNetlist] = texts->full;
        d.netlistText[spicedefinition::dcNetlist] = texts->dc;
        d.netlistText[spicedefinition::opNetlist] = texts->capacitorFree;
    }
    else
        showAlert("The netlist library holds no texts for the circuit type " + juce::String(data.typeName)
                  + "; it will stay silent.");

    for (const auto& r : data.rows)
    {
        spicecomponent c;
        c.name = r.name;
        c.value = r.value;
        c.text = r.text != nullptr ? r.text : "";
        c.taper = r.taper;
        d.components.push_back(c);
    }

    for (const auto& s : data.switches)
    {
        spiceswitch entry = spiceswitch::make(s.name, s.positions[0] != nullptr ? s.positions[0] : "",
                                              s.positions[1] != nullptr ? s.positions[1] : "",
                                              s.positions[2] != nullptr ? s.positions[2] : "",
                                              s.positions[3] != nullptr ? s.positions[3] : "");
        // Positions count from 0 to 3, so -1 matches none of them yet.
        entry.currentPosition = -1;
        d.switches.push_back(entry);
        circuit.addParameter(s.name, s.defaultPosition, false);
    }

    d.parameterPins.insert(d.parameterPins.end(), data.parameterPins.begin(), data.parameterPins.end());
    d.nodeAliases.insert(d.nodeAliases.end(), data.nodePairs.begin(), data.nodePairs.end());

    // Reduces a masked bit to 0 or 1. InA | OutA is 1 + 4 = 5: testing OutA gives 5 & 4 = 4 and so
    // 1, testing InB gives 5 & 2 = 0.
    const auto flag = [&](unsigned bit) -> std::uint8_t { return (data.flags & bit) != 0 ? 1 : 0; };
    d.bInputA = flag(stageflag::InA);
    d.bInputB = flag(stageflag::InB);
    d.bOutputA = flag(stageflag::OutA);
    d.bOutputB = flag(stageflag::OutB);
    d.bOutputC = flag(stageflag::OutC);
    d.bOutputD = flag(stageflag::OutD);
    d.bOutputE = flag(stageflag::OutE);
    d.bKernelFlag1 = flag(stageflag::kernelVariant1);
    d.bKernelFlag2 = flag(stageflag::kernelVariant2);
    d.bVaryComponents = flag(stageflag::toleranceSpread);
    d.bOutzFollowsParameters = flag(stageflag::impedanceNotify);
    d.kind = data.kind;

    d.outputPins.addArray(words(data.outputPins));
    d.inputPins.addArray(words(data.inputPins));
    d.analysisOptions.addArray(words(data.extraTexts));
}
} // namespace qv
