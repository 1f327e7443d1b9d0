#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// The cloning program's title bar (into gui/TG, read before the simulator's):
// "titlegui.xml", one row 36 high whose middle the editor fills with its view
// buttons (x 166..600), the word mark, options and user guide at its ends;
// and its background "TitleBar/titlebar_tg.png".
void makeCloningTitleBarArt (Folder& product);
} // namespace artgen
