#pragma once

// The analyses a deck's analysis cards select. Each runs on the circuit loaded
// for the current run, drives the simulator through its commands (operating
// point, AC, pole-zero, alter) and writes the caller's result sets.

#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicedriver.h"

#include <map>
#include <string>
#include <vector>

namespace qv
{
class spicesession;
struct spiceplot;
}

/** Simulator task settings of every run, given to the simulator as an options card. */
struct spicetasksettings
{
    double temperature = 300.15;          ///< kelvin
    double nominalTemperature = 300.15;   ///< kelvin
    int maxOrder = 2;
    bool trapezoidal = true;
    bool bypass = false;
    int dcIterations = 100;               ///< itl1
    int transferIterations = 50;          ///< itl2
    int transientIterations = 10;         ///< itl4
    int sourceSteps = 1;
    int gminSteps = 1;
    double gminFactor = 10.0;
    double absTol = 1e-12;
    double pivotAbsTol = 1e-13;
    double pivotRelTol = 1e-3;
    double relTol = 1e-3;
    double chargeTol = 1e-14;
    double voltTol = 1e-6;
    double gmin = 1e-12;
    double trtol = 7.0;
    double defaultM = 1.0, defaultL = 1e-4, defaultW = 1e-4, defaultAD = 0.0, defaultAS = 0.0;

    std::string optionsCard() const;
};

/** The state of one run. */
struct spiceruncontext
{
    qv::spicesession* simulator = nullptr;
    spicecards deck;
    spicetasksettings task;
    juce::String startNode;
    spicepolezeros* poleZeros = nullptr;
    spicetransfers* transfers = nullptr;
    spicedcsweep* dcSweep = nullptr;
    spiceoutputimpedance* outputImpedance = nullptr;
    spicevaluelist* values = nullptr;
    spiceallpass* allpass = nullptr;
    const spicenodealiases* aliases = nullptr;

    // What the analyses have learnt of the loaded circuit.
    std::vector<std::string> nodes;               ///< every node but ground, in node order
    bool circuitKnown = false;
    std::map<std::string, double> resistances;    ///< current value of each deck resistor
    bool hasDcPoint = false;                      ///< a DC solution exists to continue from
    double lastDcPoint = 0.0;
};

/** Task settings as tabled, result pointers cleared. */
void spiceSetTaskDefaults (spiceruncontext& context);

/** Name of the current source the driver adds to an output-impedance deck. */
extern const char* const spiceOutputProbeName;

// Analyses selected by the job types.
int runNodeAcAnalysis (spiceruncontext& context);
int runStageDcAnalysis (spiceruncontext& context);
int runOperatingPointAnalysis (spiceruncontext& context);
/** The simulator's pole-zero analysis linearises its device models but not its
    behavioural (B) sources, which it leaves out; pole-zero decks use linear
    small-signal models (the "pz" variants of the stock models do). */
int runPoleZeroAnalysis (spiceruncontext& context);

// Their parts.
int runTransferAnalysis (spiceruncontext& context);
int runOutputImpedanceAnalysis (spiceruncontext& context);
int runDcSweep (spiceruncontext& context);
int runGridSweep (spiceruncontext& context);
int runTriodeDcSearch (spiceruncontext& context);
int runAllpassSweep (spiceruncontext& context);
int runPoleZeroPair (spiceruncontext& context, const char* inPlus, const char* inMinus,
                     const char* outPlus, const char* outMinus, int entry, const char* inMinusFallback);
int findPoleZeroRoots (spiceruncontext& context, const std::string& inPlus, const std::string& inMinus,
                       const std::string& outPlus, const std::string& outMinus, bool zeros,
                       std::vector<spicecomplex>& roots);

/** Node index (ground 0, nodes from 1 in node order) of a name, looked up ignoring
    case and then through the first alias pair that holds it; -1 when not found. */
int findNodeIndex (const spiceruncontext& context, const juce::String& name);
/** Name of a node index ("0" for ground, "" for -1). */
std::string nodeNameOf (const spiceruncontext& context, int index);
const spicedeckelement* findResistor (const spiceruncontext& context, const std::string& name);
bool setResistorValue (spiceruncontext& context, const spicedeckelement& resistor, double ohms);
const std::vector<std::string>& listCircuitNodes (const spiceruncontext& context);

/** The open-circuit voltage and source impedance seen at a node. */
struct spicethevenin
{
    spicecomplex voltage;
    spicecomplex impedance;
};

/** |V(node)| with the output loaded by a resistance. */
double acMagnitudeWithLoad (const spicethevenin& source, double ohms);

/** The secant search for the load that halves the open-circuit magnitude. */
double runOutputImpedanceSearch (const spicethevenin& source);

/** Appends the roots that are kept: not beyond 1e15, no imaginary part below
    1e-5 that is not 0, each complex pair once with its imaginary part >= 0. */
void spiceAppendFilteredRoots (const std::vector<spicecomplex>& found, std::vector<spicecomplex>& out);

/** Small-signal capture: step 0 records minus every node voltage and resistor
    current, any other step turns those entries into derivatives. */
void captureSmallSignal (const spiceruncontext& context, const qv::spiceplot& solution,
                         spicedcsweep& request, double step);
