#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Texts raised on threads other than the message thread wait here until the
// editor shows them, one per command message 998 it receives. Controls, panels
// and the editor share the one queue and its lock.
namespace qv
{
constexpr int notificationCommandId = 998;

// The process-wide lock of the queue (also taken by queueNotification and
// takeNotification themselves).
juce::CriticalSection& getNotificationQueueLock();

// Appends a text to the queue. Safe from any thread.
void queueNotification (const juce::String& text);

// Removes the oldest text; false (and text untouched) when the queue is empty.
bool takeNotification (juce::String& text);

// Removes and answers the oldest text; empty when the queue is empty.
juce::String takeNotification();

int pendingNotificationCount();
void clearNotifications();

// Queues the text and posts command 998 to the target (when there is one).
// Safe from any thread: the command is posted, never delivered in place.
void queueNotificationFor (juce::Component* target, const juce::String& text);
} // namespace qv
