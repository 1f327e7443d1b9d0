#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace qvtest
{
// A JACK server on the dummy driver under a private name, for tests that play
// through a real JACK device without a sound card. Started and stopped by its
// PID; it dies with the test process even when that one aborts.
class PrivateJackServer
{
public:
    // channels: capture and playback ports of the dummy driver. logFile, when
    // given, receives the server's output (where it names late clients).
    // period: frames a cycle, at 48 kHz.
    explicit PrivateJackServer (int channels = 2, juce::File logFile = {}, int period = 256);
    ~PrivateJackServer();

    // Waits up to 10 s for the server to take clients; false with the reason.
    bool start (juce::String& problem);
    void stop();

    // This process's JACK clients (JUCE's device manager among them) find the
    // server without being told, until the object goes.
    void makeDefault();

    const juce::String& getName() const noexcept { return name; }

    // Periods the server lost while the named client was still running its
    // callback (late by its own work), from the log.
    int lateWhileRunning (const juce::String& client) const;

    PrivateJackServer (const PrivateJackServer&) = delete;
    PrivateJackServer& operator= (const PrivateJackServer&) = delete;

private:
    bool answers() const;

    int channels;
    int period;
    juce::File log;
    juce::String name;
    pid_t pid = -1;
    bool isDefault = false;
};
} // namespace qvtest
