/*
 * Answers the expression library's questions while it evaluates a transformation: a symbol goes to
 * getSymbolValue, and a function call with its arguments already computed goes to
 * evaluateFunction. That method tries the functions with a variable argument count first, then the
 * one-argument ones, and hands the rest to the base scope, including a known name called with the
 * wrong number of arguments. Syntax errors in flut do not stop the evaluation: they add a line to
 * alerts, which is mutable because evaluateFunction is const.
 */
#include "circuits/framework/parametertransformationscope.h"

#include "circuits/framework/logtaper.h"
#include "circuits/framework/breakpointtable.h"

#include <cmath>
#include <iterator>

namespace
{
struct TaperFunction
{
    const char* name;
    double parameter;
};

constexpr TaperFunction logTapers[] = {
    { "LogTaperA", qv::taper::ln10 },      { "LogTaper10", qv::taper::ln10 },
    { "LogTaper05", qv::taper::ln20 },     { "LogTaper15", qv::taper::ln20over3 },
    { "LogTaper20", qv::taper::ln5 },      { "LogTaper25", qv::taper::ln4 },
    { "LogTaperB", qv::taper::ln10over3 }, { "LogTaper30", qv::taper::ln10over3 },
};

// The fractions mirror the table above, which takes the natural logarithm of their reciprocals:
// 0.15 here, ln(20/3) there.
constexpr TaperFunction invLogTapers[] = {
    { "InvLogTaperA", 0.1 },  { "InvLogTaper10", 0.1 }, { "InvLogTaper05", 0.05 },
    { "InvLogTaper15", 0.15 }, { "InvLogTaper20", 0.2 }, { "InvLogTaper25", 0.25 },
    { "InvLogTaperB", 0.3 },  { "InvLogTaper30", 0.3 },
};

// Table value k of n with k = i truncated towards zero, clamped to the table.
double lookupTable (double i, const double* table, int n)
{
    if (! (i >= 1.0)) // also NaN
        return table[0];
    // Both ends are settled in double first, because casting a huge index to int would be
    // undefined. With the table 5, 7, 9: index -3 gives 5, 1.9 gives 7 and 2 or more gives 9.
    if (i >= static_cast<double> (n - 1))
        return table[n - 1];
    return table[static_cast<int> (i)];
}
} // namespace

parametertransformationscope::parametertransformationscope (const juce::var& value)
    : x (static_cast<double> (value))
{
}

juce::Expression parametertransformationscope::getSymbolValue (const juce::String& symbol) const
{
    return juce::Expression (symbol == "x" ? x : 0.0);
}

double parametertransformationscope::evaluateFunction (const juce::String& name,
                                                       const double* p,
                                                       int n) const
{
    if (n >= 1)
    {
        if (name == "min")
        {
            double v = p[0];
            for (int i = 1; i < n; ++i)
                v = p[i] < v ? p[i] : v;
            return v;
        }

        if (name == "max")
        {
            double v = p[0];
            for (int i = 1; i < n; ++i)
                v = p[i] > v ? p[i] : v;
            return v;
        }

        // The first argument is the index and the rest are the table; without a table the index
        // itself is the result.
        if (name == "lut")
            return n == 1 ? p[0] : lookupTable (p[0], p + 1, n - 1);

        if (name == "flut")
        {
            const int after = n - 1;
            // After the input value come x, y pairs, so an odd count means one half is missing;
            // the input is then returned untransformed.
            if (after % 2 != 0)
            {
                alerts.add ("Syntax error in function evaluation of spice circuit transformation.");
                return p[0];
            }
            const int pairs = after / 2;
            if (pairs > maxFlutPairs)
            {
                alerts.add ("Syntax error. Too many input pairs in FLUT expression.");
                return p[0];
            }
            if (pairs == 0)
                return p[0];
            return breakpointtable::lookup (p + 1, pairs, p[0]);
        }
    }

    if (n == 1)
    {
        const double v = p[0];

        if (name == "sin") return std::sin (v);
        if (name == "cos") return std::cos (v);
        if (name == "tan") return std::tan (v);
        if (name == "abs" || name == "fabs") return std::abs (v);
        // Zero, negative and NaN inputs give a large negative finite number instead of an infinity
        // or NaN.
        if (name == "log") return v > 0.0 ? std::log (v) : -1.0e9;
        if (name == "exp") return std::exp (v);

        for (const auto& t : logTapers)
            if (name == t.name)
                return qv::logTaper (v, t.parameter);

        for (const auto& t : invLogTapers)
            if (name == t.name)
                return invLogTaper (v, t.parameter);
    }

    return juce::Expression::Scope::evaluateFunction (name, p, n);
}
