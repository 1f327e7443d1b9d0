#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qv
{
// The input as the host's bypass plays it: held back by the latency the
// plug-in reports, so that under the host's delay compensation a bypassed
// plug-in stays in time with the other tracks, and the fade between the
// engine and the input mixes two signals that line up rather than a comb.
// Every block passes through the line, heard or not, so the delayed input is
// there the moment the bypass needs it. A change of the delay moves from the
// old tap to the new one over a short fade where the dry signal is heard,
// and at once where it is not (nothing to click); the first block after a
// prepare takes it at once, the line holding only silence then.
class drydelay
{
public:
    // What the modules report fits with room to spare: each pitch module
    // that holds the guitar back adds at most about a tenth of a second (the
    // Chord Bender with a large block), most far less. A longer latency
    // plays as long as the line allows.
    static constexpr double kLongestSeconds = 0.5;

    // Sizes and empties the line for the rate (the only place it allocates)
    // and sets how long a move between taps takes.
    void prepare (double sampleRate, double moveSeconds);

    // Stores `count` samples of each of `channels` inputs (at most two) and,
    // with `delayed` given, writes the input `wanted` samples ago into it
    // (it may be `input` itself). `heard` says whether what it writes plays,
    // for how a change of the delay is taken. Before any prepare the input
    // passes undelayed. Allocates nothing and takes no lock.
    void process (const float* const* input, float* const* delayed, int channels, int count, int wanted,
                  bool heard) noexcept;

    // The delay played now (the one moved to, during a move).
    int getDelay() const noexcept { return delay; }

private:
    juce::AudioBuffer<float> line;
    int length = 0, writeAt = 0;
    int delay = 0, movingFrom = 0;
    float moved = 1.0f, moveStep = 1.0f / 480.0f;
    bool fresh = true;
};
} // namespace qv
