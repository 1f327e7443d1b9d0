#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

// One row of a netlist circuit's component table.
struct spicecomponent
{
    juce::String name;  // "R3", "C21", "RPOT_TREBLE", "POSITION_RPOT_TREBLE", "<gm.v1a>", "V1a", ...
    double value = 0.0; // default in ohms, farads, volts or a plain number
    juce::String text;  // expression of a derived row "<...>", model name of an instance row
    double taper = 0.0; // potentiometer taper number, 0 otherwise
    double extra1 = 0.0, extra2 = 0.0, extra3 = 0.0;
};

// A switch parameter and, per position 0..3, the elements left out of every
// deck while the switch stands there. An entry beginning "X" or "U" names a
// potentiometer instance and covers both of its halves.
struct spiceswitch
{
    juce::String name; // "SWITCH_..."
    juce::StringArray positions[4];
    std::int32_t currentPosition = 0;

    // Builds a row from blank-separated element lists.
    static spiceswitch make(const juce::String& name, const juce::String& position0,
                            const juce::String& position1 = {}, const juce::String& position2 = {},
                            const juce::String& position3 = {});
};

using spicenamedvalues = std::vector<std::pair<juce::String, double>>;
using spicenamepairs = std::vector<std::pair<juce::String, juce::String>>;

// The definition of one netlist model: its three netlist texts, component and
// switch rows, pins and flags.
struct spicedefinition
{
    enum
    {
        acNetlist = 0,      // with the AC sources VA / VB
        dcNetlist = 1,      // ends with the DC sweep card
        opNetlist = 2       // without capacitors
    };

    juce::StringArray netlistLines[3];
    juce::String netlistText[3];

    spicenamepairs parameterPins; // (parameter name, input pin name)
    std::vector<spiceswitch> switches;
    std::vector<spicecomponent> components;
    spicenamedvalues derivedValues; // "<x>" rows evaluated, stored under x

    std::uint8_t bInputA = 0, bInputB = 0, bOutputA = 0, bOutputB = 0;
    std::uint8_t bOutputC = 0, bOutputD = 0, bOutputE = 0, bNonlinear = 0;
    std::uint8_t bKernelFlag1 = 0, bKernelFlag2 = 0, bVaryComponents = 0, bOutzFollowsParameters = 0;

    juce::StringArray inputPins, outputPins;
    spicenamepairs nodeAliases;
    std::int32_t kind = 0;
    juce::StringArray analysisOptions;
    std::uint64_t acDeckHash[2] = { 0, 0 };

    // The pin paired with a parameter name (ignoring case), "" when none.
    juce::String findParameterPin(const juce::String& parameterName) const;

    // The first component row of that name (ignoring case), or null.
    const spicecomponent* findComponent(const juce::String& name) const;

    // Splits the three texts into their line lists (at line feeds; a carriage
    // return before a line feed is dropped, the empty piece after the final
    // line feed too).
    void splitNetlistTexts();
};
