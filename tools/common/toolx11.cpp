/*
 * Connects to the X server, interns a fixed list of names there and holds the connection in a
 * static, which also marks the work as done.
 */
#include "tools/common/toolx11.h"

#include <X11/Xlib.h>

namespace qv
{
bool internWindowManagerAtoms (const char* displayName)
{
    static Display* kept = nullptr;
    // After one success displayName is no longer looked at: a call naming another display returns
    // true and creates nothing there.
    if (kept != nullptr)
        return true;
    auto* d = XOpenDisplay (displayName);
    // kept is still null here, so a later call tries again.
    if (d == nullptr)
        return false;
    static const char* const names[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
        "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
        "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
        "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "_NET_WM_ICON", "UTF8_STRING",
    };
    // False is only_if_exists: a missing atom is created, an existing one keeps its number.
    for (auto* n : names)
        XInternAtom (d, n, False);
    XSync (d, False);
    kept = d;
    return true;
}
} // namespace qv
