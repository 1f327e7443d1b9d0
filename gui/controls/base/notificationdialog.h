#pragma once

#include "gui/controls/base/notificationqueue.h"
#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

class jSimpleArchive;

// A one-button notice: a pseudo-modal dialog without listener whose only
// button is "OK"; a click on the button, on the body or on the dimmed area
// closes it with "Done".
class mindlessMessageDialog : public jpseudomodaldialog
{
public:
    mindlessMessageDialog (juce::Component* parent, jSimpleArchive* archive,
                           const juce::String& message, const juce::String& title);
    ~mindlessMessageDialog() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    const juce::String& getMessage() const noexcept { return message; }
    float getFontHeight() const noexcept { return fontHeight; }

private:
    juce::String message;
    float fontHeight = 15.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (mindlessMessageDialog)
};

// Tells the user a text:
// - on the message thread over a component: a mindlessMessageDialog titled
//   with the title, or "Notification message" when it is empty;
// - on the message thread without a component: the alert box (showAlert);
// - on another thread with a component: the text joins the process-wide
//   notification queue and command 998 is posted to the component, whose
//   editor shows the queued texts;
// - on another thread without a component: nothing.
// Returns the dialog it opened, or null.
mindlessMessageDialog* showNotificationDialog (juce::Component* component, const juce::String& text,
                                               const juce::String& title = {},
                                               jSimpleArchive* archive = nullptr);

namespace qv
{
// The command the editor handles by showing the next queued notification.
constexpr int showQueuedNotificationCommand = notificationCommandId;
constexpr const char* notificationTitle = "Notification message";

// Makes qv::showNotificationOver, through which the libraries below the GUI
// tell the player things, open this dialog. Once per process, before the
// first window; safe to call again.
void installNotificationDialogs();
} // namespace qv
