/*
 * Holds texts in first-in, first-out order in one static list, and every access to that list
 * happens under the one queue lock.
 */
#include "gui/controls/base/notificationqueue.h"

#include <deque>

namespace qv
{
namespace
{
std::deque<juce::String>& pendingTexts()
{
    // Created on first use, so static objects elsewhere can queue a text before this file's own
    // statics would have been set up.
    static std::deque<juce::String> texts;
    return texts;
}
} // namespace

juce::CriticalSection& getNotificationQueueLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void queueNotification (const juce::String& text)
{
    const juce::ScopedLock sl (getNotificationQueueLock());
    pendingTexts().push_back (text);
}

bool takeNotification (juce::String& text)
{
    const juce::ScopedLock sl (getNotificationQueueLock());
    auto& texts = pendingTexts();
    if (texts.empty())
        return false;
    text = texts.front();
    texts.pop_front();
    return true;
}

juce::String takeNotification()
{
    juce::String text;
    takeNotification (text);
    return text;
}

int pendingNotificationCount()
{
    const juce::ScopedLock sl (getNotificationQueueLock());
    return (int) pendingTexts().size();
}

void clearNotifications()
{
    const juce::ScopedLock sl (getNotificationQueueLock());
    pendingTexts().clear();
}

void queueNotificationFor (juce::Component* target, const juce::String& text)
{
    // The text goes in before the command is posted, so a target that reacts at once already finds
    // it.
    queueNotification (text);
    if (target != nullptr)
        target->postCommandMessage (notificationCommandId);
}
} // namespace qv
