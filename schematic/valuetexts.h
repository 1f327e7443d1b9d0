#pragma once

#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/diodemodels.h"

#include <juce_core/juce_core.h>

// The readable texts of netlist component values that the circuit panels and
// the component editors show, and the conversions from what a circuit stores
// to component codes. Every conversion goes through componentcode, which
// turns NaN, infinities and out-of-range values into valid codes, so that a
// corrupt preset value can never stall the message thread.
namespace schematic
{
// "4.70 kOhm": two decimals, then "k" from 1000 and "M" from 1e6 ohms.
juce::String formatResistance (const componentcode& code);

// "4.70 nFarad": "u" from 1e-6, "n" from 1e-9 farads and "p" below that, so
// that capacitances under 1 pF (a 1 pF part trimmed down) still read as
// what they are rather than "0.00 Farad".
juce::String formatCapacitance (const componentcode& code);

// The result label of the resistor editor and the value text of the panel:
// the same formatting on a value in ohms.
juce::String formatOhms (double ohms);
juce::String formatFarads (double farads);

// A 32-bit integer var is a capacitor code as it stands; a floating-point
// var is a capacitance in farads; anything else is 1 nF. Byte 0 (the series,
// which capacitors do not use) is left as 'base' has it.
componentcode capacitorCodeFromVar (const juce::var& value, componentcode base = componentcode::fromBits (0));

// The nearest E24 value to a capacitance in farads (ties go up, a mantissa
// above 9.1 becomes 10 of its decade). With randomDeviation the deviation is
// drawn from -100..99, otherwise it is 0.
componentcode capacitorCodeFromValue (double farads, bool randomDeviation, componentcode base = componentcode::fromBits (0));

// A deviation drawn evenly from -100..99: the "!?" buttons of the editors.
int randomDeviation();

// The built-in diode row whose model name equals name ignoring case (a
// stored "redled1" is still the red LED), with the 1N4148 standing for its
// twin 1N914 as in the netlist engine. The engine's own lookup stays exact:
// it names the model on the simulator deck.
const diodemodel* findDiodeModelByName (const juce::String& name);

// The row at index 0..3, null for any other index.
const diodemodel* diodeModelByIndex (int index);
} // namespace schematic
