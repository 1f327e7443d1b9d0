#include "presets/hostservices.h"

#include "presets/sharedfolder.h"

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

qv::AlertHandler& installedHandler()
{
    static qv::AlertHandler h;
    return h;
}

void writeToStandardError (const juce::String& title, const juce::String& text)
{
    const auto line = title + ": " + text + "\n";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}

void showDefault (const juce::String& title, const juce::String& text)
{
    // Without a message manager nothing would ever show the box, and on a
    // machine without a display the box cannot be made at all: the text then
    // goes to standard error so that it is not lost.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        writeToStandardError (title, text);
        return;
    }

    juce::MessageManager::callAsync ([title, text]
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            writeToStandardError (title, text);
            return;
        }
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, text, "OK");
    });
}
}

void showAlert (const juce::String& text)
{
    auto title = qv::productName();
    if (title.isEmpty())
        title = "Attention";

    qv::AlertHandler handler;
    {
        std::lock_guard<std::mutex> lock (handlerMutex());
        handler = installedHandler();
    }

    if (handler)
        handler (title, text);
    else
        showDefault (title, text);
}

juce::Image createSoftwareImage (int width, int height, bool clear)
{
    return juce::Image (juce::Image::ARGB, width < 2 ? 1 : width, height < 2 ? 1 : height, clear,
                        juce::SoftwareImageType());
}

namespace qv
{
juce::String productName()
{
    return productPrefix == "TG" ? "Tonegraft" : "Quorvane";
}

void setAlertHandler (AlertHandler handler)
{
    std::lock_guard<std::mutex> lock (handlerMutex());
    installedHandler() = std::move (handler);
}
}
