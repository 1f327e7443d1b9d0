#pragma once

#include "circuits/framework/circuit.h"
#include "circuits/framework/genfilter.h"
#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/irontransformer.h"
#include "circuits/netlist/kernelselect.h"
#include "circuits/netlist/netlisthost.h"
#include "circuits/netlist/spicemodel.h"
#include "circuits/netlist/spicenumber.h"
#include "circuits/netlist/spicesweep.h"
#include "circuits/netlist/variablescope.h"

#include <memory>

// The base of every netlist-defined analogue stage: holds the nominal model A
// and the alternate model B, turns their netlists into simulator decks and
// answers the impedances other circuits ask for, and plays the analysed
// model through the per-sample kernel that fits its configuration
// (getKernel). The families fill model A's definition in loadNetlist and
// finish it with finishDefinition; the analyses and the model update fill
// the run-time members below.
template <typename T>
class spicecircuit : public jcCircuit<T>
{
public:
    spicecircuit(const juce::String& typeName, int suid, juce::ValueTree properties,
                 jSimpleArchive* archive, jcModuleServices* module);
    ~spicecircuit() override;

    // Circuit interface ------------------------------------------------------

    void sampleRateChanged() override;
    juce::var getOutputMeta(int pin, const juce::String& key) override;
    juce::var getInputMeta(int pin, const juce::String& key) override;
    bool isSpiceCircuit() const override { return true; }
    void reset() override;
    qv::SampleEntry getKernel(bool mono) override;
    int getComponentCount() override;
    bool hasComponentTable() override { return true; }

    // Definition -------------------------------------------------------------

    // Splits model A's three netlist texts into their lines, copies model A's
    // definition into model B, names the circuit's pins from the
    // definition's pin lists and gives a sweep stage (kind 11) a new sweep.
    void finishDefinition();

    // Deletes the sweep object of owner and clears the pointer.
    static void releaseSweep(std::unique_ptr<spicesweep<T>>& owner);

    // Decks ------------------------------------------------------------------

    // Builds the deck of one analysis of a model (flag word of qv::deckflag)
    // into the model's deck slot, sets the model's lastDeckHash and answers
    // whether it differs from previousHash.
    bool simulate(spicemodel<T>& model, int flags, std::uint64_t previousHash, T supplyFactor);

    void expandSubcircuit(juce::StringArray& outputLines, const juce::String& line,
                          const juce::String& variant, bool isAC);
    juce::String applyModelProperties(const juce::String& line, const spicemodel<T>& modelOfA,
                                      const juce::String& modelName);

    // Rewrites the resistor and capacitor values of deck lines with a random
    // variation of 'amount' units (one more when the definition asks for it).
    void varyComponentValues(juce::StringArray& lines, double amount);

    // Expressions ------------------------------------------------------------

    static double evaluateExpression(spicecircuit& circuit, const juce::String& text,
                                     const std::vector<spicecomponent>& components,
                                     const spicenamedvalues* operatingPointValues,
                                     const spicenamedvalues* smallSignalValues);

    // Evaluates the expression of a component row (its text without the
    // first and last character) against a model's results; false when the
    // model has no row of that name.
    bool evaluateComponent(const juce::String& name, const spicemodel<T>& model, double& value);

    // What the deck builder and the expression scope ask of this circuit.
    qv::netlisthost& getNetlistHost() noexcept { return host; }

    // Analyses (spiceanalysis.cpp) -------------------------------------------
    //
    // Each builds its deck with simulate against the model's hash for that
    // analysis; an unchanged deck is not run again and the results in force
    // stay. A run that fails leaves the previous tables and filters in force
    // and is reported once per distinct failure to the module's display.

    // Operating point of a model's capacitor-free deck into model.opValues.
    void runOperatingPoint(spicemodel<T>& model, T supplyFactor);

    // DC transfer of a gain stage (kinds 2, 7, 8) into the model's two
    // tables; gain normalisers 0 take the slope of the table itself. False
    // when a table came out flat (zero gain).
    bool analyseDcTransfer(spicemodel<T>& model, T supplyFactor, float gainA, float gainB);

    // DC sweep of a clipper or shaper into table A: kind 1 (op-amp soft
    // clip), 3 (diode clippers), 5 (diode gate, normalised gain), 6
    // (transistor stage).
    void analyseDcSweep(spicemodel<T>& model, int sweepKind);

    // Fits the pole filters of the transfer paths named in change ("" for
    // all; "InA", "InB", "OutA", "OutB", "OutE", "dcinput", "dcoutput"
    // select paths) and switches them in, gliding when smooth.
    void analyseTransferFunctions(spicemodel<T>& model, bool smooth, const juce::String& change);
    void fitPoleFilters(spicemodel<T>& model, bool smooth) { analyseTransferFunctions(model, smooth, {}); }

    // Sweep stages (kind 11): the position and frequency tables and the
    // all-pass coefficient table.
    void buildAllpassSweep(spicemodel<T>& model);

    // Power stages: the speaker-impedance filters from comma-separated
    // filter specs, gains scaled by "fSpeakerInteraction".
    void setupSpeakerFilters(const juce::String& specs);
    // Sets speakerFiltersPass from the speaker filters' designs.
    void refreshSpeakerPass();
    void configureSpeakerFilters(const juce::String& specs) { setupSpeakerFilters(specs); }

    // Model update and supply (spicemodelupdate.cpp) -------------------------

    void analyseSupply() override;
    void analyseDc() override;
    void updateModel() override;

    // Stores the voltage the feeding supply publishes as VPP/VHT/VHT2 (power
    // stages: VHT from pin HT, VHT2 from HT2).
    void fetchSupplyVoltages();
    void readSupplyVoltages() { fetchSupplyVoltages(); }
    // The supply input pin, -1 when none.
    int getSupplyPinIndex();

    // Parameters (spiceparameters.cpp) ---------------------------------------

    // The fixed parameters of the circuit's kind, then one parameter per
    // component row of model A; a value already stored is kept.
    void declareParameters() override;
    // One parameter per row in row order: "_POS_" and derived "<...>" rows
    // are skipped, a row with a text is that text, "R..." a resistor code
    // with the row's taper, "CPOT_..." a number, "C..." a capacitor code,
    // anything else a number. A "META_OUTZ_R..." row makes the circuit
    // follow the impedance of its source.
    void declareComponentParameters(const spicedefinition& definition);
    void evaluateDerivedComponents(spicemodel<T>& model);
    bool setParameter(const juce::String& name, const juce::var& value) override;
    // Stores a parameter as the framework does, except a number that is not
    // finite: it would reach every deck built afterwards, so it is refused
    // (and reported) and the stored value stays.
    void addParameter(const juce::String& path, const juce::var& value, bool overwrite) override;
    bool usesParameter(const juce::String& name) override;
    static bool deckReferencesParameter(const juce::String& name, const juce::StringArray& deckLines,
                                        const spicedefinition& definition);
    juce::var getStoredValue(const juce::String& path) override;
    double getModelPeak() override { return modelPeak; }
    double decayModelPeak() override;
    void updateSweepRange();

    double modelPeak = 1.0;
    double heldPeak = 1.0;

    // Counts simulator runs of this circuit's analyses (tests and benchmarks
    // read it to see what a change re-ran).
    int analysisRuns = 0;

    // The component jitter of retried transfer analyses. Each analysis
    // reseeds it from its deck, so the same deck is varied the same way on
    // every run of it.
    qv::componentjitter jitter;

    // Kernels ----------------------------------------------------------------
    //
    // One routine per configuration (see getKernel and qv::selectKernel),
    // each taking the circuit as its object. Inputs are addressed by
    // position: 0 InA, 1 InB (when the stage has it); then the supply pin
    // whose right value is the sag weight (1 nominal, falling as the supply
    // drops): input 1 without InB, 2 with it; 3 and 4 the direct inputs of
    // path A and B. A power stage reads 0 InA, 1 HT (sag weight), 3 InA_neg
    // and writes 0 OutA, 1 Feedback. Mono routines compute the left value
    // and write it to both values of every output they drive; stereo
    // routines run the right value through channel 1 of every block.

    // Output 0 = input 0 (mono: its left value on both sides).
    static void passThroughKernel(void* circuit);
    static void passThroughKernelStereo(void* circuit);

    // Passive networks and driver stages (kinds 1, 7) with the stage sets S3,
    // S6 and S8 (S1 plays the linear S1 stage kernel): output 0 = P0(a)
    // [+ P1(b)], output 1 = P2(a) [+ P3(b)].
    template <qv::stageset S, bool Mono>
    static void linearKernel(void* circuit);

    // Triode stages, phase splitters, diode clippers and transistor stages
    // (kinds 2, 4, 12); DirectInputs matters for S9 only.
    template <qv::stageset S, qv::stagevariant V, bool DirectInputs, bool Mono>
    static void stageKernel(void* circuit);

    // Op-amp soft clip (kind 3): clip(table A(slew(P0(a))) + a).
    template <bool Slew, bool Mono>
    static void softClipKernel(void* circuit);

    // Op-amp stage (kind 5): clip(slew(P0(a) [+ P1(b)])). Without InB the
    // linear form is the linear S1 stage kernel.
    template <bool InB, qv::opampvariant V, bool Mono>
    static void opampKernel(void* circuit);

    // Diode gate (kind 10), for mono and stereo: the left input through a
    // blend of model A (diodes open) and model B (closed) that follows the
    // signal's own level through table A and the gate smoother.
    static void processBlendKernel(void* circuit);

    // Push-pull power stage (kind 8) with its speaker filters placed by
    // the impedance algorithm 0 .. 3.
    template <qv::transfermode M, bool FourFilters, int Algorithm, bool Mono>
    static void powerStageKernel(void* circuit);

    // Phase-shift sweep (kind 11).
    template <bool Sine, bool Mono>
    static void sweepKernel(void* circuit);

    // The key getKernel decides by.
    qv::kernelkey makeKernelKey(bool mono);

    // Run-time model ---------------------------------------------------------

    spicemodel<T> modelA; // nominal
    spicemodel<T> modelB; // at the dropped supply, or the diode gate closed
    double outzCache[8];
    bool bUsesSourceImpedance = false;
    bool bBypassed = false; // diode gates: "SWITCH_BYPASSED"

    // Set by the DC analysis of kinds 2 and 8 when model B was analysed at
    // the sagging supply and folded into model A's secondary curves.
    bool sagCurveReady = false;

    // Power stages (kind 8).
    irontransformer<T> transformer;
    genfilter<T> speakerFilters[2][4]; // bank 0: left or mono, bank 1: right halves
    genfilter<T> postLowpass;          // only its first-order section plays
    T transformerGain = T(1);
    T feedbackGain = T(1);
    bool fourSpeakerFilters = false;   // more than two speaker specs
    // Every speaker filter passes its input: the kernels then run none of
    // them (nor their histories). Set only by the model update and the
    // speaker setup, which check the designs; filters designed any other way
    // keep playing.
    bool speakerFiltersPass = false;
    juce::String speakerSpecs;         // the last "SpeakerImpedanceGen2" text

    // Diode gates (kind 10).
    T gateControl = T(0);              // current weight of model B
    genfilter<T> gateSmoother;

    // Sweeps (kind 11), from finishDefinition on.
    std::unique_ptr<spicesweep<T>> sweep;

protected:
    // The output-impedance analysis of a built deck on the simulator driver:
    // the impedance at the probe, or false (reported) when the run failed;
    // "outz" then answers void and its listeners take 1 ohm.
    virtual bool analyseOutputImpedance(const juce::StringArray& deckLines, const spicenamepairs& aliases,
                                        double& impedance);

    // Reports a failed simulator run once per distinct text.
    void reportRunFailure(const juce::String& analysis, int code);

private:
    class host : public qv::netlisthost
    {
    public:
        explicit host(spicecircuit& c) : circuit(c) {}

        juce::String getCircuitName() const override { return circuit.getName(); }
        juce::var getStoredValue(const juce::String& name) const override { return circuit.getStoredValue(name); }
        juce::var getParameterValue(const juce::String& name) const override { return circuit.getParameterValue(name); }
        int findInputPin(const juce::String& name) const override { return circuit.findInputPin(name); }
        juce::var getInputSourceMeta(int pin, const juce::String& key) const override
        {
            return circuit.getInputSourceMeta(pin, key);
        }
        double evaluatePotTaper(int taper, double position) const override;
        double getSampleRate() const override { return circuit.sampleRate; }
        void setupSlewStage(int side, double sampleRate, double rate, bool keepExisting) override;
        void reportNetlistError(const juce::String& text) override;
        void showNetlistAlert(const juce::String& text) override;

    private:
        spicecircuit& circuit;
    };

    host host { *this };
};

extern template class spicecircuit<float>;
extern template class spicecircuit<double>;
