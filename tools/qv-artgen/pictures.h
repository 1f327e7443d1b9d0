#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The pictures of the bundled cabinets and microphones that the pickers
// show: "cab.png" in composite ir/cabs/<cabinet>/ for every parameter file
// cabs/<cabinet>.xml of the impulse-response generator's folder, "mike.png"
// in composite ir/mikes/<microphone>/ for every mikes/<microphone>.xml.
// Their looks come from the artwork file (data/artgen/cabinets.xml).
void makePictures (Catalogue& catalogue, const juce::File& irgenFolder, const juce::File& artworkFile);
} // namespace artgen
