#pragma once

// The in-process simulator driver: one deck (a list of netlist lines) in, the
// result sets of the analyses out. Every use of the simulator goes through the
// one process-wide recursive lock, so runs from any thread are serialised.
//
// The deck's analysis cards only select which analyses run (".ac", ".dc",
// ".op", ".pz"); what the analyses measure is fixed by the node and element
// names of the netlist families (InA, InB, OutA to OutE, dcinput, dcoutput,
// cathode, Rout_OUTZ, RGRIDSHORT, RALLPASSVARIABLE, the source vdcinput) and by
// the result sets passed in. Result sets are owned by the caller.

#include <juce_core/juce_core.h>

#include <complex>
#include <mutex>
#include <utility>
#include <vector>

using spicecomplex = std::complex<double>;

/** Result codes of a run. 0 is success; every other value is a failure. */
enum spiceresult : int
{
    spiceOk = 0,
    spiceErrorBadRequest = 1,      ///< unknown DC kind, all-pass with fewer than two steps, empty deck
    spiceErrorLoad = 2,            ///< the deck did not parse (unknown model or subcircuit, bad syntax)
    spiceErrorSingular = 3,        ///< the solution failed on a singular matrix
    spiceErrorNoConvergence = 4,   ///< the operating point did not converge (iteration limit)
    spiceErrorTimestep = 5,        ///< the simulator gave up with "timestep too small"
    spiceErrorAnalysis = 6,        ///< any other failure the simulator reported for an analysis
    spiceErrorFatal = 7,           ///< the simulator hit a fatal internal error during this run
    spiceErrorUnavailable = 8,     ///< the simulator could not be started or restarted
    spiceErrorMissingNode = 9      ///< a DC deck lacks vdcinput, OutA, or the node its kind needs
};

/** Indices of the ten transfer functions (numerator over denominator). */
enum spicetransferindex : int
{
    spiceInA_OutA = 0,   ///< V(OutA) / V(InA)
    spiceInA_OutB,       ///< V(OutB) / V(InA)
    spiceInB_OutA,       ///< V(OutA) / V(InB)
    spiceInB_OutB,       ///< V(OutB) / V(InB)
    spiceOutA_OutC,      ///< V(OutC) / V(OutA)
    spiceInA_DcIn,       ///< V(dcinput) / V(InA)
    spiceDcIn_DcOut,     ///< V(dcoutput) / V(dcinput)
    spiceOutB_OutD,      ///< V(OutD) / V(OutB)
    spiceOutA_OutE,      ///< V(OutE) / V(OutA)
    spiceOutB_OutE,      ///< V(OutE) / V(OutB)
    spiceNumTransfers
};

struct spicetransferentry
{
    bool wanted = false;
    std::vector<spicecomplex> values;   ///< one per frequency that gave a value
    /** The output is in the deck and its input was driven, but nothing of the
        input reached it at any frequency (values stays empty). */
    bool silent = false;
};

struct spicetransfers
{
    std::vector<double> frequencies;                   ///< Hz, appended by the transfer analysis
    spicetransferentry entries[spiceNumTransfers];

    /** "InA_OutA" ... "OutB_OutE". */
    static const char* entryName (int index);
    /** Every measured frequency gave this entry a value. */
    bool isComplete (int index) const;
    void wantAll (bool wanted = true);
};

/** The port of a transfer's pole-zero search: input pair, output pair, and
    the input's minus node to use where the deck has no inMinus node. */
struct spicepoleport
{
    const char* inPlus = nullptr;
    const char* inMinus = nullptr;
    const char* outPlus = nullptr;
    const char* outMinus = nullptr;
    const char* inMinusFallback = nullptr;
};

/** The port for transfer entry of a run started at InA (fromInA) or InB,
    given the definition's analysis options; false for a transfer that such a
    run does not search. */
bool spicePoleZeroPort (int entry, bool fromInA, const juce::StringArray& options, spicepoleport& port);

struct spicepolezeroentry
{
    bool wanted = false;
    std::vector<spicecomplex> poles;   ///< rad/s; each complex pair once, imaginary part >= 0
    std::vector<spicecomplex> zeros;
};

struct spicepolezeros
{
    spicepolezeroentry entries[spiceNumTransfers];     ///< parallel to spicetransfers::entries
    juce::StringArray options;                         ///< the definition's analysis options
    /** Written by the run: the deck's lines with every diode, bipolar and
        junction FET replaced by its small-signal equivalent at the
        simulator's operating point (conductances, transconductances and
        junction capacitances as the simulator linearised them), for root
        searches that need a linear deck. Empty when the deck holds no such
        device or one of them has no plain equivalent (series resistances
        that add internal nodes). */
    juce::StringArray linearisedDeck;
    void wantAll (bool wanted = true);
};

/** (name, value) pairs: "V"/"I" + node or resistor name, "dV"/"dI" for derivatives.
    The same type as the netlist model's operating-point and small-signal lists. */
using spicevaluelist = std::vector<std::pair<juce::String, double>>;

/** A DC request and its recorded points. */
struct spicedcsweep
{
    explicit spicedcsweep (int maxPointsToRecord = 256) : maxPoints (maxPointsToRecord) {}

    std::vector<double> x;          ///< input source values, volts
    std::vector<double> outA;       ///< V(OutA) (kind 1: V(OutA) - V(dcinput))
    std::vector<double> outB;       ///< when the node exists
    std::vector<double> dcInput;    ///< kinds 1, 3, 5, 6, when the node exists
    std::vector<double> dcOutput;
    std::vector<double> cathode;
    int kind = 1;                   ///< 1, 3, 5, 6 plain sweep; 2 triode search; 4 grid sweep
    spicevaluelist smallSignal;     ///< kinds 2 and 4: "dV<node>", "dI<resistor>"
    double bias = 0.0;
    double from = 0.0;              ///< sweep start; kind 2 coarse start; kind 4 half-width
    double to = 0.0;
    double slopeScale = 1.0;
    int steps = 100;
    int maxPoints = 256;            ///< kind 2 cap on recorded points
    bool fixedStep = false;
    juce::StringArray options;
};

struct spiceoutputimpedance
{
    double impedance = 0.0;    ///< ohms, written
    double frequency = 1000.0; ///< Hz, read
};

struct spiceallpassrecord
{
    double position = 0.0;     ///< 0..1
    double omega = 0.0;        ///< rad/s
    double resistance = 0.0;   ///< ohms
};

struct spiceallpass
{
    int steps = 40;
    double depth = 1.0;
    std::vector<spiceallpassrecord> results;
};

/** Pin-name / netlist-node-name pairs (the definition's node aliases); a node not
    found is looked up under its partner in the first pair that holds it. */
using spicenodealiases = std::vector<std::pair<juce::String, juce::String>>;

/** Starts the simulator for the process; later calls return at once. */
void SpiceInitialise();

/** Runs one deck. lines[0] is the title. Returns 0 or the code of the first analysis
    that failed (a deck that does not load gives spiceErrorLoad and no analysis runs). */
int SpiceRunNetlist (const juce::StringArray& lines,
                     const juce::String& startNode,
                     spicetransfers* transfers,
                     spicepolezeros* poleZeros,
                     spicedcsweep* dcSweep,
                     spiceoutputimpedance* outputImpedance,
                     spicevaluelist* values,
                     spiceallpass* allpass,
                     const spicenodealiases* aliases);

int SpiceRunTransfer (const juce::StringArray& lines, const juce::String& startNode,
                      spicetransfers* transfers, spicepolezeros* poleZeros,
                      const spicenodealiases* aliases = nullptr);
int SpiceRunAllpass (const juce::StringArray& lines, spiceallpass* allpass,
                     const spicenodealiases* aliases = nullptr);
int SpiceRunDcTransfer (const juce::StringArray& lines, spicedcsweep* dcSweep,
                        const spicenodealiases* aliases = nullptr);
int SpiceRunOperatingPoint (const juce::StringArray& lines, spicevaluelist* values,
                            const spicenodealiases* aliases = nullptr);
int SpiceRunOutputImpedance (const juce::StringArray& lines, spiceoutputimpedance* outputImpedance,
                             const spicenodealiases* aliases = nullptr);

namespace qv
{
/** The process-wide simulator lock. Anyone who talks to the simulator library
    directly (tests comparing against its own analyses) must hold it. */
std::recursive_mutex& spiceLock();

/** The 64-bit hash of a deck, h = h * 101 + c over the code points of the lines
    joined with "\n" (juce::String::hashCode64). Decks are compared by it so that an
    unchanged deck is never simulated again; what the driver adds to a deck for
    the simulator (options, predefined functions, probe sources) is not part of it. */
juce::uint64 spiceDeckHash (const juce::StringArray& lines);

/** The first entry of that name, compared ignoring case; nullptr when none. */
const std::pair<juce::String, double>* spiceFindValue (const spicevaluelist& list, const juce::String& name);

/** A short English description of a result code. */
const char* spiceResultText (int code);

/** The simulator's message that made the last failing run fail ("" after a good run). */
juce::String spiceLastFailureText();

enum class spicesimulatorstate { notStarted, ready, unavailable };
spicesimulatorstate spiceSimulatorState();

/** Restarts the simulator library in place (it is re-initialised, then checked with
    a probe deck). Runs do this by themselves when a fatal error left the simulator
    unusable; returns whether the simulator is usable afterwards. */
bool spiceRestartSimulator();

/** Closes the simulator library, so that another copy of this driver in the
    process (a plug-in of this engine loaded by a host that runs it too) can
    take it; the next run here opens it again, or fails with a message while
    the other copy holds it. What was analysed keeps playing. */
void spiceReleaseSimulator();

/** How many times the simulator was restarted in this process. */
int spiceRestartCount();

/** How many runs can proceed at the same time right now: 1 while the
    simulator runs in this process; the worker pool's size otherwise. */
int spiceParallelRuns();
} // namespace qv
