#pragma once

namespace qv
{
// Creates the window-manager atoms JUCE's windows use on the X display
// named (":99"), as a desktop's window manager would have. JUCE looks them
// up without creating them and then sets window properties with them: on a
// bare server (Xvfb alone, as `xvfb-run` starts it) a property request then
// names atom 0, and the server's BadAtom error ends a program that keeps
// Xlib's default error handler. Atoms live in the server, so one call
// serves every JUCE copy in the process (a hosted plug-in's too) and every
// later client; but a bare server resets, forgetting them, when its last
// client leaves, so the connection that made them stays open until the
// program ends. Call it before JUCE connects. Returns false when the
// display cannot be opened.
bool internWindowManagerAtoms (const char* displayName);
} // namespace qv
