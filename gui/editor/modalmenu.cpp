/*
 * Holds one process-wide runner that answers popup menus; while it is empty, JUCE shows the real
 * menu.
 */
#include "gui/editor/modalmenu.h"

namespace
{
qv::ModalMenuRunner& menuRunner()
{
    // Created on first use, so callers need no initialisation order.
    static qv::ModalMenuRunner runner;
    return runner;
}
} // namespace

namespace qv
{
void setModalMenuRunner (ModalMenuRunner runner)
{
    menuRunner() = std::move (runner);
}

int showMenuModally (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
{
    if (auto& runner = menuRunner())
        return runner (menu, options);
    return menu.showMenu (options);
}
} // namespace qv
