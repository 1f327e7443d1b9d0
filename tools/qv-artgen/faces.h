#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The faces of the bundled modules' panels and the splash, into gui/Q5.
//
// A face is drawn from its panel's GUI description (the module's
// gui_pedal.xml or gui_rack.xml: the root's size and background entry name,
// every control's place and art) and from the face's style in the panels
// files (data/artgen/panels.xml and the generated panels-*.xml beside it):
// the enclosure, its colour and titles, and the legend and scale printed at
// each control, found by the control's MapName. A module's view has one face
// in all the files together.
void makeFaces (Catalogue& catalogue, const juce::File& modulesFolder, const juce::Array<juce::File>& panelsFiles);

// One face of the panel description panelFile in the style of styleElement
// (a <panel> element of the panels files' form, legends included), at both
// scales under name: the Clone Player's skins are its own panels in other
// dress.
Picture drawStyledFace (const Catalogue& catalogue, const juce::File& panelFile, const juce::XmlElement& styleElement,
                        const juce::String& name);

// Each bundled panel as it will look: its face with the art of every
// control at the control's initial value drawn on it, at scale 2 (for the
// contact sheets; the real panels are built by the GUI toolkit).
std::vector<std::pair<juce::String, juce::Image>> previewPanels (const Catalogue& catalogue, const juce::File& modulesFolder);

// The product's splash picture ("GUIx2 Q5_splash.png", stored once at its
// double size).
void makeSplash (Catalogue& catalogue);
} // namespace artgen
