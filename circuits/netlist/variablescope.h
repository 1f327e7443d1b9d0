#pragma once

#include "circuits/netlist/netlisthost.h"
#include "circuits/netlist/spicedefinition.h"

#include <juce_core/juce_core.h>

// The name scope of netlist expressions: resolves names to component values,
// potentiometer positions through their tapers, upstream output impedances
// and simulator results, and knows the functions the netlist texts use.
// A scope lives for one evaluation.
class variablescope : public juce::Expression::Scope
{
public:
    variablescope(const std::vector<spicecomponent>& components,
                  const spicenamedvalues* operatingPointValues,
                  const spicenamedvalues* smallSignalValues,
                  qv::netlisthost& circuit);

    juce::Expression getSymbolValue(const juce::String& symbol) const override;
    double evaluateFunction(const juce::String& functionName, const double* parameters,
                            int numParameters) const override;

    // The value a symbol resolves to, 0 (with the alert) when nothing resolves it.
    double resolve(const juce::String& symbol) const;

private:
    const spicecomponent* findRow(const juce::String& name) const;

    // The value a row declares (resistors and capacitors as their parameters
    // store them, on the E24 grid), reported as standing in for 'stored'
    // unless nothing was stored.
    double declaredDefault(const spicecomponent& row, const juce::var& stored) const;
    // A row's value as stored (a code, a number, a model name's 0), or its
    // declared one when the stored value is none.
    double storedComponentValue(const spicecomponent& row) const;
    // The value held to the range of the row's kind; a value moved there is
    // reported.
    double withinPhysicalRange(const spicecomponent& row, double value) const;

    const std::vector<spicecomponent>& components;
    const spicenamedvalues* operatingPointValues;
    const spicenamedvalues* smallSignalValues;
    qv::netlisthost& circuit;
};

// The value of a result name: names beginning "v", "i", "dv" or "di"
// (ignoring case) are used as they stand, any other name is taken as a node
// and gets the prefix "V". 0 when the list does not hold it.
double findOperatingPointValue(const spicenamedvalues& list, const juce::String& name);

// The value of name when the list holds it (same prefix rule), else the
// value of fallback.
double findOperatingPointValueOr(const spicenamedvalues& list, const juce::String& name,
                                 const juce::String& fallback);

namespace qv
{
enum class expressionstatus
{
    ok,
    parseError,
    evaluationError
};

// Parses and evaluates a netlist expression; parse and evaluation errors are
// reported to the circuit ("Spice netlist parse error: ", "Spice netlist
// evaluation error: ") and give 0 (the value evaluation produced). 'status'
// (optional) tells which of the three happened.
double evaluateNetlistExpression(netlisthost& circuit, const juce::String& text,
                                 const std::vector<spicecomponent>& components,
                                 const spicenamedvalues* operatingPointValues,
                                 const spicenamedvalues* smallSignalValues,
                                 expressionstatus* status = nullptr);

// The problem report for a component whose stored value is not a number.
juce::String storedValueMessage(const juce::String& circuitName, const juce::String& row,
                                const juce::String& stored, const juce::String& declared);

// What a component of one kind may be, by its row's element letter.
struct componentrange
{
    double lowest = 0.0;
    double highest = 0.0;
    const char* kind = "";
    const char* unit = "";
};
// The range of resistors (rows "R..."), capacitors ("C..." but for the
// capacitor pots' "CPOT_..."), inductors ("L...") and voltages ("V...");
// false for a row of any other name.
bool physicalRangeOf(const juce::String& rowName, componentrange& range);
// The problem report for a component value held to its range.
juce::String outOfRangeMessage(const juce::String& circuitName, const juce::String& row, double value,
                               const componentrange& range, double used);
// The text of the alert for a name nothing resolves.
juce::String unresolvedSymbolMessage(const juce::String& circuitName, const juce::String& symbol);
} // namespace qv
