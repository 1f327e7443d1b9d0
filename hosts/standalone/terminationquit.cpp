/*
 * Turns SIGTERM into an ordinary quit request through one flag shared by the whole process and
 * polled every 100 ms.
 */
#include "hosts/standalone/terminationquit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>

namespace qv
{
namespace
{
// The C standard lets a signal handler write an object of this type.
volatile std::sig_atomic_t terminationRequested = 0;

void onTerminationSignal (int)
{
    terminationRequested = 1;
}
} // namespace

QuitOnTermination::~QuitOnTermination()
{
    stopTimer();
}

void QuitOnTermination::start()
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGTERM, &action, nullptr);
    startTimer (100);
}

void QuitOnTermination::stop()
{
    stopTimer();
}

void QuitOnTermination::timerCallback()
{
    if (terminationRequested == 0)
        return;
    // Cleared before the request, so one signal causes one quit.
    terminationRequested = 0;
    stopTimer();
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace qv
