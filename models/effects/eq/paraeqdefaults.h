#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the parametric EQ: its parameters' defaults (the
// band types as integers) and the nominal rate its settings hold until the
// first prepare. Built with the program's other statics before any core
// exists and only read afterwards.
struct ZEPH_ParaEQDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fGain1 { 0.0 };
    juce::var fFreq1 { 100.0 };
    juce::var fQ1 { 0.707 };
    juce::var fGain2 { 0.0 };
    juce::var fFreq2 { 500.0 };
    juce::var fQ2 { 0.707 };
    juce::var fGain3 { 0.0 };
    juce::var fFreq3 { 2000.0 };
    juce::var fQ3 { 0.707 };
    juce::var fGain4 { 0.0 };
    juce::var fFreq4 { 5000.0 };
    juce::var fQ4 { 0.707 };
    juce::var iType1 { 0 };
    juce::var iType4 { 0 };
};

const ZEPH_ParaEQDefaults& paraEQDefaults();
