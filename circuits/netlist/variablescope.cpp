/*
 * Turns the names and functions of a netlist expression into numbers. evaluateNetlistExpression
 * parses the text, builds a scope over the component rows, the two result lists and the host, and
 * JUCE calls back into that scope while it evaluates. Names go through resolve, which tries fixed
 * constants, source impedances and pot positions first, then component rows, simulator results and
 * finally the host's stored values. A stored value that cannot be used gives way to the one its
 * row declares. The scope caches nothing, so a name used twice is looked up, and if need be
 * reported, twice.
 */
#include "circuits/netlist/variablescope.h"

#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/spicenumber.h"

#include <cmath>

namespace
{
// The first match wins. The pointer leads into the caller's list and holds only while that list is
// unchanged; a null list counts as an empty one.
const spicenamedvalues::value_type* findResult(const spicenamedvalues* list, const juce::String& name)
{
    if (list == nullptr)
        return nullptr;
    for (const auto& entry : *list)
        if (entry.first.equalsIgnoreCase(name))
            return &entry;
    return nullptr;
}

// A stored value the scope reads as a number as it stands.
bool isPlainNumber(const juce::var& v)
{
    // Text and void are left out because var would quietly convert them, turning "abc" or a
    // missing value into 0.
    return v.isDouble() || v.isInt() || v.isInt64() || v.isBool();
}

juce::String formatDefault(double value)
{
    return qv::formatDeckNumber(value);
}

// "OutA" becomes "VOutA", while "dVOutA" stays as it is. The "dv" and "di" tests are needed
// because such names begin with neither "v" nor "i".
juce::String resultName(const juce::String& name)
{
    if (name.startsWithIgnoreCase("v") || name.startsWithIgnoreCase("i")
        || name.startsWithIgnoreCase("dv") || name.startsWithIgnoreCase("di"))
        return name;
    return "V" + name;
}
} // namespace

// Rows, result lists and host are held by reference or pointer, not copied, so they must outlive
// the scope. Either result list may be null.
variablescope::variablescope(const std::vector<spicecomponent>& c, const spicenamedvalues* op,
                             const spicenamedvalues* ss, qv::netlisthost& host)
    : components(c), operatingPointValues(op), smallSignalValues(ss), circuit(host)
{
}

// Wrapping the number as a constant ends the lookup here: an unknown name becomes 0 with an alert
// instead of a JUCE evaluation error.
juce::Expression variablescope::getSymbolValue(const juce::String& symbol) const
{
    return juce::Expression(resolve(symbol));
}

const spicecomponent* variablescope::findRow(const juce::String& name) const
{
    for (const auto& row : components)
        if (row.name.equalsIgnoreCase(name))
            return &row;
    return nullptr;
}

double variablescope::declaredDefault(const spicecomponent& row, const juce::var& stored) const
{
    double value = row.value;
    // This also catches pots named "RPOT...", whereas "CPOT_" rows keep their raw value.
    if (row.name.startsWithIgnoreCase("R"))
        value = componentcode::fromResistance(row.value).getResistance();
    else if (row.name.startsWithIgnoreCase("C") && !row.name.startsWithIgnoreCase("CPOT_"))
        value = componentcode::fromCapacitance(row.value).getCapacitance();

    // Nothing stored yet is no fault: the row's own value stands in quietly.
    if (!stored.isVoid())
        circuit.reportNetlistError(qv::storedValueMessage(circuit.getCircuitName(), row.name, stored.toString(),
                                                          formatDefault(value)));
    return value;
}

// The type of the stored value decides how it is read, so the order of the tests matters. A finite
// double is taken as it stands, even on a row that names a model; integers may be packed codes or
// plain numbers, depending on the row's letter.
double variablescope::storedComponentValue(const spicecomponent& row) const
{
    // The row's own spelling: stored names are case-sensitive.
    const juce::var v = circuit.getStoredValue(row.name);
    if (v.isDouble())
        return std::isfinite((double) v) ? (double) v : declaredDefault(row, v);
    // A model name is no number, and no fault either.
    if (row.text.isNotEmpty())
        return 0.0;
    const bool resistor = row.name.startsWithIgnoreCase("R");
    const bool capacitor = !resistor && row.name.startsWithIgnoreCase("C") && !row.name.startsWithIgnoreCase("CPOT_");
    if (v.isInt64() && resistor)
        return componentcode::fromVar(v).getResistance();
    // Going through uint32 stops sign extension: a stored int of -1 reaches fromBits as
    // 4294967295, not as 64 set bits.
    if (v.isInt() && capacitor)
        return componentcode::fromBits((std::int64_t) (std::uint32_t) (int) v).getCapacitance();
    if (v.isInt() && resistor)
        return (double) (int) v; // plain ohms
    if ((v.isInt() || v.isInt64() || v.isBool()) && !resistor && !capacitor)
        return (double) v;
    // Left over are text, void, a 64-bit integer on a capacitor, and a bool on a resistor or
    // capacitor.
    return declaredDefault(row, v);
}

double variablescope::withinPhysicalRange(const spicecomponent& row, double value) const
{
    qv::componentrange range;
    if (row.text.isNotEmpty() || !qv::physicalRangeOf(row.name, range))
        return value;
    // A resistor stored as 0 comes out as 1e-6 and one of 1e20 as 1e15, both reported. A value
    // inside the range passes unchanged and silently.
    const double used = juce::jlimit(range.lowest, range.highest, value);
    if (used != value)
        circuit.reportNetlistError(qv::outOfRangeMessage(circuit.getCircuitName(), row.name, value, range, used));
    return used;
}

double variablescope::resolve(const juce::String& symbol) const
{
    // Tested before the rows, so a component of this name cannot replace the constant.
    if (symbol.equalsIgnoreCase("PI"))
        return 3.141592653589793;
    if (symbol.equalsIgnoreCase("TWOPI") || symbol.equalsIgnoreCase("TWO_PI"))
        return 6.283185307179586;

    if (symbol.startsWithIgnoreCase("META_OUTZ_R"))
    {
        // Skips the 11 characters of "META_OUTZ_R", so "META_OUTZ_RInA" asks for pin "InA". An
        // unknown pin, or an impedance not held as a double, gives 1 ohm.
        const int pin = circuit.findInputPin(symbol.substring(11));
        if (pin < 0)
            return 1.0;
        const juce::var outz = circuit.getInputSourceMeta(pin, "OUTZ");
        return outz.isDouble() ? (double) outz : 1.0;
    }

    if (symbol.startsWithIgnoreCase("POSITION_"))
    {
        // The position is settled before the taper: a plain stored number first, then the row's
        // declared value, and without a row whatever var converts to, which is 0 for void.
        const spicecomponent* positionRow = findRow(symbol);
        double position = 0.0;
        const juce::var stored = circuit.getParameterValue(symbol);
        if (isPlainNumber(stored))
            position = (double) stored;
        else if (positionRow != nullptr)
            position = declaredDefault(*positionRow, stored);
        else
            position = (double) stored;

        // The pot's taper travels in its resistance code; a pot whose stored
        // value is no code keeps the taper its row declares.
        const juce::String potName = symbol.substring(9);
        const juce::var potValue = circuit.getStoredValue(potName);
        int taper = 0;
        if (potValue.isInt64())
            taper = componentcode::fromVar(potValue).taper;
        else if (const spicecomponent* potRow = findRow(potName))
        {
            // Called only for its report; the returned resistance is dropped, since just the taper
            // is wanted here. A pot stored as a double skips the report but still takes its taper
            // from the row.
            if (!potValue.isDouble())
                declaredDefault(*potRow, potValue);
            taper = (int) potRow->taper;
        }
        // Only the low eight bits of the taper are passed on. With a row declaring taper 7, no
        // stored code and a position of 0.5, the call is evaluatePotTaper(7, 0.5).
        const double v = circuit.evaluatePotTaper(taper & 0xff, position);
        // NaN is tested first because jlimit would let it through: its comparisons are all false
        // for NaN.
        return std::isnan(v) ? 0.0 : juce::jlimit(0.0, 1.0, v);
    }

    // Rows come before simulator results, so a row named "V1" hides a result of the same name. The
    // first matching row settles the value.
    for (const auto& row : components)
    {
        if (!row.name.equalsIgnoreCase(symbol))
            continue;
        return withinPhysicalRange(row, storedComponentValue(row));
    }

    // A missing list or entry is no error yet; the lookup falls through to the stored values
    // below.
    if (symbol.startsWithIgnoreCase("V") || symbol.startsWithIgnoreCase("I"))
        if (const auto* r = findResult(operatingPointValues, symbol))
            return r->second;

    if (symbol.startsWithIgnoreCase("dV") || symbol.startsWithIgnoreCase("dI"))
        if (const auto* r = findResult(smallSignalValues, symbol))
            return r->second;

    // Last resort for names without a row. Only a double counts here; an integer or text ends in
    // the alert.
    const juce::var stored = circuit.getStoredValue(symbol);
    if (stored.isDouble())
        return (double) stored;

    circuit.showNetlistAlert(qv::unresolvedSymbolMessage(circuit.getCircuitName(), symbol));
    return 0.0;
}

// Adds to JUCE's own functions and accepts names in any case. The checks on n guard the reads of
// p[0].
double variablescope::evaluateFunction(const juce::String& name, const double* p, int n) const
{
    if (n >= 1 && name.equalsIgnoreCase("min"))
    {
        double v = p[0];
        for (int i = 1; i < n; ++i)
            v = juce::jmin(v, p[i]);
        return v;
    }
    if (n >= 1 && name.equalsIgnoreCase("max"))
    {
        double v = p[0];
        for (int i = 1; i < n; ++i)
            v = juce::jmax(v, p[i]);
        return v;
    }
    if (n == 1)
    {
        const double x = p[0];
        if (name.equalsIgnoreCase("sqrt")) return std::sqrt(x);
        if (name.equalsIgnoreCase("sin"))  return std::sin(x);
        if (name.equalsIgnoreCase("cos"))  return std::cos(x);
        if (name.equalsIgnoreCase("tan"))  return std::tan(x);
        if (name.equalsIgnoreCase("abs") || name.equalsIgnoreCase("fabs")) return std::abs(x);
        // Zero and negative arguments give a large finite negative number, where std::log would
        // give minus infinity or NaN and spoil the rest of the expression.
        if (name.equalsIgnoreCase("log"))  return x > 0.0 ? std::log(x) : -1e9;
        if (name.equalsIgnoreCase("exp"))  return std::exp(x);
    }
    // Unknown names and wrong argument counts, such as sqrt with two arguments, go to the base
    // class, whose error surfaces as an evaluation error.
    return juce::Expression::Scope::evaluateFunction(name, p, n);
}

double findOperatingPointValue(const spicenamedvalues& list, const juce::String& name)
{
    if (const auto* r = findResult(&list, resultName(name)))
        return r->second;
    return 0.0;
}

double findOperatingPointValueOr(const spicenamedvalues& list, const juce::String& name,
                                 const juce::String& fallback)
{
    // Presence decides, not the value: a stored 0 is returned and the fallback is not consulted.
    // When neither name is listed the result is 0.
    if (const auto* r = findResult(&list, resultName(name)))
        return r->second;
    return findOperatingPointValue(list, fallback);
}

namespace qv
{
juce::String storedValueMessage(const juce::String& circuitName, const juce::String& row,
                                const juce::String& stored, const juce::String& declared)
{
    return "In circuit " + circuitName + ", the stored value \"" + stored + "\" of " + row
         + " is not a number; its declared value " + declared + " is used.";
}

bool physicalRangeOf(const juce::String& rowName, componentrange& range)
{
    // Far beyond every part a circuit of the library uses, yet close enough
    // to 1 that the simulator's matrices stay well scaled: a resistor of
    // 1e-300 ohm or a capacitor of 1e300 F keeps it iterating for minutes.
    if (rowName.startsWithIgnoreCase("CPOT_"))
        return false;
    // Only the start of the name is compared, so "RPOT_LEVEL" and "Rdiodeshunt" are held to the
    // resistor range. When no branch matches, range is left untouched.
    if (rowName.startsWithIgnoreCase("R"))
        range = { 1e-6, 1e15, "a resistor", "ohm" };
    else if (rowName.startsWithIgnoreCase("C"))
        range = { 1e-18, 10.0, "a capacitor", "F" };
    else if (rowName.startsWithIgnoreCase("L"))
        range = { 1e-12, 1e5, "an inductor", "H" };
    else if (rowName.startsWithIgnoreCase("V"))
        range = { -1e5, 1e5, "a voltage", "V" };
    else
        return false;
    return true;
}

juce::String outOfRangeMessage(const juce::String& circuitName, const juce::String& row, double value,
                               const componentrange& range, double used)
{
    return "In circuit " + circuitName + ", the value " + formatDeckNumber(value) + " of " + row
         + " lies outside what " + range.kind + " can be (" + formatDeckNumber(range.lowest) + " to "
         + formatDeckNumber(range.highest) + " " + range.unit + "); " + formatDeckNumber(used) + " is used.";
}

juce::String unresolvedSymbolMessage(const juce::String& circuitName, const juce::String& symbol)
{
    return "In circuit " + circuitName + ", the variable " + symbol
         + " could not be resolved. This is probably due to an error is the spice netlist.";
}

// With R1 stored as 1000.0, "2*R1" gives 2000 and the status ok. An unresolved name also leaves
// the status ok: "R1+foo" gives 1000, and only the alert tells of the missing name.
double evaluateNetlistExpression(netlisthost& circuit, const juce::String& text,
                                 const std::vector<spicecomponent>& components,
                                 const spicenamedvalues* operatingPointValues,
                                 const spicenamedvalues* smallSignalValues, expressionstatus* status)
{
    auto setStatus = [status](expressionstatus s) {
        if (status != nullptr)
            *status = s;
    };

    juce::String parseError;
    const juce::Expression expression(text, parseError);
    // Must come before evaluation: after a failed parse the expression no longer stands for the
    // text.
    if (parseError.isNotEmpty())
    {
        circuit.reportNetlistError("Spice netlist parse error: " + parseError);
        setStatus(expressionstatus::parseError);
        return 0.0;
    }

    variablescope scope(components, operatingPointValues, smallSignalValues, circuit);
    juce::String evaluationError;
    // The overload with an error string catches JUCE's evaluation exceptions, so a failure arrives
    // here as text and not as a throw.
    const double value = expression.evaluate(scope, evaluationError);
    if (evaluationError.isNotEmpty())
    {
        circuit.reportNetlistError("Spice netlist evaluation error: " + evaluationError);
        setStatus(expressionstatus::evaluationError);
        return value;
    }

    setStatus(expressionstatus::ok);
    return value;
}
} // namespace qv
