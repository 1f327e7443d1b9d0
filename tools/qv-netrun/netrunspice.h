#pragma once

#include "circuits/framework/circuit.h"

#include <complex>
#include <cstddef>
#include <vector>

// The simulator's own answer for a netlist stage of a network, to hold the
// stage's kernels against: the AC response of its signal deck, and the
// transient of its full nonlinear deck driven at "InA" by a sine or by the
// very samples the stage received. Used by the fidelity tests and by
// qv-netrun --compare-spice.
namespace qv
{
// True for a circuit built on spicecircuit<T> (either precision).
bool isNetlistStage (II_circuit& circuit);

// The deck node that carries a netlist stage's output 0: "OutE", else
// "OutC", else "OutA" as the definition has them, looked up through its node
// aliases; "OutA" for any other circuit.
juce::String stageOutputNode (II_circuit& stage);

// Model A's signal deck (the AC deck of input A) as the last analysis built
// it; null for a circuit that is not a netlist stage.
const juce::StringArray* stageSignalDeck (II_circuit& stage);

// The simulator's run of one analysis command ("op", "tran 4u 10m", ...) on
// deck lines, their own analysis cards left out: the vectors of the named
// nodes in the order named, each found as the node ("time" for a transient's
// scale) or as its voltage; an operating point has one value per node. False
// with the reason when the deck does not load, the run fails or the plot has
// no such node.
bool simulatorRun (const juce::StringArray& deckLines, const juce::String& command, const juce::StringArray& nodes,
                   std::vector<std::vector<std::complex<double>>>& values, juce::String& why);

// The simulator's AC answer V(outputNode) for deck lines (their analysis
// cards replaced by one ".ac" per frequency; the deck's AC source has
// magnitude 1). False with the reason when the deck does not load or a run
// fails.
bool simulatorAcResponse (const juce::StringArray& deckLines, const std::vector<double>& frequencies,
                          const juce::String& outputNode, std::vector<std::complex<double>>& response,
                          juce::String& why);

// What drives "InA" in a transient run: a sine of the given peak and
// frequency, or samples at a rate (linear between the sample instants, the
// last value held after them; the simulator asks for them through an
// external source, so they must outlive the run). The simulator's largest
// time step is maxStep (0: 2 us for a sine, half a sample period for
// samples).
struct spicedrive
{
    double amplitude = 0.0;
    double hz = 0.0;
    const float* samples = nullptr;
    std::size_t count = 0;
    double rate = 0.0;
    double maxStep = 0.0;

    static spicedrive sine (double peak, double frequency);
    static spicedrive sampled (const float* data, std::size_t sampleCount, double sampleRate);
};

// The simulator's transient answer at the stage's output node for its full
// deck (the output-impedance deck without its probe: the nonlinear models and
// the source impedance the stage sees) with the source "VA" driven as given,
// resampled at 'rate' by linear interpolation: count values from 'from'
// seconds on; startValue, when given, receives the node's value at time 0
// (its operating point with the drive's first value). False with the reason
// for a circuit that is not a netlist stage, a deck without "VA", a deck that
// does not load or a failed run.
bool simulatorTransient (II_circuit& stage, const spicedrive& drive, double rate, double from, std::size_t count,
                         std::vector<double>& result, juce::String& why, double* startValue = nullptr);

// The RMS level in dBV of the component at hz in y[0 .. count) (a single-bin
// DFT; exact over whole periods).
double harmonicDb (const float* y, std::size_t count, double hz, double rate);
double harmonicDb (const double* y, std::size_t count, double hz, double rate);

// A steady tone: its frequency from the upward zero crossings, accepted when
// that one frequency carries nearly all (98 %) of the signal's AC power
// between the first and the last crossing. 0 when y is no steady tone.
double steadyToneHz (const float* y, std::size_t count, double rate);
} // namespace qv
