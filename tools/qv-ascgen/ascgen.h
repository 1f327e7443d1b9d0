#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

// The schematic drawings of the netlist circuits: one LTspice-format ".asc"
// per netlist circuit type, laid out from the type's full netlist text so
// that it reads from the input pins on the left to the output pins on the
// right, each drawn part named after the circuit parameter it stands for.
namespace qvascgen
{
// A symbol as the drawings use it: its upright size and where its leads end
// on its edge, pin 1 first. Read from the symbol's SVG, whose leads are the
// lines with the ids "pin1", "pin2"... starting on the edge.
struct symbol
{
    int width = 0, height = 0;
    std::vector<juce::Point<int>> pins;
};

using symboltable = std::map<juce::String, symbol>;

// Reads one symbol; false with a reason for a file that is not such an SVG.
bool readSymbol(const juce::File& svg, symbol& out, juce::String& problem);

// Reads every "*.svg" of a folder, keyed by file name without extension.
bool readSymbols(const juce::File& folder, symboltable& out, juce::String& problem);

// Where a point of an upright symbol lands when the symbol is placed at an
// anchor with an LTspice orientation ("R0", "R90", "R180", "R270", "M0",
// "M90", "M180", "M270"), in the way the circuit panel draws it.
juce::Point<int> placePoint(const symbol& s, juce::Point<int> anchor, const juce::String& orientation,
                            juce::Point<int> local);

// One element line of a netlist text, its name and node tokens as written.
struct deckelement
{
    juce::String name;
    juce::StringArray nodes;
    juce::String value; // the tokens after the nodes, joined with blanks
};

// The element lines of a netlist text (comment, dot, continuation and empty
// lines left out).
std::vector<deckelement> readDeckElements(const juce::StringArray& lines);

// What the drawing of one type needs to know of its circuit.
struct circuitfacts
{
    juce::String typeName;
    juce::StringArray netlistLines;       // the full text
    juce::StringArray inputPins, outputPins;
    std::map<juce::String, juce::var> parameters; // stored value of every name the circuit declares
    // The circuit's values that belong to no drawn part (a power stage's
    // transformer settings, a switch, the run-time report): (name, symbol).
    std::vector<std::pair<juce::String, juce::String>> exposed;
};

// The drawing of one type; problems (an element it cannot draw) are added
// to problems and leave the element out.
juce::String drawCircuit(const circuitfacts& facts, const symboltable& symbols, juce::StringArray& problems);

// A picture symbol rendered from its SVG at its own size, as PNG bytes.
juce::MemoryBlock renderPicture(const juce::File& svg);

// Writes every netlist type's drawing and every picture of picturesFolder
// into out. Returns the number of drawings, -1 with a problem text when a
// symbol cannot be read, a file cannot be written or an element cannot be
// drawn.
int makeDrawings(const juce::File& symbolsFolder, const juce::File& picturesFolder, const juce::File& out,
                 juce::String& problem);
} // namespace qvascgen
