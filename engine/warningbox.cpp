/*
 * Passes a message to the installed handler, or else to an alert window, or else to standard
 * error. Both public show functions differ only in the icon and meet in showBox, which decides on
 * the calling thread whether a handler or a message loop exists and leaves the display check to
 * the message thread. The handler is shared by all threads under one mutex.
 */
#include "engine/warningbox.h"

#include "engine/editorhooks.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <mutex>

namespace
{
std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}

qv::WarningBoxHandler& installedHandler()
{
    // Created on first use, so a handler can be installed even while other static objects are
    // still being constructed.
    static qv::WarningBoxHandler h;
    return h;
}

void writeToStandardError (const juce::String& title, const juce::String& text, const juce::String& button)
{
    const auto line = title + ": " + text + " [" + button + "]\n";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}
} // namespace

namespace qv
{
namespace
{
void showBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
              const juce::String& button)
{
    // The handler is copied under the lock and called after it is released; a handler that shows
    // another box or installs a new handler would otherwise deadlock on the mutex.
    WarningBoxHandler handler;
    {
        const std::lock_guard<std::mutex> lock (handlerMutex());
        handler = installedHandler();
    }
    if (handler)
    {
        handler (title, text, button);
        return;
    }

    // Without a message loop nothing would ever show the box; the text then
    // goes to standard error so that it is not lost.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        writeToStandardError (title, text, button);
        return;
    }

    // The strings are captured by value because the caller's references may be gone when the
    // message loop runs this.
    juce::MessageManager::callAsync ([icon, title, text, button] {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            writeToStandardError (title, text, button);
            return;
        }
        if (const auto& factory = qv::getEditorViewFactory(); factory.installLookAndFeel)
            factory.installLookAndFeel();
        juce::AlertWindow::showMessageBoxAsync (icon, title, text, button);
    });
}
} // namespace

void showWarningBox (const juce::String& title, const juce::String& text, const juce::String& button)
{
    showBox (juce::MessageBoxIconType::WarningIcon, title, text, button);
}

void showPlainMessageBox (const juce::String& title, const juce::String& text, const juce::String& button)
{
    showBox (juce::MessageBoxIconType::NoIcon, title, text, button);
}

WarningBoxHandler setWarningBoxHandler (WarningBoxHandler handler)
{
    const std::lock_guard<std::mutex> lock (handlerMutex());
    // The swap leaves the previous handler in the parameter, so the caller gets it back and can
    // restore it later.
    std::swap (installedHandler(), handler);
    return handler;
}
} // namespace qv
