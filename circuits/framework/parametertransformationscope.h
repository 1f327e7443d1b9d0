#pragma once

#include <juce_core/juce_core.h>

// The scope in which a circuit parameter's transformation expression is
// evaluated: the symbol x is the value being transformed, every other symbol
// is 0, and the functions min, max, lut, flut, the one-argument maths
// functions and the potentiometer tapers are known. Functions it does not know
// fall back to the expression library's own scope, which reports them as
// evaluation errors.
class parametertransformationscope : public juce::Expression::Scope
{
public:
    // Most breakpoint pairs a flut call may give.
    static constexpr int maxFlutPairs = 19;

    explicit parametertransformationscope (const juce::var& x);

    juce::Expression getSymbolValue (const juce::String& symbol) const override;
    double evaluateFunction (const juce::String& functionName,
                             const double* parameters,
                             int numParameters) const override;

    // Alerts raised by function arguments during the last evaluations (flut's
    // syntax errors); the evaluation itself goes on.
    const juce::StringArray& getAlerts() const noexcept { return alerts; }

private:
    double x;
    mutable juce::StringArray alerts;
};
