#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The factory skins of the Clone Player, which a clone names as its "skin"
// and the cloning wizard's Skin pages offer, into
// presets/customizations/tg_amps (amplifier and preamp clones: faceplates of
// the player's rack panel) and presets/customizations/tg_stomps (pedal
// clones: faces of its pedal panel), each drawn from the player's own panel
// description in modulesFolder/cloneplayer so that the printed legends sit
// under the player's controls. Per skin: the image at the panel's size, its
// "GUIx2 " variant, a smaller "thumbnail " companion for the pickers and the
// "<image>.txt" the player's "load skin" reads (the label colour that reads
// on that face). Among them the two stock skins a copied clone falls back
// to, "tg_amps/Default V2.jpg" and "tg_stomps/Generic Style Silver [2].png".
void makeCloneSkinArt (Catalogue& catalogue, const juce::File& modulesFolder);
} // namespace artgen
