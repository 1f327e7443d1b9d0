#pragma once

#include <array>
#include <string_view>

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

// Whether the host running at this executable path keeps handing a plug-in
// as many input channels as it counted when it made it, whatever input
// arrangement it later sets: Ardour 7 reads a stereo bus, sets it mono on a
// mono track and still passes two channels (the second silent).
bool hostKeepsItsInputCount (std::string_view hostPath) noexcept;
} // namespace qv
