#pragma once

#include <juce_events/juce_events.h>

namespace qv
{
/** SIGTERM (a desktop logout, a service manager) quits a program like its
    close button, so that what it holds is saved and its windows and child
    processes are closed on the way out: the handler only raises a flag that
    this timer polls on the message thread, which then asks the application
    to quit. One per program. */
class QuitOnTermination final : private juce::Timer
{
public:
    ~QuitOnTermination() override;

    void start();
    void stop();

private:
    void timerCallback() override;
};
} // namespace qv
