#pragma once

#include "tools/qv-artgen/artkit.h"

#include <map>
#include <vector>

namespace artgen
{
// The two sizes every entry is drawn at: the plain entry and its "GUIx2 "
// variant.
constexpr float scales[2] = { 1.0f, 2.0f };

// One filmstrip entry (name with its ending, e.g. "knob_round_m_E.r.filmstrip")
// drawn at both scales.
struct Strip
{
    juce::String name;
    std::vector<juce::Image> frames[2];
    int width() const { return frames[0].empty() ? 0 : frames[0][0].getWidth(); }
    int height() const { return frames[0].empty() ? 0 : frames[0][0].getHeight(); }
};

// One image entry (name with its extension) at both scales.
struct Picture
{
    juce::String name;
    juce::Image images[2];
    // Stored as JPEG (opaque photographs: the floor) instead of PNG.
    bool jpeg = false;
};

// A text entry written as it stands (SVG drawings, panel descriptions):
// one version serves every scale.
struct TextEntry
{
    juce::String name, text;
};

// What the generator made for one archive folder (gui/shared, gui/Q5, a
// cabinet's folder ...): written as <folder>/<name> and <folder>/GUIx2 <name>.
struct Folder
{
    std::vector<Strip> strips;
    std::vector<Picture> pictures;
    // Pictures written at one size only (no variant): the cabinet and
    // microphone archives are read at factor 1 and fitted into the picker.
    std::vector<Picture> singles;
    // Pictures that exist only as their "GUIx2 " variant (images[1]): the
    // splash, which its readers take as stored.
    std::vector<Picture> variantsOnly;
    std::vector<TextEntry> texts;

    const Strip* findStrip (const juce::String& name) const
    {
        for (const auto& s : strips)
            if (s.name.equalsIgnoreCase (name))
                return &s;
        return nullptr;
    }
};

struct Catalogue
{
    std::map<juce::String, Folder> folders; // by output folder, e.g. "gui/shared"
};

// The angle of a knob's pointer at a frame: 7 o'clock at frame 0 to 5
// o'clock at the last, clockwise from 12 o'clock, in radians.
constexpr float knobSweep = 300.0f * pi / 180.0f;
inline float knobAngle (float position) { return -0.5f * knobSweep + knobSweep * position; }

// Controls of gui/shared: knobs, switches, buttons, LEDs, faders and the
// pickers' images.
void makeControls (Folder& shared);
} // namespace artgen
