#pragma once

#include "circuits/framework/alut.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/polefilter.h"
#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/netlisthost.h"
#include "circuits/netlist/spicedeck.h"
#include "circuits/netlist/variablescope.h"

// The slew-rate set-up a deck build asks of one of model A's slew stages:
// the sample rate, the rate in volts per second (-1: no limit) and whether
// it has been given. The stage blocks read it when they are set up.
struct slewsetting
{
    double sampleRate = 44100.0;
    double rate = -1.0;
    bool isSet = false;
};

// One netlist model of a circuit: its definition, the decks built from it
// with the hashes of the decks analysed last, and the analysed model the
// kernels play (transfer filters, clip level, transfer tables).
template <typename T>
struct spicemodel : qv::spicemodelbase
{
    polefilter<double, 24> poleFilter[10];
    slewsetting slew[2];            // slew stages A and B
    polefilter_flat<T> flatFilter;  // clip level and transfer table A
    alut<T, 256> tableB;

    // On a new sample rate the deck hashes and impedances are forgotten; the
    // histories of the transfer filters are always cleared.
    void resetRunState(double rate)
    {
        resetDeckState(rate);
        for (int i = 0; i < 8; ++i)
            poleFilter[i].clearHistories();
    }
};

// The base of every netlist-defined analogue stage: holds the nominal model A
// and the alternate model B, turns their netlists into simulator decks and
// answers the impedances other circuits ask for. The families fill model A's
// definition in loadNetlist and finish it with finishDefinition; the
// analyses, the model update and the kernels of a circuit kind are its
// subclasses' and the simulator driver's.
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
    int getComponentCount() override;
    bool hasComponentTable() override { return true; }

    // Definition -------------------------------------------------------------

    // Splits model A's three netlist texts into their lines, copies model A's
    // definition into model B and names the circuit's pins from the
    // definition's pin lists.
    void finishDefinition();

    // Parameters -------------------------------------------------------------

    // The fixed parameters of the circuit's kind, then one parameter per
    // component row of model A; a value already stored is kept.
    void declareParameters() override;

    // One parameter per row in row order: "_POS_" and derived "<...>" rows
    // are skipped, a row with a text is that text, "R..." a resistor code
    // with the row's taper, "CPOT_..." a number, "C..." a capacitor code,
    // anything else a number. A "META_OUTZ_R..." row makes the circuit
    // follow the impedance of its source.
    void declareComponentParameters(const spicedefinition& definition);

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

    spicemodel<T> modelA;
    spicemodel<T> modelB;
    double outzCache[8];
    bool bUsesSourceImpedance = false;
    bool bBypassed = false; // diode gates: "SWITCH_BYPASSED"

protected:
    // The output-impedance analysis of a built deck: the impedance at the
    // probe, or false when it cannot be had. The simulator driver provides it;
    // until then a circuit has no output impedance to publish and "outz"
    // answers void (its listeners then take 1 ohm).
    virtual bool analyseOutputImpedance(const juce::StringArray& deckLines, const spicenamepairs& aliases,
                                        double& impedance);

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
