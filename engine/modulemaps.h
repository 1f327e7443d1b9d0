#pragma once

#include <juce_core/juce_core.h>

class jcModule;

// Target types of a mapped module parameter.
namespace qv
{
enum TargetType
{
    targetContinuous = 0, // float range fMin..fMax
    targetSteps = 1,      // integer steps iMin..iMax
    targetTrigger = 2,    // the parameter receives 1
    targetToggle = 3,     // 0 or 1
    targetNotMappable = 4
};
} // namespace qv

// One binding of a host automation type to a module parameter. value is the
// parameter's normalised position (0 to 1, -1 until known): for a continuous
// range (v - fMin) / (fMax - fMin), for integer steps the lower edge of the
// step's bin, (n - iMin) / (iMax - iMin + 1).
struct automationmapentry
{
    jcModule* module = nullptr;
    juce::String param_map;
    int automation_type = 0;
    int iTargetType = 0;
    float fMin = 0.0f, fMax = 1.0f, fTipMin = 0.0f, fTipMax = 1.0f, fLog = -1.0f;
    int iMin = 0, iMax = 0;
    bool needsRefresh = true;
    float value = -1.0f;
    juce::String text { "Unknown value" };

    // The normalised position of a parameter value, held to 0..1; 0 for a
    // value that is no number and for types without one.
    float normalise (const juce::var& v) const;
    // Stores x (moved to its bin's lower edge for integer steps) and the text.
    void setNormalisedValue (float x);
    void updateText();

    // The step a normalised position stands for: floor((iMax + 1 - iMin) x
    // + iMin + 0.01), at most iMax.
    int stepFor (double x) const noexcept;
    // The parameter value of a normalised position: the step for integer
    // steps, fMin + (fMax - fMin) x for a continuous range, void otherwise.
    juce::var parameterValueFor (double x) const;
};

// One binding of a MIDI controller, note or the pitch wheel to a module
// parameter.
struct midimapentry
{
    juce::String param_map;
    bool bIsCC = false;
    bool bIsNote = false;
    bool bIsPitchWheel = false;
    int iWhichNoteOrCC = 0;
    int iTargetType = 0;
    float fMin = 0.0f, fMax = 1.0f, fTipMin = 0.0f, fTipMax = 1.0f, fLog = -1.0f;
    int iMin = 0, iMax = 0;
};

// The curve of MIDI mappings: (e^(x k) - 1) / (e^k - 1) limited to 0..1 for
// k >= 0.01, otherwise x itself (so the default fLog of -1 is linear).
float logTaper (float x, float k);
