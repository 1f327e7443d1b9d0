#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv
{
// Every modal popup menu of the editor (module context menu, look
// customisation, colour swatch) is shown through this one function, so that
// tests can answer a menu without a user: the runner gets the menu and its
// options and answers the chosen item id (0 when dismissed). Without a
// runner the menu is shown with juce::PopupMenu::showMenu. Message thread.
using ModalMenuRunner = std::function<int (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)>;
void setModalMenuRunner (ModalMenuRunner runner);
int showMenuModally (juce::PopupMenu& menu, const juce::PopupMenu::Options& options);
} // namespace qv
