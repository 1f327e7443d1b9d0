#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

// One drawable item of a circuit panel, read from the circuit's LTspice
// drawing: a wire, a pin, a ground or a component symbol with the circuit
// parameter it stands for, its designator and its value text.
struct SchematicElement
{
    // Element kinds; the codes are stored and compared as they stand.
    enum Kind : int
    {
        none = -1,
        ground = 0,
        wireLine = 1,
        pin = 2,
        res = 3,
        rAdjustable = 4,
        rPot = 5,
        npn = 6,
        pnp = 7,
        cap = 8,
        diode = 9,
        triode = 10,
        tetrode = 11,
        frameRectangle = 12,
        exposedMemoryBlock = 13,
        exposedInteger = 14,
        exposedFloat = 15,
        exposedString = 16,
        exposedTextReport = 17,
        tweakParameterTransform = 18,
        tweakGenfilter2nd = 19,
        tweakGenfilter1st = 20,
        opamp = 21,
        tweakSourceCode = 22,
        diodeBridge = 25,
        sine = 26,
        rectifier = 27,
        transformer = 28,
        inductor = 29,
        njf = 30,
        fixedVoltage = 31
    };

    // Symbols: 4 R0, 5 R90, 6 R180, 7 R270, 8 M0, 9 M90, 10 M180, 11 M270,
    // 3 unknown. Pins: 0 In, 1 Out, 2 ground, 3 plain net label.
    enum Orientation : int
    {
        pinIn = 0,
        pinOut = 1,
        groundPin = 2,
        unknown = 3,
        r0 = 4,
        r90 = 5,
        r180 = 6,
        r270 = 7,
        m0 = 8,
        m90 = 9,
        m180 = 10,
        m270 = 11
    };

    int kind = none;
    int orientation = unknown;
    float x1 = 0.0f, y1 = 0.0f;
    float x2 = 0.0f, y2 = 0.0f;
    juce::String name;
    juce::String label;
    juce::String globalName;
    juce::String valueText;
    juce::String infoText;
    juce::ValueTree properties;
    juce::Rectangle<float> bounds;
    bool hovered = false;
};
