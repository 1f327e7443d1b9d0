#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace qvtest
{
// A JACK server on the dummy driver under a private name, for tests that play
// through a real JACK device without a sound card. Started and stopped by its
// PID; it dies with the test process even when that one aborts.
//
// One at a time for each user, across every test program running: JACK
// names a client's socket after the client alone, not its server, so the
// fixed names of JUCE's clients ("JuceJackDummy" while it scans, the
// device's own) clash between processes using different servers, and a
// server then finds another test's client or none where its own should be.
// A file lock, taken by start() and given back by stop() or when both the
// test and its server are gone, takes turns. Under the one fixed name, too: JACK keeps a table of running
// servers for the whole machine, eight entries for all users together, and
// frees an entry only when its server stops cleanly or a server of the same
// name starts again; names made from PIDs would fill it with the entries of
// servers killed along with their test.
class PrivateJackServer
{
public:
    // channels: capture and playback ports of the dummy driver. logFile, when
    // given, receives the server's output (where it names late clients).
    // period: frames a cycle, at 48 kHz.
    explicit PrivateJackServer (int channels = 2, juce::File logFile = {}, int period = 256);
    ~PrivateJackServer();

    // Waits while another test has its server, then up to 10 s for this one
    // to take clients; false with the reason.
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
    void releaseLock();

    int channels;
    int period;
    juce::File log;
    juce::String name;
    pid_t pid = -1;
    int lock = -1;
    bool isDefault = false;
};

// A server name PrivateJackServer never takes, unique to this process: for
// JACK clients that must find no server at all.
juce::String unusedJackServerName();
} // namespace qvtest
