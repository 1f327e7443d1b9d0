#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// The start-up values of the 8-bit crusher: its parameters' defaults, the
// model constants they are made from, the nominal rate its settings hold
// until the first prepare, and the eleven rows of bit modes.
struct ZEPH_EightBitCrushDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var driveDb { 6.0 };
    juce::var crushGainDb { 0.0 };
    juce::var threshExpDb { -30.0 };
    juce::var threshCompDb { -20.0 };
    juce::var qLow { 0.7073 };
    juce::var qHigh { 10.0 };
    juce::var qKnob { 0.0 };

    // The parameter defaults; the dB constants become gains in single
    // precision, widened.
    juce::var fDrive;
    juce::var fCrushGain;
    juce::var fMix { 1.0 };
    juce::var fBitPower { 0.7 };
    juce::var fReSample { 1.0 };
    juce::var fAntiAlias { 0.5 };
    juce::var fThreshExp;
    juce::var fThreshComp;
    juce::var fFreq { 20000.0 };
    juce::var fQ;
    int iBitModePreset = 0;
    int iBitMode = 0;
    int iBitThru = 1;
    int iBitMute = 0;
    int iBitInv = 0;
    int iBitPosi = 0;

    // Modes of bits 1 (weight 128) to 8 (weight 1) per row: 0 pass, 1 mute,
    // 2 invert, 3 positive.
    static constexpr int kPresetRows = 11;
    static constexpr std::array<std::array<uint8_t, 8>, kPresetRows> bitModePresets { {
        { 0, 0, 0, 0, 0, 0, 0, 0 },
        { 0, 2, 0, 0, 2, 0, 0, 0 },
        { 0, 2, 2, 2, 0, 0, 3, 0 },
        { 0, 3, 3, 3, 0, 0, 1, 1 },
        { 0, 0, 0, 3, 0, 0, 0, 0 },
        { 0, 2, 0, 0, 0, 0, 0, 0 },
        { 2, 3, 2, 1, 2, 0, 0, 0 },
        { 3, 3, 3, 3, 1, 3, 1, 1 },
        { 1, 1, 1, 3, 3, 1, 1, 1 },
        { 2, 2, 0, 0, 0, 3, 0, 0 },
        { 3, 3, 3, 3, 3, 3, 3, 3 },
    } };

    ZEPH_EightBitCrushDefaults();

    // 10^(dB 0.05) in single precision, widened.
    static double dbToGain (double db) noexcept;
    // The fQ map, low + (high - low) knob, in single precision.
    float qOfKnob (float knob) const noexcept;
};

const ZEPH_EightBitCrushDefaults& eightBitCrushDefaults();
