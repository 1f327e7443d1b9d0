#include "circuits/tonestacks/powersupply.h"

#include "circuits/netlist/spicedriver.h"

#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/variablescope.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// The mains phase constant as the supply has always used it: 2 pi in single
// precision.
constexpr double kTwoPiSingle = (double) 6.28318f;

// Answers at or below this many volts mean the operating point failed.
constexpr double kLowestRailVolts = 10.0;
constexpr double kFallbackRailVolts = 350.0;

// Rails that do not sag by at least 3 % at full load are not worth a step
// (the stages use the same bound for their sagged model).
constexpr double kSagBound = 0.97;
} // namespace

template <typename T, int N, int M>
standard_powersupply<T, N, M>::standard_powersupply(const juce::String& typeName, int suid,
                                                    juce::ValueTree properties, jSimpleArchive* archive,
                                                    jcModuleServices* module)
    : spicecircuit<T>(typeName, suid, std::move(properties), archive, module)
{
    for (int i = 0; i < N; ++i)
        railParent[i] = i - 1;
}

template <typename T, int N, int M>
standard_powersupply<T, N, M>::~standard_powersupply() = default;

template <typename T, int N, int M>
const char* standard_powersupply<T, N, M>::railResultName(int pin) noexcept
{
    static const char* const names[8] = { "VHT", "VHT2", "VA", "VB", "VC", "VD", "VE", "VF" };
    return pin >= 0 && pin < 8 ? names[pin] : "";
}

template <typename T, int N, int M>
const char* standard_powersupply<T, N, M>::loadParameterName(int pin) noexcept
{
    static const char* const names[8] = { "RLOADHT", "RLOADHT2", "RLOADA", "RLOADB",
                                          "RLOADC",  "RLOADD",   "RLOADE", "RLOADF" };
    return pin >= 0 && pin < 8 ? names[pin] : "";
}

template <typename T, int N, int M>
const char* standard_powersupply<T, N, M>::railNodeName(int pin) noexcept
{
    static const char* const names[8] = { "HT", "HT2", "A", "B", "C", "D", "E", "F" };
    return pin >= 0 && pin < 8 ? names[pin] : "";
}

template <typename T, int N, int M>
double standard_powersupply<T, N, M>::railVoltage(int pin) const
{
    const double volts = findOperatingPointValue(this->modelA.opValues, railResultName(pin));
    return volts > kLowestRailVolts ? volts : kFallbackRailVolts;
}

template <typename T, int N, int M>
double standard_powersupply<T, N, M>::assumedLoad(int pin) const
{
    const spicecomponent* row = this->modelA.definition.findComponent(loadParameterName(pin));
    return row != nullptr && row->value > 0.0 ? row->value : 1.0e8;
}

// Parameters ---------------------------------------------------------------------

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::declareParameters()
{
    qv::declareSupplyComponentRows(*this, this->modelA.definition);
    this->addParameter("fGridHz", 60.0, false);
    this->addParameter("fReferenceVolt", 400.0, false);
    // Until the first load analysis the heaviest load is the one the deck
    // assumes on the main rail; the ratio must resolve from the start.
    this->addParameter("RLOADHTmin", assumedLoad(0), false);
}

// Operating point and metadata ------------------------------------------------------

template <typename T, int N, int M>
bool standard_powersupply<T, N, M>::runOperatingPoint(const juce::StringArray& deckLines, spicenamedvalues& results)
{
    results.clear();
    if (SpiceRunOperatingPoint(deckLines, &results, &this->modelA.definition.nodeAliases) == spiceOk)
        return true;
    results.clear();
    return false;
}

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::runOperatingPointIfStale()
{
    if (!operatingPointStale)
        return;

    auto& model = this->modelA;
    if (this->simulate(model, qv::deckOperatingPoint, model.opDeckHash, T(1)))
    {
        model.opDeckHash = model.lastDeckHash;
        if (model.opDeck.valid)
            runOperatingPoint(model.opDeck.lines, model.opValues);
        else
            model.opValues.clear();
    }
    operatingPointStale = false;

    double ratio = 1.0;
    if (this->preparePhase != 1)
        ratio = spicecircuit<T>::evaluateExpression(*this, "RLOADHTmin / (RINPUT + RLOADHTmin)",
                                                    model.definition.components, &model.opValues,
                                                    &model.smallSignalValues);
    measured.ratio = (T) juce::jlimit(0.0, 1.0, (double) (T) ratio);
    if (std::isnan(ratio))
        measured.ratio = T(0);
    measured.drop = T(1) - measured.ratio;
    // The drain scale follows the main rail the stages were told, so a
    // failed operating point scales the drain as the 350 V they assume.
    measured.scale = (T) (2.0 / railVoltage(0));
    measured.slope = measured.drop > T(0.01) ? T(1) / measured.drop : T(1);
}

template <typename T, int N, int M>
juce::var standard_powersupply<T, N, M>::getOutputMeta(int pin, const juce::String& key)
{
    // Only the rail questions are the supply's; any other key (an "outz" of
    // a stage reading its source, say) gets no answer and runs nothing.
    const bool vdrop = key.equalsIgnoreCase("Vdrop");
    if (!vdrop && !key.equalsIgnoreCase("V"))
        return {};
    if (!vdrop && (pin < 0 || pin >= N))
        return {};

    runOperatingPointIfStale();

    if (vdrop)
        return this->bIsSaggy ? (double) measured.ratio : 1.0;
    return railVoltage(pin);
}

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::analyseDc()
{
    // The rail voltages come from the operating point at this rebuild's
    // loads, whichever circuit of the module asked first.
    runOperatingPointIfStale();

    for (int i = 0; i < N; ++i)
    {
        railVolts[i] = (T) railVoltage(i);
        const double found = findOperatingPointValue(this->modelA.opValues, railResultName(i));
        if (found <= kLowestRailVolts)
            this->reportProblem("supply fallback " + juce::String(railResultName(i)),
                                "In circuit " + this->getName() + ", the operating point gives no usable voltage for "
                                    + this->getOutputPinName(i) + "; the rail runs at "
                                    + juce::String((int) kFallbackRailVolts) + " V.");
    }

    // The figures the kernel reads change here only, inside the rebuild
    // (which excludes the kernel), never from a query in between. The drop
    // stays relative to the operating point: the kernel and sagSlope work on
    // that scale.
    fullLoadRatio = measured.ratio;
    fullLoadDrop = measured.drop;
    drainScale = measured.scale;
    sagSlope = measured.slope;
}

// Loads ------------------------------------------------------------------------------

template <typename T, int N, int M>
bool standard_powersupply<T, N, M>::analyseLoads()
{
    // The parallel load of the stages on a pin; false when stages hang on it
    // but none gives a usable impedance. Answers that are no number, 0 or
    // NaN say nothing about the load and are left out; an infinite one is a
    // stage that draws nothing.
    auto loadOf = [this](int pin, const char* key, double& load) {
        const juce::Array<juce::var> answers = this->getOutputListenersMeta(pin, key);
        if (answers.isEmpty())
        {
            load = 1.0e8;
            return true;
        }
        double sum = 0.0;
        int usable = 0;
        for (const auto& answer : answers)
        {
            if (!answer.isDouble())
                continue;
            const double z = (double) answer;
            if (z == 0.0 || std::isnan(z))
                continue;
            ++usable;
            sum += 1.0 / std::abs(z);
        }
        if (usable == 0)
            return false;
        load = sum > 0.0 ? 1.0 / sum : 1.0e8;
        return true;
    };

    auto tellUnanswered = [this](int pin, const char* key, double load) {
        const juce::String pinName = this->getOutputPinName(pin);
        this->reportProblem("supply load " + pinName + " " + key,
                            "In circuit " + this->getName() + ", no circuit on " + pinName + " reports its "
                                + key + "; the rail is taken at " + juce::String(load, 0) + " Ohm.");
    };

    double loads[8] = {};
    for (int pin = 0; pin < N; ++pin)
        if (!loadOf(pin, "InZ", loads[pin]))
        {
            // Silent stages must not short the rail: it keeps the load its
            // deck assumes.
            loads[pin] = assumedLoad(pin);
            tellUnanswered(pin, "InZ", loads[pin]);
        }

    // Without minimum impedances the heaviest load is the main rail's own.
    double heaviest = 0.0;
    if (!loadOf(0, "InZmin", heaviest))
    {
        heaviest = loads[0];
        tellUnanswered(0, "InZmin", heaviest);
    }

    // Compared as the numbers the next analysis reads: a load kept as a
    // whole number reads as the same value stored as a fraction.
    bool moved = false;
    auto keep = [this, &moved](const char* name, double load) {
        const juce::var before = this->getStoredValue(name);
        if (before.isVoid() || (double) before != load)
            moved = true;
        this->addParameter(name, load, true);
    };
    keep("RLOADHTmin", heaviest);
    for (int pin = 0; pin < N; ++pin)
        keep(loadParameterName(pin), loads[pin]);
    operatingPointStale = true;
    return moved;
}

// Model update and reset ---------------------------------------------------------------

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::findRailParents()
{
    const auto& lines = this->modelA.definition.netlistLines[spicedefinition::acNetlist];
    auto railOf = [](const juce::String& node) {
        for (int j = 0; j < N; ++j)
            if (node.equalsIgnoreCase(railNodeName(j)))
                return j;
        return -1;
    };

    for (int i = 0; i < N; ++i)
    {
        railParent[i] = i - 1;
        // The choke's section runs through its own node; it always makes
        // rail 1 from rail 0.
        if (i == 0 || (M == 1 && i == 1))
            continue;
        for (const auto& line : lines)
        {
            if (!line.startsWithIgnoreCase("R"))
                continue;
            const auto tokens = juce::StringArray::fromTokens(line, " \t", "");
            if (tokens.size() < 3)
                continue;
            const int a = railOf(tokens[1]), b = railOf(tokens[2]);
            const int other = a == i ? b : (b == i ? a : -1);
            if (other >= 0 && other < i)
            {
                railParent[i] = other;
                break;
            }
        }
    }
}

template <typename T, int N, int M>
double standard_powersupply<T, N, M>::designValue(double v) const noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return (double) (float) v;
    else
        return v;
}

template <typename T, int N, int M>
double standard_powersupply<T, N, M>::readDerivedRow(const juce::String& name)
{
    double value = 1.0;
    if (!this->evaluateComponent(name, this->modelA, value))
        value = 1.0;
    return designValue(value);
}

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::updateModel()
{
    const double rate = designValue(this->sampleRate);

    findRailParents();
    sourceFilter.setLowPass(rate, readDerivedRow("<sourceHz>"), 0.5);
    drainFilter.setLowPass(rate, readDerivedRow("<drainHz>"), 0.5);
    for (int i = 1; i < N; ++i)
    {
        const double hz = readDerivedRow("<out" + juce::String(i) + "Hz>");
        railFilters[i].setLowPass(rate, hz, 0.5);
        if (M == 1 && i == 1)
            chokeFilter.setLowPass(rate, hz, readDerivedRow("<out1q>"));
    }

    mainsPhase = 0.0;
    const double step = (double) this->getParameterValue("fGridHz") * kTwoPiSingle / rate;
    mainsStep = designValue(step);
    operatingPointStale = true;
}

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::reset()
{
    const double rate = designValue(this->sampleRate);
    for (int i = 0; i < N; ++i)
    {
        railLevels[i] = T(1);
        auto& f = railFilters[i];
        f.sampleRate = rate;
        f.calculateCoefficients();
        for (int ch = 0; ch < 2; ++ch)
            f.x1[ch] = f.x2[ch] = f.y1[ch] = f.y2[ch] = T(1);
        this->outputs[i].value[0] = (float) railVolts[i];
        this->outputs[i].value[1] = 1.0f;
    }
    if (M == 1)
        chokeFilter.prepare(rate, 1.0, 1.0);
    drainFilter.prepare(rate, 0.0, 0.0);
    sourceFilter.prepare(rate, 1.0, 1.0);
}

// Per sample ----------------------------------------------------------------------------

template <typename T, int N, int M>
qv::SampleEntry standard_powersupply<T, N, M>::getKernel(bool mono)
{
    if (!this->bIsSaggy || (double) fullLoadRatio >= kSagBound)
        return { this, &processNothing };
    return { this, mono ? &processSupplyMono : &processSupply };
}

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::publishRail(int i) noexcept
{
    const T level = railLevels[i];
    this->outputs[i].value[0] = (float) (level * railVolts[i]);
    const T f = (T(1) - level) * sagSlope;
    const T weight = f > T(0) ? T(1) - f : T(1);
    this->outputs[i].value[1] = (float) std::max(weight, T(0));
}

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::processSupply(void* object) noexcept
{
    auto& s = *static_cast<standard_powersupply*>(object);

    const float x = s.inputs[0].value[0];
    T d;
    if constexpr (std::is_same_v<T, float>)
        d = (float) ((double) (std::fabs(x) * s.drainScale * 0.25f) * 0.71);
    else
        d = std::fabs((double) x) * s.drainScale * 0.1775;

    const T r = (T) qv::rectifiedSine(s.mainsPhase);
    s.mainsPhase = qv::advanceMainsPhase(s.mainsPhase, s.mainsStep);

    // The reservoir charges only while the rectified mains stand above it; the
    // source filter keeps the level before the drop, the rail carries it.
    const T charged = stepOnePole(s.sourceFilter, std::max(s.railLevels[0], r));
    const T drawn = std::clamp(stepOnePole(s.drainFilter, d), T(0), T(1));
    s.railLevels[0] = std::max(T(0), charged - drawn * s.fullLoadDrop);
    s.publishRail(0);

    int first = 1;
    if constexpr (M == 1)
    {
        s.railLevels[1] = s.chokeFilter.processSample(s.railLevels[0], 0);
        s.publishRail(1);
        first = 2;
    }
    for (int i = first; i < N; ++i)
    {
        s.railLevels[i] = stepOnePole(s.railFilters[i], s.railLevels[s.railParent[i]]);
        s.publishRail(i);
    }
}

template <typename T, int N, int M>
void standard_powersupply<T, N, M>::processSupplyMono(void* object) noexcept
{
    processSupply(object);
}

namespace qv
{
void declareSupplyComponentRows(II_circuit& circuit, const spicedefinition& definition)
{
    for (const auto& row : definition.components)
    {
        const juce::String& name = row.name;
        if (name.contains("_POS_") || name.containsChar('<') || name.containsChar('>'))
            continue;
        if (row.text.isNotEmpty())
            circuit.addParameter(name, row.text, false);
        else if (name.startsWithIgnoreCase("R"))
        {
            componentcode code = componentcode::fromResistance(row.value);
            code.taper = (int) row.taper;
            circuit.addParameter(name, code.toResistorVar(), false);
        }
        else if (name.startsWithIgnoreCase("CPOT_"))
            circuit.addParameter(name, row.value, false);
        else if (name.startsWithIgnoreCase("C"))
            circuit.addParameter(name, componentcode::fromCapacitance(row.value).toCapacitorVar(), false);
        else
            circuit.addParameter(name, row.value, false);
    }
}
} // namespace qv

template class standard_powersupply<float, 3, 1>;
template class standard_powersupply<float, 4, 0>;
template class standard_powersupply<float, 4, 1>;
template class standard_powersupply<float, 5, 0>;
template class standard_powersupply<float, 5, 1>;
template class standard_powersupply<float, 6, 0>;
template class standard_powersupply<double, 3, 1>;
template class standard_powersupply<double, 4, 0>;
template class standard_powersupply<double, 4, 1>;
template class standard_powersupply<double, 5, 0>;
template class standard_powersupply<double, 5, 1>;
template class standard_powersupply<double, 6, 0>;
