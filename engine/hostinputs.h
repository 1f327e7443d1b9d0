#pragma once

#include <array>

namespace qv
{
// The two inputs of a stereo bus as a host wires them. A guitar on a mono
// track often reaches a stereo plug-in on its first input only, the second
// left unconnected and silent; averaged in (the engine's monoize), it would
// halve the guitar. An input that has carried nothing but exact zeros for a
// while takes the other input's signal instead, faded in and out over a few
// milliseconds, so a mono source plays at its own level however it is wired,
// and a real stereo source (both inputs carrying signal) passes unchanged.
class hostinputs
{
public:
    // The rate sets how long an input must stay silent to count as
    // unconnected and how long the fades last.
    void prepare (double sampleRate) noexcept;

    // Fills a silent input from the other one, in place; both channels must
    // hold count samples. Allocates nothing and takes no lock.
    void fill (float* left, float* right, int count) noexcept;

private:
    int silentAfter = 4800; // samples of exact zeros before an input counts as unconnected
    float fadeStep = 1.0f / 480.0f;
    std::array<int, 2> silentRun {};
    // How much of the other input each input plays, 0 (its own) to 1.
    std::array<float, 2> borrowed {};
    bool started = false;
};

// The most channels of one bus that fitHostChannels hands on.
constexpr int kMaxFittedChannels = 8;

// The channels a host passes for one bus, fitted to the count of the layout
// the plug-in holds for it. Some hosts pass as many channels as they counted
// when they made the plug-in, whatever arrangement they set afterwards (two
// inputs into a mono one, the second silent), and JUCE's VST3 wrapper hands
// the processor silence for every block whose count differs from its
// layout. Channels past the layout's are left out; a layout wanting more
// than the host gives gets the host's last channel again (a mono source
// played into both sides). Writes the layout's count of pointers to fitted
// and returns it; 0 when there is nothing to fit (no channel given, a null
// one, none wanted or more than kMaxFittedChannels).
int fitHostChannels (float* const* given, int givenCount, int wanted, float** fitted) noexcept;
} // namespace qv
