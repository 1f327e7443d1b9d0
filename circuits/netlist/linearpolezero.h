#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <string>
#include <vector>

namespace qv
{
// The simulator's pole-zero search is an iteration that gives up on some
// decks (wide spreads of resistance, a 1-ohm pot leg next to megohms) and
// then returns no roots or a partial set that no filter fits. A small-signal
// deck made only of linear elements has its roots as the generalised
// eigenvalues of its nodal matrices, which a QZ decomposition finds without
// iterating; the netlist circuit falls back to that when the simulator's
// roots do not fit the measured response.
struct linearport
{
    // Node names as the deck writes them (compared without case); an empty
    // or "0" name is ground.
    std::string inPlus, inMinus, outPlus, outMinus;
};

struct linearroots
{
    std::vector<std::complex<double>> poles; // rad/s, every root of a complex pair listed
    std::vector<std::complex<double>> zeros;
};

// Roots of V(outPlus, outMinus) / V(inPlus, inMinus) with an ideal voltage
// drive at the input port (the deck's own source when one spans exactly that
// port), every other independent source at zero. Understands R, C, L, K, G,
// E, F, H, V and I lines, dot cards and comments; false (with the reason in
// why) for any other element, a value that is not a number, an unknown port
// node, or a circuit without a unique solution.
bool spiceLinearPoleZero(const juce::StringArray& lines, const linearport& port, linearroots& roots,
                         juce::String* why = nullptr);

// The roots of one of the driver's transfer entries (spicetransferindex),
// on the port its pole-zero search uses for a run started at InA (fromInA)
// or InB, the pins resolved through the aliases; each complex pair listed
// once with its imaginary part >= 0, as the simulator's search answers.
// False where the entry has no port for such a run, a port node is not in
// the deck, or the deck is not linear at small signal.
bool spiceLinearTransferRoots(const juce::StringArray& lines, int entry, bool fromInA,
                              const juce::StringArray& analysisOptions,
                              const std::vector<std::pair<juce::String, juce::String>>* aliases,
                              std::vector<std::complex<double>>& poles, std::vector<std::complex<double>>& zeros);

} // namespace qv
