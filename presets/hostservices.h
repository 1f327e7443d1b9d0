#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

class jSimpleArchive;
namespace juce
{
class Component;
}

// The few helpers of the program shell that the archive readers and the
// setting files call. They live here, below every other library, so that the
// shell (and the tools and tests) can take them over by installing handlers
// instead of the archives depending on the shell.

// showAlert itself lives with the circuit framework (circuits/framework/showalert.h).
#include "circuits/framework/showalert.h"

// A software ARGB image of at least 1 x 1 pixels; transparent black when
// clear is set.
juce::Image createSoftwareImage (int width, int height, bool clear);

// A modal two-button question with no icon: true when the first button was
// chosen, false for the second button or a dismissal. An empty title
// becomes "Quorvane". Where no one can answer (qv::canAskThePlayer) it is
// answered as the second button, and the player is told so.
bool askOkCancel (const juce::String& message, const juce::String& firstButtonText,
                  const juce::String& secondButtonText, const juce::String& title = {});

namespace qv
{
// While set, askOkCancel shows no box and returns what this answers; it gets
// the title actually used (the default filled in). Tests install one; an
// empty function restores the box.
using OkCancelAnswerer = std::function<bool (const juce::String& message, const juce::String& firstButtonText,
                                             const juce::String& secondButtonText, const juce::String& title)>;
void setOkCancelAnswerer (OkCancelAnswerer answerer);

// Whether a question shown now could be answered: modal loops are built in,
// no tool said no one is there, this is the message thread, and there is a
// display to show it on. Every modal question of the program asks this
// first; a render or a headless host has no one to answer it, and a box
// built without a display has nothing to open on (it crashed).
bool canAskThePlayer();
// A command-line tool says that no one sits at it while it runs (a box on a
// display it has would wait for ever); answers what was said before.
bool setNoOneToAsk (bool noOne);
// What a question that cannot be asked is answered by: the answer named,
// with the question, in a notice to the player ("...: no one could answer,
// so the answer was \"Cancel\"").
void tellUnaskedQuestion (const juce::String& question, const juce::String& answer);

// "Quorvane", or "Tonegraft" when the process runs with the "TG" prefix.
juce::String productName();

// Replaces what showAlert does with a handler that also gets the product name
// as the title (an empty function restores the default, standard error). The
// shell installs its message box through this.
using AlertHandler = std::function<void (const juce::String& title, const juce::String& text)>;
void setAlertHandler (AlertHandler handler);

// Tells the player a text in the program's notification dialog over a
// component (the editor), titled "Notification message" when the title is
// empty. The GUI installs the dialog (qv::installNotificationDialogs), so the
// engine and the store need no GUI of their own. Without one, or without a
// component, the text goes to showAlert on the message thread and is dropped
// on other threads, where nothing could show it; off the message thread the
// dialog is queued for the component and shown later.
using NotificationPresenter = std::function<void (juce::Component* over, const juce::String& text,
                                                  const juce::String& title, jSimpleArchive* archive)>;
void setNotificationPresenter (NotificationPresenter presenter);
void showNotificationOver (juce::Component* over, const juce::String& text, const juce::String& title = {},
                           jSimpleArchive* archive = nullptr);
} // namespace qv
