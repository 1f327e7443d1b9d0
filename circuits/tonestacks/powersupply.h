#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/netlist/spicecircuit.h"

#include <cmath>

// The valve power supply: rectified mains into a reservoir behind the source
// resistance, then a chain of filter sections, one per further rail. The
// netlist serves only the DC operating point (rail voltages) and the derived
// rows the filter design reads; the per-sample model is hand-written.
//
// N is the number of rails and output pins ("VHT", "VHT2", "A" .. "D", the
// first N); M is 1 when rail 1 is made by a choke, which runs as a
// second-order section. Input pin 0 "Drain" carries a signal whose magnitude
// stands for the current drawn. Every output pin carries, per sample, the
// rail voltage (value 0) and the sag weight (value 1): 1 at the operating
// point, falling linearly to 0 where the rail has dropped by the full-load
// drop.
//
// At rebuild time the supply answers the stages' "V" (rail voltage, 350 when
// the operating point gives 10 V or less) and "Vdrop" (the main rail's share
// of the source voltage under the heaviest load) and no other key, and asks
// the stages on each rail for "InZ" ("InZmin" on the main rail) to set its
// load resistors. A stage without an answer is left out of its rail's load;
// a rail whose stages all stay silent keeps the load its deck assumes and
// the module is told.
//
// The operating point runs on demand, for whoever asks; what it implies for
// the kernel (measured) reaches the members the kernel reads only in
// analyseDc, so a query from outside the rebuild never changes a running
// supply.
template <typename T, int N, int M>
class standard_powersupply : public spicecircuit<T>
{
    static_assert(N >= 1 && N <= 8, "a supply has one to eight rails");
    static_assert(M == 0 || (M == 1 && N >= 2), "a choke makes rail 1");

public:
    static constexpr int railCount = N;
    static constexpr bool hasChoke = M == 1;

    standard_powersupply(const juce::String& typeName, int suid, juce::ValueTree properties,
                         jSimpleArchive* archive, jcModuleServices* module);
    ~standard_powersupply() override;

    juce::var getOutputMeta(int pin, const juce::String& key) override;
    void analyseSupply() override {}
    bool analyseLoads() override;
    void analyseDc() override;
    void updateModel() override;
    void reset() override;
    qv::SampleEntry getKernel(bool mono) override;
    void declareParameters() override;

    // One sample of the supply model; the mono entry runs the same step.
    static void processSupply(void* supply) noexcept;
    static void processSupplyMono(void* supply) noexcept;
    // The entry of a supply that does not sag enough to matter.
    static void processNothing(void*) noexcept {}

    // The DC-voltage names of the rails, by output pin (0 .. 7).
    static const char* railResultName(int pin) noexcept;
    // The load parameter of each output pin (0 .. 7).
    static const char* loadParameterName(int pin) noexcept;
    // The deck node of each output pin (0 .. 7).
    static const char* railNodeName(int pin) noexcept;

    // The voltage a rail stands at in the operating point as it stands, the
    // 350 V fallback when that gives 10 V or less: the stages, analyseDc and
    // the drain scale all see this one value.
    double railVoltage(int pin) const;

    // What an operating-point run implies for the kernel; getOutputMeta
    // answers from it, analyseDc publishes it into the members below.
    struct loadfigures
    {
        T ratio = T(1); // fullLoadRatio
        T drop = T(0);  // fullLoadDrop
        T scale = T(1); // drainScale
        T slope = T(1); // sagSlope
    };
    loadfigures measured;

    bool operatingPointStale = true;
    T fullLoadRatio = T(1);
    T fullLoadDrop = T(0);
    T drainScale = T(1);
    genfilter<T> sourceFilter;
    genfilter<T> drainFilter;
    genfilter<T> railFilters[N];
    genfilter<T> chokeFilter;
    T railVolts[N] = {};
    T railLevels[N] = {};
    T sagSlope = T(1);
    double mainsPhase = 0.0;
    double mainsStep = 0.0;
    // The rail each rail is filtered from, as the deck wires its section
    // (updateModel): rail i - 1 unless the deck hangs it elsewhere.
    int railParent[N];

protected:
    // Runs the operating point of a built deck (lines as the deck builder
    // made them) and fills results anew with "V" + node and "I" + resistor
    // values; false, with results empty, when the run fails (every rail then
    // stands at the 350 V fallback, which analyseDc reports once per rail).
    // Tests replace it.
    virtual bool runOperatingPoint(const juce::StringArray& deckLines, spicenamedvalues& results);

private:
    // The first-order "lp" section of a genfilter: unity gain at DC.
    static T stepOnePole(genfilter<T>& f, T x) noexcept
    {
        const T s = f.gain * x + f.zero * f.x1[0] + f.pole * f.y1[0];
        const T y = genfilter<T>::flushTiny(s);
        f.x1[0] = x;
        f.y1[0] = y;
        return y;
    }

    void publishRail(int i) noexcept;
    double designValue(double v) const noexcept;
    double readDerivedRow(const juce::String& name);
    void runOperatingPointIfStale();
    void findRailParents();
    // The load the deck assumes on a pin (its RLOAD row), 1e8 without one.
    double assumedLoad(int pin) const;
};

namespace qv
{
// |sin(x)| for x in [0, 2 pi): the rectified mains of the supply's step.
// Folded onto [0, pi / 4] and summed as the Taylor series to x^15 (sine)
// or x^16 (cosine), whose remainders there lie below 5e-17, it stays within
// a few 1e-16 of the library's sine, whose general range reduction would
// cost more than the rest of the step.
inline double rectifiedSine(double x) noexcept
{
    constexpr double pi = 3.141592653589793;
    constexpr double halfPi = 1.5707963267948966;
    constexpr double quarterPi = 0.7853981633974483;
    if (x >= pi)
        x -= pi;
    if (x > halfPi)
        x = pi - x;
    if (x <= quarterPi)
    {
        const double y2 = x * x;
        const double p = -1.0 / 6.0
                         + y2 * (1.0 / 120.0
                                 + y2 * (-1.0 / 5040.0
                                         + y2 * (1.0 / 362880.0
                                                 + y2 * (-1.0 / 39916800.0
                                                         + y2 * (1.0 / 6227020800.0 + y2 * (-1.0 / 1307674368000.0))))));
        return x + x * y2 * p;
    }
    const double y = halfPi - x;
    const double y2 = y * y;
    const double p = -0.5
                     + y2 * (1.0 / 24.0
                             + y2 * (-1.0 / 720.0
                                     + y2 * (1.0 / 40320.0
                                             + y2 * (-1.0 / 3628800.0
                                                     + y2 * (1.0 / 479001600.0
                                                             + y2 * (-1.0 / 87178291200.0
                                                                     + y2 * (1.0 / 20922789888000.0)))))));
    return 1.0 + y2 * p;
}

// A phase advanced by a step, kept in [0, 2 pi).
inline double advanceMainsPhase(double phase, double step) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    phase += step;
    if (phase >= twoPi)
        phase -= twoPi;
    if (!(phase >= 0.0 && phase < twoPi)) // a step beyond a turn, a negative one, NaN
        phase -= twoPi * std::floor(phase / twoPi);
    return phase;
}

// Declares a netlist definition's component rows as circuit parameters
// without overwriting stored values: derived rows ('<', '>' or "_POS_" in the
// name) are skipped, a row with a text is declared as that text, "R..." as a
// resistor code, "CPOT_..." as a number, "C..." as a capacitor code, any
// other row as its number.
void declareSupplyComponentRows(II_circuit& circuit, const spicedefinition& definition);

// standard_powersupply<T, N, M> as a template over the sample type alone, the
// base a supply member is declared on.
template <int N, int M>
struct powersupplybase
{
    template <typename T>
    using of = standard_powersupply<T, N, M>;
};
} // namespace qv

extern template class standard_powersupply<float, 3, 1>;
extern template class standard_powersupply<float, 4, 0>;
extern template class standard_powersupply<float, 4, 1>;
extern template class standard_powersupply<float, 5, 0>;
extern template class standard_powersupply<float, 5, 1>;
extern template class standard_powersupply<float, 6, 0>;
extern template class standard_powersupply<double, 3, 1>;
extern template class standard_powersupply<double, 4, 0>;
extern template class standard_powersupply<double, 4, 1>;
extern template class standard_powersupply<double, 5, 0>;
extern template class standard_powersupply<double, 5, 1>;
extern template class standard_powersupply<double, 6, 0>;
